#pragma once
// A small GPU interface in the WebGPU model, over Vulkan 1.3.
//
// Objects are shared handles: copies refer to the same GPU object, which lives
// until the last handle and the last submission using it are gone. Requests
// that are asynchronous in WebGPU (adapter, device, error scopes, mapping) are
// synchronous here. Creation with an invalid descriptor gives an invalid
// object and raises a validation error on the device (captured by the
// innermost matching error scope, or passed to the uncaptured-error callback).
//
// WebGPU behaviour callers may rely on: new textures and buffers start zeroed;
// queue writes take effect in call order before later submissions; objects
// stay alive until the submissions that use them have finished; a surface
// texture that was acquired and not presented is handed out again.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/window_handle.hpp"

namespace gpu {

namespace detail {
class InstanceImpl;
class AdapterImpl;
class DeviceImpl;
class TextureImpl;
class TextureViewImpl;
class SamplerImpl;
class BufferImpl;
class ShaderModuleImpl;
class BindGroupLayoutImpl;
class BindGroupImpl;
class PipelineLayoutImpl;
class RenderPipelineImpl;
class CommandEncoderImpl;
class CommandBufferImpl;
class SurfaceImpl;
}  // namespace detail

// ---------------------------------------------------------------- back ends

enum class Backend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
std::string_view backend_name(Backend b);  // "Vulkan", "Gl", ...

class Backends {
 public:
  constexpr Backends() = default;
  static constexpr Backends none() { return Backends{}; }
  static constexpr Backends only(Backend b) { return Backends{bit(b)}; }
  // Vulkan, Metal, Direct3D 12 and the browser's WebGPU.
  static constexpr Backends primary() {
    return Backends{static_cast<std::uint8_t>(bit(Backend::Vulkan) | bit(Backend::Metal) |
                                              bit(Backend::Dx12) | bit(Backend::BrowserWebGpu))};
  }
  static constexpr Backends all() {
    return Backends{
        static_cast<std::uint8_t>(primary().bits_ | bit(Backend::Gl) | bit(Backend::Noop))};
  }
  constexpr bool contains(Backend b) const { return (bits_ & bit(b)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr Backends operator|(Backends o) const {
    return Backends{static_cast<std::uint8_t>(bits_ | o.bits_)};
  }
  constexpr std::uint8_t bits() const { return bits_; }
  // Debug form, e.g. "Backends(VULKAN)" or "Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU)".
  std::string debug() const;
  friend constexpr bool operator==(Backends, Backends) = default;

 private:
  constexpr explicit Backends(std::uint8_t bits) : bits_(bits) {}
  static constexpr std::uint8_t bit(Backend b) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(b));
  }
  std::uint8_t bits_ = 0;
};

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };
enum class MemoryHints : std::uint8_t { Performance, MemoryUsage };
enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
std::string_view power_preference_name(PowerPreference p);  // "LowPower", "HighPerformance", "None"
std::string_view memory_hints_name(MemoryHints m);          // "Performance", "MemoryUsage"
std::string_view device_type_name(DeviceType t);            // "Cpu", "DiscreteGpu", ...

struct AdapterInfo {
  std::string name;
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  DeviceType device_type = DeviceType::Other;
  std::string driver;
  Backend backend = Backend::Noop;
};

// Device limits; the defaults are WebGPU's standard default limits.
struct Limits {
  std::uint32_t max_texture_dimension_1d = 8192;
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_storage_buffers_per_shader_stage = 8;
  std::uint32_t max_storage_textures_per_shader_stage = 4;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint64_t max_uniform_buffer_binding_size = 65536;
  std::uint64_t max_storage_buffer_binding_size = 134217728;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 268435456;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_inter_stage_shader_variables = 16;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_color_attachment_bytes_per_sample = 32;
  std::uint32_t max_compute_workgroup_storage_size = 16384;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroup_size_x = 256;
  std::uint32_t max_compute_workgroup_size_y = 256;
  std::uint32_t max_compute_workgroup_size_z = 64;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
  // Not in the WebGPU list.
  std::uint32_t max_non_sampler_bindings = 1000000;
  std::uint32_t max_immediate_size = 0;
  std::uint32_t max_binding_array_elements = 0;
  std::uint32_t max_mesh_task_workgroups = 0;
  std::uint32_t max_acceleration_structures = 0;
  std::uint32_t max_multiview_view_count = 0;
  friend bool operator==(const Limits&, const Limits&) = default;
};

// ---------------------------------------------------------------- errors

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

struct Error {
  ErrorFilter kind = ErrorFilter::Validation;
  std::string message;
  // One-line display text.
  std::string display() const;
};

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };
std::string_view lost_reason_name(DeviceLostReason r);  // "Unknown", "Destroyed"

using DeviceLostCallback = std::function<void(DeviceLostReason, const std::string&)>;
using UncapturedErrorCallback = std::function<void(const Error&)>;

// ---------------------------------------------------------------- formats and flags

enum class TextureFormat : std::uint8_t {
  R8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  Rgba16Float,
  Rgba32Float,
};
std::string_view format_name(TextureFormat f);  // "Rgba8Unorm", ...
std::uint32_t bytes_per_texel(TextureFormat f);

struct TextureUsage {
  static constexpr std::uint32_t COPY_SRC = 1;
  static constexpr std::uint32_t COPY_DST = 2;
  static constexpr std::uint32_t TEXTURE_BINDING = 4;
  static constexpr std::uint32_t STORAGE_BINDING = 8;
  static constexpr std::uint32_t RENDER_ATTACHMENT = 16;
};

struct BufferUsage {
  static constexpr std::uint32_t MAP_READ = 1;
  static constexpr std::uint32_t MAP_WRITE = 2;
  static constexpr std::uint32_t COPY_SRC = 4;
  static constexpr std::uint32_t COPY_DST = 8;
  static constexpr std::uint32_t INDEX = 16;
  static constexpr std::uint32_t VERTEX = 32;
  static constexpr std::uint32_t UNIFORM = 64;
  static constexpr std::uint32_t STORAGE = 128;
};

struct ShaderStage {
  static constexpr std::uint32_t VERTEX = 1;
  static constexpr std::uint32_t FRAGMENT = 2;
  static constexpr std::uint32_t COMPUTE = 4;
};

struct Extent3D {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
  friend bool operator==(const Extent3D&, const Extent3D&) = default;
};

struct Origin3D {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

// ---------------------------------------------------------------- handles

class Texture;
class TextureView;
class Device;
class Queue;
class Surface;

struct TextureDescriptor {
  std::string label;
  Extent3D size;
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;  // two-dimensional only
  std::uint32_t usage = 0;
  std::vector<TextureFormat> view_formats;
};

struct TextureViewDescriptor {
  std::string label;
  std::optional<TextureFormat> format;  // the texture's format when unset
};

class TextureView {
 public:
  TextureView() = default;
  explicit TextureView(std::shared_ptr<detail::TextureViewImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const;
  explicit operator bool() const { return valid(); }
  Texture texture() const;
  TextureFormat format() const;
  const std::shared_ptr<detail::TextureViewImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::TextureViewImpl> impl_;
};

class Texture {
 public:
  Texture() = default;
  explicit Texture(std::shared_ptr<detail::TextureImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const;
  explicit operator bool() const { return valid(); }
  TextureView create_view(const TextureViewDescriptor& desc = {}) const;
  std::uint32_t width() const;
  std::uint32_t height() const;
  TextureFormat format() const;
  std::uint32_t usage() const;
  const std::string& label() const;
  const std::shared_ptr<detail::TextureImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::TextureImpl> impl_;
};

enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
};

class Sampler {
 public:
  Sampler() = default;
  explicit Sampler(std::shared_ptr<detail::SamplerImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const { return impl_ != nullptr; }
  explicit operator bool() const { return valid(); }
  const std::shared_ptr<detail::SamplerImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::SamplerImpl> impl_;
};

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
};

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::shared_ptr<detail::BufferImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const;
  explicit operator bool() const { return valid(); }
  std::uint64_t size() const;
  std::uint32_t usage() const;
  // Waits for every submission of the device, then copies the range out.
  // Needs MAP_READ usage.
  std::expected<std::vector<std::uint8_t>, Error> map_read(
      std::uint64_t offset = 0, std::optional<std::uint64_t> size = {}) const;
  const std::shared_ptr<detail::BufferImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::BufferImpl> impl_;
};

struct ShaderModuleDescriptor {
  std::string label;
  std::span<const std::uint32_t> spirv;
};

class ShaderModule {
 public:
  ShaderModule() = default;
  explicit ShaderModule(std::shared_ptr<detail::ShaderModuleImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const;
  explicit operator bool() const { return valid(); }
  const std::shared_ptr<detail::ShaderModuleImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::ShaderModuleImpl> impl_;
};

enum class BindingType : std::uint8_t {
  UniformBuffer,
  StorageBuffer,
  ReadOnlyStorageBuffer,
  Sampler,
  SampledTexture,  // float, filterable, 2D
  StorageTexture,  // 2D, write-only, of storage_format
};

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;  // ShaderStage bits
  BindingType type = BindingType::UniformBuffer;
  TextureFormat storage_format = TextureFormat::Rgba8Unorm;
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
 public:
  BindGroupLayout() = default;
  explicit BindGroupLayout(std::shared_ptr<detail::BindGroupLayoutImpl> impl)
      : impl_(std::move(impl)) {}
  bool valid() const;
  explicit operator bool() const { return valid(); }
  const std::shared_ptr<detail::BindGroupLayoutImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::BindGroupLayoutImpl> impl_;
};

struct BufferBinding {
  Buffer buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;  // rest of the buffer when unset
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  std::variant<BufferBinding, Sampler, TextureView> resource;
};

struct BindGroupDescriptor {
  std::string label;
  BindGroupLayout layout;
  std::vector<BindGroupEntry> entries;
};

class BindGroup {
 public:
  BindGroup() = default;
  explicit BindGroup(std::shared_ptr<detail::BindGroupImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const;
  explicit operator bool() const { return valid(); }
  const std::shared_ptr<detail::BindGroupImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::BindGroupImpl> impl_;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayout> bind_group_layouts;
};

class PipelineLayout {
 public:
  PipelineLayout() = default;
  explicit PipelineLayout(std::shared_ptr<detail::PipelineLayoutImpl> impl)
      : impl_(std::move(impl)) {}
  bool valid() const;
  explicit operator bool() const { return valid(); }
  const std::shared_ptr<detail::PipelineLayoutImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::PipelineLayoutImpl> impl_;
};

enum class VertexFormat : std::uint8_t {
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Unorm8x4
};
enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : std::uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
  // Source over destination for premultiplied colours.
  static BlendState premultiplied_alpha_blending();
  // Source over destination for straight (non-premultiplied) colours.
  static BlendState alpha_blending();
};

struct ColorWrites {
  static constexpr std::uint32_t RED = 1;
  static constexpr std::uint32_t GREEN = 2;
  static constexpr std::uint32_t BLUE = 4;
  static constexpr std::uint32_t ALPHA = 8;
  static constexpr std::uint32_t ALL = 15;
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  std::uint32_t write_mask = ColorWrites::ALL;
};

enum class PrimitiveTopology : std::uint8_t { TriangleList, TriangleStrip };

struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  ShaderModule vertex_module;
  std::string vertex_entry_point;
  std::vector<VertexBufferLayout> vertex_buffers;
  ShaderModule fragment_module;
  std::string fragment_entry_point;
  std::vector<ColorTargetState> targets;
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
};

class RenderPipeline {
 public:
  RenderPipeline() = default;
  explicit RenderPipeline(std::shared_ptr<detail::RenderPipelineImpl> impl)
      : impl_(std::move(impl)) {}
  bool valid() const;
  explicit operator bool() const { return valid(); }
  const std::shared_ptr<detail::RenderPipelineImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::RenderPipelineImpl> impl_;
};

// ---------------------------------------------------------------- commands

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

struct RenderPassColorAttachment {
  TextureView view;
  LoadOp load_op = LoadOp::Load;
  Color clear_value;
  StoreOp store_op = StoreOp::Store;
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
};

struct ImageCopyTexture {
  Texture texture;
  std::uint32_t mip_level = 0;
  Origin3D origin;
};

struct TextureDataLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row;   // needed when more than one row
  std::optional<std::uint32_t> rows_per_image;  // needed when more than one layer
};

struct ImageCopyBuffer {
  Buffer buffer;
  TextureDataLayout layout;
};

class CommandBuffer {
 public:
  CommandBuffer() = default;
  explicit CommandBuffer(std::shared_ptr<detail::CommandBufferImpl> impl)
      : impl_(std::move(impl)) {}
  bool valid() const { return impl_ != nullptr; }
  const std::shared_ptr<detail::CommandBufferImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::CommandBufferImpl> impl_;
};

// Records into its command encoder; it must be ended (or destroyed) before
// the encoder is used again.
class RenderPassEncoder {
 public:
  RenderPassEncoder() = default;
  explicit RenderPassEncoder(std::shared_ptr<detail::CommandEncoderImpl> enc)
      : enc_(std::move(enc)) {}
  RenderPassEncoder(RenderPassEncoder&&) noexcept = default;
  RenderPassEncoder& operator=(RenderPassEncoder&&) noexcept;
  RenderPassEncoder(const RenderPassEncoder&) = delete;
  RenderPassEncoder& operator=(const RenderPassEncoder&) = delete;
  ~RenderPassEncoder();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group);
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
  void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f,
                    float max_depth = 1.0f);
  // Pixels outside the rectangle are left untouched; it must lie within the attachment.
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
            std::uint32_t first_vertex = 0, std::uint32_t first_instance = 0);
  void end();

 private:
  std::shared_ptr<detail::CommandEncoderImpl> enc_;
};

class CommandEncoder {
 public:
  CommandEncoder() = default;
  explicit CommandEncoder(std::shared_ptr<detail::CommandEncoderImpl> impl)
      : impl_(std::move(impl)) {}
  bool valid() const { return impl_ != nullptr; }
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& desc);
  void copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst,
                               Extent3D size);
  void copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                              Extent3D size);
  void copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                              Extent3D size);
  void copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                             std::uint64_t dst_offset, std::uint64_t size);
  // After finish the encoder records nothing more.
  CommandBuffer finish();
  const std::shared_ptr<detail::CommandEncoderImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::CommandEncoderImpl> impl_;
};

// ---------------------------------------------------------------- device and queue

struct DeviceDescriptor {
  std::string label;
  Limits required_limits;
  MemoryHints memory_hints = MemoryHints::Performance;
};

class Device {
 public:
  Device() = default;
  explicit Device(std::shared_ptr<detail::DeviceImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const { return impl_ != nullptr; }
  explicit operator bool() const { return valid(); }

  const std::string& label() const;
  const Limits& limits() const;
  MemoryHints memory_hints() const;
  Backend backend() const;

  // Called at most once per device, on whichever thread notices the loss.
  void set_device_lost_callback(DeviceLostCallback cb) const;
  // Called for every error no error scope captured, on the thread that raised it.
  void set_uncaptured_error_callback(UncapturedErrorCallback cb) const;
  void push_error_scope(ErrorFilter filter) const;
  // The first error captured by the innermost scope, if any. Popping with no
  // scope pushed gives a validation error.
  std::optional<Error> pop_error_scope() const;

  Texture create_texture(const TextureDescriptor& desc) const;
  Sampler create_sampler(const SamplerDescriptor& desc) const;
  Buffer create_buffer(const BufferDescriptor& desc) const;
  ShaderModule create_shader_module(const ShaderModuleDescriptor& desc) const;
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const;
  BindGroup create_bind_group(const BindGroupDescriptor& desc) const;
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc) const;
  CommandEncoder create_command_encoder(std::string_view label = {}) const;

  // Releases what finished submissions held; with wait, first waits for all of them.
  void poll(bool wait) const;
  bool is_lost() const;
  // Loses the device on purpose: the lost callback runs with Destroyed.
  void destroy() const;

  const std::shared_ptr<detail::DeviceImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::DeviceImpl> impl_;
};

// Upload memory filled ahead of a queue write, before its destination is known.
class StagedData {
 public:
  StagedData() = default;
  bool valid() const { return impl_ != nullptr; }
  std::uint64_t size() const { return size_; }

 private:
  friend class Queue;
  std::shared_ptr<const void> impl_;
  const detail::DeviceImpl* device_ = nullptr;
  std::uint64_t size_ = 0;
};

class Queue {
 public:
  Queue() = default;
  explicit Queue(std::shared_ptr<detail::DeviceImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const { return impl_ != nullptr; }
  // Pixel data is read from `data` at layout.offset, rows layout.bytes_per_row apart.
  void write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> data,
                     const TextureDataLayout& layout, Extent3D size) const;
  // `size` bytes of upload memory that `fill` writes, all of them; invalid (with an out-of-memory
  // error on the device) when there is none.
  StagedData stage(std::uint64_t size,
                   const std::function<void(std::span<std::uint8_t>)>& fill) const;
  // write_texture from staged bytes: the data is not copied again. Staged bytes never change, so
  // a handle kept may be written again, to any texture, for as long as it is held.
  void write_texture(const ImageCopyTexture& dst, StagedData data, const TextureDataLayout& layout,
                     Extent3D size) const;
  void write_buffer(const Buffer& buffer, std::uint64_t offset,
                    std::span<const std::uint8_t> data) const;
  void submit(std::span<const CommandBuffer> buffers) const;
  void submit(const CommandBuffer& buffer) const {
    submit(std::span<const CommandBuffer>(&buffer, 1));
  }
  // Blocks until everything submitted so far has finished.
  void wait_idle() const;

 private:
  std::shared_ptr<detail::DeviceImpl> impl_;
};

// Tightly packed texel rows of mip level 0 of a 2D texture with COPY_SRC usage.
std::expected<std::vector<std::uint8_t>, Error> read_texture(const Device& device,
                                                             const Queue& queue,
                                                             const Texture& texture);

// ---------------------------------------------------------------- surfaces

enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Mailbox, Immediate };
enum class CompositeAlphaMode : std::uint8_t {
  Auto,
  Opaque,
  PreMultiplied,
  PostMultiplied,
  Inherit
};
std::string_view present_mode_name(PresentMode m);
std::string_view alpha_mode_name(CompositeAlphaMode m);

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;  // in the surface's order of preference
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
  std::uint32_t usages = TextureUsage::RENDER_ATTACHMENT;
};

struct SurfaceConfiguration {
  std::uint32_t usage = TextureUsage::RENDER_ATTACHMENT;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  std::uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats;
  friend bool operator==(const SurfaceConfiguration&, const SurfaceConfiguration&) = default;
};

enum class SurfaceStatus : std::uint8_t {
  Good,
  Suboptimal,
  Timeout,
  Occluded,
  Outdated,
  Lost,
  Validation
};
std::string_view surface_status_name(
    SurfaceStatus s);  // "Good", ..., "Outdated", "Lost", "Validation"

struct SurfaceTexture {
  SurfaceStatus status = SurfaceStatus::Lost;
  Texture texture;  // set for Good and Suboptimal
};

class Surface {
 public:
  Surface() = default;
  explicit Surface(std::shared_ptr<detail::SurfaceImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const { return impl_ != nullptr; }
  explicit operator bool() const { return valid(); }

  SurfaceCapabilities get_capabilities(const class Adapter& adapter) const;
  // Errors are raised on the device (use an error scope to catch them).
  void configure(const Device& device, const SurfaceConfiguration& config) const;
  SurfaceTexture get_current_texture() const;
  // Presents the texture handed out by the last get_current_texture.
  void present() const;
  const std::shared_ptr<detail::SurfaceImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::SurfaceImpl> impl_;
};

// ---------------------------------------------------------------- instance and adapter

class Adapter {
 public:
  Adapter() = default;
  explicit Adapter(std::shared_ptr<detail::AdapterImpl> impl) : impl_(std::move(impl)) {}
  bool valid() const { return impl_ != nullptr; }
  explicit operator bool() const { return valid(); }
  AdapterInfo info() const;
  Limits limits() const;
  // The device and its queue, or the refusal.
  std::expected<std::pair<Device, Queue>, Error> request_device(const DeviceDescriptor& desc) const;
  const std::shared_ptr<detail::AdapterImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::AdapterImpl> impl_;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
  const Surface* compatible_surface = nullptr;
};

struct InstanceDescriptor {
  Backends backends = Backends::primary();
  // Window whose display the instance presents to (its extensions are enabled).
  std::shared_ptr<const WindowHandle> display;
};

class Instance {
 public:
  Instance() = default;
  explicit Instance(std::shared_ptr<detail::InstanceImpl> impl) : impl_(std::move(impl)) {}
  // Only Vulkan is served; an instance without Vulkan in its set finds no adapter.
  static Instance create(const InstanceDescriptor& desc);
  bool valid() const { return impl_ != nullptr; }
  explicit operator bool() const { return valid(); }
  Backends backends() const;
  std::optional<Adapter> request_adapter(const RequestAdapterOptions& options) const;
  std::expected<Surface, Error> create_surface(std::shared_ptr<const WindowHandle> window) const;
  const std::shared_ptr<detail::InstanceImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::InstanceImpl> impl_;
};

}  // namespace gpu
