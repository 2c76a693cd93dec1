#include "raster/raster.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <thread>

#include "pace.hpp"
#include "vector/vector.hpp"

namespace {

using namespace vec;
using namespace vec::raster;
using Px = std::array<int, 4>;

constexpr Color BLACK{0, 0, 0, 1};
constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color RED{1, 0, 0, 1};
constexpr Color BLUE{0, 0, 1, 1};
constexpr Color WHITE{1, 1, 1, 1};

struct Canvas {
  uint32_t w, h;
  std::vector<uint8_t> px;
  Px at(int x, int y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Canvas render(const Scene& s, uint32_t w = 20, uint32_t h = 20, Color base = BLACK,
              unsigned threads = 1) {
  Rasterizer r(threads);
  Canvas c{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  auto ok = r.render(s, w, h, base, c.px);
  EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error().display());
  // Every scene draws the same pixels on any number of threads.
  if (threads == 1)
    for (unsigned n : {2u, 3u, 8u}) {
      Rasterizer banded(n);
      std::vector<uint8_t> px(c.px.size());
      EXPECT_TRUE(banded.render(s, w, h, base, px).has_value());
      EXPECT_EQ(px, c.px) << n << " threads";
    }
  // And the same pixels in the window's byte order, red and blue swapped.
  if (threads == 1) {
    std::vector<uint8_t> bgra(c.px.size());
    EXPECT_TRUE(r.render(s, w, h, base, bgra, PixelOrder::Bgra).has_value());
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    EXPECT_EQ(bgra, c.px) << "B G R A";
  }
  return c;
}

void expect_px(const Canvas& c, int x, int y, Px want, int tol = 2) {
  const Px got = c.at(x, y);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << "pixel (" << x << ", " << y << ") channel " << i << " got "
                                      << got[0] << "," << got[1] << "," << got[2] << "," << got[3];
}

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(Raster, FillsAndStrokesLandOnTheirPixels) {
  Scene s;
  s.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{2, 2, 8, 8});
  s.fill(Fill::NonZero, Affine::translate(10, 10) * Affine::scale(2), BLUE, std::nullopt,
         Rect{0, 0, 2, 2});
  s.stroke(Stroke::of_width(2).with_caps(Cap::Butt), Affine(), WHITE, std::nullopt,
           Line{{2, 17}, {18, 17}});
  const Canvas c = render(s);
  expect_px(c, 5, 5, {255, 0, 0, 255});
  expect_px(c, 1, 5, {0, 0, 0, 255});
  expect_px(c, 12, 12, {0, 0, 255, 255});
  expect_px(c, 14, 12, {0, 0, 0, 255});  // scaled square ends at 14
  expect_px(c, 10, 16, {255, 255, 255, 255});
  expect_px(c, 10, 18, {0, 0, 0, 255});
  expect_px(c, 1, 16, {0, 0, 0, 255});  // butt caps stop at the ends

  // Round caps and joins: everything within half the width of the path.
  Scene round;
  round.stroke(Stroke::of_width(2), Affine(), WHITE, std::nullopt, Line{{2, 3}, {18, 3}});
  const Canvas r = render(round);
  expect_px(r, 10, 2, {255, 255, 255, 255});
  expect_px(r, 10, 3, {255, 255, 255, 255});
  expect_px(r, 10, 4, {0, 0, 0, 255});
  expect_px(r, 0, 2, {0, 0, 0, 255});
  const Px cap = r.at(1, 2);  // its centre is 0.71 from the end point: partly inside the cap
  EXPECT_GT(cap[0], 150);
  EXPECT_LT(cap[0], 240);
}

// Opaque rectangles on pixel edges are stores of their colour: every width
// (short rows take their own path) lands on exactly its pixels.
TEST(Raster, OpaqueRectanglesOnPixelEdgesCoverExactlyTheirPixels) {
  for (int w : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 40}) {
    const int x0 = 3 + w % 5, y0 = 2, h = w % 7 + 1;
    Scene s;
    s.fill(Fill::NonZero, Affine(), RED, std::nullopt,
           Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x0 + w),
                static_cast<float>(y0 + h)});
    const Canvas c = render(s, 48, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 48; ++x) {
        const bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
        ASSERT_EQ(c.at(x, y), (in ? Px{255, 0, 0, 255} : Px{0, 0, 0, 255}))
            << "width " << w << " at (" << x << ", " << y << ")";
      }
  }
}

// An opaque fill of a rectangle on pixel edges over a whole piece hides what is under it, which
// is then not drawn at all; a fill that lets any of it through hides nothing.
TEST(Raster, OnlyOpaqueRectanglesOnPixelEdgesHideWhatIsUnder) {
  struct Case {
    const char* what;
    void (*draw)(Scene&);
    Px left, middle;  // at (0, 60) and (20, 60), over a red target
  };
  const Rect all{0, 0, 40, 100};
  static const Rect ALL = all;
  const Case cases[] = {
      {"opaque over everything",
       [](Scene& s) { s.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, ALL); },
       {0, 0, 255, 255},
       {0, 0, 255, 255}},
      {"half a pixel short of the left edge",
       [](Scene& s) {
         s.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, Rect{0.5, 0, 40, 100});
       },
       {128, 0, 128, 255},
       {0, 0, 255, 255}},
      {"not quite opaque",
       [](Scene& s) { s.fill(Fill::NonZero, Affine(), BLUE.with_alpha(0.9f), std::nullopt, ALL); },
       {26, 0, 230, 255},
       {26, 0, 230, 255}},
      {"opaque in a layer at half alpha",
       [](Scene& s) {
         s.push_layer(Mix::Normal, 0.5f, Affine(), ALL);
         s.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, ALL);
         s.pop_layer();
       },
       {128, 0, 128, 255},
       {128, 0, 128, 255}},
  };
  for (const Case& k : cases) {
    Scene s;
    s.fill(Fill::NonZero, Affine(), RED, std::nullopt, all);
    k.draw(s);
    const Canvas c = render(s, 40, 100, WHITE);
    SCOPED_TRACE(k.what);
    expect_px(c, 0, 60, k.left);
    expect_px(c, 20, 60, k.middle);
  }
}

// Consecutive draws of one colour, at any alpha, are composited together:
// the pixels are those of the draws blended in turn, a draw of another
// colour between them keeps its place, and the bands agree (render checks
// every thread count).
TEST(Raster, DrawsOfOneColourBlendAsIfInTurn) {
  const Color ink{0.2f, 0.8f, 1, 0.35f}, other{1, 0, 0, 0.5f};
  Scene s;
  s.fill(Fill::NonZero, Affine(), ink, std::nullopt, Rect{5, 10, 35, 90});
  // A run within a layer lands on the layer's pixels.
  s.push_layer(Mix::Normal, 1.0f, Affine(), Rect{0, 40, 20, 60});
  for (int i = 0; i < 3; ++i)
    s.stroke(Stroke::of_width(2), Affine(), ink, std::nullopt, Line{{2, 45}, {38, 45}});
  s.pop_layer();
  auto faded = [&](int i) {
    return Color{ink.r, ink.g, ink.b, 0.1f + 0.05f * static_cast<float>(i)};
  };
  for (int i = 0; i < 12; ++i)
    s.stroke(Stroke::of_width(2), Affine(), faded(i), std::nullopt, Line{{2, 50}, {38, 50}});
  s.stroke(Stroke::of_width(2), Affine(), other, std::nullopt, Line{{2, 70}, {38, 70}});
  for (int i = 0; i < 2; ++i)
    s.stroke(Stroke::of_width(2), Affine(), ink, std::nullopt, Line{{2, 70}, {38, 70}});
  // Opaque rectangles on pixel edges within a run, and a stroke over them.
  s.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, Rect{0, 92, 10, 100});
  s.stroke(Stroke::of_width(1.3), Affine(), BLUE, std::nullopt, Line{{2, 95.3}, {38, 95.3}});
  s.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, Rect{30, 92, 40, 100});
  const Canvas c = render(s, 40, 100);
  for (int x : {0, 5, 9, 30, 37, 39}) EXPECT_EQ(c.at(x, 95), (Px{0, 0, 255, 255})) << x;
  // Premultiplied channels after draws of full coverage, in turn.
  std::array<double, 4> px{0, 0, 0, 255};
  auto over = [&](const Color& k, int times) {
    for (int i = 0; i < times; ++i) {
      const double src[4] = {k.r * k.a * 255.0, k.g * k.a * 255.0, k.b * k.a * 255.0, k.a * 255.0};
      for (int ch = 0; ch < 4; ++ch) px[ch] = src[ch] + px[ch] * (1 - k.a);
    }
  };
  auto expect = [&](int x, int y) {
    expect_px(c, x, y,
              {static_cast<int>(std::lround(px[0])), static_cast<int>(std::lround(px[1])),
               static_cast<int>(std::lround(px[2])), static_cast<int>(std::lround(px[3]))});
  };
  over(ink, 1);
  expect(20, 30);
  const auto under_rect = px;
  expect(30, 45);
  over(ink, 3);
  expect(10, 45);
  px = under_rect;
  for (int i = 0; i < 12; ++i) over(faded(i), 1);
  expect(20, 50);
  px = under_rect;
  over(other, 1);
  over(ink, 2);
  expect(20, 70);
  expect_px(c, 2, 5, {0, 0, 0, 255});
}

TEST(Raster, FillRulesDecideNestedContours) {
  BezPath nested;
  for (double inset : {0.0, 5.0}) {
    nested.move_to(2 + inset, 2 + inset);
    nested.line_to(18 - inset, 2 + inset);
    nested.line_to(18 - inset, 18 - inset);
    nested.line_to(2 + inset, 18 - inset);
    nested.close_path();
  }
  for (auto [rule, centre] :
       {std::pair{Fill::NonZero, Px{255, 0, 0, 255}}, std::pair{Fill::EvenOdd, Px{0, 0, 0, 255}}}) {
    Scene s;
    s.fill(rule, Affine(), RED, std::nullopt, nested);
    const Canvas c = render(s);
    expect_px(c, 10, 10, centre);
    expect_px(c, 4, 10, {255, 0, 0, 255});
  }
}

TEST(Raster, GradientsFollowTheirGeometryAndBrushTransform) {
  const std::vector<ColorStop> red_to_blue{{0, RED}, {1, BLUE}};
  struct Case {
    const char* what;
    Gradient g;
    std::optional<Affine> bt;
    std::pair<int, int> red_px, blue_px;
  };
  const Case cases[] = {
      {"linear",
       Gradient::linear({0, 0}, {20, 0}).with_stops(red_to_blue),
       std::nullopt,
       {0, 10},
       {19, 10}},
      {"linear through a brush transform",
       Gradient::linear({0, 0}, {1, 0}).with_stops(red_to_blue),
       Affine::translate(0, 20) * Affine::rotate(-std::numbers::pi / 2) * Affine::scale(20),
       {10, 19},
       {10, 0}},
      {"radial",
       Gradient::radial({10, 10}, 10).with_stops(red_to_blue),
       std::nullopt,
       {10, 10},
       {0, 0}},
      {"two-circle radial",
       Gradient{RadialGradient{{5, 10}, 0, {10, 10}, 10}, Extend::Pad, red_to_blue},
       std::nullopt,
       {5, 10},
       {19, 19}},
      // Clockwise on screen from the positive x axis: just below the axis is the start, just above
      // the end.
      {"sweep",
       Gradient::sweep({10, 10}, 0, 2 * std::numbers::pi).with_stops(red_to_blue),
       std::nullopt,
       {19, 11},
       {19, 9}},
  };
  for (const Case& k : cases) {
    Scene s;
    s.fill(Fill::NonZero, Affine(), k.g, k.bt, Rect{0, 0, 20, 20});
    const Canvas c = render(s);
    const Px r = c.at(k.red_px.first, k.red_px.second), b = c.at(k.blue_px.first, k.blue_px.second);
    EXPECT_GT(r[0], 200) << k.what;
    EXPECT_LT(r[2], 60) << k.what;
    EXPECT_GT(b[2], 200) << k.what;
    EXPECT_LT(b[0], 60) << k.what;
  }
}

TEST(Raster, GradientColoursFollowTheirStopsFromRenderToRender) {
  // One rasteriser keeps gradient colours between renders: each render
  // must still show its own stops, as a fresh rasteriser draws them.
  auto scene = [](Color inner, Color outer) {
    Scene s;
    s.fill(Fill::NonZero, Affine(),
           Gradient::radial({10, 10}, 9).with_stops({{0, inner}, {1, outer}}), std::nullopt,
           Circle{{10, 10}, 9});
    s.fill(Fill::NonZero, Affine(),
           Gradient::sweep({10, 10}, 0, 2 * std::numbers::pi).with_stops({{0, outer}, {1, inner}}),
           std::nullopt, Rect{0, 0, 6, 6});
    return s;
  };
  const Scene scenes[] = {scene(RED, CLEAR), scene(BLUE, WHITE), scene(RED, CLEAR),
                          scene(RED, WHITE)};
  for (unsigned threads : {1u, 3u}) {
    Rasterizer kept(threads);
    for (const Scene& s : scenes) {
      std::vector<uint8_t> px(20 * 20 * 4);
      ASSERT_TRUE(kept.render(s, 20, 20, BLACK, px).has_value());
      EXPECT_EQ(px, render(s).px) << threads << " threads";
    }
  }
}

TEST(Raster, SweepGradientRepeatsAndPads) {
  Scene s;
  s.fill(Fill::NonZero, Affine(),
         Gradient::sweep({10, 10}, 0, std::numbers::pi)
             .with_stops({{0, RED}, {1, BLUE}})
             .with_extend(Extend::Pad),
         std::nullopt, Rect{0, 0, 20, 20});
  const Canvas c = render(s);
  // Past the end angle the last colour holds.
  expect_px(c, 10, 1, {0, 0, 255, 255}, 20);
}

TEST(Raster, ImagesAreSampledThroughTheirTransform) {
  // 2x2: red, blue / white, transparent.
  const std::vector<uint8_t> pixels{255, 0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0};
  Image im = Image::rgba8(Blob::make(pixels), 2, 2);
  im.quality = ImageQuality::Low;
  Scene s;
  s.draw_image(im, Affine::translate(2, 2) * Affine::scale(8));
  const Canvas c = render(s);
  expect_px(c, 5, 5, {255, 0, 0, 255});
  expect_px(c, 14, 5, {0, 0, 255, 255});
  expect_px(c, 5, 14, {255, 255, 255, 255});
  expect_px(c, 14, 14, {0, 0, 0, 255});  // transparent shows the base
  expect_px(c, 1, 1, {0, 0, 0, 255});

  // Half alpha, and an image too short for its size draws nothing.
  im.alpha = 0.5f;
  Scene t;
  t.draw_image(im, Affine::scale(10));
  t.draw_image(Image::rgba8(Blob::make(std::vector<uint8_t>(3)), 1, 1), Affine::scale(20));
  const Canvas d = render(t);
  expect_px(d, 3, 3, {128, 0, 0, 255});
}

TEST(Raster, ImageBrushesRepeatOverTheShape) {
  Image im = Image::rgba8(Blob::make(std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}), 2, 1);
  im.quality = ImageQuality::Low;
  im.x_extend = im.y_extend = Extend::Repeat;
  Scene s;
  s.fill(Fill::NonZero, Affine(), im, Affine::scale(5), Rect{0, 0, 20, 20});
  const Canvas c = render(s);
  for (auto [x, want] : {std::pair{2, Px{255, 0, 0, 255}}, std::pair{7, Px{0, 0, 255, 255}},
                         std::pair{12, Px{255, 0, 0, 255}}, std::pair{17, Px{0, 0, 255, 255}}})
    expect_px(c, x, 15, want);

  // Each axis keeps its own mode: a 1x2 column (red over blue) repeated
  // across, padded down, and reflected.
  Image col = Image::rgba8(Blob::make(std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}), 1, 2);
  col.quality = ImageQuality::Low;
  col.x_extend = Extend::Repeat;
  col.y_extend = Extend::Pad;
  Scene t;
  t.fill(Fill::NonZero, Affine(), col, Affine::scale(4), Rect{0, 0, 20, 20});
  const Canvas d = render(t);
  expect_px(d, 17, 2, {255, 0, 0, 255});
  expect_px(d, 17, 6, {0, 0, 255, 255});
  expect_px(d, 17, 18, {0, 0, 255, 255});  // padded below the second row
  col.y_extend = Extend::Reflect;
  col.quality = ImageQuality::Medium;
  Scene u;
  u.fill(Fill::NonZero, Affine(), col, Affine::scale(4), Rect{0, 0, 20, 20});
  const Canvas e = render(u);
  expect_px(e, 17, 9, {0, 0, 255, 255});   // rows 8..11 mirror the blue row
  expect_px(e, 17, 14, {255, 0, 0, 255});  // then red again
}

TEST(Raster, DeepNestingStillClips) {
  Scene s;
  for (int i = 0; i < 200; ++i)
    s.push_layer(Mix::Normal, 1.0f, Affine(), Circle{{10, 10}, 10 - i * 0.03});
  s.stroke(Stroke::of_width(4), Affine(), RED, std::nullopt, Line{{0, 10}, {40, 10}});
  const Canvas c = render(s);
  // The innermost clip is a circle of radius 4.03 about (10, 10): it keeps
  // 2 % of pixels 5 and 14, which the others hold whole there.
  expect_px(c, 12, 10, {255, 0, 0, 255});
  expect_px(c, 14, 10, {5, 0, 0, 255});
  expect_px(c, 5, 10, {5, 0, 0, 255});
}

TEST(Raster, ChangedImagePixelsShowOnlyAfterMarking) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{255, 0, 0, 255});
  const Blob blob = Blob::make(std::shared_ptr<const std::vector<uint8_t>>(bytes));
  Scene s;
  s.draw_image(Image::rgba8(blob, 1, 1), Affine::scale(20));
  Rasterizer r(1);
  std::vector<uint8_t> out(20 * 20 * 4);
  ASSERT_TRUE(r.render(s, 20, 20, BLACK, out));
  EXPECT_EQ(out[0], 255);
  (*bytes)[0] = 0;
  (*bytes)[1] = 255;
  ASSERT_TRUE(r.render(s, 20, 20, BLACK, out));
  EXPECT_EQ(out[0], 255) << "cached copy in use";
  r.mark_image_changed(blob.id());
  r.mark_image_changed(12345);  // unknown: ignored
  ASSERT_TRUE(r.render(s, 20, 20, BLACK, out));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
}

TEST(Raster, BlurredRoundedRectFadesAcrossItsEdge) {
  Scene s;
  s.draw_blurred_rounded_rect(Affine(), Rect{10, 10, 30, 30}, WHITE, 4, 2);
  const Canvas c = render(s, 40, 40, CLEAR);
  expect_px(c, 20, 20, {255, 255, 255, 255});
  // Half a pixel outside the edge: 0.5 * (1 - erf(0.5 / (2 * sqrt 2))) = 0.40.
  const Px edge = c.at(9, 20);
  EXPECT_NEAR(edge[3], 102, 4);
  expect_px(c, 2, 20, {0, 0, 0, 0});
  // The rounded corner is fainter than the middle of an edge.
  EXPECT_LT(c.at(11, 11)[3], c.at(11, 20)[3]);
  // Without blur: a sharp rounded rectangle.
  Scene sharp;
  sharp.draw_blurred_rounded_rect(Affine(), Rect{10, 10, 30, 30}, WHITE, 0, 0);
  const Canvas d = render(sharp, 40, 40, CLEAR);
  expect_px(d, 10, 20, {255, 255, 255, 255});
  expect_px(d, 9, 20, {0, 0, 0, 0});
}

TEST(Raster, GlyphRunsDrawFromTheFontBlob) {
  const auto bytes = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(bytes.empty());
  const FontData font{Blob::make(bytes), 0};
  // DejaVu Sans: glyph 43 is "H".
  const Glyph h[] = {{43, 4, 30}};
  Scene s;
  s.draw_glyphs(font).font_size(28).brush(RED).draw(Fill::NonZero, h);
  const Canvas c = render(s, 40, 40, CLEAR);
  int inked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const Px p = c.at(x, y);
      if (p[3] > 200) {
        ++inked;
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[0], p[3]);
      }
    }
  EXPECT_GT(inked, 60);
  EXPECT_GT(c.at(8, 20)[3], 200);  // the left stem
  EXPECT_LT(c.at(14, 12)[3], 20);  // between the stems, above the crossbar

  // A font blob that is no font and glyph ids past the font's end draw nothing, without failing.
  const Glyph bad[] = {{999999, 4, 30}};
  Scene t;
  t.draw_glyphs(FontData{Blob::make(std::vector<uint8_t>{1, 2, 3}), 0}).draw(Fill::NonZero, h);
  t.draw_glyphs(font).font_size(28).draw(Fill::NonZero, bad);
  const Canvas d = render(t, 40, 40, CLEAR);
  for (uint8_t v : d.px) ASSERT_EQ(v, 0);
}

TEST(Raster, LayersClipAndFade) {
  Scene s;
  s.push_layer(Mix::Normal, 0.5f, Affine(), Rect{0, 0, 10, 20});
  s.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{0, 0, 20, 20});
  s.pop_layer();
  // A layer left open is closed at the end.
  s.push_layer(Mix::Clip, 1.0f, Affine::translate(0, 10), Circle{{15, 5}, 3});
  s.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, Rect{0, 0, 20, 20});
  const Canvas c = render(s);
  expect_px(c, 5, 5, {128, 0, 0, 255});
  expect_px(c, 15, 5, {0, 0, 0, 255});
  expect_px(c, 15, 15, {0, 0, 255, 255});
  expect_px(c, 15, 11, {0, 0, 0, 255});
}

// Backdrop and source colours of the blend table, straight.
constexpr Color BACKDROP{0.5f, 0.25f, 1, 1};
constexpr Color SOURCE{1, 0.5f, 0, 1};

TEST(Raster, MixModesBlendWithTheBackdrop) {
  struct Case {
    Mix mix;
    std::array<float, 3> want;
  };
  const Case cases[] = {
      {Mix::Normal, {1, 0.5f, 0}},
      {Mix::Multiply, {0.5f, 0.125f, 0}},
      {Mix::Screen, {1, 0.625f, 1}},
      {Mix::Darken, {0.5f, 0.25f, 0}},
      {Mix::Lighten, {1, 0.5f, 1}},
      {Mix::Difference, {0.5f, 0.25f, 1}},
      {Mix::Exclusion, {0.5f, 0.5f, 1}},
      {Mix::Overlay, {1, 0.25f, 1}},
      {Mix::HardLight, {1, 0.25f, 0}},
      {Mix::ColorDodge, {1, 0.5f, 1}},
      {Mix::ColorBurn, {0.5f, 0, 1}},
      {Mix::SoftLight, {0.7071f, 0.25f, 1}},
      // Non-separable modes mix hue, saturation and luma (0.4075 for the backdrop,
      // 0.595 for the source), then clip into gamut.
      {Mix::Hue, {0.6849f, 0.3424f, 0}},
      {Mix::Saturation, {0.5f, 0.25f, 1}},
      {Mix::Color, {0.6849f, 0.3424f, 0}},
      {Mix::Luminosity, {0.658f, 0.487f, 1}},
  };
  for (const Case& k : cases) {
    Scene s;
    s.fill(Fill::NonZero, Affine(), BACKDROP, std::nullopt, Rect{0, 0, 20, 20});
    s.push_layer(k.mix, 1.0f, Affine(), Rect{0, 0, 10, 20});
    s.fill(Fill::NonZero, Affine(), SOURCE, std::nullopt, Rect{0, 0, 20, 20});
    s.pop_layer();
    const Canvas c = render(s);
    expect_px(c, 5, 5,
              {int(std::lround(k.want[0] * 255)), int(std::lround(k.want[1] * 255)),
               int(std::lround(k.want[2] * 255)), 255},
              3);
    expect_px(c, 15, 5, {128, 64, 255, 255});  // outside the clip the backdrop stays
  }
}

TEST(Raster, ComposeOperatorsPlaceTheLayer) {
  // Backdrop: red over the left half (alpha 1); layer: blue over the top half, on a clear base.
  struct Case {
    BlendMode mode;
    Px top_left, top_right, bottom_left;
  };
  const Px R{255, 0, 0, 255}, B{0, 0, 255, 255}, O{0, 0, 0, 0};
  const Case cases[] = {
      {Compose::SrcOver, B, B, R},
      {Compose::DestOver, R, B, R},
      {Compose::SrcIn, B, O, O},
      {Compose::DestIn, R, O, O},
      {Compose::SrcOut, O, B, O},
      {Compose::DestOut, O, O, R},
      {Compose::SrcAtop, B, O, R},
      {Compose::DestAtop, R, B, O},
      {Compose::Xor, O, B, R},
      {Compose::Copy, B, B, O},
      {Compose::Clear, O, O, O},
      {Compose::Dest, R, O, R},
      {Compose::Plus, {255, 0, 255, 255}, B, R},
      {Compose::PlusLighter, {255, 0, 255, 255}, B, R},
      // A mix mode together with a compose operator: multiply, then source-atop.
      {BlendMode(Mix::Multiply, Compose::SrcAtop), {0, 0, 0, 255}, O, R},
      {BlendMode(Mix::Screen, Compose::SrcAtop), {255, 0, 255, 255}, O, R},
  };
  for (const Case& k : cases) {
    Scene s;
    s.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{0, 0, 10, 20});
    s.push_layer(k.mode, 1.0f, Affine(), Rect{0, 0, 20, 20});
    s.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, Rect{0, 0, 20, 10});
    s.pop_layer();
    const Canvas c = render(s, 20, 20, CLEAR);
    SCOPED_TRACE(static_cast<int>(k.mode.compose));
    expect_px(c, 5, 5, k.top_left);
    expect_px(c, 15, 5, k.top_right);
    expect_px(c, 5, 15, k.bottom_left);
  }
  // The layer's alpha scales its pixels before they are composed: half a
  // destination-out removes half the backdrop.
  Scene half;
  half.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{0, 0, 20, 20});
  half.push_layer(Compose::DestOut, 0.5f, Affine(), Rect{0, 0, 20, 20});
  half.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, Rect{0, 0, 20, 20});
  half.pop_layer();
  expect_px(render(half, 20, 20, CLEAR), 5, 5, {128, 0, 0, 128});
}

TEST(Raster, MasksKeepContentWhereTheyAllow) {
  // Luminance: white keeps, black removes.
  Scene lum;
  lum.push_layer(Mix::Normal, 1.0f, Affine(), Rect{0, 0, 20, 20});
  lum.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{0, 0, 20, 20});
  lum.push_luminance_mask_layer(1.0f, Affine(), Rect{0, 0, 20, 20});
  lum.fill(Fill::NonZero, Affine(), WHITE, std::nullopt, Rect{0, 0, 10, 20});
  lum.fill(Fill::NonZero, Affine(), Color{0, 0, 0, 1}, std::nullopt, Rect{10, 0, 20, 20});
  lum.pop_layer();
  lum.pop_layer();
  const Canvas c = render(lum, 20, 20, CLEAR);
  expect_px(c, 5, 5, {255, 0, 0, 255});
  expect_px(c, 15, 5, {0, 0, 0, 0});

  // Alpha mask: destination-in with a half-transparent fill halves the content.
  Scene alpha;
  alpha.push_layer(Mix::Normal, 1.0f, Affine(), Rect{0, 0, 20, 20});
  alpha.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{0, 0, 20, 20});
  alpha.push_layer(Compose::DestIn, 1.0f, Affine(), Rect{0, 0, 20, 20});
  alpha.fill(Fill::NonZero, Affine(), Color{1, 1, 1, 0.5f}, std::nullopt, Rect{0, 0, 20, 20});
  alpha.pop_layer();
  alpha.pop_layer();
  const Canvas d = render(alpha, 20, 20, CLEAR);
  expect_px(d, 5, 5, {128, 0, 0, 128});
}

TEST(Raster, AppendedScenesDrawUnderTheirTransform) {
  Scene part;
  part.fill(Fill::NonZero, Affine::translate(1, 1), RED, std::nullopt, Rect{0, 0, 2, 2});
  part.push_layer(Mix::Normal, 1.0f, Affine(), Rect{0, 0, 4, 4});
  part.fill(Fill::NonZero, Affine(), BLUE, std::nullopt, Rect{3, 0, 4, 4});  // layer left open
  Scene s;
  s.append(part, Affine::translate(10, 10) * Affine::scale(2));
  s.fill(Fill::NonZero, Affine(), WHITE, std::nullopt, Rect{0, 0, 4, 4});  // after the closed layer
  const Canvas c = render(s);
  expect_px(c, 13, 13, {255, 0, 0, 255});
  expect_px(c, 11, 11, {0, 0, 0, 255});
  expect_px(c, 17, 12, {0, 0, 255, 255});
  expect_px(c, 2, 2, {255, 255, 255, 255});
}

// A scene with something in every band: strokes, gradients, layers, blur.
Scene busy_scene() {
  Scene s;
  for (int i = 0; i < 40; ++i) {
    BezPath p;
    p.move_to(2, 5 + i * 5);
    p.curve_to({20, i * 5.0}, {40, 10 + i * 5.0}, {62, 5 + i * 5.0});
    s.stroke(Stroke::of_width(1.5), Affine(), Color{1, 1, 0, 0.35f}, std::nullopt, p);
  }
  // Pieces of one stroke far outside the target, across many bands.
  BezPath out;
  out.move_to(40, 20);
  out.line_to(100, 30);
  out.line_to(120, 40);  // a piece wholly right of the target
  out.line_to(300, 25);
  out.line_to(-50, 120);
  out.line_to(-60, 140);  // and one wholly left of it
  out.line_to(40, 190);
  s.stroke(Stroke::of_width(3), Affine::rotate(0.01), Color{0, 1, 0, 0.5f}, std::nullopt, out);
  s.fill(Fill::NonZero, Affine(),
         Gradient::radial({32, 100}, 40).with_stops({{0, WHITE}, {1, CLEAR}}), std::nullopt,
         Circle{{32, 100}, 40});
  s.push_layer(Mix::Multiply, 0.8f, Affine(), RoundedRect(5, 30, 60, 170, 8));
  s.fill(Fill::NonZero, Affine(), Color{0.2f, 0.6f, 1, 1}, std::nullopt,
         Ellipse{{32, 100}, 25, 60, 0.3});
  s.pop_layer();
  s.draw_blurred_rounded_rect(Affine(), Rect{10, 150, 50, 190}, RED, 5, 4);
  // Text across band edges: the bands share the font faces.
  static const FontData font{
      Blob::make(read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")), 0};
  std::vector<Glyph> glyphs;
  for (uint32_t i = 0; i < 6; ++i) glyphs.push_back({36 + i * 3, 2 + i * 10.0f, 60 + i * 15.0f});
  s.draw_glyphs(font).font_size(22).brush(WHITE).draw(Fill::NonZero, glyphs);
  s.draw_glyphs(font)
      .font_size(14)
      .transform(Affine::rotate(0.3))
      .brush(BLUE)
      .draw(Stroke::of_width(0.8), glyphs);
  return s;
}

TEST(Raster, BandsAcrossThreadsMatchOneThread) {
  const Scene s = busy_scene();
  const Canvas one = render(s, 64, 200, BLACK, 1);
  for (unsigned threads : {2u, 3u, 8u}) {
    const Canvas many = render(s, 64, 200, BLACK, threads);
    EXPECT_EQ(one.px, many.px) << threads << " threads";
  }
  // The same rasteriser twice gives the same pixels.
  Rasterizer r(4);
  std::vector<uint8_t> a(64 * 200 * 4), b(64 * 200 * 4);
  ASSERT_TRUE(r.render(s, 64, 200, BLACK, a));
  ASSERT_TRUE(r.render(s, 64, 200, BLACK, b));
  EXPECT_EQ(a, b);
}

// A render goes alone only with time to spare before it and little work behind it: renders on
// each other's heels, or costly ones, keep every thread.
TEST(Raster, PaceSendsOnlyCheapRendersWithTimeToSpareAlone) {
  using std::chrono::milliseconds;
  const Pace::Clock::time_point t0{};
  struct Case {
    const char* what;
    std::optional<milliseconds> work;  // the last render's; none before the first
    milliseconds idle;                 // since it ended
    bool alone;
  };
  for (const Case& c : {
           Case{"the first render", std::nullopt, milliseconds(100), false},
           Case{"a tick's frame", milliseconds(5), milliseconds(28), true},
           Case{"frames back to back", milliseconds(5), milliseconds(2), false},
           Case{"a costly frame after idling", milliseconds(20), milliseconds(500), false},
       }) {
    Pace pace;
    if (c.work) pace.finished(t0, *c.work);
    EXPECT_EQ(pace.alone(t0 + c.idle), c.alone) << c.what;
  }
}

// Alone a render is laid out for one thread, spread for all of them: render after render, in
// either order, a rasteriser that spreads by cost draws what one thread draws.
TEST(Raster, RendersSpreadByCostMatchOneThread) {
  const Scene s = busy_scene();
  const Canvas one = render(s, 64, 200, BLACK, 1);
  Rasterizer r(4, Spread::ByCost);
  std::vector<uint8_t> px(one.px.size());
  for (int k = 0; k < 6; ++k) {
    // Every other render comes after the rasteriser has idled for longer than any render alone
    // may cost, and goes alone unless this one cost more; the next, on its heels, spreads.
    if (k % 2 == 1) {
      const auto until = Pace::Clock::now() + Pace::ALONE_MOST;
      while (Pace::Clock::now() < until) std::this_thread::sleep_for(until - Pace::Clock::now());
    }
    std::fill(px.begin(), px.end(), 0x5a);
    ASSERT_TRUE(r.render(s, 64, 200, BLACK, px));
    EXPECT_EQ(px, one.px) << "render " << k;
  }
}

// A program confined to some processors starts one thread per processor it may use, not one per
// processor of the machine.
TEST(Raster, DefaultThreadsAreTheProcessorsTheCallerMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  for (const size_t n : {size_t{1}, std::min<size_t>(2, cpus.size())}) {
    unsigned threads = 0;
    std::thread t([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &few);
      if (pthread_setaffinity_np(pthread_self(), sizeof few, &few) == 0)
        threads = Rasterizer().threads();
    });
    t.join();
    EXPECT_EQ(threads, n) << n << " processors";
  }
}

TEST(Raster, LongPathsMatchOneThread) {
  // Paths so long that the pieces wait for the one outlining them, which
  // all threads do with one outliner: a fill of crossing segments and a
  // wide stroke, drawn twice by one rasteriser, so that the second render
  // outlines them again where the first left its room.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(-10, 170), y(-10, 110);
  BezPath crossing, wave;
  crossing.move_to({x(rng), y(rng)});
  wave.move_to(0, 50);
  for (int i = 1; i <= 17000; ++i) {
    crossing.line_to({x(rng), y(rng)});
    wave.line_to(i * 0.009, 50 + 40 * std::sin(i * 0.0009));
  }
  crossing.close_path();
  Scene s;
  s.fill(Fill::EvenOdd, Affine(), Color{0.2f, 0.6f, 0.9f, 0.7f}, std::nullopt, crossing);
  s.stroke(Stroke::of_width(9), Affine(), Color{1, 0.5f, 0, 0.6f}, std::nullopt, wave);
  const Canvas c = render(s, 160, 100);
  Rasterizer r(8);
  std::vector<uint8_t> px(c.px.size());
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(r.render(s, 160, 100, BLACK, px));
    EXPECT_EQ(px, c.px) << "render " << pass;
  }
}

TEST(Raster, CostlyBandsCutIntoColumnsMatchOneThread) {
  // Nearly all the work in one band: on several threads it is drawn in
  // columns, whose edges every kind of draw here crosses. Below it a band
  // with a gradient of the drawing library's stays whole.
  Scene s;
  for (int i = 0; i < 3000; ++i) {
    BezPath p;
    const double x = (i * 37) % 460, y = 66 + (i % 23);
    p.move_to(x, y);
    p.curve_to({x + 15, y - 6}, {x + 30, y + 6}, {x + 47, y + 1});
    s.stroke(Stroke::of_width(1.5).with_caps(Cap::Round).with_join(Join::Round), Affine(),
             Color{0.55f, 0.85f, 1, 0.35f}, std::nullopt, p);
  }
  BezPath wide;
  wide.move_to(-20, 70);
  wide.curve_to({100, 40}, {300, 110}, {530, 80});
  s.stroke(Stroke::of_width(7), Affine(), Color{1, 0, 0, 0.5f}, std::nullopt, wide);
  BezPath star;  // crossing edges, wound twice in the middle
  for (int k = 0; k < 5; ++k) {
    const double a = k * 4 * std::numbers::pi / 5;
    const Point q{256 + 200 * std::cos(a), 80 + 14 * std::sin(a)};
    k == 0 ? star.move_to(q) : star.line_to(q);
  }
  star.close_path();
  for (Fill rule : {Fill::NonZero, Fill::EvenOdd})
    s.fill(rule, Affine(), Color{0, 1, 0, 0.3f}, std::nullopt, star);
  s.fill(Fill::NonZero, Affine(),
         Gradient::radial({250, 80}, 180).with_stops({{0, WHITE}, {1, CLEAR}}), std::nullopt,
         Ellipse{{250, 80}, 180, 20, 0.1});
  s.fill(Fill::NonZero, Affine(),
         Gradient::sweep({130, 75}, 0, 2 * std::numbers::pi).with_stops({{0, RED}, {1, BLUE}}),
         std::nullopt, Rect{60.3, 64.5, 330.7, 95.2});
  s.fill(Fill::NonZero, Affine(), Color{0, 0, 1, 0.6f}, std::nullopt, Rect{10.5, 70.25, 500.5, 90});
  s.fill(Fill::NonZero, Affine(), Color{1, 1, 1, 1}, std::nullopt, Rect{48, 64, 400, 66});
  s.fill(Fill::NonZero, Affine(),
         Gradient::linear({0, 0}, {512, 0}).with_stops({{0, RED}, {1, BLUE}}), std::nullopt,
         Rect{3.5, 130.5, 508.5, 150});
  const Canvas c = render(s, 512, 192);
  expect_px(c, 1, 20, {0, 0, 0, 255});
}

TEST(Raster, BadTargetsAndEncodingsFailAsValues) {
  Rasterizer r(2);
  std::vector<uint8_t> out(16);
  Scene s;
  EXPECT_EQ(r.render(s, 0, 2, BLACK, out).error().kind, RasterizerError::Kind::TooLarge);
  EXPECT_EQ(r.render(s, 20000, 1, BLACK, out).error().kind, RasterizerError::Kind::TooLarge);
  EXPECT_EQ(r.render(s, 4, 4, BLACK, out).error().kind, RasterizerError::Kind::BufferTooSmall);

  Encoding broken;
  broken.draw_tags.push_back(draw_tag::COLOR);  // a draw without a path
  EXPECT_EQ(r.render(broken, 2, 2, BLACK, out).error().kind, RasterizerError::Kind::Malformed);
  Encoding short_data;
  short_data.path_tags = {path_tag::MOVE_TO, path_tag::PATH};
  short_data.draw_tags = {draw_tag::COLOR};
  EXPECT_EQ(r.render(short_data, 2, 2, BLACK, out).error().kind, RasterizerError::Kind::Malformed);
  Encoding bad_tag;
  bad_tag.path_tags = {path_tag::PATH};
  bad_tag.draw_tags = {0x77};
  EXPECT_EQ(r.render(bad_tag, 2, 2, BLACK, out).error().kind, RasterizerError::Kind::Malformed);
}

TEST(Raster, ManyDrawsDecodeInRunsAndReportTheFirstFault) {
  // Enough draws and tags to be read in runs on the pool: the picture is
  // the one of every thread count, and a fault anywhere is found, the
  // first of several reported. The colours change every 700 draws, so that
  // the runs of one colour, found part by part as the draws are decoded,
  // reach across them; now and then a stroked path of every kind of
  // element comes between.
  Scene s, layered;
  BezPath every;
  every.move_to(1, 1);
  every.quad_to({8, 0}, {9, 6});
  every.curve_to({4, 9}, {2, 7}, {1, 4});
  every.line_to(5, 3);
  every.close_path();
  for (int i = 0; i < 20000; ++i) {
    const double x = i % 197, y = (i * 7) % 61;
    if (i == 8000) layered.push_layer(Mix::Normal, 0.5f, Affine(), Rect{20, 10, 150, 50});
    if (i == 15000) layered.pop_layer();
    for (Scene* each : {&s, &layered})
      if (i % 89 == 7)
        each->stroke(Stroke::of_width(0.5 + i % 3), Affine::translate(x / 2, y / 2), WHITE,
                     std::nullopt, every);
      else if (i % 1000 == 500)
        each->fill(Fill::NonZero, Affine(),
                   Gradient::radial({x, y}, 6).with_stops({{0, WHITE}, {1, CLEAR}}), std::nullopt,
                   Circle{{x, y}, 6});
      else
        each->fill(Fill::NonZero, Affine::translate(0.25 * (i % 3), 0),
                   Color{0.2f, 0.1f * (i / 700 % 7), 0.9f, 0.3f}, std::nullopt,
                   Rect::from_xywh(x, y, 3, 2));
  }
  const Canvas c = render(s, 200, 64);
  // A layer's draws are bounded by it: made in order, after their paths.
  const Canvas with_layer = render(layered, 200, 64);
  EXPECT_NE(with_layer.px, c.px);
  expect_px(c, 199, 63, {0, 0, 0, 255});
  // A rasteriser keeps its lists' room between renders of other scenes.
  Rasterizer again(3);
  std::vector<uint8_t> px(c.px.size());
  const Scene busy = busy_scene();
  for (const Scene* each : std::array<const Scene*, 3>{&s, &busy, &s}) {
    ASSERT_TRUE(again.render(*each, 200, 64, BLACK, px));
    if (each == &s) {
      EXPECT_EQ(px, c.px);
    }
  }

  const Encoding& good = s.encoding();
  ASSERT_GT(good.path_tags.size(), 100000u);
  auto fault = [&](auto&& change) {
    Encoding e = good;
    change(e);
    Rasterizer r(4);
    std::vector<uint8_t> out(200 * 64 * 4);
    const auto got = r.render(e, 200, 64, BLACK, out);
    return got ? std::string("none") : got.error().detail;
  };
  auto nth_tag = [&](uint8_t tag, size_t from) {
    return static_cast<size_t>(std::find(good.path_tags.begin() + static_cast<ptrdiff_t>(from),
                                         good.path_tags.end(), tag) -
                               good.path_tags.begin());
  };
  EXPECT_EQ(fault([&](Encoding& e) {
              e.path_tags[nth_tag(path_tag::PATH, 90000) + 1] = 0xee;
              e.path_tags[nth_tag(path_tag::PATH, 30000)] = 0xed;
            }),
            "unknown path tag 237");
  EXPECT_EQ(
      fault([&](Encoding& e) { e.path_tags[nth_tag(path_tag::LINE_TO, 70000)] = path_tag::STYLE; }),
      "style tag inside a path");
  EXPECT_EQ(fault([&](Encoding& e) {
              e.draw_tags[17000] = 0x78;
              e.draw_tags[9000] = 0x77;
            }),
            "unknown draw tag 119");
  // A close without its layer before another fault is reported first, and
  // after it, second.
  EXPECT_EQ(fault([](Encoding& e) {
              e.draw_tags[12000] = draw_tag::END_CLIP;
              e.draw_tags[15000] = 0x77;
            }),
            "layer closed without being opened");
  EXPECT_EQ(fault([](Encoding& e) {
              e.draw_tags[12000] = draw_tag::END_CLIP;
              e.draw_tags[9000] = 0x77;
            }),
            "unknown draw tag 119");
  EXPECT_EQ(fault([](Encoding& e) { e.draw_data.resize(e.draw_data.size() - 1); }),
            "draw data too short");
  EXPECT_EQ(fault([](Encoding& e) { e.resources.patches.erase(e.resources.patches.begin() + 10); }),
            "gradient draw without its ramp");
  EXPECT_EQ(fault([](Encoding& e) { e.resources.patches.push_back(e.resources.patches.back()); }),
            "resource patches without draws");
}

TEST(Raster, NonFiniteAndDegenerateGeometryDrawsNothing) {
  Scene s;
  s.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{0, 0, NAN, 20});
  s.fill(Fill::NonZero, Affine::scale(0), RED, std::nullopt, Rect{0, 0, 20, 20});
  s.fill(Fill::NonZero, Affine{INFINITY, 0, 0, 1, 0, 0}, RED, std::nullopt, Rect{0, 0, 20, 20});
  s.stroke(Stroke::of_width(NAN), Affine(), RED, std::nullopt, Line{{0, 0}, {20, 20}});
  s.fill(Fill::NonZero, Affine(), Gradient::linear({0, 0}, {0, 0}).with_stops({{NAN, RED}}),
         Affine::scale(0), Rect{0, 0, 20, 20});
  s.draw_blurred_rounded_rect(Affine(), Rect{0, 0, 20, 20}, RED, NAN, INFINITY);
  s.push_layer(Mix::Normal, 1.0f, Affine::scale(0),
               Rect{0, 0, 20, 20});  // an empty clip hides its content
  s.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{0, 0, 20, 20});
  s.pop_layer();
  s.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{-1e30, -1e30, 1e30, 1e30});
  const Canvas c = render(s, 20, 20, CLEAR);
  // Only the last, huge but finite rectangle paints.
  expect_px(c, 10, 10, {255, 0, 0, 255});
  Scene only_bad = s;
  only_bad.reset();
  only_bad.fill(Fill::NonZero, Affine(), RED, std::nullopt, Rect{0, 0, NAN, 20});
  only_bad.draw_blurred_rounded_rect(Affine(), Rect{0, 0, 20, 20}, RED, NAN, INFINITY);
  const Canvas d = render(only_bad, 20, 20, CLEAR);
  for (uint8_t v : d.px) ASSERT_EQ(v, 0);
}

}  // namespace

namespace {

// Random scenes with hostile numbers: every one renders without failing.
TEST(Raster, RandomScenesWithHostileNumbersRender) {
  std::mt19937 rng(12345);
  auto pick = [&](std::initializer_list<double> vals) {
    std::vector<double> v(vals);
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
  };
  auto num = [&] {
    if (rng() % 8 == 0) return pick({NAN, INFINITY, -INFINITY, 1e30, -1e30, 0.0, -0.0, 1e-30, 3e6});
    return std::uniform_real_distribution<double>(-40, 70)(rng);
  };
  auto affine = [&] {
    switch (rng() % 5) {
      case 0:
        return Affine{num(), num(), num(), num(), num(), num()};
      case 1:
        return Affine::scale(num());
      case 2:
        return Affine::rotate(num()) * Affine::translate(num(), num());
      default:
        return Affine::translate(num(), num());
    }
  };
  auto color = [&] { return Color{float(num()), float(num()), float(num()), float(num())}; };
  auto shape_path = [&] {
    BezPath p;
    const int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      switch (rng() % 5) {
        case 0:
          p.move_to(num(), num());
          break;
        case 1:
          p.line_to(num(), num());
          break;
        case 2:
          p.quad_to({num(), num()}, {num(), num()});
          break;
        case 3:
          p.curve_to({num(), num()}, {num(), num()}, {num(), num()});
          break;
        default:
          p.close_path();
          break;
      }
    }
    return p;
  };
  const FontData font{Blob::make(read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")), 0};
  const Blob pixels = Blob::make(std::vector<uint8_t>(16, 200));
  Rasterizer r(3);
  std::vector<uint8_t> out(32 * 32 * 4);
  for (int round = 0; round < 150; ++round) {
    Scene s;
    const int ops = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < ops; ++i) {
      Brush brush = color();
      switch (rng() % 4) {
        case 0:
          brush = Gradient{LinearGradient{{num(), num()}, {num(), num()}},
                           Extend::Reflect,
                           {{float(num()), color()}, {float(num()), color()}}};
          break;
        case 1:
          brush =
              Gradient{RadialGradient{{num(), num()}, float(num()), {num(), num()}, float(num())},
                       Extend::Repeat,
                       {{float(num()), color()}}};
          break;
        case 2:
          brush = Gradient{SweepGradient{{num(), num()}, float(num()), float(num())},
                           Extend::Pad,
                           {{0, color()}, {1, color()}}};
          break;
        default:
          break;
      }
      const std::optional<Affine> bt = rng() % 2 ? std::optional<Affine>(affine()) : std::nullopt;
      const BezPath p = shape_path();
      switch (rng() % 9) {
        case 0:
          s.fill(rng() % 2 ? Fill::NonZero : Fill::EvenOdd, affine(), brush, bt, p);
          break;
        case 1:
          s.fill(Fill::NonZero, affine(), brush, bt, Circle{{num(), num()}, num()});
          break;
        case 2: {
          Stroke st = Stroke::of_width(num());
          st.join = static_cast<Join>(rng() % 3);
          st.start_cap = st.end_cap = static_cast<Cap>(rng() % 3);
          st.miter_limit = num();
          if (rng() % 4 == 0) st.dash_pattern = {num(), num()};
          s.stroke(
              st, affine(), brush, bt,
              rng() % 2 ? ShapeRef(p) : ShapeRef(RoundedRect(num(), num(), num(), num(), num())));
          break;
        }
        case 3:
          s.push_layer(BlendMode(static_cast<Mix>(rng() % 16), static_cast<Compose>(rng() % 14)),
                       float(num()), affine(), Ellipse{{num(), num()}, num(), num(), num()});
          break;
        case 4:
          s.pop_layer();
          break;
        case 5:
          s.draw_blurred_rounded_rect(affine(), Rect{num(), num(), num(), num()}, color(), num(),
                                      num());
          break;
        case 6: {
          Image im = Image::rgba8(pixels, 2, 2);
          im.quality = static_cast<ImageQuality>(rng() % 3);
          im.x_extend = static_cast<Extend>(rng() % 3);
          im.y_extend = static_cast<Extend>(rng() % 3);
          if (rng() % 2) {
            s.fill(Fill::NonZero, affine(), im, affine(), Rect{num(), num(), num(), num()});
            break;
          }
          s.draw_image(im, affine());
          break;
        }
        case 7: {
          std::vector<Glyph> g;
          for (int k = 0; k < 4; ++k)
            g.push_back({static_cast<uint32_t>(rng() % 7000), float(num()), float(num())});
          s.draw_glyphs(font)
              .font_size(float(num()))
              .transform(affine())
              .glyph_transform(bt)
              .brush(brush)
              .draw(Fill::NonZero, g);
          break;
        }
        default: {
          Scene inner = s;
          s.append(inner, affine());
          break;
        }
      }
    }
    auto ok = r.render(s, 32, 32, BLACK, out);
    ASSERT_TRUE(ok.has_value()) << "round " << round << ": " << ok.error().display();
  }
}

// Random scenes of solid fills and strokes, as the pieces of a render cut
// them at any row or column: byte for byte the same on 1, 2, 3 and 8
// threads. The seeds past 24 are scenes that once differed by 1 where
// pieces met. RASTER_THREAD_SCENES=N runs seeds 1 to N instead (a few
// thousand by hand).
TEST(Raster, RandomFillsAndStrokesMatchAcrossThreads) {
  std::vector<int> seeds;
  if (const char* asked = std::getenv("RASTER_THREAD_SCENES")) {
    for (int k = 1, n = std::atoi(asked); k <= n; ++k) seeds.push_back(k);
  } else {
    for (int k = 1; k <= 24; ++k) seeds.push_back(k);
    seeds.insert(seeds.end(), {43, 86, 92, 101, 107, 124, 2843});
  }
  for (const int seed : seeds) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    auto num = [&](double lo, double hi) {
      return static_cast<double>(
          static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng)));
    };
    const auto w = static_cast<uint32_t>(1 + rng() % 420),
               h = static_cast<uint32_t>(1 + rng() % 420);
    const double size = std::max(w, h);
    auto pt = [&] { return Point{num(-0.2 * size, 1.2 * size), num(-0.2 * size, 1.2 * size)}; };
    auto path = [&] {
      BezPath p;
      p.move_to(pt());
      for (int k = 0, n = 2 + static_cast<int>(rng() % 12); k < n; ++k) {
        if (rng() % 3 == 0)
          p.quad_to(pt(), pt());
        else if (rng() % 3 == 0)
          p.curve_to(pt(), pt(), pt());
        else
          p.line_to(pt());
      }
      if (rng() % 2) p.close_path();
      return p;
    };
    auto affine = [&] {
      if (rng() % 2) return Affine();
      return Affine::translate(num(-size / 4, size / 4), num(-size / 4, size / 4)) *
             Affine::rotate(num(-3, 3)) * Affine::scale(num(0.3, 2), num(0.3, 2));
    };
    Scene s;
    int depth = 0;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 24); i < n; ++i) {
      const Color c{static_cast<float>(num(0, 1)), static_cast<float>(num(0, 1)),
                    static_cast<float>(num(0, 1)),
                    rng() % 4 == 0 ? 1.0f : static_cast<float>(num(0, 1))};
      const RoundedRect rr(num(-0.1 * size, size), num(-0.1 * size, size), num(0, 1.1 * size),
                           num(0, 1.1 * size), num(0, size / 4));
      switch (rng() % 6) {
        case 0:
          s.fill(rng() % 2 ? Fill::NonZero : Fill::EvenOdd, affine(), c, std::nullopt, path());
          break;
        case 1:
          s.fill(Fill::NonZero, affine(), c, std::nullopt, Circle{pt(), num(0.2, size / 2)});
          break;
        case 2:
        case 3: {
          Stroke st = Stroke::of_width(rng() % 3 == 0 ? num(0, 1.5) : num(0, 80));
          st.join = static_cast<Join>(rng() % 3);
          st.start_cap = st.end_cap = static_cast<Cap>(rng() % 3);
          st.miter_limit = num(1, 10);
          if (rng() % 4 == 0) st.dash_pattern = {num(0.5, 30), num(0.5, 30)};
          s.stroke(st, affine(), c, std::nullopt, rng() % 2 ? ShapeRef(path()) : ShapeRef(rr));
          break;
        }
        case 4:
          if (depth < 3 && rng() % 2) {
            s.push_layer(Mix::Normal, static_cast<float>(num(0.3, 1)), affine(),
                         rng() % 2 ? ShapeRef(rr) : ShapeRef(path()));
            ++depth;
          } else if (depth > 0) {
            s.pop_layer();
            --depth;
          }
          break;
        default:
          s.fill(Fill::NonZero, affine(), c, std::nullopt, rr);
          break;
      }
    }
    const Color base = rng() % 2 ? CLEAR : Color{0.1f, 0.2f, 0.3f, 1};
    std::vector<uint8_t> one(size_t{w} * h * 4), other(one.size());
    ASSERT_TRUE(Rasterizer(1).render(s, w, h, base, one).has_value());
    for (unsigned n : {2u, 3u, 8u}) {
      ASSERT_TRUE(Rasterizer(n).render(s, w, h, base, other).has_value());
      size_t off = 0;
      int most = 0;
      for (size_t k = 0; k < one.size(); ++k) {
        off += one[k] != other[k];
        most = std::max(most, std::abs(int{one[k]} - int{other[k]}));
      }
      EXPECT_EQ(off, 0u) << "seed " << seed << " (" << w << "x" << h << "), " << n
                         << " threads: by up to " << most;
    }
  }
}

}  // namespace
