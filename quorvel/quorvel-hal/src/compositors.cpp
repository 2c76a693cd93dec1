/*
 * Implements three compositors that draw into an RGBA8 target, plus the pure steps that turn float
 * rectangles into scissors and normalized device coordinates. Each compositor's constructor builds
 * its layout, pipeline and sampler once through construir. Each call then writes uniforms, makes a
 * bind group and records render passes into the caller's encoder, with Load and Store so that
 * pixels outside the drawn area keep their contents. Blur and colour filter each keep a scratch
 * texture of the target's size, rebuilt when that size changes. Both run two passes clipped by a
 * scissor: target into scratch, then scratch back into target.
 */
#include "quorvel-hal/compositors.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "quorvel-hal/entorno.hpp"
#include "shaders/BLUR_FS.h"
#include "shaders/COLOR_FILTER_FS.h"
#include "shaders/COVER_VS.h"
#include "shaders/OVERLAY_FS.h"
#include "shaders/OVERLAY_VS.h"

namespace quorvel_hal {
namespace {

// Debug labels for each object construir makes; the shader label names both the vertex and the
// fragment module.
struct Etiquetas {
  const char* shader;
  const char* bgl;
  const char* pl;
  const char* pipe;
  const char* sampler;
};

// The three objects a compositor keeps, grouped so that pasada can take them together.
struct Piezas {
  gpu::BindGroupLayout layout;
  gpu::RenderPipeline pipeline;
  gpu::Sampler sampler;
};

// Texture, sampler and uniforms at bindings 0, 1 and 2; one RGBA8 target, no
// vertex buffers (the vertex shader works from the vertex index).
Piezas construir(const gpu::Device& device, const Etiquetas& e, std::span<const std::uint32_t> vs,
                 std::span<const std::uint32_t> fs, std::uint32_t uniform_visibility,
                 std::optional<gpu::BlendState> blend, gpu::FilterMode filter) {
  Piezas p;
  p.layout = device.create_bind_group_layout(
      {e.bgl,
       {{0, gpu::ShaderStage::FRAGMENT, gpu::BindingType::SampledTexture,
         gpu::TextureFormat::Rgba8Unorm},
        {1, gpu::ShaderStage::FRAGMENT, gpu::BindingType::Sampler, gpu::TextureFormat::Rgba8Unorm},
        {2, uniform_visibility, gpu::BindingType::UniformBuffer, gpu::TextureFormat::Rgba8Unorm}}});
  gpu::RenderPipelineDescriptor d;
  d.label = e.pipe;
  d.layout = device.create_pipeline_layout({e.pl, {p.layout}});
  d.vertex_module = device.create_shader_module({e.shader, vs});
  d.vertex_entry_point = "vs";
  d.fragment_module = device.create_shader_module({e.shader, fs});
  d.fragment_entry_point = "fs";
  // A blend of nullopt makes the pass replace target pixels; only the overlay passes a blend.
  d.targets = {{gpu::TextureFormat::Rgba8Unorm, blend, gpu::ColorWrites::ALL}};
  d.topology = gpu::PrimitiveTopology::TriangleList;
  p.pipeline = device.create_render_pipeline(d);
  // The caller picks the filter: Linear for blur, Nearest for the overlay and the colour filter.
  p.sampler = device.create_sampler(
      {e.sampler, gpu::AddressMode::ClampToEdge, gpu::AddressMode::ClampToEdge, filter, filter});
  return p;
}

// Raw bytes of a value for upload, so the value's layout must match the shader's uniform block.
template <class T>
std::span<const std::uint8_t> bytes_of(const T& v) {
  return {reinterpret_cast<const std::uint8_t*>(&v), sizeof(T)};
}

gpu::Buffer uniformes(const gpu::Device& device, const gpu::Queue& queue, const char* label,
                      std::span<const std::uint8_t> data) {
  // A new buffer for every call, sized to the data; its contents are queued through write_buffer
  // ahead of the next submission.
  gpu::Buffer b = device.create_buffer(
      {label, data.size(), gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
  queue.write_buffer(b, 0, data);
  return b;
}

// Made on first use and again whenever the target's size changes.
void asegurar_scratch(std::optional<BlurScratch>& scratch, std::uint32_t& w, std::uint32_t& h,
                      const gpu::Device& device, const char* label, std::uint32_t width,
                      std::uint32_t height) {
  // Same size reuses the texture: 800x600 followed by 800x600 keeps it, while 1024x600 makes a new
  // one.
  if (scratch && w == width && h == height) return;
  gpu::TextureDescriptor d;
  d.label = label;
  d.size = {width, height, 1};
  d.format = gpu::TextureFormat::Rgba8Unorm;
  // Rendered into by the first pass and sampled by the second, so it needs both usages.
  d.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::RENDER_ATTACHMENT;
  gpu::Texture t = device.create_texture(d);
  gpu::TextureView v = t.create_view();
  scratch = BlurScratch{std::move(t), std::move(v)};
  w = width;
  h = height;
}

// One filter pass: `source` through the pipeline into `target`, within the scissor.
void pasada(gpu::CommandEncoder& encoder, const gpu::Device& device, const Piezas& p,
            const char* bg_label, const char* pass_label, const gpu::TextureView& source,
            const gpu::TextureView& target, const gpu::Buffer& params, ScissorRect s) {
  // A new bind group per pass, because the two passes of a call sample different sources.
  gpu::BindGroup group = device.create_bind_group(
      {bg_label,
       p.layout,
       {{0, source}, {1, p.sampler}, {2, gpu::BufferBinding{params, 0, std::nullopt}}}});
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(
      {pass_label, {{target, gpu::LoadOp::Load, {}, gpu::StoreOp::Store}}});
  pass.set_pipeline(p.pipeline);
  pass.set_bind_group(0, group);
  pass.set_scissor_rect(s.x, s.y, s.width, s.height);
  // Three vertices with no vertex buffer; the scissor alone limits which pixels are written.
  pass.draw(3);
  pass.end();
}

constexpr Etiquetas OVERLAY{"quorvel-overlay-composite", "quorvel-overlay-bgl",
                            "quorvel-overlay-pl", "quorvel-overlay-pipe",
                            "quorvel-overlay-sampler"};
constexpr Etiquetas BLUR{"quorvel-blur-shader", "quorvel-blur-bgl", "quorvel-blur-pl",
                         "quorvel-blur-pipe", "quorvel-blur-sampler"};
constexpr Etiquetas COLOR_FILTER{"quorvel-color-filter-shader", "quorvel-color-filter-bgl",
                                 "quorvel-color-filter-pl", "quorvel-color-filter-pipe",
                                 "quorvel-color-filter-sampler"};

}  // namespace

// ---------------------------------------------------------------- pure steps

std::uint32_t a_pixel(float v) {
  // !(v > 0) also rejects NaN, zero and negatives; positive values truncate, so 3.7 gives 3.
  if (!(v > 0.0f)) return 0;  // NaN too
  // 4294967296 is 2^32: larger values saturate, because casting them to uint32 would be undefined.
  if (v >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

// Example with tw=100, th=50 and r={-5,10,20,1000}: right is 15 and bottom 1010, so x0=0, y0=10,
// x1=15, y1=50, giving {0,10,15,40}.
std::optional<ScissorRect> recortar(Rect r, std::uint32_t tw, std::uint32_t th) {
  if (tw == 0 || th == 0) return std::nullopt;
  // A rectangle with a NaN in it covers no pixel (min/max would quietly turn it
  // into the whole target).
  if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height))
    return std::nullopt;
  const float right = r.x + r.width, bottom = r.y + r.height;
  if (std::isnan(right) || std::isnan(bottom)) return std::nullopt;  // inf - inf
  // Both ends truncate, so a partly covered last pixel is left out: x=0.5 with width 1 gives x0=0,
  // x1=1.
  const std::uint32_t x0 = a_pixel(std::max(r.x, 0.0f));
  const std::uint32_t y0 = a_pixel(std::max(r.y, 0.0f));
  // The float form of a large size may round above it; the attachment's own size bounds the
  // scissor.
  const std::uint32_t x1 =
      std::min(a_pixel(std::max(std::min(right, static_cast<float>(tw)), 0.0f)), tw);
  const std::uint32_t y1 =
      std::min(a_pixel(std::max(std::min(bottom, static_cast<float>(th)), 0.0f)), th);
  // A rectangle wholly outside the target ends up here: r.x=120 with tw=100 gives x0=120 and
  // x1=100.
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return ScissorRect{x0, y0, x1 - x0, y1 - y0};
}

// Three sigma rounded up, capped at 32: sigma 2.5 gives 8 and sigma 20 gives 32. Non-finite or
// non-positive sigma gives 0.
float radio_de_blur(float sigma) {
  if (!std::isfinite(sigma) || sigma <= 0.0f) return 0.0f;
  return std::min(std::ceil(3.0f * sigma), 32.0f);
}

// Grows the band by radius rows above and below, clamped to 0 and th, and computes the bottom in
// 64 bits. Example s={10,5,20,30}, radius 8, th 40: top is 0, bottom is min(43,40)=40, height 40.
ScissorRect scissor_horizontal(ScissorRect s, std::uint32_t radius, std::uint32_t th) {
  const std::uint32_t top = s.y - std::min(s.y, radius);
  const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{s.y} + s.height + radius, th);
  return {s.x, top, s.width, static_cast<std::uint32_t>(bottom - top)};
}

// Returns left, top, right and bottom with y flipped. With tw=200, th=100 and r={50,25,100,50} it
// gives -0.5, 0.5, 0.5, -0.5. A zero size counts as 1, which avoids dividing by zero.
std::array<float, 4> a_ndc(Rect r, std::uint32_t tw, std::uint32_t th) {
  const float w = static_cast<float>(std::max(tw, 1u));
  const float h = static_cast<float>(std::max(th, 1u));
  return {2.0f * r.x / w - 1.0f, 1.0f - 2.0f * r.y / h, 2.0f * (r.x + r.width) / w - 1.0f,
          1.0f - 2.0f * (r.y + r.height) / h};
}

// The matrix is read as four rows of five: the first four entries of row k, starting at index 5k,
// are its coefficients and the fifth is its bias, so m[4] is the red bias.
ColorParams color_params(const ColorMatrix& m) {
  ColorParams p;
  std::array<float, 4>* rows[] = {&p.r, &p.g, &p.b, &p.a};
  for (std::size_t k = 0; k < 4; ++k) {
    std::copy_n(m.begin() + static_cast<std::ptrdiff_t>(5 * k), 4, rows[k]->begin());
    p.bias[k] = m[5 * k + 4];
  }
  return p;
}

// Identity rows for the colour filter's copy-back pass.
ColorParams color_identity() {
  ColorParams p;
  p.r = {1, 0, 0, 0};
  p.g = {0, 1, 0, 0};
  p.b = {0, 0, 1, 0};
  p.a = {0, 0, 0, 1};
  return p;
}

// Only "straight", after trimming and lower-casing, selects Straight; unset or any other value
// gives Premultiplied with no notice.
OverlayBlend overlay_blend_pedido() {
  auto v = entorno::leer_normalizado("QUORVEL_OVERLAY_BLEND");
  return v && *v == "straight" ? OverlayBlend::Straight : OverlayBlend::Premultiplied;
}

// Straight colour is scaled by source alpha here; premultiplied colour already carries it, so its
// factor is One. The alpha channel blends the same way in both modes.
gpu::BlendState blend_de_overlay(OverlayBlend b) {
  gpu::BlendState s;
  s.color = {b == OverlayBlend::Straight ? gpu::BlendFactor::SrcAlpha : gpu::BlendFactor::One,
             gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  s.alpha = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  return s;
}

// ---------------------------------------------------------------- overlay

OverlayCompositor::OverlayCompositor(const gpu::Device& device) : blend_(overlay_blend_pedido()) {
  // Uniforms are visible to the vertex stage, which places the drawn area by the NDC rectangle.
  Piezas p = construir(device, OVERLAY, OVERLAY_VS, OVERLAY_FS, gpu::ShaderStage::VERTEX,
                       blend_de_overlay(blend_), gpu::FilterMode::Nearest);
  pipeline_ = std::move(p.pipeline);
  sampler_ = std::move(p.sampler);
  layout_ = std::move(p.layout);
  // One uniform buffer for the compositor, rewritten by every composite call.
  uniforms_ = device.create_buffer({"quorvel-overlay-uniforms", sizeof(Uniforms),
                                    gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
}

void OverlayCompositor::composite_ndc(const gpu::Device& device, const gpu::Queue& queue,
                                      gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                      const gpu::TextureView& source, std::array<float, 4> ndc) {
  const Uniforms u{ndc};
  queue.write_buffer(uniforms_, 0, bytes_of(u));
  gpu::BindGroup group = device.create_bind_group(
      {"quorvel-overlay-bg",
       layout_,
       {{0, source}, {1, sampler_}, {2, gpu::BufferBinding{uniforms_, 0, std::nullopt}}}});
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(
      {"quorvel-overlay-composite-pass", {{target, gpu::LoadOp::Load, {}, gpu::StoreOp::Store}}});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group);
  // Six vertices with no vertex buffer and no scissor; the NDC rectangle bounds what is drawn.
  pass.draw(6);
  pass.end();
}

void OverlayCompositor::composite_rect(const gpu::Device& device, const gpu::Queue& queue,
                                       gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                       const gpu::TextureView& source, Rect rect,
                                       std::uint32_t target_width, std::uint32_t target_height) {
  composite_ndc(device, queue, encoder, target, source, a_ndc(rect, target_width, target_height));
}

void OverlayCompositor::composite(const gpu::Device& device, const gpu::Queue& queue,
                                  gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                  const gpu::TextureView& source) {
  // The whole target, the same values a_ndc gives for a rectangle covering it.
  composite_ndc(device, queue, encoder, target, source, {-1.0f, 1.0f, 1.0f, -1.0f});
}

// ---------------------------------------------------------------- blur

BlurCompositor::BlurCompositor(const gpu::Device& device) {
  Piezas p = construir(device, BLUR, COVER_VS, BLUR_FS, gpu::ShaderStage::FRAGMENT, std::nullopt,
                       gpu::FilterMode::Linear);
  pipeline_ = std::move(p.pipeline);
  sampler_ = std::move(p.sampler);
  layout_ = std::move(p.layout);
}

void BlurCompositor::blur(const gpu::Device& device, const gpu::Queue& queue,
                          gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                          std::uint32_t tw, std::uint32_t th, Rect rect, float sigma) {
  // Same rule as radio_de_blur: a sigma that would give radius 0 draws nothing.
  if (!std::isfinite(sigma) || sigma <= 0.0f) return;
  const auto s = recortar(rect, tw, th);
  if (!s) return;
  // Scratch covers the whole target, not just the rectangle, so texel coordinates match in both
  // passes.
  asegurar_scratch(scratch_, scratch_width_, scratch_height_, device, "quorvel-blur-scratch", tw,
                   th);

  const float radius = radio_de_blur(sigma);
  BlurParams h;
  h.direction = {1.0f, 0.0f};
  // One texel step in texture coordinates, used to space the samples the shader takes.
  h.pixel_size = {1.0f / static_cast<float>(tw), 1.0f / static_cast<float>(th)};
  h.sigma = sigma;
  h.radius = radius;
  BlurParams v = h;
  v.direction = {0.0f, 1.0f};
  const gpu::Buffer ubo_h = uniformes(device, queue, "quorvel-blur-ubo-h", bytes_of(h));
  const gpu::Buffer ubo_v = uniformes(device, queue, "quorvel-blur-ubo-v", bytes_of(v));

  // Gathers the compositor's objects into the form pasada takes.
  const Piezas p{layout_, pipeline_, sampler_};
  // The vertical pass reads up to `radius` scratch rows beyond the rectangle:
  // the horizontal pass writes them too, or they would hold stale texels.
  pasada(encoder, device, p, "quorvel-blur-bg-h", "quorvel-blur-pass-h", target, scratch_->view,
         ubo_h, scissor_horizontal(*s, static_cast<std::uint32_t>(radius), th));
  // The vertical pass writes only the clipped rectangle back into the target.
  pasada(encoder, device, p, "quorvel-blur-bg-v", "quorvel-blur-pass-v", scratch_->view, target,
         ubo_v, *s);
}

// ---------------------------------------------------------------- colour filter

ColorFilterCompositor::ColorFilterCompositor(const gpu::Device& device) {
  Piezas p = construir(device, COLOR_FILTER, COVER_VS, COLOR_FILTER_FS, gpu::ShaderStage::FRAGMENT,
                       std::nullopt, gpu::FilterMode::Nearest);
  pipeline_ = std::move(p.pipeline);
  sampler_ = std::move(p.sampler);
  layout_ = std::move(p.layout);
}

void ColorFilterCompositor::apply(const gpu::Device& device, const gpu::Queue& queue,
                                  gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                  std::uint32_t tw, std::uint32_t th, Rect rect,
                                  const ColorMatrix& matrix) {
  const auto s = recortar(rect, tw, th);
  if (!s) return;
  asegurar_scratch(scratch_, scratch_width_, scratch_height_, device,
                   "quorvel-color-filter-scratch", tw, th);
  const ColorParams apply_params = color_params(matrix);
  const ColorParams copy_params = color_identity();
  const gpu::Buffer ubo_apply =
      uniformes(device, queue, "quorvel-color-filter-ubo-apply", bytes_of(apply_params));
  const gpu::Buffer ubo_copy =
      uniformes(device, queue, "quorvel-color-filter-ubo-copy", bytes_of(copy_params));
  const Piezas p{layout_, pipeline_, sampler_};
  // Applies the matrix into scratch, then copies scratch back with the identity, because a pass
  // cannot sample the texture it renders to.
  pasada(encoder, device, p, "quorvel-color-filter-bg-apply", "quorvel-color-filter-pass-apply",
         target, scratch_->view, ubo_apply, *s);
  pasada(encoder, device, p, "quorvel-color-filter-bg-copy", "quorvel-color-filter-pass-copy",
         scratch_->view, target, ubo_copy, *s);
}

}  // namespace quorvel_hal
