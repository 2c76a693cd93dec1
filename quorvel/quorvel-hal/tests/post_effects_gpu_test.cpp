// Post-effect passes and the mask atlas on the machine's Vulkan driver, checked by reading textures
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "apoyo.hpp"
#include "quorvel-hal/compositors.hpp"
#include "quorvel-hal/gpu_atlas.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"

namespace {

using namespace quorvel_hal;
using Pixels = std::vector<std::uint8_t>;

// Runs the post-effect passes on the real driver with the GPU and overlay-blend switches held
// unset, and reads the results back.
class PostEffectsGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    // If this assertion fails, gtest skips the test body, but TearDown still runs.
    auto made = Hal::new_generico(instancia);
    ASSERT_TRUE(made) << made.error().display();
    h = *made;
    // Every pass must be valid: nothing may reach the uncaptured-error notice.
    h.device.push_error_scope(gpu::ErrorFilter::Validation);
  }
  void TearDown() override {
    // After a failed SetUp, h has no device and no error scope to pop.
    if (!h.device) return;
    // Pops the validation scope pushed in SetUp. Any pass that was invalid shows up here as an
    // error.
    auto e = h.device.pop_error_scope();
    EXPECT_FALSE(e) << e->display();
  }

  // px must hold w × hgt × 4 bytes, and is written as tightly packed rows.
  Intermediate target(std::uint32_t w, std::uint32_t hgt, const Pixels& px) {
    Intermediate t = create_intermediate(h.device, w, hgt);
    h.queue.write_texture({t.texture, 0, {}}, px, {0, w * 4, std::nullopt}, {w, hgt, 1});
    return t;
  }
  Pixels read(const gpu::Texture& t) {
    auto px = gpu::read_texture(h.device, h.queue, t);
    EXPECT_TRUE(px) << px.error().display();
    // A failed read returns an empty vector, so later comparisons fail instead of touching a
    // missing value.
    return px ? *px : Pixels{};
  }
  // Records with `record` into one encoder, submits, reads the target back.
  template <class F>
  Pixels run(const Intermediate& t, F&& record) {
    // Everything record adds goes into this one encoder and is submitted once, before the
    // readback.
    gpu::CommandEncoder enc = h.device.create_command_encoder("quorvel-test");
    record(enc);
    h.queue.submit(enc.finish());
    return read(t.texture);
  }

  apoyo::Entorno backend{"QUORVEL_GPU_BACKEND", std::nullopt};
  apoyo::Entorno power{"QUORVEL_GPU_POWER", std::nullopt};
  apoyo::Entorno mem{"QUORVEL_GPU_MEM", std::nullopt};
  apoyo::Entorno blend{"QUORVEL_OVERLAY_BLEND", std::nullopt};
  Hal h;
};

// A deterministic pattern with every channel varying, alpha included.
Pixels pattern(std::uint32_t w, std::uint32_t hgt, std::uint32_t seed = 1) {
  // Widening to size_t first keeps w * hgt * 4 from overflowing 32 bits.
  Pixels px(std::size_t{w} * hgt * 4);
  std::uint32_t s = seed * 2654435761u;
  for (auto& b : px) {
    // A linear congruential step. The top byte is used because the low bits of a power-of-two
    // modulus generator repeat with short periods.
    s = s * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(s >> 24);
  }
  return px;
}

Pixels uniform(std::uint32_t w, std::uint32_t hgt, std::array<std::uint8_t, 4> c) {
  Pixels px(std::size_t{w} * hgt * 4);
  // c is laid out as R, G, B, A and repeats every four bytes.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = c[i % 4];
  return px;
}

bool inside(ScissorRect r, std::uint32_t x, std::uint32_t y) {
  // Half-open: a pixel at x == r.x + r.width is outside.
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// Largest per-channel difference.
int diferencia(const Pixels& a, const Pixels& b) {
  // 256 is above any real channel difference, so a size mismatch fails every tolerance check.
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int{a[i]} - int{b[i]}));
  return d;
}

// ---------------------------------------------------------------- colour filter

Pixels filtro_cpu(const Pixels& in, std::uint32_t w, ScissorRect r, const ColorMatrix& m) {
  // CPU reference for the colour filter. Pixels outside r are copied unchanged.
  Pixels out = in;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    // Byte i belongs to pixel i / 4. Its column is that pixel index modulo w, and its row is the
    // index divided by w.
    const auto x = static_cast<std::uint32_t>(i / 4 % w), y = static_cast<std::uint32_t>(i / 4 / w);
    if (!inside(r, x, y)) continue;
    for (std::size_t k = 0; k < 4; ++k) {
      // Output channel k starts from its offset, m[5k + 4], in 0..1 units. It then adds the
      // weights m[5k]..m[5k + 3] times the input RGBA scaled to 0..1.
      float v = m[5 * k + 4];
      for (std::size_t j = 0; j < 4; ++j)
        v += m[5 * k + j] * static_cast<float>(in[i + j]) / 255.0f;
      v = std::min(std::max(v, 0.0f), 1.0f);
      // The value is clamped to 0..1 and rounded to the nearest byte. With the opaque-red matrix,
      // R = 1 → 255, G = B = 0, and A = 1 → 255.
      out[i + k] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
    }
  }
  return out;
}

TEST_F(PostEffectsGpu, ColorMatricesChangeOnlyTheRectangle) {
  const std::uint32_t w = 16, hgt = 10;
  struct Case {
    const char* name;
    Rect rect;
    ColorMatrix m;
  };
  // In the clamping case, {-4, 5, 9, 40} clips to {0, 5, 5, 5} on 16 × 10, and the red offset of 2
  // clamps to 255. In the swap case, the R row reads B, the B row reads R, and the A row halves
  // alpha.
  const Case cases[] = {
      {"identity", {0, 0, 16, 10}, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}},
      {"opaque red", {3, 2, 5, 4}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"offset above 1 clamps", {-4, 5, 9, 40}, {0, 0, 0, 0, 2, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"red and blue swapped, half alpha", {8, 0, 8, 10}, {0, 0, 1, 0, 0, 0, 1, 0, 0,    0,
                                                           1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0}},
      {"greyscale with a negative offset",
       {1, 1, 14, 8},
       {0.3f, 0.59f, 0.11f, 0, -0.1f, 0.3f, 0.59f, 0.11f, 0, -0.1f,
        0.3f, 0.59f, 0.11f, 0, -0.1f, 0,    0,     0,     1, 0}},
  };
  // One compositor serves every case, so its scratch is reused from one case to the next.
  ColorFilterCompositor filter(h.device);
  for (const auto& c : cases) {
    const Pixels in = pattern(w, hgt);
    Intermediate t = target(w, hgt, in);
    const Pixels out = run(t, [&](gpu::CommandEncoder& enc) {
      filter.apply(h.device, h.queue, enc, t.view, w, hgt, c.rect, c.m);
    });
    // A tolerance of 1 allows for GPU rounding. Every case overlaps the target, so the clipped
    // rectangle always exists.
    EXPECT_LE(diferencia(out, filtro_cpu(in, w, *recortar(c.rect, w, hgt), c.m)), 1) << c.name;
    if (std::string_view(c.name) == "identity") {
      // The identity matrix must give back the input exactly, with no rounding drift.
      EXPECT_EQ(out, in);
    }
  }
}

TEST_F(PostEffectsGpu, FiltersOutsideTheTargetRecordNothing) {
  const std::uint32_t w = 8, hgt = 8;
  const Pixels in = pattern(w, hgt);
  Intermediate t = target(w, hgt, in);
  ColorFilterCompositor filter(h.device);
  BlurCompositor blur(h.device);
  // An all-zero matrix would blank any pixel it touched, so an unchanged output proves no filter
  // pass ran.
  const ColorMatrix zero{};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Pixels out = run(t, [&](gpu::CommandEncoder& enc) {
    // The rectangle starts at x = 8 on an 8-wide target, and the next call gives a zero width.
    filter.apply(h.device, h.queue, enc, t.view, w, hgt, {8, 0, 4, 4}, zero);
    filter.apply(h.device, h.queue, enc, t.view, 0, hgt, {0, 0, 4, 4}, zero);
    // Zero, negative, NaN and infinite sigma all give a radius of 0, so no blur is recorded.
    for (float sigma : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()})
      blur.blur(h.device, h.queue, enc, t.view, w, hgt, {0, 0, 8, 8}, sigma);
    // This rectangle ends exactly at x = 0, so it clips to nothing.
    blur.blur(h.device, h.queue, enc, t.view, w, hgt, {-20, 0, 20, 8}, 2.0f);
  });
  EXPECT_EQ(out, in);
  // No scratch texture exists after calls that record nothing.
  EXPECT_FALSE(filter.scratch());
  EXPECT_FALSE(blur.scratch());
}

// ---------------------------------------------------------------- blur

TEST_F(PostEffectsGpu, AUniformAreaStaysUniform) {
  const std::uint32_t w = 64, hgt = 48;
  // A single opaque colour. A blur of any width must leave it as it is, within 1.
  const Pixels in = uniform(w, hgt, {200, 100, 50, 255});
  // In the middle, touching the top edge, touching the bottom edge; the wide
  // kernels read well past the rectangle's top and bottom rows.
  for (Rect r : {Rect{20, 20, 30, 10}, Rect{5, 0, 20, 6}, Rect{0, 40, 64, 8}}) {
    // A fresh compositor and a fresh target for each rectangle, so no case sees another's scratch.
    BlurCompositor blur(h.device);
    Intermediate t = target(w, hgt, in);
    const Pixels out = run(t, [&](gpu::CommandEncoder& enc) {
      blur.blur(h.device, h.queue, enc, t.view, w, hgt, r, 6.0f);
    });
    EXPECT_LE(diferencia(out, in), 1) << r.x << "," << r.y;
  }
}

TEST_F(PostEffectsGpu, BlurSpreadsALineWithGaussianWeights) {
  const std::uint32_t w = 48, hgt = 8, line = 20;
  Pixels in = uniform(w, hgt, {0, 0, 0, 255});
  // Byte (y * w + line) * 4 is the red channel of column 20, which makes a one-pixel red line
  // running down every row.
  for (std::uint32_t y = 0; y < hgt; ++y) in[(y * w + line) * 4] = 255;
  Intermediate t = target(w, hgt, in);
  BlurCompositor blur(h.device);
  const float sigma = 2.0f;
  const Pixels out = run(t, [&](gpu::CommandEncoder& enc) {
    blur.blur(h.device, h.queue, enc, t.view, w, hgt, {0, 0, float(w), float(hgt)}, sigma);
  });
  // The kernel covers 2r + 1 = 13 taps for sigma 2.
  const int r = static_cast<int>(radio_de_blur(sigma));
  ASSERT_EQ(r, 6);
  double total = 0;
  // The weights are normalised over those taps. For i = -6..6 the total is about 5.008.
  for (int i = -r; i <= r; ++i) total += std::exp(-i * i / (2.0 * sigma * sigma));
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const int k = static_cast<int>(x) - static_cast<int>(line);
      // The columns are identical, so the vertical pass changes nothing, and each pixel is the
      // normalised horizontal weight times 255. The centre is about 255 / 5.008 ≈ 50.9, k = ±6
      // gives about 0.57, and beyond 6 the value is 0.
      const double want =
          std::abs(k) > r ? 0.0 : 255.0 * std::exp(-k * k / (2.0 * sigma * sigma)) / total;
      ASSERT_NEAR(out[(y * w + x) * 4], want, 1.0) << x << "," << y;
      // Alpha is 255 everywhere in the input, so the blur must keep it at 255.
      ASSERT_EQ(out[(y * w + x) * 4 + 3], 255);
    }
}

TEST_F(PostEffectsGpu, TwoBlursInOneEncoderBothTakeEffect) {
  const std::uint32_t w = 64, hgt = 40;
  const Pixels in = pattern(w, hgt, 7);
  // The rectangles do not overlap: a covers x 0..20, y 0..20, and b covers x 30..50, y 10..30.
  const Rect a{0, 0, 20, 20}, b{30, 10, 20, 20};
  BlurCompositor blur(h.device);

  Intermediate together = target(w, hgt, in);
  // Both blurs share one compositor and one encoder. This has to match the result of two separate
  // submissions, so the second call must not alter what the first recorded.
  const Pixels one = run(together, [&](gpu::CommandEncoder& enc) {
    blur.blur(h.device, h.queue, enc, together.view, w, hgt, a, 1.0f);
    blur.blur(h.device, h.queue, enc, together.view, w, hgt, b, 3.0f);
  });
  Intermediate apart = target(w, hgt, in);
  run(apart, [&](gpu::CommandEncoder& enc) {
    blur.blur(h.device, h.queue, enc, apart.view, w, hgt, a, 1.0f);
  });
  const Pixels two = run(apart, [&](gpu::CommandEncoder& enc) {
    blur.blur(h.device, h.queue, enc, apart.view, w, hgt, b, 3.0f);
  });
  EXPECT_EQ(one, two);

  // Each rectangle changed, nothing else did.
  bool a_changed = false, b_changed = false;
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t k = 0; k < 4; ++k) {
        const std::size_t i = (std::size_t{y} * w + x) * 4 + k;
        const bool differs = one[i] != in[i];
        if (inside(*recortar(a, w, hgt), x, y))
          a_changed |= differs;
        else if (inside(*recortar(b, w, hgt), x, y))
          b_changed |= differs;
        else
          ASSERT_FALSE(differs) << x << "," << y;
      }
  EXPECT_TRUE(a_changed);
  EXPECT_TRUE(b_changed);
}

TEST_F(PostEffectsGpu, ScratchIsKeptPerSizeAndRemadeOnAResize) {
  BlurCompositor blur(h.device);
  ColorFilterCompositor filter(h.device);
  const ColorMatrix identity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  // Each frame uses a new target but the same two compositors, so only their scratch textures
  // carry over between frames.
  auto frame = [&](std::uint32_t w, std::uint32_t hgt) {
    Intermediate t = target(w, hgt, pattern(w, hgt));
    run(t, [&](gpu::CommandEncoder& enc) {
      blur.blur(h.device, h.queue, enc, t.view, w, hgt, {1, 1, 4, 4}, 1.0f);
      filter.apply(h.device, h.queue, enc, t.view, w, hgt, {1, 1, 4, 4}, identity);
    });
  };
  frame(16, 12);
  ASSERT_TRUE(blur.scratch());
  ASSERT_TRUE(filter.scratch());
  const auto first_blur = blur.scratch()->texture.impl(),
             first_filter = filter.scratch()->texture.impl();
  EXPECT_NE(first_blur, first_filter);  // one scratch each
  EXPECT_EQ(blur.scratch()->texture.label(), "quorvel-blur-scratch");
  EXPECT_EQ(filter.scratch()->texture.label(), "quorvel-color-filter-scratch");
  frame(16, 12);
  // The same 16 × 12 size keeps the very same scratch textures.
  EXPECT_EQ(blur.scratch()->texture.impl(), first_blur);
  EXPECT_EQ(filter.scratch()->texture.impl(), first_filter);
  // A change of width rebuilds both scratch textures at 20 wide.
  frame(20, 12);
  EXPECT_NE(blur.scratch()->texture.impl(), first_blur);
  EXPECT_EQ(blur.scratch()->texture.width(), 20u);
  EXPECT_EQ(filter.scratch()->texture.width(), 20u);
}

// ---------------------------------------------------------------- overlay

TEST_F(PostEffectsGpu, OverlayPlacesTheSourceTopLeftFirst) {
  const std::uint32_t w = 8, hgt = 6;
  // Opaque texels, so either blend mode leaves a straight copy.
  const Pixels src_px = {255, 0, 0,   255, 0,   255, 0,   255,   // red, green
                         0,   0, 255, 255, 255, 255, 255, 255};  // blue, white
  Intermediate src = target(2, 2, src_px);
  OverlayCompositor overlay(h.device);
  EXPECT_EQ(overlay.blend(), OverlayBlend::Premultiplied);

  const Pixels black = uniform(w, hgt, {0, 0, 0, 255});
  Intermediate t = target(w, hgt, black);
  const Pixels out = run(t, [&](gpu::CommandEncoder& enc) {
    overlay.composite_rect(h.device, h.queue, enc, t.view, src.view, {4, 2, 2, 2}, w, hgt);
  });
  Pixels want = black;
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 2; ++x)
      std::copy_n(&src_px[(y * 2 + x) * 4], 4, &want[((y + 2) * w + x + 4) * 4]);
  EXPECT_EQ(out, want);

  // With a zero target size the size counts as 1: the unit rectangle is the whole target.
  Intermediate t2 = target(w, hgt, black);
  const Pixels whole = run(t2, [&](gpu::CommandEncoder& enc) {
    overlay.composite_rect(h.device, h.queue, enc, t2.view, src.view, {0, 0, 1, 1}, 0, 0);
  });
  // Exact equality means each target pixel takes a single source texel. Pixel (x, y) maps to (x *
  // 2 / w, y * 2 / hgt); for example, x = 5 on w = 8 gives column 1.
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      ASSERT_TRUE(std::equal(&whole[(y * w + x) * 4], &whole[(y * w + x) * 4] + 4,
                             &src_px[((y * 2 / hgt) * 2 + x * 2 / w) * 4]))
          << x << "," << y;
}

TEST_F(PostEffectsGpu, CompositeRectOverTheWholeTargetEqualsComposite) {
  const std::uint32_t w = 24, hgt = 16;
  // A premultiplied source: colour never above alpha.
  Pixels src_px = pattern(w, hgt, 3);
  // Each colour byte is clamped to its alpha, so the source is a valid premultiplied image.
  for (std::size_t i = 0; i < src_px.size(); i += 4)
    for (std::size_t k = 0; k < 3; ++k) src_px[i + k] = std::min(src_px[i + k], src_px[i + 3]);
  Intermediate src = target(w, hgt, src_px);
  OverlayCompositor overlay(h.device);
  const Pixels dst = pattern(w, hgt, 4);
  Intermediate a = target(w, hgt, dst), b = target(w, hgt, dst);
  const Pixels by_rect = run(a, [&](gpu::CommandEncoder& enc) {
    overlay.composite_rect(h.device, h.queue, enc, a.view, src.view, {0, 0, float(w), float(hgt)},
                           w, hgt);
  });
  const Pixels whole = run(b, [&](gpu::CommandEncoder& enc) {
    overlay.composite(h.device, h.queue, enc, b.view, src.view);
  });
  EXPECT_EQ(by_rect, whole);
  // The output must differ from the destination, which proves the overlay actually drew.
  EXPECT_NE(whole, dst);
}

TEST_F(PostEffectsGpu, OverlayBlendsPremultipliedOrStraight) {
  struct Case {
    std::optional<std::string> value;
    std::array<int, 4> want;
  };
  // Source (128, 0, 0, 128) over opaque blue.
  const Case cases[] = {
      {std::nullopt, {128, 0, 127, 255}},
      {" Straight ", {64, 0, 127, 255}},
      {"recto", {128, 0, 127, 255}},
  };
  for (const auto& c : cases) {
    // The switch is set before the compositor is built, for each case.
    apoyo::Entorno e("QUORVEL_OVERLAY_BLEND", c.value);
    OverlayCompositor overlay(h.device);
    Intermediate src = target(1, 1, {128, 0, 0, 128});
    Intermediate t = target(4, 4, uniform(4, 4, {0, 0, 255, 255}));
    const Pixels out = run(t, [&](gpu::CommandEncoder& enc) {
      overlay.composite(h.device, h.queue, enc, t.view, src.view);
    });
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_NEAR(out[i], c.want[i % 4], 1) << c.value.value_or("(unset)") << " byte " << i;
  }
}

// ---------------------------------------------------------------- mask atlas

class MaskAtlasGpu : public PostEffectsGpu {
 protected:
  // A fragment-stage layout with a sampled texture at binding 0 and a sampler at binding 1,
  // together with a sampler, for building the atlas's bind group.
  AtlasRecursos recursos() {
    return {h.device.create_bind_group_layout(
                {"quorvel-test-atlas-bgl",
                 {{0, gpu::ShaderStage::FRAGMENT, gpu::BindingType::SampledTexture,
                   gpu::TextureFormat::Rgba8Unorm},
                  {1, gpu::ShaderStage::FRAGMENT, gpu::BindingType::Sampler,
                   gpu::TextureFormat::Rgba8Unorm}}}),
            h.device.create_sampler({"quorvel-test-atlas-sampler"})};
  }
  Pixels read_after(const AtlasTextura& atlas) {
    // An empty command buffer is submitted before the readback.
    h.queue.submit(h.device.create_command_encoder("quorvel-test").finish());
    return read(atlas.texture());
  }
};

// One byte per texel, wrapping modulo 256: base + i × 7.
Pixels mask(std::uint32_t side, std::uint8_t base) {
  Pixels px(std::size_t{side} * side);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(base + i * 7);
  return px;
}

TEST_F(MaskAtlasGpu, ASideOfZeroMakesOneTexel) {
  // A requested side of 0 still yields a 1 × 1 R8 texture that reads back as zero.
  AtlasTextura atlas(h.device, recursos(), 0);
  EXPECT_EQ(atlas.side(), 1u);
  EXPECT_EQ(atlas.texture().width(), 1u);
  EXPECT_EQ(atlas.texture().height(), 1u);
  EXPECT_EQ(atlas.texture().format(), gpu::TextureFormat::R8Unorm);
  EXPECT_EQ(atlas.texture().label(), "quorvel-raster-gpu-atlas");
  EXPECT_TRUE(atlas.bind_group().valid());
  EXPECT_EQ(read_after(atlas), Pixels{0});
}

TEST_F(MaskAtlasGpu, UploadsLandInTheirRectangleOnly) {
  const std::uint32_t side = 64;
  AtlasTextura atlas(h.device, recursos(), side);
  EXPECT_EQ(read_after(atlas), Pixels(side * side, 0));
  const Pixels a = mask(side, 1), b = mask(side, 100);
  // The upload returns success for every case below, including the cases that write nothing.
  ASSERT_TRUE(atlas.subir(h.queue, a, {0, 0, side, side}));

  struct Case {
    RectAtlas rect;
    std::optional<ScissorRect> lands;  // where b shows afterwards
  };
  const Case cases[] = {
      {{10, 20, 3, 2}, ScissorRect{10, 20, 3, 2}},
      {{60, 10, 20, 5}, ScissorRect{60, 10, 4, 5}},  // cut at the right edge
      {{64, 0, 4, 4}, std::nullopt},
      {{0, 0, 0, 8}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case starts from a full upload of a, so earlier cases leave no trace.
    ASSERT_TRUE(atlas.subir(h.queue, a, {0, 0, side, side}));
    ASSERT_TRUE(atlas.subir(h.queue, b, c.rect));
    const Pixels out = read_after(atlas);
    for (std::uint32_t y = 0; y < side; ++y)
      for (std::uint32_t x = 0; x < side; ++x) {
        const std::size_t i = std::size_t{y} * side + x;
        // Inside the rectangle, texel i comes from b at the same index i, so the image is read in
        // atlas coordinates and not as a packed block.
        ASSERT_EQ(out[i], c.lands && inside(*c.lands, x, y) ? b[i] : a[i])
            << c.rect.x << ": " << x << "," << y;
      }
  }
}

TEST_F(MaskAtlasGpu, AShortImageIsRefused) {
  const std::uint32_t side = 16;
  AtlasTextura atlas(h.device, recursos(), side);
  const Pixels a = mask(side, 1);
  ASSERT_TRUE(atlas.subir(h.queue, a, {0, 0, side, side}));
  // Enough for the rectangle's rows but not the whole atlas: still refused.
  const Pixels short_image(side * side - 1, 9);
  auto r = atlas.subir(h.queue, short_image, {0, 0, 2, 2});
  ASSERT_FALSE(r);
  // The error records the image length and the atlas side.
  EXPECT_EQ(r.error(), (ErrorAtlas{side * side - 1, side}));
  // An empty image with an empty rectangle is also refused.
  EXPECT_FALSE(atlas.subir(h.queue, {}, {0, 0, 0, 0}));
  // The refused uploads leave the atlas holding a.
  EXPECT_EQ(read_after(atlas), a);
}

}  // namespace
