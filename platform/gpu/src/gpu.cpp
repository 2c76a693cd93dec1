// Public handles: validation shared by every back end, then forwarding.
#include "gpu/gpu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gpu/fault_injection.hpp"
#include "impl.hpp"

namespace gpu {

using namespace detail;

// ---------------------------------------------------------------- names

std::string_view backend_name(Backend b) {
  // Values outside the enum, such as a cast integer, fall through to "?".
  switch (b) {
    case Backend::Noop:
      return "Noop";
    case Backend::Vulkan:
      return "Vulkan";
    case Backend::Metal:
      return "Metal";
    case Backend::Dx12:
      return "Dx12";
    case Backend::Gl:
      return "Gl";
    case Backend::BrowserWebGpu:
      return "BrowserWebGpu";
  }
  return "?";
}

// Lists enabled backends in the order of NAMES, not enum order, joined by " | ": Vulkan plus Gl
// prints "Backends(VULKAN | GL)", and an empty set prints "Backends(0x0)".
std::string Backends::debug() const {
  static constexpr std::pair<Backend, const char*> NAMES[] = {
      {Backend::Vulkan, "VULKAN"},
      {Backend::Gl, "GL"},
      {Backend::Metal, "METAL"},
      {Backend::Dx12, "DX12"},
      {Backend::BrowserWebGpu, "BROWSER_WEBGPU"},
      {Backend::Noop, "NOOP"}};
  std::string out = "Backends(";
  bool first = true;
  for (auto [b, name] : NAMES) {
    if (!contains(b)) continue;
    if (!first) out += " | ";
    out += name;
    first = false;
  }
  if (first) out += "0x0";
  return out + ")";
}

std::string_view power_preference_name(PowerPreference p) {
  switch (p) {
    case PowerPreference::None:
      return "None";
    case PowerPreference::LowPower:
      return "LowPower";
    case PowerPreference::HighPerformance:
      return "HighPerformance";
  }
  return "?";
}

std::string_view memory_hints_name(MemoryHints m) {
  // Any value other than Performance prints as MemoryUsage.
  return m == MemoryHints::Performance ? "Performance" : "MemoryUsage";
}

std::string_view device_type_name(DeviceType t) {
  switch (t) {
    case DeviceType::Other:
      return "Other";
    case DeviceType::IntegratedGpu:
      return "IntegratedGpu";
    case DeviceType::DiscreteGpu:
      return "DiscreteGpu";
    case DeviceType::VirtualGpu:
      return "VirtualGpu";
    case DeviceType::Cpu:
      return "Cpu";
  }
  return "?";
}

std::string_view lost_reason_name(DeviceLostReason r) {
  // Any reason other than Destroyed prints as Unknown.
  return r == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

// The kind becomes a prefix; a kind outside the enum yields the bare message.
std::string Error::display() const {
  switch (kind) {
    case ErrorFilter::Validation:
      return fmt::format("Validation Error: {}", message);
    case ErrorFilter::OutOfMemory:
      return fmt::format("Out of Memory: {}", message);
    case ErrorFilter::Internal:
      return fmt::format("Internal Error: {}", message);
  }
  return message;
}

std::string_view format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
    case TextureFormat::Rgb10a2Unorm:
      return "Rgb10a2Unorm";
    case TextureFormat::Rgba16Float:
      return "Rgba16Float";
    case TextureFormat::Rgba32Float:
      return "Rgba32Float";
  }
  return "?";
}

// Every format not listed, including both 8-bit BGRA and RGBA forms, their sRGB variants and
// Rgb10a2Unorm, takes 4 bytes; a format added to the enum also gets 4 unless listed here.
std::uint32_t bytes_per_texel(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::Rgba16Float:
      return 8;
    case TextureFormat::Rgba32Float:
      return 16;
    default:
      return 4;
  }
}

std::string_view present_mode_name(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo:
      return "Fifo";
    case PresentMode::FifoRelaxed:
      return "FifoRelaxed";
    case PresentMode::Mailbox:
      return "Mailbox";
    case PresentMode::Immediate:
      return "Immediate";
  }
  return "?";
}

std::string_view alpha_mode_name(CompositeAlphaMode m) {
  switch (m) {
    case CompositeAlphaMode::Auto:
      return "Auto";
    case CompositeAlphaMode::Opaque:
      return "Opaque";
    case CompositeAlphaMode::PreMultiplied:
      return "PreMultiplied";
    case CompositeAlphaMode::PostMultiplied:
      return "PostMultiplied";
    case CompositeAlphaMode::Inherit:
      return "Inherit";
  }
  return "?";
}

std::string_view surface_status_name(SurfaceStatus s) {
  switch (s) {
    case SurfaceStatus::Good:
      return "Good";
    case SurfaceStatus::Suboptimal:
      return "Suboptimal";
    case SurfaceStatus::Timeout:
      return "Timeout";
    case SurfaceStatus::Occluded:
      return "Occluded";
    case SurfaceStatus::Outdated:
      return "Outdated";
    case SurfaceStatus::Lost:
      return "Lost";
    case SurfaceStatus::Validation:
      return "Validation";
  }
  return "?";
}

BlendState BlendState::premultiplied_alpha_blending() {
  // Colour and alpha use the same rule: result = src + dst * (1 - src alpha), for colours already
  // multiplied by alpha.
  BlendComponent c{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
  return {c, c};
}

BlendState BlendState::alpha_blending() {
  // Colour is weighted by source alpha; the alpha channel itself blends as in the premultiplied
  // case.
  return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
          {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

// ---------------------------------------------------------------- shared checks

namespace detail {

// 32-bit product: Rgba32Float at width 1024 gives 16384 bytes.
std::uint32_t row_bytes(TextureFormat f, std::uint32_t width) { return bytes_per_texel(f) * width; }

// Each mip halves width and height, never below 1, while depth or layers are not reduced: a 100x60
// texture at mip 3 is 12x7. Sums are taken in 64 bits so a large origin cannot wrap round and
// pass.
bool texture_region_ok(const TextureImpl& t, std::uint32_t mip, Origin3D o, Extent3D s) {
  if (mip >= t.desc.mip_level_count) return false;
  const std::uint64_t w = std::max<std::uint64_t>(1, t.desc.size.width >> mip);
  const std::uint64_t h = std::max<std::uint64_t>(1, t.desc.size.height >> mip);
  const std::uint64_t d = t.desc.size.depth_or_array_layers;
  return std::uint64_t{o.x} + s.width <= w && std::uint64_t{o.y} + s.height <= h &&
         std::uint64_t{o.z} + s.depth_or_array_layers <= d;
}

std::optional<std::uint64_t> required_bytes(TextureFormat f, const TextureDataLayout& l,
                                            Extent3D s) {
  // An empty copy needs only the offset and skips all layout checks.
  if (s.width == 0 || s.height == 0 || s.depth_or_array_layers == 0) return l.offset;
  const std::uint64_t row = std::uint64_t{bytes_per_texel(f)} * s.width;
  std::uint64_t bpr = row;
  // An explicit bytes_per_row must hold one full row and be a whole number of texels; without it
  // only a single-row, single-layer copy is allowed.
  if (l.bytes_per_row) {
    bpr = *l.bytes_per_row;
    if (bpr < row || bpr % bytes_per_texel(f) != 0) return std::nullopt;
  } else if (s.height > 1 || s.depth_or_array_layers > 1) {
    return std::nullopt;
  }
  std::uint64_t rows = s.height;
  // rows_per_image may exceed the height to pad images; it is required only when more than one
  // layer is copied.
  if (l.rows_per_image) {
    if (*l.rows_per_image < s.height) return std::nullopt;
    rows = *l.rows_per_image;
  } else if (s.depth_or_array_layers > 1) {
    return std::nullopt;
  }
  // offset + bpr * rows * (layers - 1) + bpr * (height - 1) + row, refusing overflow.
  std::uint64_t per_image = 0, images = 0, last_rows = 0, total = 0;
  // The last image is counted only up to its last row. Example: Rgba8Unorm 64x4x2, bytes_per_row
  // 256, rows_per_image 4, offset 0: per_image 1024, images 1024, last_rows 768, total 1024 + 768
  // + 256 = 2048.
  if (__builtin_mul_overflow(bpr, rows, &per_image) ||
      __builtin_mul_overflow(per_image, std::uint64_t{s.depth_or_array_layers} - 1, &images) ||
      __builtin_mul_overflow(bpr, std::uint64_t{s.height} - 1, &last_rows) ||
      __builtin_add_overflow(l.offset, images, &total) ||
      __builtin_add_overflow(total, last_rows, &total) ||
      __builtin_add_overflow(total, row, &total))
    return std::nullopt;
  return total;
}

// Returns every entry point as execution model plus name, skipping the five-word header; each
// instruction's first word carries its word count in the high 16 bits and its opcode in the low
// 16. The magic is compared as is, so a module in the other byte order is refused. A header with
// no instructions gives an empty list, not a failure.
std::optional<std::vector<EntryPoint>> parse_spirv_entry_points(
    std::span<const std::uint32_t> words) {
  constexpr std::uint32_t MAGIC = 0x07230203;
  constexpr std::uint32_t OP_ENTRY_POINT = 15;
  if (words.size() < 5 || words[0] != MAGIC) return std::nullopt;
  std::vector<EntryPoint> out;
  std::size_t i = 5;
  while (i < words.size()) {
    const std::uint32_t count = words[i] >> 16;
    const std::uint32_t op = words[i] & 0xffff;
    // A zero count would never advance i, and a count past the remaining words means a truncated
    // module.
    if (count == 0 || count > words.size() - i) return std::nullopt;
    if (op == OP_ENTRY_POINT) {
      // An entry point needs the execution model, the function id and at least one word of name.
      if (count < 4) return std::nullopt;
      // The name is a nul-terminated string packed little-endian into words.
      std::string name;
      bool terminated = false;
      // Bytes are taken lowest first and the name may span several words; it stops at the first
      // nul, and words after it are ignored.
      for (std::size_t w = i + 3; w < i + count && !terminated; ++w) {
        for (int b = 0; b < 4; ++b) {
          const char c = static_cast<char>((words[w] >> (8 * b)) & 0xff);
          if (c == '\0') {
            terminated = true;
            break;
          }
          name.push_back(c);
        }
      }
      if (!terminated) return std::nullopt;
      // words[i + 1] is the execution model that has_entry is later asked about.
      out.push_back({words[i + 1], std::move(name)});
    }
    i += count;
  }
  return out;
}

// The innermost scope whose filter matches the kind takes the error, but keeps only its first one;
// later errors in that scope are dropped and never reach the callback. With no matching scope the
// uncaptured callback gets it. The callback is copied under cb_mutex and called after the lock is
// released, so it can call back into the device, for example to set callbacks, without blocking on
// the same lock.
void DeviceImpl::raise(ErrorFilter kind, std::string message) {
  {
    std::lock_guard lock(scope_mutex_);
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      if (it->filter != kind) continue;
      if (!it->error) it->error = Error{kind, std::move(message)};
      return;
    }
  }
  UncapturedErrorCallback cb;
  {
    std::lock_guard lock(cb_mutex);
    cb = error_cb;
  }
  if (cb) cb(Error{kind, std::move(message)});
}

// lost is set on every call, but the exchange lets only the first loss call the callback; later
// reasons and messages are not reported.
void DeviceImpl::lose(DeviceLostReason reason, const std::string& message) {
  lost.store(true);
  if (lost_reported_.exchange(true)) return;
  DeviceLostCallback cb;
  {
    std::lock_guard lock(cb_mutex);
    cb = lost_cb;
  }
  if (cb) cb(reason, message);
}

void DeviceImpl::push_scope(ErrorFilter f) {
  std::lock_guard lock(scope_mutex_);
  scopes_.push_back({f, std::nullopt});
}

// The lock is released before raise because raise locks scope_mutex_ again; with no scopes left
// that error goes to the uncaptured callback.
std::optional<Error> DeviceImpl::pop_scope() {
  std::unique_lock lock(scope_mutex_);
  if (scopes_.empty()) {
    lock.unlock();
    raise(ErrorFilter::Validation, "pop_error_scope without a pushed error scope");
    return std::nullopt;
  }
  // A scope that caught nothing yields nullopt.
  auto e = std::move(scopes_.back().error);
  scopes_.pop_back();
  return e;
}

// ---------------------------------------------------------------- encoder validation

// Copies may drop or add the sRGB encoding, nothing else.
static TextureFormat linear_format(TextureFormat f) {
  // Rgba8UnormSrgb and Rgba8Unorm compare equal after this, while Rgba8Unorm and Bgra8Unorm do
  // not.
  if (f == TextureFormat::Rgba8UnormSrgb) return TextureFormat::Rgba8Unorm;
  if (f == TextureFormat::Bgra8UnormSrgb) return TextureFormat::Bgra8Unorm;
  return f;
}

// Raises `what` as a Validation error when ok is false and passes ok through, so callers chain
// checks with || and stop at the first failure, raising only that one.
bool CommandEncoderImpl::check(bool ok, const char* what) {
  if (!ok) device->raise(ErrorFilter::Validation, what);
  return ok;
}

// Every attachment must be a valid view of this device's texture with RENDER_ATTACHMENT usage, all
// the size of the first. On any failure in_pass stays false, so begin_render_pass hands back an
// empty encoder.
void CommandEncoderImpl::begin_pass(const RenderPassDescriptor& desc) {
  if (!check(!finished, "render pass on a finished command encoder") ||
      !check(!in_pass, "render pass begun while another is open"))
    return;
  if (!check(!desc.color_attachments.empty(), "render pass without colour attachments")) return;
  std::uint32_t w = 0, h = 0;
  std::vector<TextureFormat> formats;
  for (const auto& a : desc.color_attachments) {
    if (!check(a.view.valid(), "render pass attachment is not a valid texture view")) return;
    const auto& t = *a.view.impl()->texture;
    if (!check(t.device == device.get(), "render pass attachment belongs to another device"))
      return;
    if (!check((t.desc.usage & TextureUsage::RENDER_ATTACHMENT) != 0,
               "render pass attachment lacks RENDER_ATTACHMENT usage"))
      return;
    // A zero width marks that no attachment has been seen yet; the first one fixes the pass size
    // used later by set_scissor.
    if (w == 0) {
      w = t.desc.size.width;
      h = t.desc.size.height;
    } else if (!check(w == t.desc.size.width && h == t.desc.size.height,
                      "render pass attachments differ in size")) {
      return;
    }
    formats.push_back(a.view.format());
    keep_alive.push_back(a.view.impl());
  }
  in_pass = true;
  pass_width = w;
  pass_height = h;
  pass_formats = std::move(formats);
  // Each pass starts without a pipeline, so draw and set_bind_group need a set_pipeline inside the
  // same pass.
  pipeline.reset();
  do_begin_pass(desc);
}

void CommandEncoderImpl::end_pass() {
  // Ending with no open pass does nothing, which lets RenderPassEncoder::end and finish both call
  // this.
  if (!in_pass) return;
  in_pass = false;
  pipeline.reset();
  do_end_pass();
}

void CommandEncoderImpl::set_pipeline(const RenderPipeline& p) {
  if (!check(in_pass, "set_pipeline outside a render pass") ||
      !check(p.valid(), "set_pipeline with an invalid pipeline"))
    return;
  if (!check(p.impl()->device == device.get(), "pipeline belongs to another device")) return;
  // The pipeline's target formats must equal the attachment formats in count and order.
  if (!check(p.impl()->target_formats == pass_formats,
             "pipeline targets do not match the render pass attachments"))
    return;
  pipeline = p.impl();
  keep_alive.push_back(p.impl());
  do_set_pipeline(*pipeline);
}

void CommandEncoderImpl::set_bind_group(std::uint32_t index, const BindGroup& g) {
  if (!check(in_pass, "set_bind_group outside a render pass") ||
      !check(pipeline != nullptr, "set_bind_group before set_pipeline") ||
      !check(g.valid(), "set_bind_group with an invalid bind group"))
    return;
  // A pipeline without a layout has no bind group slots, so every set_bind_group on it fails.
  // Layouts are matched by identity of the layout impl, not by equal contents.
  const auto& layouts =
      pipeline->layout.valid() ? pipeline->layout.impl()->layouts : std::vector<BindGroupLayout>{};
  if (!check(index < layouts.size() && layouts[index].impl() == g.impl()->desc.layout.impl(),
             "bind group does not match the pipeline layout at that index"))
    return;
  keep_alive.push_back(g.impl());
  do_set_bind_group(index, *g.impl(), *pipeline);
}

void CommandEncoderImpl::set_vertex_buffer(std::uint32_t slot, const Buffer& b,
                                           std::uint64_t offset) {
  // The offset may equal the buffer size, binding an empty range; the slot must lie below
  // max_vertex_buffers.
  if (!check(in_pass, "set_vertex_buffer outside a render pass") ||
      !check(b.valid(), "invalid vertex buffer") ||
      !check((b.usage() & BufferUsage::VERTEX) != 0, "vertex buffer lacks VERTEX usage") ||
      !check(offset <= b.size(), "vertex buffer offset past its end") ||
      !check(slot < device->limits.max_vertex_buffers, "vertex buffer slot above the limit"))
    return;
  keep_alive.push_back(b.impl());
  do_set_vertex_buffer(slot, *b.impl(), offset);
}

void CommandEncoderImpl::set_viewport(float x, float y, float w, float h, float mn, float mx) {
  if (!check(in_pass, "set_viewport outside a render pass")) return;
  // Also refuses NaN.
  if (!check(w >= 0 && h >= 0 && x >= -32768 && y >= -32768 && x + w <= 32768 && y + h <= 32768 &&
                 mn >= 0 && mn <= 1 && mx >= 0 && mx <= 1,
             "viewport out of range"))
    return;
  do_set_viewport(x, y, w, h, mn, mx);
}

void CommandEncoderImpl::set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                     std::uint32_t h) {
  if (!check(in_pass, "set_scissor_rect outside a render pass")) return;
  // 64-bit sums avoid wrap-round. In an 800x600 pass x 700 with width 100 is accepted and width
  // 101 refused; a zero-sized rectangle is accepted.
  if (!check(std::uint64_t{x} + w <= pass_width && std::uint64_t{y} + h <= pass_height,
             "scissor rectangle outside the render attachment"))
    return;
  do_set_scissor(x, y, w, h);
}

void CommandEncoderImpl::draw(std::uint32_t vc, std::uint32_t ic, std::uint32_t fv,
                              std::uint32_t fi) {
  // Only the open pass and a set pipeline are checked; bind groups and vertex buffers are not.
  if (!check(in_pass, "draw outside a render pass") ||
      !check(pipeline != nullptr, "draw without a pipeline"))
    return;
  do_draw(vc, ic, fv, fi);
}

void CommandEncoderImpl::copy_t2t(const ImageCopyTexture& src, const ImageCopyTexture& dst,
                                  Extent3D size) {
  // Texture copies need both textures of this device, COPY_SRC and COPY_DST usage, formats equal
  // apart from sRGB, both regions inside their mips, and two different textures, even when the
  // mips differ.
  if (!check(!finished && !in_pass, "copy on a finished encoder or inside a render pass") ||
      !check(src.texture.valid() && dst.texture.valid(), "copy with an invalid texture"))
    return;
  const auto& s = *src.texture.impl();
  const auto& d = *dst.texture.impl();
  if (!check(s.device == device.get() && d.device == device.get(),
             "copy texture of another device") ||
      !check((s.desc.usage & TextureUsage::COPY_SRC) != 0, "copy source lacks COPY_SRC usage") ||
      !check((d.desc.usage & TextureUsage::COPY_DST) != 0,
             "copy destination lacks COPY_DST usage") ||
      !check(linear_format(s.desc.format) == linear_format(d.desc.format),
             "copy between textures of incompatible formats") ||
      !check(texture_region_ok(s, src.mip_level, src.origin, size) &&
                 texture_region_ok(d, dst.mip_level, dst.origin, size),
             "copy region outside a texture") ||
      !check(src.texture.impl() != dst.texture.impl(), "copy of a texture onto itself"))
    return;
  keep_alive.push_back(src.texture.impl());
  keep_alive.push_back(dst.texture.impl());
  do_copy_t2t(src, dst, size);
}

void CommandEncoderImpl::copy_b2t(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                                  Extent3D size) {
  if (!check(!finished && !in_pass, "copy on a finished encoder or inside a render pass") ||
      !check(src.buffer.valid() && dst.texture.valid(), "copy with an invalid buffer or texture"))
    return;
  const auto& d = *dst.texture.impl();
  // The byte need is computed up front; the checks run in order of usage, 256-byte row alignment,
  // buffer size and texture region, and the first failure is the one raised.
  const auto need = required_bytes(d.desc.format, src.layout, size);
  if (!check((src.buffer.usage() & BufferUsage::COPY_SRC) != 0,
             "copy source buffer lacks COPY_SRC usage") ||
      !check((d.desc.usage & TextureUsage::COPY_DST) != 0,
             "copy destination lacks COPY_DST usage") ||
      !check(!src.layout.bytes_per_row || *src.layout.bytes_per_row % 256 == 0,
             "bytes_per_row not a multiple of 256") ||
      !check(need && *need <= src.buffer.size(), "buffer too small for the copy layout") ||
      !check(texture_region_ok(d, dst.mip_level, dst.origin, size),
             "copy region outside the texture"))
    return;
  keep_alive.push_back(src.buffer.impl());
  keep_alive.push_back(dst.texture.impl());
  do_copy_b2t(src, dst, size);
}

void CommandEncoderImpl::copy_t2b(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                                  Extent3D size) {
  if (!check(!finished && !in_pass, "copy on a finished encoder or inside a render pass") ||
      !check(dst.buffer.valid() && src.texture.valid(), "copy with an invalid buffer or texture"))
    return;
  const auto& s = *src.texture.impl();
  // Mirror of copy_b2t with the buffer as destination, so the buffer needs COPY_DST and the
  // texture COPY_SRC.
  const auto need = required_bytes(s.desc.format, dst.layout, size);
  if (!check((dst.buffer.usage() & BufferUsage::COPY_DST) != 0,
             "copy destination buffer lacks COPY_DST usage") ||
      !check((s.desc.usage & TextureUsage::COPY_SRC) != 0, "copy source lacks COPY_SRC usage") ||
      !check(!dst.layout.bytes_per_row || *dst.layout.bytes_per_row % 256 == 0,
             "bytes_per_row not a multiple of 256") ||
      !check(need && *need <= dst.buffer.size(), "buffer too small for the copy layout") ||
      !check(texture_region_ok(s, src.mip_level, src.origin, size),
             "copy region outside the texture"))
    return;
  keep_alive.push_back(dst.buffer.impl());
  keep_alive.push_back(src.texture.impl());
  do_copy_t2b(src, dst, size);
}

void CommandEncoderImpl::copy_b2b(const Buffer& src, std::uint64_t so, const Buffer& dst,
                                  std::uint64_t dof, std::uint64_t size) {
  // Offsets and size are compared by subtraction after the offset checks, so so + size cannot
  // overflow; all three must be multiples of 4.
  if (!check(!finished && !in_pass, "copy on a finished encoder or inside a render pass") ||
      !check(src.valid() && dst.valid(), "copy with an invalid buffer") ||
      !check((src.usage() & BufferUsage::COPY_SRC) && (dst.usage() & BufferUsage::COPY_DST),
             "buffer copy lacks COPY_SRC or COPY_DST usage") ||
      !check(so <= src.size() && size <= src.size() - so && dof <= dst.size() &&
                 size <= dst.size() - dof,
             "buffer copy out of bounds") ||
      !check(so % 4 == 0 && dof % 4 == 0 && size % 4 == 0, "buffer copy not 4-byte aligned"))
    return;
  // A zero-sized copy passes validation but records nothing and keeps nothing alive.
  if (size == 0) return;
  keep_alive.push_back(src.impl());
  keep_alive.push_back(dst.impl());
  do_copy_b2b(*src.impl(), so, *dst.impl(), dof, size);
}

std::shared_ptr<CommandBufferImpl> CommandEncoderImpl::finish() {
  // An open pass is closed first. Finishing twice raises an error and returns an invalid buffer,
  // which submit then refuses.
  if (in_pass) end_pass();
  if (finished) {
    device->raise(ErrorFilter::Validation, "command encoder finished twice");
    return std::make_shared<CommandBufferImpl>(device.get(), false);
  }
  finished = true;
  auto cb = do_finish();
  // Everything the commands referenced moves into the command buffer, so those resources live as
  // long as the buffer does.
  cb->keep_alive = std::move(keep_alive);
  return cb;
}

}  // namespace detail

// ---------------------------------------------------------------- handles

bool TextureView::valid() const { return impl_ && impl_->valid; }
// An empty handle yields an empty texture and Rgba8Unorm; Texture's getters likewise return zero
// sizes and usage.
Texture TextureView::texture() const { return impl_ ? Texture(impl_->texture) : Texture(); }
TextureFormat TextureView::format() const {
  return impl_ ? impl_->format : TextureFormat::Rgba8Unorm;
}

bool Texture::valid() const { return impl_ && impl_->valid; }
std::uint32_t Texture::width() const { return impl_ ? impl_->desc.size.width : 0; }
std::uint32_t Texture::height() const { return impl_ ? impl_->desc.size.height : 0; }
TextureFormat Texture::format() const {
  return impl_ ? impl_->desc.format : TextureFormat::Rgba8Unorm;
}
std::uint32_t Texture::usage() const { return impl_ ? impl_->desc.usage : 0; }
const std::string& Texture::label() const {
  // The static empty string lets an empty handle return a reference like a filled one.
  static const std::string EMPTY;
  return impl_ ? impl_->desc.label : EMPTY;
}

// The view format defaults to the texture's own and must be that or one of its view_formats. On
// failure an invalid view is returned rather than an empty handle, and an error is raised only
// when the owning device can still be reached.
TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
  if (!impl_) return TextureView();
  const TextureFormat f = desc.format.value_or(impl_->desc.format);
  const bool listed = f == impl_->desc.format ||
                      std::find(impl_->desc.view_formats.begin(), impl_->desc.view_formats.end(),
                                f) != impl_->desc.view_formats.end();
  auto owner = impl_->owner.lock();
  if (!impl_->valid || !listed || !owner) {
    if (owner)
      owner->raise(ErrorFilter::Validation,
                   !impl_->valid ? "view of an invalid texture"
                                 : "view format not among the texture's view formats");
    return TextureView(std::make_shared<TextureViewImpl>(impl_, f, false));
  }
  return TextureView(owner->make_view(impl_, f));
}

bool Buffer::valid() const { return impl_ && impl_->valid; }
std::uint64_t Buffer::size() const { return impl_ ? impl_->desc.size : 0; }
std::uint32_t Buffer::usage() const { return impl_ ? impl_->desc.usage : 0; }

std::expected<std::vector<std::uint8_t>, Error> Buffer::map_read(
    std::uint64_t offset, std::optional<std::uint64_t> size) const {
  if (!valid())
    return std::unexpected(Error{ErrorFilter::Validation, "map_read of an invalid buffer"});
  if (!(impl_->desc.usage & BufferUsage::MAP_READ))
    return std::unexpected(
        Error{ErrorFilter::Validation, "map_read of a buffer without MAP_READ usage"});
  // The offset is checked first so that size - offset cannot underflow in the later subtraction.
  if (offset > impl_->desc.size)
    return std::unexpected(Error{ErrorFilter::Validation, "map_read past the end"});
  // With no size given the rest of the buffer from offset is read.
  const std::uint64_t n = size.value_or(impl_->desc.size - offset);
  if (n > impl_->desc.size - offset)
    return std::unexpected(Error{ErrorFilter::Validation, "map_read past the end"});
  return impl_->device->map_read(*impl_, offset, n);
}

bool ShaderModule::valid() const { return impl_ && impl_->valid; }
bool BindGroupLayout::valid() const { return impl_ && impl_->valid; }
bool BindGroup::valid() const { return impl_ && impl_->valid; }
bool PipelineLayout::valid() const { return impl_ && impl_->valid; }
bool RenderPipeline::valid() const { return impl_ && impl_->valid; }

// ---------------------------------------------------------------- encoders

RenderPassEncoder& RenderPassEncoder::operator=(RenderPassEncoder&& o) noexcept {
  // The pass this encoder holds is ended before it takes the other one.
  if (this != &o) {
    end();
    enc_ = std::move(o.enc_);
  }
  return *this;
}
// Going out of scope ends the pass, so a pass cannot be left open by forgetting end().
RenderPassEncoder::~RenderPassEncoder() { end(); }
void RenderPassEncoder::set_pipeline(const RenderPipeline& p) {
  if (enc_) enc_->set_pipeline(p);
}
void RenderPassEncoder::set_bind_group(std::uint32_t i, const BindGroup& g) {
  if (enc_) enc_->set_bind_group(i, g);
}
void RenderPassEncoder::set_vertex_buffer(std::uint32_t slot, const Buffer& b, std::uint64_t off) {
  if (enc_) enc_->set_vertex_buffer(slot, b, off);
}
void RenderPassEncoder::set_viewport(float x, float y, float w, float h, float mn, float mx) {
  if (enc_) enc_->set_viewport(x, y, w, h, mn, mx);
}
void RenderPassEncoder::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                         std::uint32_t h) {
  if (enc_) enc_->set_scissor(x, y, w, h);
}
void RenderPassEncoder::draw(std::uint32_t vc, std::uint32_t ic, std::uint32_t fv,
                             std::uint32_t fi) {
  if (enc_) enc_->draw(vc, ic, fv, fi);
}
// After end the handle is empty, so further calls on it do nothing.
void RenderPassEncoder::end() {
  if (enc_) {
    enc_->end_pass();
    enc_.reset();
  }
}

RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  if (!impl_) return RenderPassEncoder();
  impl_->begin_pass(desc);
  // When begin_pass refused the descriptor an empty encoder is returned, so the pass calls that
  // follow do nothing instead of raising more errors.
  return impl_->in_pass ? RenderPassEncoder(impl_) : RenderPassEncoder();
}
void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& s, const ImageCopyTexture& d,
                                             Extent3D e) {
  if (impl_) impl_->copy_t2t(s, d, e);
}
void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& s, const ImageCopyTexture& d,
                                            Extent3D e) {
  if (impl_) impl_->copy_b2t(s, d, e);
}
void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& s, const ImageCopyBuffer& d,
                                            Extent3D e) {
  if (impl_) impl_->copy_t2b(s, d, e);
}
void CommandEncoder::copy_buffer_to_buffer(const Buffer& s, std::uint64_t so, const Buffer& d,
                                           std::uint64_t dof, std::uint64_t n) {
  if (impl_) impl_->copy_b2b(s, so, d, dof, n);
}
CommandBuffer CommandEncoder::finish() {
  return impl_ ? CommandBuffer(impl_->finish()) : CommandBuffer();
}

// ---------------------------------------------------------------- device

const std::string& Device::label() const { return impl_->label; }
const Limits& Device::limits() const { return impl_->limits; }
MemoryHints Device::memory_hints() const { return impl_->hints; }
Backend Device::backend() const { return impl_->backend; }
bool Device::is_lost() const { return impl_->lost.load(); }

void Device::set_device_lost_callback(DeviceLostCallback cb) const {
  std::lock_guard lock(impl_->cb_mutex);
  impl_->lost_cb = std::move(cb);
}
void Device::set_uncaptured_error_callback(UncapturedErrorCallback cb) const {
  std::lock_guard lock(impl_->cb_mutex);
  impl_->error_cb = std::move(cb);
}
void Device::push_error_scope(ErrorFilter f) const { impl_->push_scope(f); }
std::optional<Error> Device::pop_error_scope() const { return impl_->pop_scope(); }
void Device::poll(bool wait) const { impl_->poll(wait); }
void Device::destroy() const {
  // Outstanding work is waited for before the loss, and the lost callback fires once with
  // Destroyed.
  impl_->wait_idle();
  impl_->lose(DeviceLostReason::Destroyed, "device destroyed");
}

static bool format_in(TextureFormat f, std::initializer_list<TextureFormat> set) {
  return std::find(set.begin(), set.end(), f) != set.end();
}

Texture Device::create_texture(const TextureDescriptor& d) const {
  // A refused texture still comes back as an invalid impl carrying the descriptor, and the message
  // is prefixed with its label.
  auto fail = [&](std::string why) {
    impl_->raise(ErrorFilter::Validation, fmt::format("texture \"{}\": {}", d.label, why));
    return Texture(std::make_shared<TextureImpl>(impl_.get(), d, false));
  };
  const auto& lim = impl_->limits;
  if (d.size.width == 0 || d.size.height == 0 || d.size.depth_or_array_layers == 0)
    return fail("zero-sized texture");
  if (d.size.width > lim.max_texture_dimension_2d || d.size.height > lim.max_texture_dimension_2d)
    return fail(fmt::format("size {}x{} exceeds the 2D limit {}", d.size.width, d.size.height,
                            lim.max_texture_dimension_2d));
  if (d.size.depth_or_array_layers > lim.max_texture_array_layers)
    return fail("too many array layers");
  // Usage must be non-zero and use only the five lowest bits.
  if (d.usage == 0 || d.usage > 31) return fail("no or unknown usage");
  if (d.sample_count != 1) return fail("multisampled textures are not supported");
  // The count is capped at 15 and at what the larger side allows: a 256x64 texture takes up to 9
  // levels (256 >> 8 = 1), while 10 gives 0 and is refused.
  if (d.mip_level_count == 0 || d.mip_level_count > 15 ||
      (std::max(d.size.width, d.size.height) >> (d.mip_level_count - 1)) == 0)
    return fail("mip level count out of range");
  if ((d.usage & TextureUsage::STORAGE_BINDING) &&
      !format_in(d.format, {TextureFormat::Rgba8Unorm, TextureFormat::Rgba16Float,
                            TextureFormat::Rgba32Float, TextureFormat::Bgra8Unorm}))
    return fail(fmt::format("format {} cannot be a storage texture", format_name(d.format)));
  // View formats need only the same texel size as the texture format.
  for (auto vf : d.view_formats)
    if (bytes_per_texel(vf) != bytes_per_texel(d.format)) return fail("incompatible view format");
  auto t = impl_->make_texture(d);
  if (!t) return fail("the device could not create it");
  return Texture(std::move(t));
}

Sampler Device::create_sampler(const SamplerDescriptor& d) const {
  return Sampler(impl_->make_sampler(d));
}

Buffer Device::create_buffer(const BufferDescriptor& d) const {
  // Size 0 is allowed; usage must be non-zero and use only the eight lowest bits.
  auto fail = [&](std::string why) {
    impl_->raise(ErrorFilter::Validation, fmt::format("buffer \"{}\": {}", d.label, why));
    return Buffer(std::make_shared<BufferImpl>(impl_.get(), d, false));
  };
  if (d.size > impl_->limits.max_buffer_size) return fail("size above the limit");
  if (d.usage == 0 || d.usage > 255) return fail("no or unknown usage");
  // MAP_READ may be paired only with COPY_DST, and MAP_WRITE only with COPY_SRC.
  if ((d.usage & BufferUsage::MAP_READ) &&
      (d.usage & ~(BufferUsage::MAP_READ | BufferUsage::COPY_DST)))
    return fail("MAP_READ combines only with COPY_DST");
  if ((d.usage & BufferUsage::MAP_WRITE) &&
      (d.usage & ~(BufferUsage::MAP_WRITE | BufferUsage::COPY_SRC)))
    return fail("MAP_WRITE combines only with COPY_SRC");
  auto b = impl_->make_buffer(d);
  if (!b) {
    // A back end that returns no buffer is reported as out of memory, unlike a texture, which gets
    // a Validation error.
    impl_->raise(ErrorFilter::OutOfMemory, fmt::format("buffer \"{}\": out of memory", d.label));
    return Buffer(std::make_shared<BufferImpl>(impl_.get(), d, false));
  }
  return Buffer(std::move(b));
}

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& d) const {
  auto entries = parse_spirv_entry_points(d.spirv);
  // Bytes that do not parse as SPIR-V never reach the back end; both failures return an invalid
  // module with no entry points.
  if (!entries) {
    impl_->raise(ErrorFilter::Validation,
                 fmt::format("shader module \"{}\": not a SPIR-V module", d.label));
    return ShaderModule(
        std::make_shared<ShaderModuleImpl>(impl_.get(), std::vector<EntryPoint>{}, false));
  }
  auto m = impl_->make_shader_module(d.spirv, std::move(*entries));
  if (!m) {
    impl_->raise(ErrorFilter::Validation,
                 fmt::format("shader module \"{}\": refused by the device", d.label));
    return ShaderModule(
        std::make_shared<ShaderModuleImpl>(impl_.get(), std::vector<EntryPoint>{}, false));
  }
  return ShaderModule(std::move(m));
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& d) const {
  // At most max_bindings_per_bind_group entries, and no binding number twice, found by comparing
  // every pair.
  bool ok = d.entries.size() <= impl_->limits.max_bindings_per_bind_group;
  for (std::size_t i = 0; ok && i < d.entries.size(); ++i)
    for (std::size_t j = i + 1; j < d.entries.size(); ++j)
      if (d.entries[i].binding == d.entries[j].binding) ok = false;
  if (!ok) {
    impl_->raise(ErrorFilter::Validation,
                 fmt::format("bind group layout \"{}\": duplicate or too many bindings", d.label));
    return BindGroupLayout(std::make_shared<BindGroupLayoutImpl>(impl_.get(), d.entries, false));
  }
  return BindGroupLayout(impl_->make_bind_group_layout(d));
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& d) const {
  auto fail = [&](std::string why) {
    impl_->raise(ErrorFilter::Validation, fmt::format("bind group \"{}\": {}", d.label, why));
    return BindGroup(std::make_shared<BindGroupImpl>(impl_.get(), d, false));
  };
  if (!d.layout.valid()) return fail("invalid layout");
  const auto& entries = d.layout.impl()->entries;
  // The entry count must equal the layout's, and each entry's binding must appear in the layout;
  // the resource kind then follows the layout entry's type.
  if (d.entries.size() != entries.size()) return fail("entries do not match the layout");
  for (const auto& e : d.entries) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](auto& le) { return le.binding == e.binding; });
    if (it == entries.end()) return fail(fmt::format("binding {} not in the layout", e.binding));
    switch (it->type) {
      case BindingType::UniformBuffer:
      case BindingType::StorageBuffer:
      case BindingType::ReadOnlyStorageBuffer: {
        auto* b = std::get_if<BufferBinding>(&e.resource);
        if (!b || !b->buffer.valid())
          return fail(fmt::format("binding {} needs a valid buffer", e.binding));
        const auto need =
            it->type == BindingType::UniformBuffer ? BufferUsage::UNIFORM : BufferUsage::STORAGE;
        if (!(b->buffer.usage() & need))
          return fail(fmt::format("binding {}: buffer usage", e.binding));
        // Without a size only the offset is checked; an explicit size must fit after it: a
        // 256-byte buffer with offset 192 takes size 64 but not 65.
        if (b->offset > b->buffer.size() || b->size.value_or(0) > b->buffer.size() - b->offset)
          return fail(fmt::format("binding {}: range outside the buffer", e.binding));
        break;
      }
      case BindingType::Sampler:
        if (auto* s = std::get_if<Sampler>(&e.resource); !s || !s->valid())
          return fail(fmt::format("binding {} needs a sampler", e.binding));
        break;
      case BindingType::SampledTexture:
      case BindingType::StorageTexture: {
        auto* v = std::get_if<TextureView>(&e.resource);
        if (!v || !v->valid())
          return fail(fmt::format("binding {} needs a valid texture view", e.binding));
        const auto need = it->type == BindingType::SampledTexture ? TextureUsage::TEXTURE_BINDING
                                                                  : TextureUsage::STORAGE_BINDING;
        if (!(v->texture().usage() & need))
          return fail(fmt::format("binding {}: texture usage", e.binding));
        // A storage texture's view format must equal the layout's storage_format exactly.
        if (it->type == BindingType::StorageTexture && v->format() != it->storage_format)
          return fail(fmt::format("binding {}: storage format", e.binding));
        break;
      }
    }
  }
  return BindGroup(impl_->make_bind_group(d));
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& d) const {
  // At most max_bind_groups layouts, every one valid.
  bool ok = d.bind_group_layouts.size() <= impl_->limits.max_bind_groups;
  for (const auto& l : d.bind_group_layouts) ok = ok && l.valid();
  if (!ok) {
    impl_->raise(ErrorFilter::Validation,
                 fmt::format("pipeline layout \"{}\": invalid bind group layouts", d.label));
    return PipelineLayout(
        std::make_shared<PipelineLayoutImpl>(impl_.get(), d.bind_group_layouts, false));
  }
  return PipelineLayout(impl_->make_pipeline_layout(d));
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& d) const {
  // The target formats are gathered first so that a refused pipeline carries them too.
  std::vector<TextureFormat> formats;
  for (const auto& t : d.targets) formats.push_back(t.format);
  auto fail = [&](std::string why) {
    impl_->raise(ErrorFilter::Validation, fmt::format("render pipeline \"{}\": {}", d.label, why));
    return RenderPipeline(
        std::make_shared<RenderPipelineImpl>(impl_.get(), formats, d.layout, 0, false));
  };
  // Having no layout is allowed; only a layout that is present but invalid fails.
  if (d.layout.impl() && !d.layout.valid()) return fail("invalid layout");
  // 0 and 4 are the SPIR-V execution models Vertex and Fragment, compared against the model
  // parse_spirv_entry_points stored.
  if (!d.vertex_module.valid() || !d.vertex_module.impl()->has_entry(0, d.vertex_entry_point))
    return fail(fmt::format("no vertex entry point \"{}\"", d.vertex_entry_point));
  if (!d.fragment_module.valid() || !d.fragment_module.impl()->has_entry(4, d.fragment_entry_point))
    return fail(fmt::format("no fragment entry point \"{}\"", d.fragment_entry_point));
  if (d.targets.empty() || d.targets.size() > impl_->limits.max_color_attachments)
    return fail("colour target count");
  if (d.vertex_buffers.size() > impl_->limits.max_vertex_buffers)
    return fail("too many vertex buffers");
  for (const auto& vb : d.vertex_buffers) {
    if (vb.array_stride > impl_->limits.max_vertex_buffer_array_stride)
      return fail("vertex stride above the limit");
    // Attribute locations must lie below max_vertex_attributes, and an offset may reach up to 16
    // bytes past the stride.
    for (const auto& a : vb.attributes)
      if (a.shader_location >= impl_->limits.max_vertex_attributes ||
          a.offset > vb.array_stride + 16)
        return fail("vertex attribute out of range");
  }
  auto p = impl_->make_render_pipeline(d);
  if (!p) return fail("refused by the device");
  return RenderPipeline(std::move(p));
}

CommandEncoder Device::create_command_encoder(std::string_view label) const {
  return CommandEncoder(impl_->make_command_encoder(label));
}

// ---------------------------------------------------------------- queue

namespace {
// Number of upcoming staged queue writes to fail as out of memory, set by
// fail_next_texture_writes.
std::atomic<unsigned> FAILING_TEXTURE_WRITES{0};

bool take_failing_texture_write() {
  unsigned n = FAILING_TEXTURE_WRITES.load();
  // The compare-exchange loop lowers the count only while it is non-zero, so concurrent callers
  // each take at most one failure and the count never wraps below zero.
  while (n != 0 && !FAILING_TEXTURE_WRITES.compare_exchange_weak(n, n - 1)) {}
  return n != 0;
}

// Validates a queue write of `bytes` into `dst`, raising the error a bad one
// gets; true when there is something to write.
bool texture_write_ok(detail::DeviceImpl& device, const ImageCopyTexture& dst, std::uint64_t bytes,
                      const TextureDataLayout& layout, Extent3D size) {
  if (!dst.texture.valid()) {
    device.raise(ErrorFilter::Validation, "write_texture to an invalid texture");
    return false;
  }
  const auto& t = *dst.texture.impl();
  const auto need = required_bytes(t.desc.format, layout, size);
  if (t.device != &device) {
    device.raise(ErrorFilter::Validation, "write_texture to a texture of another device");
  } else if (!(t.desc.usage & TextureUsage::COPY_DST)) {
    device.raise(ErrorFilter::Validation, "write_texture to a texture without COPY_DST usage");
  } else if (!need || *need > bytes) {
    device.raise(ErrorFilter::Validation, "write_texture data smaller than its layout");
  } else if (!texture_region_ok(t, dst.mip_level, dst.origin, size)) {
    device.raise(ErrorFilter::Validation, "write_texture region outside the texture");
  } else {
    return size.width != 0 && size.height != 0 && size.depth_or_array_layers != 0;
  }
  return false;
}
}  // namespace

// Replaces the pending count instead of adding to it; 0 cancels it.
void fail_next_texture_writes(unsigned n) { FAILING_TEXTURE_WRITES.store(n); }

void Queue::write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> data,
                          const TextureDataLayout& layout, Extent3D size) const {
  // The injected failure is consumed only by a write that passed validation and has something to
  // write.
  if (texture_write_ok(*impl_, dst, data.size(), layout, size)) {
    if (take_failing_texture_write())
      impl_->raise(ErrorFilter::OutOfMemory,
                   "staging buffer for a queue write could not be created");
    else
      impl_->write_texture(dst, data, layout, size);
  }
}

StagedData Queue::stage(std::uint64_t size,
                        const std::function<void(std::span<std::uint8_t>)>& fill) const {
  StagedData out;
  // Here the failure is taken before anything is checked, and fill never runs; the returned data
  // is then invalid, as it is when the back end stages nothing.
  if (take_failing_texture_write()) {
    impl_->raise(ErrorFilter::OutOfMemory, "staging buffer for a queue write could not be created");
    return out;
  }
  out.impl_ = impl_->stage_bytes(size, fill);
  if (!out.impl_) return out;
  out.device_ = impl_.get();
  out.size_ = size;
  return out;
}

void Queue::write_texture(const ImageCopyTexture& dst, StagedData data,
                          const TextureDataLayout& layout, Extent3D size) const {
  // Staged data can only be written by a queue of the device that staged it.
  if (!data.valid() || data.device_ != impl_.get()) {
    impl_->raise(ErrorFilter::Validation, "write_texture from data staged elsewhere or not at all");
    return;
  }
  if (texture_write_ok(*impl_, dst, data.size(), layout, size))
    impl_->write_texture_staged(dst, data.impl_, layout, size);
}

std::shared_ptr<const void> DeviceImpl::stage_bytes(
    std::uint64_t size, const std::function<void(std::span<std::uint8_t>)>& fill) {
  // The vector is value-initialised, so bytes that fill leaves alone are zero.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
  fill(*bytes);
  return bytes;
}

void DeviceImpl::write_texture_staged(const ImageCopyTexture& dst,
                                      const std::shared_ptr<const void>& staged,
                                      const TextureDataLayout& layout, Extent3D size) {
  // The cast matches the vector made by stage_bytes above.
  write_texture(dst, *static_cast<const std::vector<std::uint8_t>*>(staged.get()), layout, size);
}

void Queue::write_buffer(const Buffer& b, std::uint64_t offset,
                         std::span<const std::uint8_t> data) const {
  // Offset and length must be multiples of 4 and fit in a COPY_DST buffer of this device; empty
  // data passes but writes nothing.
  if (!b.valid() || b.impl()->device != impl_.get() || !(b.usage() & BufferUsage::COPY_DST) ||
      offset > b.size() || data.size() > b.size() - offset || offset % 4 != 0 ||
      data.size() % 4 != 0) {
    impl_->raise(ErrorFilter::Validation,
                 "write_buffer: invalid buffer, usage, range or alignment");
    return;
  }
  if (!data.empty()) impl_->write_buffer(*b.impl(), offset, data);
}

void Queue::submit(std::span<const CommandBuffer> buffers) const {
  std::vector<std::shared_ptr<CommandBufferImpl>> list;
  for (const auto& b : buffers) {
    // The batch is all or nothing: one invalid, finished-twice, already submitted or foreign
    // buffer refuses the whole batch, and none of them is marked submitted.
    if (!b.valid() || !b.impl()->valid || b.impl()->submitted || b.impl()->device != impl_.get()) {
      impl_->raise(ErrorFilter::Validation,
                   "submit of an invalid or already submitted command buffer");
      return;
    }
    list.push_back(b.impl());
  }
  for (auto& b : list) b->submitted = true;
  impl_->submit(list);
}

void Queue::wait_idle() const { impl_->wait_idle(); }

std::expected<std::vector<std::uint8_t>, Error> read_texture(const Device& device,
                                                             const Queue& queue,
                                                             const Texture& texture) {
  if (!texture.valid())
    return std::unexpected(Error{ErrorFilter::Validation, "read_texture of an invalid texture"});
  const std::uint32_t row = row_bytes(texture.format(), texture.width());
  // Rows are padded to 256 bytes for the copy: Rgba8Unorm at width 100 gives a 400-byte row padded
  // to 512, so 50 rows need a 25600-byte buffer and return 20000 bytes. Only mip 0 of the first
  // layer is read.
  const std::uint32_t padded = (row + 255) / 256 * 256;
  const std::uint64_t total = std::uint64_t{padded} * texture.height();
  // Validation errors from the buffer, copy and submit are captured and returned; an OutOfMemory
  // from create_buffer escapes this scope, and map_read of the invalid buffer then fails.
  device.push_error_scope(ErrorFilter::Validation);
  Buffer buf =
      device.create_buffer({"gpu-readback", total, BufferUsage::MAP_READ | BufferUsage::COPY_DST});
  CommandEncoder enc = device.create_command_encoder("gpu-readback");
  enc.copy_texture_to_buffer({texture, 0, {}}, {buf, {0, padded, texture.height()}},
                             {texture.width(), texture.height(), 1});
  queue.submit(enc.finish());
  if (auto err = device.pop_error_scope()) return std::unexpected(*err);
  // The scope is popped before mapping, so every pushed scope is popped on each path.
  auto mapped = buf.map_read();
  if (!mapped) return mapped;
  std::vector<std::uint8_t> out(std::size_t{row} * texture.height());
  for (std::uint32_t y = 0; y < texture.height(); ++y)
    std::memcpy(out.data() + std::size_t{y} * row, mapped->data() + std::size_t{y} * padded, row);
  return out;
}

// ---------------------------------------------------------------- surface, adapter, instance

SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
  // An empty surface or adapter gets default capabilities.
  if (!impl_ || !adapter.impl()) return {};
  return impl_->capabilities(*adapter.impl());
}

void Surface::configure(const Device& device, const SurfaceConfiguration& c) const {
  if (!impl_ || !device.impl()) return;
  auto& dev = *device.impl();
  // Width and height must lie in 1..max_texture_dimension_2d, and usage must include
  // RENDER_ATTACHMENT and use no bits beyond it, COPY_DST, COPY_SRC and TEXTURE_BINDING.
  if (c.width == 0 || c.height == 0 || c.width > dev.limits.max_texture_dimension_2d ||
      c.height > dev.limits.max_texture_dimension_2d) {
    dev.raise(ErrorFilter::Validation,
              fmt::format("surface configuration size {}x{} outside 1..{}", c.width, c.height,
                          dev.limits.max_texture_dimension_2d));
    return;
  }
  if (!(c.usage & TextureUsage::RENDER_ATTACHMENT) ||
      (c.usage & ~(TextureUsage::RENDER_ATTACHMENT | TextureUsage::COPY_DST |
                   TextureUsage::COPY_SRC | TextureUsage::TEXTURE_BINDING))) {
    dev.raise(ErrorFilter::Validation, "surface configuration usage");
    return;
  }
  impl_->configure(dev, c);
}

SurfaceTexture Surface::get_current_texture() const {
  // An empty surface handle reports Lost.
  if (!impl_) return {SurfaceStatus::Lost, {}};
  return impl_->current_texture();
}

void Surface::present() const {
  if (impl_) impl_->present();
}

AdapterInfo Adapter::info() const { return impl_->info; }
Limits Adapter::limits() const { return impl_->limits; }

std::expected<std::pair<Device, Queue>, Error> Adapter::request_device(
    const DeviceDescriptor& d) const {
  const Limits& have = impl_->limits;
  const Limits& want = d.required_limits;
  // Asking for more than the adapter has is refused, compared in 64 bits; only these seven limits
  // are checked before the back end sees the request.
  auto over = [&](const char* name, std::uint64_t w, std::uint64_t h) -> std::optional<Error> {
    if (w <= h) return std::nullopt;
    return Error{ErrorFilter::Validation,
                 fmt::format("limit '{}' value {} is better than allowed {}", name, w, h)};
  };
  for (auto e :
       {over("max_texture_dimension_1d", want.max_texture_dimension_1d,
             have.max_texture_dimension_1d),
        over("max_texture_dimension_2d", want.max_texture_dimension_2d,
             have.max_texture_dimension_2d),
        over("max_texture_dimension_3d", want.max_texture_dimension_3d,
             have.max_texture_dimension_3d),
        over("max_texture_array_layers", want.max_texture_array_layers,
             have.max_texture_array_layers),
        over("max_bind_groups", want.max_bind_groups, have.max_bind_groups),
        over("max_buffer_size", want.max_buffer_size, have.max_buffer_size),
        over("max_color_attachments", want.max_color_attachments, have.max_color_attachments)})
    if (e) return std::unexpected(*e);
  auto dev = impl_->request_device(d);
  if (!dev) return std::unexpected(dev.error());
  // Device and Queue share the same DeviceImpl.
  return std::pair{Device(*dev), Queue(*dev)};
}

Backends Instance::backends() const { return impl_ ? impl_->backends : Backends::none(); }

std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& o) const {
  if (!impl_) return std::nullopt;
  auto a = impl_->request_adapter(o);
  if (!a) return std::nullopt;
  return Adapter(*a);
}

std::expected<Surface, Error> Instance::create_surface(
    std::shared_ptr<const WindowHandle> window) const {
  if (!impl_) return std::unexpected(Error{ErrorFilter::Validation, "no instance"});
  // A null window is refused before the back end is asked.
  if (!window) return std::unexpected(Error{ErrorFilter::Validation, "no window to present to"});
  auto s = impl_->create_surface(std::move(window));
  if (!s) return std::unexpected(s.error());
  return Surface(*s);
}

}  // namespace gpu
