// bench_post_effects: milliseconds per post-effect pass on a window-sized
// intermediate (recorded, submitted and waited for), showing that the kernel
// cap bounds a wide blur and that the scissor confines a pass to its
// rectangle, and the cost of a small upload into a large mask atlas.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/timing.hpp"
#include "quorvel-hal/compositors.hpp"
#include "quorvel-hal/gpu_atlas.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"

int main() {
  using namespace quorvel_hal;
  constexpr std::uint32_t W = 1280, H = 760;
  // When no GPU device can be created, the program prints the error and returns 0, so a machine
  // without one reports no figures but still exits without failure.
  auto hal = Hal::new_generico(instancia);
  if (!hal) {
    fmt::print(stderr, "bench_post_effects: no GPU device: {}\n", hal.error().display());
    return 0;
  }
  const Hal& h = *hal;
  // Both intermediates are W by H; `source` is only read by the overlay pass, and every other pass
  // draws into `target`.
  Intermediate target = create_intermediate(h.device, W, H);
  Intermediate source = create_intermediate(h.device, W, H);
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  // Each byte is computed from its index and truncated to 8 bits: byte 10 gives 310, stored as 310
  // mod 256 = 54.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31 + i / 4093);
  h.queue.write_texture({target.texture, 0, {}}, px, {0, W * 4, std::nullopt}, {W, H, 1});
  h.queue.write_texture({source.texture, 0, {}}, px, {0, W * 4, std::nullopt}, {W, H, 1});

  BlurCompositor blur(h.device);
  ColorFilterCompositor filter(h.device);
  OverlayCompositor overlay(h.device);
  // Each figure is the median of 15 runs. Every run records into a fresh encoder, submits it and
  // waits for the queue to go idle, so a figure covers the GPU's work and not only the recording.
  auto pass = [&](auto&& record) {
    return bench::median_ms(15, [&] {
      gpu::CommandEncoder enc = h.device.create_command_encoder("bench-post-effects");
      record(enc);
      h.queue.submit(enc.finish());
      h.queue.wait_idle();
    });
  };
  const Rect whole{0, 0, float(W), float(H)}, small{400, 300, 200, 100};
  // This run is discarded, so first-use costs stay out of the first printed figure.
  pass([&](gpu::CommandEncoder& e) {
    blur.blur(h.device, h.queue, e, target.view, W, H, whole, 2.0f);
  });  // warm-up
  fmt::print("blur_full_sigma_2: {:.2f} ms\n", pass([&](gpu::CommandEncoder& e) {
               blur.blur(h.device, h.queue, e, target.view, W, H, whole, 2.0f);
             }));
  fmt::print("blur_full_sigma_20: {:.2f} ms\n", pass([&](gpu::CommandEncoder& e) {
               blur.blur(h.device, h.queue, e, target.view, W, H, whole, 20.0f);
             }));
  fmt::print("blur_full_sigma_200: {:.2f} ms\n", pass([&](gpu::CommandEncoder& e) {
               blur.blur(h.device, h.queue, e, target.view, W, H, whole, 200.0f);
             }));
  // The full 1280 by 760 target is passed again, but the pass is given a 200 by 100 rectangle at
  // 400, 300.
  fmt::print("blur_200x100_sigma_20: {:.2f} ms\n", pass([&](gpu::CommandEncoder& e) {
               blur.blur(h.device, h.queue, e, target.view, W, H, small, 20.0f);
             }));
  // Twenty coefficients: the first three groups of five each repeat 0.3, 0.59, 0.11, and the last
  // group has 1 in its fourth place.
  const ColorMatrix grey{0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                         0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};
  fmt::print("color_filter_full: {:.2f} ms\n", pass([&](gpu::CommandEncoder& e) {
               filter.apply(h.device, h.queue, e, target.view, W, H, whole, grey);
             }));
  fmt::print("overlay_full: {:.2f} ms\n", pass([&](gpu::CommandEncoder& e) {
               overlay.composite(h.device, h.queue, e, target.view, source.view);
             }));

  // A glyph-sized change in a 2048 atlas: only its rectangle crosses.
  const std::uint32_t side = 2048;
  // A sampled texture at binding 0 and a sampler at binding 1, both for the fragment stage; the
  // atlas takes this layout together with a sampler.
  gpu::BindGroupLayout layout = h.device.create_bind_group_layout(
      {"bench-atlas-bgl",
       {{0, gpu::ShaderStage::FRAGMENT, gpu::BindingType::SampledTexture,
         gpu::TextureFormat::Rgba8Unorm},
        {1, gpu::ShaderStage::FRAGMENT, gpu::BindingType::Sampler,
         gpu::TextureFormat::Rgba8Unorm}}});
  AtlasTextura atlas(h.device, {layout, h.device.create_sampler({"bench-atlas-sampler"})}, side);
  // One byte per texel of the whole 2048 by 2048 atlas, all 0x80; both uploads pass this same
  // buffer with different rectangles.
  std::vector<std::uint8_t> image(std::size_t{side} * side, 0x80);
  auto upload = [&](RectAtlas r) {
    return bench::median_ms(15, [&] {
      (void)atlas.subir(h.queue, image, r);
      // An empty encoder is submitted and the queue is waited on, so each timed run ends after the
      // queue has executed what the upload put on it.
      h.queue.submit(h.device.create_command_encoder("bench-atlas").finish());
      h.queue.wait_idle();
    });
  };
  fmt::print("atlas_2048_upload_32x32: {:.3f} ms\n", upload({100, 100, 32, 32}));
  fmt::print("atlas_2048_upload_whole: {:.3f} ms\n", upload({0, 0, side, side}));
  return 0;
}
