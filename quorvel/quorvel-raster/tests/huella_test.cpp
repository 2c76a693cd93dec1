/*
 * Tests the scene fingerprints: the whole-scene value from huella_escena, the six named per-stream
 * values from huella_por_tramo, and the path coordinates from coords_de_paths. sample builds one
 * scene that writes to every stream and resource list, and each test varies a single input to see
 * which values move and which stay. Two tests pin exact 64-bit values, so any change in what is
 * hashed, or in its order, fails them.
 */
#include "quorvel-raster/huella.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using namespace vec;

// A scene touching every stream and every resource list.
Scene sample(double x = 10, float red = 1, const Blob& image_blob = Blob(),
             const Blob& font_blob = Blob()) {
  // Each call feeds different streams: a transformed filled rect, a layer clipped to a circle, a
  // gradient stroke, an image, and glyphs with a font, a size and normalised coordinates.
  Scene s;
  s.fill(Fill::NonZero, Affine::translate(1, 2), Color{red, 0, 0, 1}, std::nullopt,
         Rect{0, 0, x, 5});
  s.push_layer(Mix::Normal, 0.5f, Affine(), Circle{{5, 5}, 4});
  s.stroke(Stroke::of_width(2), Affine(),
           Gradient::linear({0, 0}, {10, 0}).with_stops({{0, Color{}}, {1, Color{1, 1, 1, 1}}}),
           std::nullopt, Line{{0, 0}, {10, 10}});
  s.pop_layer();
  Image im = Image::rgba8(image_blob, 2, 2);
  s.draw_image(im, Affine::scale(3));
  const Glyph glyphs[] = {{3, 0, 0}, {4, 6, 0}};
  const int16_t coords[] = {100};
  s.draw_glyphs(FontData{font_blob, 0})
      .font_size(12)
      .normalized_coords(coords)
      .draw(Fill::NonZero, glyphs);
  return s;
}

// A missing name records a failure and yields 0, so the caller's comparison still runs.
uint64_t value_of(const std::vector<std::pair<std::string_view, uint64_t>>& v,
                  std::string_view name) {
  for (const auto& [n, h] : v)
    if (n == name) return h;
  ADD_FAILURE() << "no stream " << name;
  return 0;
}

TEST(Huella, EmptySceneHasAStableFingerprint) {
  // Two separately built empty scenes must agree, so nothing tied to one instance enters the
  // value.
  Scene a, b;
  ASSERT_TRUE(huella::huella_escena(a).has_value());
  EXPECT_EQ(huella::huella_escena(a), huella::huella_escena(b));
  // The same value in every run: a fixed seed and a fixed order of values.
  // Six empty streams, five empty resource lists and five zero counts make
  // sixteen zero values, whose one-shot XXH3-64 (seed 0, 128 zero bytes) is:
  EXPECT_EQ(*huella::huella_escena(a), 0x093c29f27ecfcf21u);
}

TEST(Huella, EqualDrawingCallsGiveEqualFingerprints) {
  // The blobs are made once and shared, since a new blob counts as a different one even with the
  // same bytes.
  const Blob img = Blob::make(std::vector<uint8_t>(16, 7));
  const Blob font = Blob::make(std::vector<uint8_t>{1});
  EXPECT_EQ(huella::huella_escena(sample(10, 1, img, font)),
            huella::huella_escena(sample(10, 1, img, font)));
  EXPECT_EQ(huella::huella_por_tramo(sample(10, 1, img, font)),
            huella::huella_por_tramo(sample(10, 1, img, font)));
}

TEST(Huella, EachChangeChangesTheFingerprintAndItsStream) {
  const Blob img = Blob::make(std::vector<uint8_t>(16, 7));
  const Blob font = Blob::make(std::vector<uint8_t>{1});
  const Scene base = sample(10, 1, img, font);
  const auto base_streams = huella::huella_por_tramo(base);

  // Besides the whole fingerprint, each case names the one stream whose value it must change.
  struct Case {
    const char* what;
    Scene scene;
    const char* stream;  // the per-stream value that must change
  };
  // The same two fills in reverse order: the whole fingerprint depends on the order of the draws,
  // not just their set.
  Scene reordered;
  reordered.fill(Fill::NonZero, Affine(), Color{0, 1, 0, 1}, std::nullopt, Rect{0, 0, 2, 2});
  reordered.fill(Fill::NonZero, Affine(), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 1, 1});
  Scene ordered;
  ordered.fill(Fill::NonZero, Affine(), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 1, 1});
  ordered.fill(Fill::NonZero, Affine(), Color{0, 1, 0, 1}, std::nullopt, Rect{0, 0, 2, 2});
  EXPECT_NE(huella::huella_escena(ordered), huella::huella_escena(reordered));

  // A fresh blob with identical bytes still counts as another blob, which shows in the resources
  // stream.
  Case cases[] = {
      {"one coordinate", sample(11, 1, img, font), "path_data"},
      {"one colour component", sample(10, 0.5f, img, font), "draw_data"},
      {"another image blob", sample(10, 1, Blob::make(std::vector<uint8_t>(16, 7)), font),
       "resources"},
      {"another font blob", sample(10, 1, img, Blob::make(std::vector<uint8_t>{1})), "resources"},
  };
  for (Case& c : cases) {
    EXPECT_NE(huella::huella_escena(c.scene), huella::huella_escena(base)) << c.what;
    EXPECT_NE(value_of(huella::huella_por_tramo(c.scene), c.stream),
              value_of(base_streams, c.stream))
        << c.what;
  }
  // Extra path elements change the tags; an extra transform the transforms.
  Scene more = sample(10, 1, img, font);
  // One more fill with its own transform adds to the tag streams and to the transform stream.
  more.fill(Fill::NonZero, Affine::translate(9, 9), Color{}, std::nullopt, Line{{0, 0}, {1, 1}});
  for (const char* stream : {"path_tags", "draw_tags", "transforms"})
    EXPECT_NE(value_of(huella::huella_por_tramo(more), stream), value_of(base_streams, stream))
        << stream;
}

// A scene of thousands of strokes, as a frame of the game holds: megabytes of values, which XXH3
// takes block by block with the widest accumulators the CPU has. Every build gives the value of
// the XXH3 library's own build.
TEST(Huella, LongScenesKeepTheirFingerprint) {
  Scene s;
  // 6000 strokes on a grid 97 wide, with widths and alphas cycling, so the encoded streams run
  // long.
  for (int i = 0; i < 6000; ++i) {
    const double x = i % 97, y = i / 97;
    BezPath p;
    p.move_to({x, y});
    p.curve_to({x + 1, y + 0.5}, {x + 2, y - 0.5}, {x + 3, y});
    s.stroke(Stroke::of_width(0.5 + (i % 7) * 0.25), Affine(),
             Color{0.2f, 0.6f, 1, static_cast<float>(i % 11) / 10}, std::nullopt, p);
  }
  // A mismatch here means the hashed values or their order changed.
  EXPECT_EQ(*huella::huella_escena(s), 0xe58e6a3747f5e461u);
}

TEST(Huella, FloatsCountByBitPattern) {
  Scene zero, minus_zero;
  // 0.0 and -0.0 compare equal as doubles but differ in their bits, and the fingerprint follows
  // the bits.
  zero.fill(Fill::NonZero, Affine{1, 0, 0, 1, 0.0, 5}, Color{}, std::nullopt, Rect{0, 0, 1, 1});
  minus_zero.fill(Fill::NonZero, Affine{1, 0, 0, 1, -0.0, 5}, Color{}, std::nullopt,
                  Rect{0, 0, 1, 1});
  EXPECT_NE(huella::huella_escena(zero), huella::huella_escena(minus_zero));
  Scene nan1, nan2;
  // Two NaNs made the same way share their bits, so they hash alike even though NaN never equals
  // itself.
  nan1.fill(Fill::NonZero, Affine(), Color{}, std::nullopt, Rect{0, 0, NAN, 1});
  nan2.fill(Fill::NonZero, Affine(), Color{}, std::nullopt, Rect{0, 0, NAN, 1});
  EXPECT_EQ(huella::huella_escena(nan1), huella::huella_escena(nan2));
}

TEST(Huella, SharedBlobsCountByIdentifierNotBytes) {
  auto image_scene = [](const Blob& b) {
    Scene s;
    s.draw_image(Image::rgba8(b, 1, 1), Affine());
    return s;
  };
  const Blob a = Blob::make(std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_EQ(huella::huella_escena(image_scene(a)), huella::huella_escena(image_scene(a)));
  // The same bytes under a new blob give another identifier, and so another fingerprint.
  const Blob same_bytes = Blob::make(std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_NE(huella::huella_escena(image_scene(a)), huella::huella_escena(image_scene(same_bytes)));
}

TEST(Huella, StyleAndCountsOnlyReachTheWholeFingerprint) {
  Scene a, b;
  a.stroke(Stroke::of_width(1), Affine(), Color{}, std::nullopt, Line{{0, 0}, {1, 1}});
  b.stroke(Stroke::of_width(3), Affine(), Color{}, std::nullopt, Line{{0, 0}, {1, 1}});
  // Stroke width lies outside the six streams: the whole value moves while every per-stream value
  // stays.
  EXPECT_NE(huella::huella_escena(a), huella::huella_escena(b));
  EXPECT_EQ(huella::huella_por_tramo(a), huella::huella_por_tramo(b));

  // Drawing calls change counts together with streams, so set one count directly.
  Scene c = a;
  Scene d = a;
  // flags is flipped through const_cast because the scene exposes its encoding read-only; it
  // reaches only the whole fingerprint.
  const_cast<Encoding&>(d.encoding()).flags ^= 1;
  EXPECT_NE(huella::huella_escena(c), huella::huella_escena(d));
  EXPECT_EQ(huella::huella_por_tramo(c), huella::huella_por_tramo(d));
}

TEST(Huella, EmptyStreamsShareOneValue) {
  Scene empty;
  Scene only_tags;
  // A path with no elements still adds to path_tags, while path_data stays empty.
  only_tags.fill(Fill::NonZero, Affine(), Color{}, std::nullopt,
                 BezPath());  // a path with no elements
  const auto e = huella::huella_por_tramo(empty);
  const auto t = huella::huella_por_tramo(only_tags);
  // huella_por_tramo returns the streams in this fixed order under these names.
  ASSERT_EQ(e.size(), 6u);
  const char* names[] = {"path_tags", "path_data",  "draw_tags",
                         "draw_data", "transforms", "resources"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(e[i].first, names[i]);
  EXPECT_EQ(value_of(e, "path_data"), value_of(t, "path_data"));  // empty in both
  EXPECT_EQ(value_of(e, "path_data"), value_of(e, "path_tags"));  // every empty stream alike
  EXPECT_NE(value_of(e, "path_tags"), value_of(t, "path_tags"));
}

TEST(Huella, PathCoordinatesAreTheWordsBitForBit) {
  Scene s;
  // -0.0 is included, so the check is by bits and not by value.
  s.fill(Fill::NonZero, Affine(), Color{}, std::nullopt, Rect{0.5, -0.0, 3, 4});
  const auto coords = huella::coords_de_paths(s);
  const auto& words = s.encoding().path_data;
  ASSERT_EQ(coords.size(), words.size());
  // Each coordinate's bit pattern equals its stored 32-bit word, so the coordinates are path_data
  // read as floats.
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(std::bit_cast<uint32_t>(coords[i]), words[i]);
  EXPECT_TRUE(huella::coords_de_paths(Scene()).empty());
}

}  // namespace
