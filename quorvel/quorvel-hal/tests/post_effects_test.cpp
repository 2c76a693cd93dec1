// The pure steps of the post-effect passes and the mask atlas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "apoyo.hpp"
#include "fake_fixture.hpp"
#include "quorvel-hal/compositors.hpp"
#include "quorvel-hal/gpu_atlas.hpp"
#include "quorvel-hal/surface.hpp"

namespace {

using namespace quorvel_hal;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// a_pixel truncates toward zero. Negative, NaN and −∞ become 0, and anything at or beyond 2^32
// saturates.
TEST(PostEffects, PixelTruncation) {
  struct Case {
    float v;
    std::uint32_t want;
  };
  const Case cases[] = {{0.0f, 0},
                        {-3.5f, 0},
                        {NaN, 0},
                        {-INF, 0},
                        {19.99f, 19},
                        {20.0f, 20},
                        {INF, UINT32_MAX},
                        {4294967296.0f, UINT32_MAX},
                        {1e30f, UINT32_MAX},
                        {4294967040.0f, 4294967040u}};
  for (const auto& c : cases) EXPECT_EQ(a_pixel(c.v), c.want) << c.v;
}

TEST(PostEffects, ClippingToTheTarget) {
  struct Case {
    const char* name;
    Rect r;
    std::uint32_t w, h;
    std::optional<ScissorRect> want;
  };
  const Case cases[] = {
      {"inside", {10, 5, 20, 8}, 100, 50, ScissorRect{10, 5, 20, 8}},
      {"from x = -10, 30 wide", {-10, 0, 30, 10}, 100, 50, ScissorRect{0, 0, 20, 10}},
      {"over the bottom right", {90.5f, 45, 50, 50}, 100, 50, ScissorRect{90, 45, 10, 5}},
      {"starting on the right edge", {100, 0, 10, 10}, 100, 50, std::nullopt},
      {"starting beyond the bottom", {0, 60, 10, 10}, 100, 50, std::nullopt},
      {"wholly left", {-30, 0, 20, 10}, 100, 50, std::nullopt},
      {"zero width", {10, 10, 0, 10}, 100, 50, std::nullopt},
      {"negative height", {10, 10, 10, -5}, 100, 50, std::nullopt},
      {"under one pixel", {10.2f, 10, 0.5f, 10}, 100, 50, std::nullopt},
      {"empty target", {0, 0, 10, 10}, 0, 50, std::nullopt},
      {"infinite size", {0, 0, INF, INF}, 100, 50, ScissorRect{0, 0, 100, 50}},
      {"from minus infinity", {-INF, 0, INF, 10}, 100, 50, std::nullopt},
      {"NaN origin", {NaN, 0, 10, 10}, 100, 50, std::nullopt},
      {"NaN width", {0, 0, NaN, 10}, 100, 50, std::nullopt},
      // The float form of this width rounds up past it.
      {"huge target", {0, 0, INF, 1}, 16777219, 1, ScissorRect{0, 0, 16777219, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(recortar(c.r, c.w, c.h), c.want) << c.name;
}

TEST(PostEffects, BlurRadiusAndTheHorizontalPassRows) {
  struct Radius {
    float sigma, want;
  };
  // A positive sigma gives a radius capped at 32, so sigma 2 gives 6 and sigma 20 gives 32. Zero,
  // negative, NaN and +∞ give 0, while 1e38 still gives 32.
  const Radius radii[] = {{0.5f, 2},   {1, 3}, {0.1f, 1}, {10.6f, 32}, {20, 32},
                          {1e38f, 32}, {0, 0}, {-1, 0},   {NaN, 0},    {INF, 0}};
  for (const auto& c : radii) EXPECT_EQ(radio_de_blur(c.sigma), c.want) << c.sigma;

  // Grown by the radius above and below, within the target.
  EXPECT_EQ(scissor_horizontal({10, 20, 30, 10}, 5, 100), (ScissorRect{10, 15, 30, 20}));
  // The top is clamped at 0, so the span runs from 0 to 2 + 10 + 5 = 17.
  EXPECT_EQ(scissor_horizontal({10, 2, 30, 10}, 5, 100), (ScissorRect{10, 0, 30, 17}));
  // The bottom is clamped at 100, so the span runs from 85 to 100, a height of 15.
  EXPECT_EQ(scissor_horizontal({10, 90, 30, 8}, 5, 100), (ScissorRect{10, 85, 30, 15}));
  // A radius larger than the target covers only the 4 rows that exist.
  EXPECT_EQ(scissor_horizontal({0, 0, 4, 4}, 32, 4), (ScissorRect{0, 0, 4, 4}));
}

TEST(PostEffects, NormalisedCoordinates) {
  struct Case {
    Rect r;
    std::uint32_t w, h;
    std::array<float, 4> want;
  };
  // The result is left, top, right, bottom in normalised device coordinates, with y pointing up.
  // For {50, 25, 100, 50} on 200 × 100: left 50/200 × 2 − 1 = −0.5 and top 1 − 25/100 × 2 = 0.5.
  // Negative x goes past −1.
  const Case cases[] = {
      {{0, 0, 200, 100}, 200, 100, {-1, 1, 1, -1}},
      {{50, 25, 100, 50}, 200, 100, {-0.5f, 0.5f, 0.5f, -0.5f}},
      {{0, 0, 1, 1}, 0, 0, {-1, 1, 1, -1}},  // a zero size counts as 1
      {{-100, 0, 100, 100}, 200, 100, {-2, 1, -1, -1}},
  };
  for (const auto& c : cases) EXPECT_EQ(a_ndc(c.r, c.w, c.h), c.want);
}

TEST(PostEffects, MatrixPacking) {
  ColorMatrix m;
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<float>(i + 1);  // entries 1..20
  const ColorParams p = color_params(m);
  // Each output channel keeps its four weights, and the bias gathers every fifth entry: 5, 10, 15,
  // 20.
  EXPECT_EQ(p.r, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(p.g, (std::array<float, 4>{6, 7, 8, 9}));
  EXPECT_EQ(p.b, (std::array<float, 4>{11, 12, 13, 14}));
  EXPECT_EQ(p.a, (std::array<float, 4>{16, 17, 18, 19}));
  EXPECT_EQ(p.bias, (std::array<float, 4>{5, 10, 15, 20}));

  const ColorMatrix identity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(color_params(identity), color_identity());

  // The uniform records are read by the shaders at these offsets.
  EXPECT_EQ(offsetof(BlurParams, pixel_size), 8u);
  EXPECT_EQ(offsetof(BlurParams, sigma), 16u);
  EXPECT_EQ(offsetof(BlurParams, radius), 20u);
  // The bias follows the four 16-byte rows, at 4 × 16 = 64.
  EXPECT_EQ(offsetof(ColorParams, bias), 64u);
}

TEST(PostEffects, OverlayBlendSwitch) {
  struct Case {
    std::optional<std::string> value;
    OverlayBlend want;
  };
  // Only "straight" is accepted, after trimming and ignoring case. Anything else, including the
  // empty value and a string with an invalid byte, stays premultiplied.
  const Case cases[] = {
      {std::nullopt, OverlayBlend::Premultiplied}, {" Straight ", OverlayBlend::Straight},
      {"STRAIGHT", OverlayBlend::Straight},        {"straight-alpha", OverlayBlend::Premultiplied},
      {"", OverlayBlend::Premultiplied},           {"premultiplied", OverlayBlend::Premultiplied},
      {"str\xffight", OverlayBlend::Premultiplied}};
  for (const auto& c : cases) {
    apoyo::Entorno e("QUORVEL_OVERLAY_BLEND", c.value);
    EXPECT_EQ(overlay_blend_pedido(), c.want) << c.value.value_or("(unset)");
  }
  const auto straight = blend_de_overlay(OverlayBlend::Straight);
  const auto pre = blend_de_overlay(OverlayBlend::Premultiplied);
  // Straight alpha multiplies the source colour by its alpha, while premultiplied adds it as it
  // is. The destination factor and the alpha factors are the same in both.
  EXPECT_EQ(straight.color.src_factor, gpu::BlendFactor::SrcAlpha);
  EXPECT_EQ(pre.color.src_factor, gpu::BlendFactor::One);
  for (const auto& b : {straight, pre}) {
    EXPECT_EQ(b.color.dst_factor, gpu::BlendFactor::OneMinusSrcAlpha);
    EXPECT_EQ(b.alpha.src_factor, gpu::BlendFactor::One);
    EXPECT_EQ(b.alpha.dst_factor, gpu::BlendFactor::OneMinusSrcAlpha);
  }
}

// What the passes record, on the fake GPU.
class PostEffectsFake : public FakeGpu {
 protected:
  using Pass = gpu::fake::RecordedPass;
  using Box = std::array<std::uint32_t, 4>;
  std::vector<Pass> record(const std::function<void(gpu::CommandEncoder&)>& f) {
    // Only the passes of this call are returned. buffer_labels, however, keeps growing across
    // calls.
    script->passes.clear();
    gpu::CommandEncoder enc = h.device.create_command_encoder("quorvel-test");
    f(enc);
    h.queue.submit(enc.finish());
    return script->passes;
  }
  static void expect_passes(const std::vector<Pass>& got, const std::vector<Pass>& want,
                            const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].label, want[i].label) << name;
      EXPECT_EQ(got[i].target, want[i].target) << name;
      EXPECT_EQ(got[i].scissor, want[i].scissor) << name << " " << got[i].label;
      EXPECT_EQ(got[i].vertices, want[i].vertices) << name;
    }
  }
  // These members are set up after the FakeGpu constructor, so the script already lists the
  // adapter when hal() runs.
  Hal h = hal();
  // A 100 × 50 intermediate that every case draws into.
  Intermediate target = create_intermediate(h.device, 100, 50);
};

TEST_F(PostEffectsFake, BlurAndColorFilterPassesAndTheirScissors) {
  BlurCompositor blur(h.device);
  ColorFilterCompositor filter(h.device);
  const ColorMatrix m{};
  struct Case {
    const char* name;
    std::function<void(gpu::CommandEncoder&)> f;
    std::vector<Pass> want;
  };
  const Case cases[] = {
      {"blur, radius 3",
       [&](gpu::CommandEncoder& e) {
         // Sigma 1 gives a radius of 3. The rectangle clips to {0, 20, 20, 10}, and the horizontal
         // pass into the scratch grows it to y = 17, height 16. The vertical pass writes back
         // using the clipped rectangle.
         blur.blur(h.device, h.queue, e, target.view, 100, 50, {-10, 20, 30, 10}, 1.0f);
       },
       {{"quorvel-blur-pass-h", "quorvel-blur-scratch", Box{0, 17, 20, 16}, 3},
        {"quorvel-blur-pass-v", "quorvel-intermediate", Box{0, 20, 20, 10}, 3}}},
      {"blur, radius 32 cut at the target",
       [&](gpu::CommandEncoder& e) {
         // Radius 32 grows rows 10..20 to −22..52, which is cut to 0..50.
         blur.blur(h.device, h.queue, e, target.view, 100, 50, {5, 10, 10, 10}, 20.0f);
       },
       {{"quorvel-blur-pass-h", "quorvel-blur-scratch", Box{5, 0, 10, 50}, 3},
        {"quorvel-blur-pass-v", "quorvel-intermediate", Box{5, 10, 10, 10}, 3}}},
      {"colour filter",
       [&](gpu::CommandEncoder& e) {
         // The filter writes to the scratch and then copies back, and both passes use the same
         // clipped scissor.
         filter.apply(h.device, h.queue, e, target.view, 100, 50, {-10, 20, 30, 10}, m);
       },
       {{"quorvel-color-filter-pass-apply", "quorvel-color-filter-scratch", Box{0, 20, 20, 10}, 3},
        {"quorvel-color-filter-pass-copy", "quorvel-intermediate", Box{0, 20, 20, 10}, 3}}},
      {"blur from the right edge on",
       [&](gpu::CommandEncoder& e) {
         blur.blur(h.device, h.queue, e, target.view, 100, 50, {100, 0, 5, 5}, 1.0f);
       },
       {}},
      {"blur with sigma 0",
       [&](gpu::CommandEncoder& e) {
         blur.blur(h.device, h.queue, e, target.view, 100, 50, {0, 0, 5, 5}, 0.0f);
       },
       {}},
      {"blur with a NaN sigma",
       [&](gpu::CommandEncoder& e) {
         blur.blur(h.device, h.queue, e, target.view, 100, 50, {0, 0, 5, 5}, std::nanf(""));
       },
       {}},
      {"colour filter on an empty target",
       [&](gpu::CommandEncoder& e) {
         filter.apply(h.device, h.queue, e, target.view, 0, 50, {0, 0, 5, 5}, m);
       },
       {}},
  };
  // Only the two blur calls that recorded passes created blur uniforms, and only the one filter
  // call that recorded passes created a copy uniform, since the labels add up over all the cases.
  for (const auto& c : cases) expect_passes(record(c.f), c.want, c.name);
  // Fresh uniforms at every call, each pair labelled.
  EXPECT_EQ(
      std::count(script->buffer_labels.begin(), script->buffer_labels.end(), "quorvel-blur-ubo-h"),
      2);
  EXPECT_EQ(
      std::count(script->buffer_labels.begin(), script->buffer_labels.end(), "quorvel-blur-ubo-v"),
      2);
  EXPECT_EQ(std::count(script->buffer_labels.begin(), script->buffer_labels.end(),
                       "quorvel-color-filter-ubo-copy"),
            1);
}

TEST_F(PostEffectsFake, OverlayDrawsOnePassWithItsOneUniformBuffer) {
  OverlayCompositor overlay(h.device);
  Intermediate source = create_intermediate(h.device, 10, 10);
  const auto passes = record([&](gpu::CommandEncoder& e) {
    overlay.composite_rect(h.device, h.queue, e, target.view, source.view, {0, 0, 1, 1}, 0, 0);
  });
  // One six-vertex pass with no scissor set.
  expect_passes(passes,
                {{"quorvel-overlay-composite-pass", "quorvel-intermediate", std::nullopt, 6}},
                "overlay");
  record([&](gpu::CommandEncoder& e) {
    overlay.composite(h.device, h.queue, e, target.view, source.view);
  });
  // Across both calls, only one buffer with this label is made.
  EXPECT_EQ(std::count(script->buffer_labels.begin(), script->buffer_labels.end(),
                       "quorvel-overlay-uniforms"),
            1);
}

TEST(MaskAtlas, ClampingToTheAtlas) {
  struct Case {
    std::uint32_t side;
    RectAtlas r;
    std::optional<RectAtlas> want;
  };
  // A rectangle is cut at the atlas side: 250 + 20 is cut to a width of 256 − 250 = 6. Extents of
  // UINT32_MAX clamp to the full atlas without wrapping.
  const Case cases[] = {
      {256, {250, 10, 20, 5}, RectAtlas{250, 10, 6, 5}},
      {256, {256, 0, 4, 4}, std::nullopt},
      {256, {0, 256, 4, 4}, std::nullopt},
      {256, {0, 0, 0, 8}, std::nullopt},
      {256, {0, 0, 8, 0}, std::nullopt},
      {256, {0, 0, UINT32_MAX, UINT32_MAX}, RectAtlas{0, 0, 256, 256}},
      {256, {255, 255, 1, 1}, RectAtlas{255, 255, 1, 1}},
      {1, {0, 0, 1, 1}, RectAtlas{0, 0, 1, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recorte_atlas(c.side, c.r), c.want) << c.r.x << "," << c.r.y;
}

TEST(MaskAtlas, PackingGathersTheRowsWithoutGaps) {
  const std::uint32_t side = 5;
  std::vector<std::uint8_t> image(side * side);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  // On a 5-wide image whose bytes equal their index, row 2 from x = 1 gives 11, 12, 13 and row 3
  // gives 16, 17, 18, packed with no gaps between rows.
  EXPECT_EQ(empaquetar(image, side, {1, 2, 3, 2}),
            (std::vector<std::uint8_t>{11, 12, 13, 16, 17, 18}));
  EXPECT_EQ(empaquetar(image, side, {4, 4, 1, 1}), (std::vector<std::uint8_t>{24}));
  EXPECT_EQ(ErrorAtlas({10, 4}).display(),
            "imagen de atlas de 10 bytes; el atlas de 4x4 necesita 16");
}

}  // namespace
