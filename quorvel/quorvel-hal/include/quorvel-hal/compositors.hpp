#pragma once
// Post-effect passes over a texture the scene renderer has drawn: a Gaussian
// blur and a 4x5 colour matrix over a rectangle of it, and an overlay that
// draws another texture into a rectangle of it with alpha blending.
//
// Every pass writes its uniforms through the queue and records into the
// caller's command encoder; nothing here submits. The blur and colour filter
// make fresh uniform buffers at every call, so any number of them can share one
// encoder. The overlay keeps one uniform buffer: record at most one composite
// per submission (with more, all would draw into the last one's rectangle).
// GPU validation errors go to the device's uncaptured-error callback.
#include <array>
#include <cstdint>
#include <optional>

#include "gpu/gpu.hpp"

namespace quorvel_hal {

// x, y, width, height in pixels of the target, origin at the top-left.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

struct ScissorRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ScissorRect&, const ScissorRect&) = default;
};

// ---------------------------------------------------------------- uniform records

struct BlurParams {
  std::array<float, 2> direction{};   // (1, 0) horizontal, (0, 1) vertical
  std::array<float, 2> pixel_size{};  // 1 / width, 1 / height
  float sigma = 0;
  float radius = 0;  // a whole number
  std::array<float, 2> _pad{};
};
static_assert(sizeof(BlurParams) == 32);

struct ColorParams {
  std::array<float, 4> r{}, g{}, b{}, a{};  // coefficient rows of the output channels
  std::array<float, 4> bias{};
  friend bool operator==(const ColorParams&, const ColorParams&) = default;
};
static_assert(sizeof(ColorParams) == 80);

// Four rows of five (red, green, blue, alpha coefficients, then the offset),
// for the output red, green, blue and alpha.
using ColorMatrix = std::array<float, 20>;

// ---------------------------------------------------------------- pure steps

// Truncation to an unsigned pixel coordinate: NaN and negatives give 0, values
// beyond the range the largest one.
std::uint32_t a_pixel(float v);
// The rectangle cut to the target; nothing when the target is empty or the cut is.
std::optional<ScissorRect> recortar(Rect rect, std::uint32_t target_width,
                                    std::uint32_t target_height);
// min(ceil(3 sigma), 32).
float radio_de_blur(float sigma);
// The horizontal pass also writes `radius` rows above and below (within the
// target), because the vertical pass reads that far.
ScissorRect scissor_horizontal(ScissorRect s, std::uint32_t radius, std::uint32_t target_height);
// The rectangle in normalised device coordinates; a zero size counts as 1.
std::array<float, 4> a_ndc(Rect rect, std::uint32_t target_width, std::uint32_t target_height);
ColorParams color_params(const ColorMatrix& m);
ColorParams color_identity();

// QUORVEL_OVERLAY_BLEND: "straight" (trimmed, any case) for straight-alpha
// sources; anything else premultiplied.
enum class OverlayBlend { Premultiplied, Straight };
OverlayBlend overlay_blend_pedido();
gpu::BlendState blend_de_overlay(OverlayBlend b);

// ---------------------------------------------------------------- compositors

class OverlayCompositor {
 public:
  // The one uniform buffer's contents.
  struct Uniforms {
    std::array<float, 4>
        dst{};  // x0, y0 (top-left), x1, y1 (bottom-right), normalised device coordinates
  };
  static_assert(sizeof(Uniforms) == 16);

  // Reads QUORVEL_OVERLAY_BLEND.
  explicit OverlayCompositor(const gpu::Device& device);

  // Draws the whole source into the rectangle (x0, y0, x1, y1) of the target.
  void composite_ndc(const gpu::Device& device, const gpu::Queue& queue,
                     gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                     const gpu::TextureView& source, std::array<float, 4> ndc);
  void composite_rect(const gpu::Device& device, const gpu::Queue& queue,
                      gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                      const gpu::TextureView& source, Rect rect, std::uint32_t target_width,
                      std::uint32_t target_height);
  // Over the whole target.
  void composite(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                 const gpu::TextureView& target, const gpu::TextureView& source);

  OverlayBlend blend() const { return blend_; }

 private:
  gpu::RenderPipeline pipeline_;
  gpu::Sampler sampler_;
  gpu::BindGroupLayout layout_;
  gpu::Buffer uniforms_;
  OverlayBlend blend_ = OverlayBlend::Premultiplied;
};

// A texture of the target's size that a filter renders into before copying
// back. Never cleared: outside the scissor it keeps what earlier passes left.
struct BlurScratch {
  gpu::Texture texture;
  gpu::TextureView view;
};

class BlurCompositor {
 public:
  explicit BlurCompositor(const gpu::Device& device);

  // Blurs the rectangle of the target in place. A sigma that is not a finite
  // number above 0, an empty target or a rectangle outside it record nothing.
  void blur(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
            const gpu::TextureView& target, std::uint32_t target_width, std::uint32_t target_height,
            Rect rect, float sigma);

  const std::optional<BlurScratch>& scratch() const { return scratch_; }

 private:
  gpu::RenderPipeline pipeline_;
  gpu::Sampler sampler_;
  gpu::BindGroupLayout layout_;
  std::optional<BlurScratch> scratch_;
  std::uint32_t scratch_width_ = 0;
  std::uint32_t scratch_height_ = 0;
};

class ColorFilterCompositor {
 public:
  explicit ColorFilterCompositor(const gpu::Device& device);

  // Passes the rectangle of the target through the matrix in place; each output
  // channel is clamped to 0..1.
  void apply(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
             const gpu::TextureView& target, std::uint32_t target_width,
             std::uint32_t target_height, Rect rect, const ColorMatrix& matrix);

  const std::optional<BlurScratch>& scratch() const { return scratch_; }

 private:
  gpu::RenderPipeline pipeline_;
  gpu::Sampler sampler_;
  gpu::BindGroupLayout layout_;
  std::optional<BlurScratch> scratch_;
  std::uint32_t scratch_width_ = 0;
  std::uint32_t scratch_height_ = 0;
};

}  // namespace quorvel_hal
