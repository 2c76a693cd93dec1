// Renders that begin with the draws of the render before them start from the
// pixels the rasteriser kept of those draws: whatever the two share, the
// pixels are those a fresh rasteriser draws.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "raster/raster.hpp"
#include "vector/vector.hpp"

namespace {

using namespace vec;
using vec::raster::PixelOrder;
using vec::raster::Rasterizer;

// Checks that one Rasterizer reused across renders writes the same bytes as a fresh
// single-threaded one, whatever its earlier renders drew. `backdrop` draws a fixed prefix that
// every case shares, and each case appends draws that depend on a version number. A case may also
// change the prefix, cut into its final run of `RUN` circles, or leave a layer open. The other two
// tests keep the scene fixed and instead change the target, or the image bytes behind a blob that
// is then marked.
constexpr uint32_t W = 96, H = 128;
constexpr Color BLACK{0, 0, 0, 1};
constexpr Color RUN{0.9f, 0.3f, 0.1f, 0.6f};

// Built once by a function-local static: the whole file is read into a blob, used as face 0, and
// shared by every call.
const FontData& font() {
  static const FontData f = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return FontData{Blob::make(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})), 0};
  }();
  return f;
}

// Glyph ids are 36 + (i*7 + v) % 40, so the version picks the glyphs: v=0 gives 36,43,50,57,64,
// and v=3 gives 39,46,53,60,67. The x positions stay at 4 + 17i.
void text(Scene& s, int v, double y) {
  std::vector<Glyph> g;
  for (uint32_t i = 0; i < 5; ++i)
    g.push_back(
        {36 + (i * 7 + static_cast<uint32_t>(v)) % 40, 4 + i * 17.0f, static_cast<float>(y)});
  s.draw_glyphs(font()).font_size(15).brush(Color{1, 1, 1, 0.9f}).draw(Fill::NonZero, g);
}

// Something of every kind over the whole target, ending in a run of one
// colour: what a view's static backdrop draws.
void backdrop(Scene& s, const Image& image) {
  s.fill(Fill::NonZero, Affine(), Color{0.1f, 0.2f, 0.3f, 0.5f}, std::nullopt, Rect{0, 0, W, H});
  for (int i = 0; i < 30; ++i) {
    BezPath p;
    p.move_to(-4, 3 + i * 4.3);
    p.curve_to({30, i * 4.0}, {60, 12 + i * 4.0}, {100, 3 + i * 4.3});
    s.stroke(Stroke::of_width(1.2), Affine(), Color{1, 1, 0, 0.35f}, std::nullopt, p);
  }
  s.fill(
      Fill::NonZero, Affine(),
      Gradient::radial({48, 64}, 40).with_stops({{0, Color{1, 1, 1, 1}}, {1, Color{0, 0, 0, 0}}}),
      std::nullopt, Circle{{48, 64}, 40});
  s.draw_image(image, Affine::translate({10, 90}) * Affine::scale(8));
  // A multiply layer at 0.8 opacity, so what is under it sets its result.
  s.push_layer(Mix::Multiply, 0.8f, Affine(), RoundedRect(5, 20, 90, 110, 8));
  s.fill(Fill::NonZero, Affine(), Color{0.2f, 0.6f, 1, 1}, std::nullopt,
         Ellipse{{48, 64}, 25, 50, 0.3});
  s.pop_layer();
  // A layer that only clips: drawn straight onto the pixels below.
  s.push_layer(Mix::Normal, 1, Affine(), Circle{{20, 100}, 15});
  s.fill(Fill::NonZero, Affine(), Color{0.8f, 0.8f, 0.2f, 0.7f}, std::nullopt,
         Rect{0, 80, 50, 128});
  s.pop_layer();
  s.draw_blurred_rounded_rect(Affine(), Rect{50, 90, 90, 120}, Color{1, 0, 0, 1}, 5, 3);
  text(s, 0, 40);
  // Three circles in `RUN` at x = 14, 34, 54, the last draws of the backdrop. Some cases add more
  // circles in the same colour right after them.
  for (int i = 0; i < 3; ++i)
    s.fill(Fill::NonZero, Affine(), RUN, std::nullopt, Circle{{14.0 + i * 20, 14}, 8});
}

// `bytes` stays reachable through the shared_ptr, so a test can rewrite the pixels of `image`
// (2x1, 8 bytes) after it is built. `other` holds different bytes.
struct Fixture {
  std::shared_ptr<std::vector<uint8_t>> bytes =
      std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128});
  Image image = Image::rgba8(Blob::make(std::shared_ptr<const std::vector<uint8_t>>(bytes)), 2, 1);
  Image other = Image::rgba8(Blob::make({0, 0, 255, 255, 255, 255, 0, 255}), 2, 1);
};

// What a rasteriser of `threads` draws of each scene of `scenes` in turn, against a fresh one.
void expect_fresh(const char* what, unsigned threads, const std::vector<Scene>& scenes) {
  // `r` lives across every scene in the list, while `want` comes from a new Rasterizer(1) each
  // time.
  Rasterizer r(threads);
  for (size_t i = 0; i < scenes.size(); ++i) {
    std::vector<uint8_t> want(size_t{W} * H * 4), got(want.size());
    ASSERT_TRUE(Rasterizer(1).render(scenes[i], W, H, BLACK, want));
    ASSERT_TRUE(r.render(scenes[i], W, H, BLACK, got));
    EXPECT_EQ(got, want) << what << ", render " << i << ", " << threads << " threads";
  }
}

TEST(KeptPixels, RendersSharingTheirFirstDrawsMatchAFreshRasterizer) {
  const Fixture f;
  struct Case {
    const char* what;
    std::function<void(Scene&, int)> make;  // the scene of version v
  };
  // Each case builds one scene per version. The cases differ in where the draws of consecutive
  // versions begin to differ.
  const Case cases[] = {
      {"labels changing after the backdrop",
       [&](Scene& s, int v) {
         backdrop(s, f.image);
         text(s, v, 70 + v);
         s.fill(Fill::NonZero, Affine(), Color{0, 1, 0, 0.5f}, std::nullopt,
                Rect::from_xywh(v * 7, 100, 30, 20));
       }},
      {"the backdrop's last run going on",
       [&](Scene& s, int v) {
         backdrop(s, f.image);
         // Same colour as the backdrop's run at x = 57, so the run seems to go on, with y = 12 +
         // 3v.
         s.fill(Fill::NonZero, Affine(), RUN, std::nullopt, Circle{{57, 12.0 + v * 3}, 8});
       }},
      {"a run crossing the cut every third render",
       [&](Scene& s, int v) {
         backdrop(s, f.image);
         // Only versions with v % 3 == 2 (here 2, 2 and 5) continue the `RUN` colour. The others
         // use blue.
         s.fill(Fill::NonZero, Affine(), v % 3 == 2 ? RUN : Color{0, 0, 1, 0.6f}, std::nullopt,
                Circle{{58, 15.0 + v}, 8});
       }},
      {"a change inside a layer",
       [&](Scene& s, int v) {
         backdrop(s, f.image);
         // The clip radius 30 + v changes the layer itself, not only its contents.
         s.push_layer(Mix::Normal, 0.7f, Affine(), Circle{{48, 64}, 30.0 + v});
         s.fill(Fill::NonZero, Affine(), Color{0, 1, 1, 1}, std::nullopt, Rect{0, 0, W, H});
         text(s, v, 60);
         s.pop_layer();
       }},
      {"a layer left open",
       [&](Scene& s, int v) {
         backdrop(s, f.image);
         // Never popped, so the scene ends with this layer still open.
         s.push_layer(Mix::Screen, 0.7f, Affine(), Rect{10, 10, 80, 80});
         text(s, v, 50);
       }},
      {"another image in the backdrop every other render",
       [&](Scene& s, int v) {
         // Odd versions swap the image, so the backdrop itself differs from one render to the
         // next.
         backdrop(s, v % 2 ? f.other : f.image);
         text(s, v, 70);
       }},
      {"the whole scene the same", [&](Scene& s, int) { backdrop(s, f.image); }},
      {"a change before the backdrop",
       [&](Scene& s, int v) {
         // Text drawn before the backdrop, so the scenes differ from their very first draw.
         text(s, v, 20);
         backdrop(s, f.image);
       }},
      {"an opaque cover after the cut every other render",
       [&](Scene& s, int v) {
         backdrop(s, f.image);
         // Odd versions put an opaque full-target fill over everything drawn before it.
         if (v % 2)
           s.fill(Fill::NonZero, Affine(), Color{0.5f, 0.5f, 0.5f, 1}, std::nullopt,
                  Rect{0, 0, W, H});
         text(s, v, 80);
       }},
  };
  for (const Case& c : cases) {
    std::vector<Scene> scenes;
    // The repeated 2 and 4 give consecutive identical scenes. `emplace_back` returns the new Scene
    // for `make` to fill in.
    for (int v : {0, 1, 2, 2, 3, 4, 4, 5}) c.make(scenes.emplace_back(), v);
    // One thread and eight. Each call starts its own reused rasteriser.
    for (unsigned threads : {1u, 8u}) expect_fresh(c.what, threads, scenes);
  }
}

// The target changing under the same scene: another size, base colour or byte order.
TEST(KeptPixels, AnotherTargetDrawsAfresh) {
  const Fixture f;
  Scene s;
  backdrop(s, f.image);
  struct Target {
    uint32_t w, h;
    Color base;
    PixelOrder order;
  };
  // Three identical targets in a row. Then byte order, width (80), height (121) and base colour
  // each change once, and the last target goes back to the first.
  const Target targets[] = {
      {W, H, BLACK, PixelOrder::Rgba},
      {W, H, BLACK, PixelOrder::Rgba},
      {W, H, BLACK, PixelOrder::Rgba},
      {W, H, BLACK, PixelOrder::Bgra},
      {W - 16, H, BLACK, PixelOrder::Rgba},
      {W, H - 7, BLACK, PixelOrder::Rgba},
      {W, H, Color{1, 1, 1, 0.5f}, PixelOrder::Rgba},
      {W, H, BLACK, PixelOrder::Rgba},
  };
  for (unsigned threads : {1u, 8u}) {
    Rasterizer r(threads);
    for (const Target& t : targets) {
      std::vector<uint8_t> want(size_t{t.w} * t.h * 4), got(want.size());
      ASSERT_TRUE(Rasterizer(1).render(s, t.w, t.h, t.base, want, t.order));
      ASSERT_TRUE(r.render(s, t.w, t.h, t.base, got, t.order));
      EXPECT_EQ(got, want) << t.w << "x" << t.h << " " << threads << " threads";
    }
  }
}

// The image's bytes change under its blob: once marked, what was kept of it is drawn again.
TEST(KeptPixels, ChangedImageUnderItsBlobIsDrawnAgainOnceMarked) {
  // A fresh Fixture for each thread count, since this test rewrites the fixture's bytes.
  for (unsigned threads : {1u, 8u}) {
    const Fixture f;
    Scene s;
    backdrop(s, f.image);
    text(s, 3, 70);
    Rasterizer r(threads);
    std::vector<uint8_t> got(size_t{W} * H * 4), want(got.size());
    // Three renders of the same scene before the bytes change.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.render(s, W, H, BLACK, got));
    (*f.bytes)[1] = 255;
    (*f.bytes)[6] = 0;
    // The bytes changed through the shared vector without any new blob. The rasteriser is told by
    // the blob's id.
    r.mark_image_changed(f.image.data.id());
    ASSERT_TRUE(r.render(s, W, H, BLACK, got));
    ASSERT_TRUE(Rasterizer(1).render(s, W, H, BLACK, want));
    EXPECT_EQ(got, want) << threads << " threads";
    // A further render after the marked one also matches the fresh rasteriser's output.
    ASSERT_TRUE(r.render(s, W, H, BLACK, got));
    EXPECT_EQ(got, want) << threads << " threads";
  }
}

}  // namespace
