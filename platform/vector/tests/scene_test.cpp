/*
 * Google Test cases for the vector library: SVG path parsing (accepted commands, arc geometry,
 * rejected input with kind and offset), Affine composition and inversion, rounded-rectangle radius
 * limits, and Scene encoding. The encoding tests check exact tag streams and counts for transform
 * and style sharing, layer balancing, appending with rebased resources, stopless gradients,
 * dashing, the cached stroke style, glyph runs and blob identifiers. Each test builds its own
 * scenes, so none depends on another's state.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "vector/vector.hpp"

namespace {

using namespace vec;

// Reads a stream word back as the float whose bits it holds.
float word_float(uint32_t w) { return std::bit_cast<float>(w); }

TEST(SvgPath, ParsesCommandsIntoElements) {
  struct Case {
    const char* text;
    std::vector<PathVerb> verbs;
    Point last;
  };
  // E.g. "m1,1 2,0 0,2" moves to (1, 1), then its implicit relative line-tos reach (3, 1) and (3,
  // 3); "M0 0H5V7h-1v-2" visits (5, 0), (5, 7), (4, 7) and (4, 5).
  const Case cases[] = {
      {"M0 0 L10 0 Z", {PathVerb::MoveTo, PathVerb::LineTo, PathVerb::ClosePath}, {0, 0}},
      // implicit line-tos after a move, relative coordinates
      {"m1,1 2,0 0,2", {PathVerb::MoveTo, PathVerb::LineTo, PathVerb::LineTo}, {3, 3}},
      {"M0 0H5V7h-1v-2",
       {PathVerb::MoveTo, PathVerb::LineTo, PathVerb::LineTo, PathVerb::LineTo, PathVerb::LineTo},
       {4, 5}},
      {"M0 0C1 1 2 2 3 3S5 5 6 6",
       {PathVerb::MoveTo, PathVerb::CurveTo, PathVerb::CurveTo},
       {6, 6}},
      {"M0 0Q1 1 2 0T4 0", {PathVerb::MoveTo, PathVerb::QuadTo, PathVerb::QuadTo}, {4, 0}},
      {"M-1.5e1 .5", {PathVerb::MoveTo}, {-15, 0.5}},
      // a half turn of a circle: two quarter-turn cubics
      {"M0 0A10 10 0 0 1 20 0", {PathVerb::MoveTo, PathVerb::CurveTo, PathVerb::CurveTo}, {20, 0}},
      // flags written without separators
      {"M0 0a10 10 0 1120 0", {PathVerb::MoveTo, PathVerb::CurveTo, PathVerb::CurveTo}, {20, 0}},
      // zero radius: a straight line
      {"M0 0A0 5 0 0 1 3 4", {PathVerb::MoveTo, PathVerb::LineTo}, {3, 4}},
  };
  for (const Case& c : cases) {
    auto p = parse_svg_path(c.text);
    ASSERT_TRUE(p.has_value()) << c.text << ": " << p.error().display();
    std::vector<PathVerb> verbs;
    for (const PathEl& el : p->elements()) verbs.push_back(el.verb);
    EXPECT_EQ(verbs, c.verbs) << c.text;
    const PathEl& last = p->elements().back();
    // A ClosePath has no point to check.
    if (last.verb != PathVerb::ClosePath) {
      const Point end = last.verb == PathVerb::CurveTo  ? last.p[2]
                        : last.verb == PathVerb::QuadTo ? last.p[1]
                                                        : last.p[0];
      EXPECT_NEAR(end.x, c.last.x, 1e-9) << c.text;
      EXPECT_NEAR(end.y, c.last.y, 1e-9) << c.text;
    }
  }
}

TEST(SvgPath, ArcPassesThroughItsMidpoint) {
  auto p = parse_svg_path("M0 0A10 10 0 0 1 20 0");
  ASSERT_TRUE(p);
  // sweep=1 runs clockwise on screen from (0,0) to (20,0): through (10,-10).
  EXPECT_NEAR(p->elements()[1].p[2].x, 10, 1e-9);
  EXPECT_NEAR(p->elements()[1].p[2].y, -10, 1e-9);
}

TEST(SvgPath, RejectsMalformedData) {
  struct Case {
    const char* text;
    SvgPathError::Kind kind;
    size_t offset;
  };
  // Offsets are byte positions: "M0 0 L" fails at 6, the end of the text, and the flag 2 in the
  // arc sits at 12.
  const Case cases[] = {
      {"L10 10", SvgPathError::Kind::ExpectedCommand, 0},  // no initial move
      {"M0 0 L", SvgPathError::Kind::ExpectedNumber, 6},
      {"M0 0 X1 1", SvgPathError::Kind::ExpectedCommand, 5},
      {"M0 0 A1 1 0 2 0 5 5", SvgPathError::Kind::BadFlag, 12},
      {"10 10", SvgPathError::Kind::ExpectedCommand, 0},
      {"M0 0Z 5", SvgPathError::Kind::ExpectedCommand, 6},
      {"M0 0 L1 -", SvgPathError::Kind::ExpectedNumber, 8},
  };
  for (const Case& c : cases) {
    auto p = parse_svg_path(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error().kind, c.kind) << c.text;
    EXPECT_EQ(p.error().offset, c.offset) << c.text;
  }
  // 2 << 20 bytes of spaces is twice the limit and fails before any parsing.
  EXPECT_EQ(parse_svg_path(std::string(2 << 20, ' ')).error().kind, SvgPathError::Kind::TooLong);
}

TEST(Geometry, AffineComposesRightToLeftAndInverts) {
  // Scale applies first, so (1, 1) goes to (2, 2) and then to (12, 2).
  const Affine t = Affine::translate(10, 0) * Affine::scale(2);
  EXPECT_EQ(t.apply({1, 1}), (Point{12, 2}));
  auto inv = t.inverse();
  ASSERT_TRUE(inv);
  const Point back = inv->apply({12, 2});
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 1, 1e-12);
  // A zero scale and a NaN coefficient both give no inverse.
  EXPECT_FALSE(Affine::scale(0).inverse());
  EXPECT_FALSE((Affine{NAN, 0, 0, 1, 0, 0}).inverse());
}

TEST(Geometry, RoundedRectRadiiAreLimitedToHalfTheShorterSide) {
  // A radius of 30 is limited to 10, half the 20-unit height.
  const BezPath p = ShapeRef(RoundedRect(0, 0, 40, 20, 30)).to_path();
  // The top edge degenerates: its line runs from x=10 to x=30.
  EXPECT_EQ(p.elements()[0].p[0], (Point{10, 0}));
  EXPECT_EQ(p.elements()[1].p[0], (Point{30, 0}));
  // Square corners get no curve.
  const BezPath sq =
      ShapeRef(RoundedRect(Rect{0, 0, 10, 10}, RoundedRectRadii(0, 2, 0, 2))).to_path();
  // Radii (0, 2, 0, 2) round two corners, so two cubics.
  int curves = 0;
  for (const PathEl& el : sq.elements()) curves += el.verb == PathVerb::CurveTo;
  EXPECT_EQ(curves, 2);
}

TEST(Encoding, PathsShareTransformAndStyleUntilTheyChange) {
  Scene s;
  // Both fills share the identity transform and non-zero style, so the second path gets neither
  // tag; the stroke changes both.
  s.fill(Fill::NonZero, Affine(), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 4});
  s.fill(Fill::NonZero, Affine(), Color{0, 1, 0, 1}, std::nullopt, Rect{1, 1, 2, 2});
  s.stroke(Stroke::of_width(2), Affine::translate(1, 1), Color{}, std::nullopt,
           Line{{0, 0}, {1, 0}});
  const Encoding& e = s.encoding();
  using namespace path_tag;
  const std::vector<uint8_t> tags = {TRANSFORM, STYLE,   MOVE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE,
                                     PATH,      MOVE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE,   PATH,
                                     TRANSFORM, STYLE,   MOVE_TO, LINE_TO, PATH};
  EXPECT_EQ(e.path_tags, tags);
  EXPECT_EQ(e.transforms.size(), 2u);
  EXPECT_EQ(e.styles.size(), 2u);
  EXPECT_TRUE(e.styles[1].is_stroke());
  EXPECT_EQ(e.styles[1].width(), 2.0f);
  EXPECT_EQ(e.styles[1].miter_limit(), 4.0f);
  EXPECT_EQ(e.styles[1].join(), Join::Round);
  EXPECT_EQ(e.n_paths, 3u);
  // Segments: 3 per rectangle (close adds none) plus 1 for the line gives 7; path data holds 4 + 4
  // + 2 points of two words each, and word 2 is the first rectangle's second x, 4.
  EXPECT_EQ(e.n_path_segments, 7u);
  EXPECT_EQ(e.draw_tags,
            (std::vector<uint32_t>{draw_tag::COLOR, draw_tag::COLOR, draw_tag::COLOR}));
  EXPECT_EQ(e.path_data.size(), (4 + 4 + 2) * 2u);
  EXPECT_EQ(word_float(e.path_data[2]), 4.0f);
}

TEST(Encoding, LayersBalanceAndStrayPopsAreIgnored) {
  Scene s;
  // A pop on an empty scene adds nothing at all.
  s.pop_layer();
  EXPECT_TRUE(s.encoding().empty());
  s.push_layer(Mix::Multiply, 2.0f, Affine(), Rect{0, 0, 1, 1});
  s.push_layer(Compose::SrcOver, NAN, Affine(), Rect{0, 0, 1, 1});
  EXPECT_EQ(s.encoding().n_open_clips, 2u);
  // Each BEGIN_CLIP adds two words, mode then alpha, so words 1 and 3 are the two layers' alphas.
  EXPECT_EQ(word_float(s.encoding().draw_data[1]), 1.0f);  // alpha clamped
  EXPECT_EQ(word_float(s.encoding().draw_data[3]), 0.0f);  // NaN alpha is transparent
  EXPECT_NE(s.encoding().flags & encoding_flag::BLEND, 0u);

  Scene outer;
  // The two open layers are popped at the end of the append, giving two begins plus two ends.
  outer.append(s);
  EXPECT_EQ(outer.encoding().n_open_clips, 0u);  // closed at the end of the appended part
  EXPECT_EQ(outer.encoding().n_clips, 4u);
  EXPECT_EQ(outer.encoding().draw_tags.back(), draw_tag::END_CLIP);
}

TEST(Encoding, AppendMapsTransformsAndRebasesResources) {
  Scene inner;
  inner.fill(
      Fill::NonZero, Affine::translate(1, 2),
      Gradient::linear({0, 0}, {1, 0}).with_stops({{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 1}}}),
      std::nullopt, Rect{0, 0, 1, 1});
  Scene outer;
  outer.fill(Fill::NonZero, Affine(),
             Gradient::radial({0, 0}, 3).with_stops({{0, Color{1, 1, 1, 1}}}), std::nullopt,
             Rect{0, 0, 1, 1});
  // The radial gradient wrote 6 parameter and 6 transform words and one stop, so the inner ramp
  // moves to offset 12 and its stops {0, 2} to {1, 3}.
  const uint32_t base = static_cast<uint32_t>(outer.encoding().draw_data.size());
  outer.append(inner, Affine::scale(2));
  const Encoding& e = outer.encoding();
  ASSERT_EQ(e.resources.patches.size(), 2u);
  const auto& ramp = std::get<RampPatch>(e.resources.patches[1]);
  EXPECT_EQ(ramp.draw_data_offset, base);
  EXPECT_EQ(ramp.stops, (IndexRange{1, 3}));
  // translate(1, 2) under scale(2) maps to translation (2, 4).
  EXPECT_EQ(e.transforms.back().m, (std::array<float, 6>{2, 0, 0, 2, 2, 4}));
  // A following draw with the appended transform needs no new transform entry.
  outer.fill(Fill::NonZero, Affine(2, 0, 0, 2, 2, 4), Color{}, std::nullopt, Rect{0, 0, 1, 1});
  EXPECT_EQ(outer.encoding().transforms.size(), 2u);
}

TEST(Encoding, GradientWithoutStopsDrawsNothing) {
  Scene s;
  s.fill(Fill::NonZero, Affine(), Gradient::linear({0, 0}, {1, 1}), std::nullopt, Rect{0, 0, 1, 1});
  // Not even the path is encoded, since the check comes before it.
  EXPECT_TRUE(s.encoding().empty());
  EXPECT_TRUE(s.encoding().path_tags.empty());
}

TEST(Encoding, DashedStrokesAreEncodedAsSolidPieces) {
  Scene s;
  // Dashes of 2 on, 2 off over length 10 leave three pieces.
  s.stroke(Stroke::of_width(1).with_dashes(0, {2, 2}), Affine(), Color{}, std::nullopt,
           Line{{0, 0}, {10, 0}});
  int moves = 0;
  for (uint8_t t : s.encoding().path_tags) moves += t == path_tag::MOVE_TO;
  EXPECT_EQ(moves, 3);  // [0,2] [4,6] [8,10]
  // A pattern that cannot dash strokes solid.
  Scene solid;
  // An all-zero pattern cannot dash, so the line is stroked solid as one segment.
  solid.stroke(Stroke::of_width(1).with_dashes(0, {0, 0}), Affine(), Color{}, std::nullopt,
               Line{{0, 0}, {10, 0}});
  EXPECT_EQ(solid.encoding().n_path_segments, 1u);
  // A tiny dash on a huge line stays bounded.
  Scene many;
  // Dashing is limited to the reachable box, so a 1e6-long line with 1e-9 dashes stays under the
  // bound instead of producing about 5e14 pieces.
  many.stroke(Stroke::of_width(1).with_dashes(0, {1e-9, 1e-9}), Affine(), Color{}, std::nullopt,
              Line{{0, 0}, {1e6, 0}});
  EXPECT_LE(many.encoding().n_path_segments, 70000u);
}

TEST(Encoding, EachStrokeInARowGetsTheStyleOfItsOwnParameters) {
  // Strokes one after another, each differing from the last in one parameter.
  std::vector<Stroke> row;
  // Each stroke copies the previous one and changes one parameter, so a stale cached style word
  // would show up as a mismatch.
  auto next = [&](auto change) {
    Stroke s = row.empty() ? Stroke::of_width(1) : row.back();
    change(s);
    row.push_back(s);
  };
  next([](Stroke&) {});
  next([](Stroke& s) { s.width = 2.5; });
  next([](Stroke& s) { s.join = Join::Miter; });
  next([](Stroke& s) { s.miter_limit = 10; });
  next([](Stroke& s) { s.start_cap = Cap::Square; });
  next([](Stroke& s) { s.end_cap = Cap::Butt; });
  next([](Stroke& s) { s.miter_limit = 0; });
  next([](Stroke& s) { s.miter_limit = -0.0; });  // a half float of its own
  next([](Stroke& s) { s.miter_limit = NAN; });
  next([](Stroke& s) { s.miter_limit = 4; });
  next([](Stroke& s) { s.width = 1; });
  Scene sc;
  BezPath p;
  p.move_to(0, 0);
  p.quad_to({1, 1}, {2, 0});
  p.line_to(3, 3);
  p.close_path();
  for (const Stroke& st : row) {
    sc.stroke(st, Affine(), Color{}, std::nullopt, p);
    // The fill between strokes changes the style each time, so every draw adds one style entry: 22
    // in all.
    sc.fill(Fill::EvenOdd, Affine(), Color{}, std::nullopt, p);
  }
  const Encoding& e = sc.encoding();
  ASSERT_EQ(e.styles.size(), 2 * row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    EXPECT_EQ(e.styles[2 * i], Style::stroke(row[i])) << i;
    EXPECT_EQ(e.styles[2 * i + 1], Style::fill(Fill::EvenOdd)) << i;
  }
  using namespace path_tag;
  const std::vector<uint8_t> one = {STYLE, MOVE_TO, QUAD_TO, LINE_TO, CLOSE, PATH};
  EXPECT_EQ(std::vector<uint8_t>(e.path_tags.begin() + 1, e.path_tags.begin() + 7), one);
  // One TRANSFORM tag for the shared identity, then six tags per draw; each path has a quad and a
  // line (2 segments) and 4 points, i.e. 8 words.
  EXPECT_EQ(e.path_tags.size(), 1 + 2 * row.size() * one.size());
  EXPECT_EQ(e.n_path_segments, 2 * 2 * row.size());
  EXPECT_EQ(e.path_data.size(), 2 * row.size() * 8);
}

TEST(Encoding, GlyphRunRecordsItsOffsetsAndBounds) {
  Scene s;
  s.fill(Fill::NonZero, Affine(), Color{}, std::nullopt, Rect{0, 0, 1, 1});
  const StreamOffsets before = s.encoding().offsets();
  const FontData font{Blob::make(std::vector<uint8_t>{1, 2, 3}), 0};
  const Glyph glyphs[] = {{5, 0, 10}, {6, 8, 10}};
  const int16_t coords[] = {-16384};
  s.draw_glyphs(font)
      .font_size(10)
      .normalized_coords(coords)
      .brush(Color{1, 0, 0, 1})
      .draw(Fill::NonZero, glyphs);
  s.draw_glyphs(font).draw(Fill::NonZero, {});  // no glyphs, nothing drawn
  const Encoding& e = s.encoding();
  ASSERT_EQ(e.resources.glyph_runs.size(), 1u);
  const GlyphRun& run = e.resources.glyph_runs[0];
  // The run's offsets equal the stream lengths before its bounding path and brush were encoded.
  EXPECT_EQ(run.stream_offsets.draw_tags, before.draw_tags);
  EXPECT_EQ(run.stream_offsets.draw_data, before.draw_data);
  EXPECT_EQ(run.glyphs, (IndexRange{0, 2}));
  EXPECT_EQ(e.resources.normalized_coords, (std::vector<int16_t>{-16384}));
  // A colour brush goes through encode_color with the GLYPHS bits ORed into its tag.
  EXPECT_EQ(e.draw_tags.back(), draw_tag::GLYPHS | draw_tag::COLOR);
  // Copies of the font share its blob's id.
  EXPECT_EQ(run.font.data.id(), font.data.id());
}

TEST(Brush, BlobsGetDistinctIdentifiersSharedByCopies) {
  const Blob a = Blob::make(std::vector<uint8_t>{1});
  const Blob b = Blob::make(std::vector<uint8_t>{1});
  const Blob a2 = a;
  // Equal bytes still get distinct ids; only copies share one, and none is 0.
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.id(), a2.id());
  EXPECT_NE(a.id(), 0u);
}

}  // namespace
