/*
 * Holds the state every GPU object carries whatever the back end, plus the abstract hooks a back
 * end fills in. Resources keep a raw DeviceImpl pointer, their descriptor or the parts of it used
 * later, and a valid flag. Owning members (a view's texture, a bind group's descriptor, a
 * pipeline's layout, the keep_alive lists) tie lifetimes together, so objects that a command or
 * another object refers to outlive it. CommandEncoderImpl pairs each public call with a protected
 * do_ hook and carries pass and pipeline state between calls. DeviceImpl owns the error scopes and
 * the lost and error callbacks, and makes resources and encoders.
 */
#pragma once
// Back-end independent object state. The public handles forward here; the
// Vulkan and fake back ends derive from these classes. A base object built
// directly (valid == false) is the "invalid object" a failed creation gives.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"

namespace gpu::detail {

// Declared ahead because every resource class below stores a DeviceImpl pointer before DeviceImpl
// itself is defined.
class DeviceImpl;

class TextureImpl {
 public:
  TextureImpl(DeviceImpl* device, TextureDescriptor desc, bool valid)
      : device(device), desc(std::move(desc)), valid(valid) {}
  virtual ~TextureImpl() = default;
  DeviceImpl* device;               // for same-device checks only
  // Weak, so a texture does not keep its device alive; locking it yields null once the device has
  // been destroyed.
  std::weak_ptr<DeviceImpl> owner;  // set by the back end; views are made through it
  TextureDescriptor desc;
  bool valid;
};

class TextureViewImpl {
 public:
  // The shared_ptr keeps the texture alive for as long as any view of it exists. The view's format
  // is stored apart from the texture's descriptor, so the two need not match.
  TextureViewImpl(std::shared_ptr<TextureImpl> texture, TextureFormat format, bool valid)
      : texture(std::move(texture)), format(format), valid(valid) {}
  virtual ~TextureViewImpl() = default;
  std::shared_ptr<TextureImpl> texture;
  TextureFormat format;
  bool valid;
};

class SamplerImpl {
 public:
  // Unlike the other resources, a sampler has no valid flag and no stored descriptor.
  explicit SamplerImpl(DeviceImpl* device) : device(device) {}
  virtual ~SamplerImpl() = default;
  DeviceImpl* device;
};

class BufferImpl {
 public:
  BufferImpl(DeviceImpl* device, BufferDescriptor desc, bool valid)
      : device(device), desc(std::move(desc)), valid(valid) {}
  virtual ~BufferImpl() = default;
  DeviceImpl* device;
  BufferDescriptor desc;
  bool valid;
};

// One entry per entry point found in a module; nothing here stops two entries from sharing a name
// under different models.
struct EntryPoint {
  std::uint32_t execution_model;  // SPIR-V: 0 vertex, 4 fragment, 5 compute
  std::string name;
};

class ShaderModuleImpl {
 public:
  ShaderModuleImpl(DeviceImpl* device, std::vector<EntryPoint> entries, bool valid)
      : device(device), entry_points(std::move(entries)), valid(valid) {}
  virtual ~ShaderModuleImpl() = default;
  // Linear scan that needs both the model and the name to match: a name present only under another
  // model returns false, and an empty list always returns false.
  bool has_entry(std::uint32_t model, const std::string& name) const {
    for (const auto& e : entry_points)
      if (e.execution_model == model && e.name == name) return true;
    return false;
  }
  DeviceImpl* device;
  std::vector<EntryPoint> entry_points;
  bool valid;
};

class BindGroupLayoutImpl {
 public:
  BindGroupLayoutImpl(DeviceImpl* device, std::vector<BindGroupLayoutEntry> entries, bool valid)
      : device(device), entries(std::move(entries)), valid(valid) {}
  virtual ~BindGroupLayoutImpl() = default;
  DeviceImpl* device;
  std::vector<BindGroupLayoutEntry> entries;
  bool valid;
};

class BindGroupImpl {
 public:
  BindGroupImpl(DeviceImpl* device, BindGroupDescriptor desc, bool valid)
      : device(device), desc(std::move(desc)), valid(valid) {}
  virtual ~BindGroupImpl() = default;
  DeviceImpl* device;
  BindGroupDescriptor desc;  // holds its resources alive
  bool valid;
};

class PipelineLayoutImpl {
 public:
  // Holds the public BindGroupLayout handles themselves, so the layouts stay alive as long as this
  // pipeline layout does.
  PipelineLayoutImpl(DeviceImpl* device, std::vector<BindGroupLayout> layouts, bool valid)
      : device(device), layouts(std::move(layouts)), valid(valid) {}
  virtual ~PipelineLayoutImpl() = default;
  DeviceImpl* device;
  std::vector<BindGroupLayout> layouts;
  bool valid;
};

class RenderPipelineImpl {
 public:
  // Keeps only the target formats, layout and vertex buffer count after creation, not the whole
  // descriptor.
  RenderPipelineImpl(DeviceImpl* device, std::vector<TextureFormat> target_formats,
                     PipelineLayout layout, std::uint32_t vertex_buffer_count, bool valid)
      : device(device),
        target_formats(std::move(target_formats)),
        layout(std::move(layout)),
        vertex_buffer_count(vertex_buffer_count),
        valid(valid) {}
  virtual ~RenderPipelineImpl() = default;
  DeviceImpl* device;
  std::vector<TextureFormat> target_formats;
  PipelineLayout layout;
  std::uint32_t vertex_buffer_count;
  bool valid;
};

class CommandBufferImpl {
 public:
  explicit CommandBufferImpl(DeviceImpl* device, bool valid) : device(device), valid(valid) {}
  virtual ~CommandBufferImpl() = default;
  DeviceImpl* device;
  bool valid;
  // Starts false for every command buffer, including an invalid one.
  bool submitted = false;
  // Type-erased owning pointers, so resources of any kind can be held until this command buffer is
  // destroyed.
  std::vector<std::shared_ptr<const void>> keep_alive;
};

// Validates every call, then hands the valid ones to the back end.
class CommandEncoderImpl {
 public:
  explicit CommandEncoderImpl(std::shared_ptr<DeviceImpl> device) : device(std::move(device)) {}
  virtual ~CommandEncoderImpl() = default;

  void begin_pass(const RenderPassDescriptor& desc);
  void end_pass();
  void set_pipeline(const RenderPipeline& p);
  void set_bind_group(std::uint32_t index, const BindGroup& g);
  void set_vertex_buffer(std::uint32_t slot, const Buffer& b, std::uint64_t offset);
  void set_viewport(float x, float y, float w, float h, float min_depth, float max_depth);
  void set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
  void draw(std::uint32_t vc, std::uint32_t ic, std::uint32_t fv, std::uint32_t fi);
  void copy_t2t(const ImageCopyTexture& src, const ImageCopyTexture& dst, Extent3D size);
  void copy_b2t(const ImageCopyBuffer& src, const ImageCopyTexture& dst, Extent3D size);
  void copy_t2b(const ImageCopyTexture& src, const ImageCopyBuffer& dst, Extent3D size);
  void copy_b2b(const Buffer& src, std::uint64_t so, const Buffer& dst, std::uint64_t dof,
                std::uint64_t size);
  std::shared_ptr<CommandBufferImpl> finish();

  // Pass state: in_pass and the pass size and formats describe the open render pass, and pipeline
  // is the one last set, so later calls can be checked against both.
  bool in_pass = false;
  bool finished = false;
  std::uint32_t pass_width = 0, pass_height = 0;
  std::vector<TextureFormat> pass_formats;
  std::shared_ptr<RenderPipelineImpl> pipeline;
  // Resources referenced by recorded commands, held here while recording is under way.
  std::vector<std::shared_ptr<const void>> keep_alive;
  // Owning, unlike the raw pointer in resources, so a live encoder keeps its device alive.
  std::shared_ptr<DeviceImpl> device;

 protected:
  // Protected so that the back end is reached only through the public methods; each hook takes the
  // resolved Impl objects rather than public handles.
  virtual void do_begin_pass(const RenderPassDescriptor& desc) = 0;
  virtual void do_end_pass() = 0;
  virtual void do_set_pipeline(RenderPipelineImpl& p) = 0;
  // Also receives the current pipeline, so the back end can bind the group against that pipeline's
  // layout.
  virtual void do_set_bind_group(std::uint32_t index, BindGroupImpl& g, RenderPipelineImpl& p) = 0;
  virtual void do_set_vertex_buffer(std::uint32_t slot, BufferImpl& b, std::uint64_t offset) = 0;
  virtual void do_set_viewport(float x, float y, float w, float h, float min_depth,
                               float max_depth) = 0;
  virtual void do_set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                              std::uint32_t h) = 0;
  virtual void do_draw(std::uint32_t vc, std::uint32_t ic, std::uint32_t fv, std::uint32_t fi) = 0;
  virtual void do_copy_t2t(const ImageCopyTexture& src, const ImageCopyTexture& dst,
                           Extent3D size) = 0;
  virtual void do_copy_b2t(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                           Extent3D size) = 0;
  virtual void do_copy_t2b(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                           Extent3D size) = 0;
  virtual void do_copy_b2b(BufferImpl& src, std::uint64_t so, BufferImpl& dst, std::uint64_t dof,
                           std::uint64_t size) = 0;
  virtual std::shared_ptr<CommandBufferImpl> do_finish() = 0;

 private:
  bool check(bool ok, const char* what);
};

// enable_shared_from_this lets the device hand a shared_ptr to itself to objects it creates, such
// as an encoder, whose constructor takes one.
class DeviceImpl : public std::enable_shared_from_this<DeviceImpl> {
 public:
  DeviceImpl(std::string label, Limits limits, MemoryHints hints, Backend backend)
      : label(std::move(label)), limits(limits), hints(hints), backend(backend) {}
  virtual ~DeviceImpl() = default;

  // Routes an error to the innermost scope of its kind, else to the callback.
  void raise(ErrorFilter kind, std::string message);
  // Marks the device lost; the callback runs the first time only.
  void lose(DeviceLostReason reason, const std::string& message);
  void push_scope(ErrorFilter f);
  std::optional<Error> pop_scope();

  std::string label;
  Limits limits;
  MemoryHints hints;
  Backend backend;
  // Atomic, so it can be read from any thread without taking a mutex.
  std::atomic<bool> lost{false};

  std::mutex cb_mutex;
  DeviceLostCallback lost_cb;
  UncapturedErrorCallback error_cb;

  // Back end: called only with validated descriptors.
  virtual std::shared_ptr<TextureImpl> make_texture(const TextureDescriptor& d) = 0;
  virtual std::shared_ptr<TextureViewImpl> make_view(const std::shared_ptr<TextureImpl>& t,
                                                     TextureFormat f) = 0;
  virtual std::shared_ptr<SamplerImpl> make_sampler(const SamplerDescriptor& d) = 0;
  virtual std::shared_ptr<BufferImpl> make_buffer(const BufferDescriptor& d) = 0;
  virtual std::shared_ptr<ShaderModuleImpl> make_shader_module(std::span<const std::uint32_t> words,
                                                               std::vector<EntryPoint> entries) = 0;
  virtual std::shared_ptr<BindGroupLayoutImpl> make_bind_group_layout(
      const BindGroupLayoutDescriptor& d) = 0;
  virtual std::shared_ptr<BindGroupImpl> make_bind_group(const BindGroupDescriptor& d) = 0;
  virtual std::shared_ptr<PipelineLayoutImpl> make_pipeline_layout(
      const PipelineLayoutDescriptor& d) = 0;
  virtual std::shared_ptr<RenderPipelineImpl> make_render_pipeline(
      const RenderPipelineDescriptor& d) = 0;
  virtual std::shared_ptr<CommandEncoderImpl> make_command_encoder(std::string_view label) = 0;
  // write_texture takes the bytes directly, while write_texture_staged takes memory already filled
  // by stage_bytes; a back end may override both staging methods to use its own upload memory.
  virtual void write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> data,
                             const TextureDataLayout& layout, Extent3D size) = 0;
  // Upload memory of `size` bytes filled by `fill`, and its bytes; by default plain host memory
  // that write_texture_staged hands to write_texture.
  virtual std::shared_ptr<const void> stage_bytes(
      std::uint64_t size, const std::function<void(std::span<std::uint8_t>)>& fill);
  virtual void write_texture_staged(const ImageCopyTexture& dst,
                                    const std::shared_ptr<const void>& staged,
                                    const TextureDataLayout& layout, Extent3D size);
  virtual void write_buffer(BufferImpl& b, std::uint64_t offset,
                            std::span<const std::uint8_t> data) = 0;
  // Takes the command buffers as one batch, in the given order.
  virtual void submit(std::span<const std::shared_ptr<CommandBufferImpl>> buffers) = 0;
  virtual void wait_idle() = 0;
  virtual void poll(bool wait) = 0;
  // Returns a copy of the requested range, or an Error in place of the bytes.
  virtual std::expected<std::vector<std::uint8_t>, Error> map_read(BufferImpl& b,
                                                                   std::uint64_t offset,
                                                                   std::uint64_t size) = 0;

 private:
  // A scope records at most one error, since the slot is an optional.
  struct Scope {
    ErrorFilter filter;
    std::optional<Error> error;
  };
  // Guards scopes_, which push_scope, pop_scope and raise may reach from different threads.
  std::mutex scope_mutex_;
  std::vector<Scope> scopes_;
  // Kept apart from the public lost flag, so that marking the device lost and reporting it to the
  // callback can each happen once.
  std::atomic<bool> lost_reported_{false};
};

class AdapterImpl {
 public:
  AdapterImpl(AdapterInfo info, Limits limits) : info(std::move(info)), limits(limits) {}
  virtual ~AdapterImpl() = default;
  AdapterInfo info;
  Limits limits;
  // A failure comes back as an Error rather than as an invalid DeviceImpl.
  virtual std::expected<std::shared_ptr<DeviceImpl>, Error> request_device(
      const DeviceDescriptor& d) = 0;
};

class SurfaceImpl {
 public:
  virtual ~SurfaceImpl() = default;
  virtual SurfaceCapabilities capabilities(AdapterImpl& adapter) = 0;
  // Called with a device of the surface's back end.
  virtual void configure(DeviceImpl& device, const SurfaceConfiguration& config) = 0;
  virtual SurfaceTexture current_texture() = 0;
  virtual void present() = 0;
};

class InstanceImpl {
 public:
  // Used directly, the base class acts as an instance that offers nothing; back ends override both
  // methods.
  explicit InstanceImpl(Backends backends) : backends(backends) {}
  virtual ~InstanceImpl() = default;
  Backends backends;
  // An instance with nothing to offer: no adapter, no surface.
  virtual std::optional<std::shared_ptr<AdapterImpl>> request_adapter(
      const RequestAdapterOptions&) {
    // An empty optional means that no adapter is available.
    return {};
  }
  virtual std::expected<std::shared_ptr<SurfaceImpl>, Error> create_surface(
      std::shared_ptr<const WindowHandle>) {
    // Always fails, and does so with a Validation error instead of a null surface.
    return std::unexpected(
        Error{ErrorFilter::Validation, "no back end of this instance can present to a window"});
  }
};

// Checks shared by the back ends.
bool texture_region_ok(const TextureImpl& t, std::uint32_t mip, Origin3D origin, Extent3D size);
// Bytes a texel-data layout needs to cover `size`, or nothing when the layout is unusable.
std::optional<std::uint64_t> required_bytes(TextureFormat f, const TextureDataLayout& layout,
                                            Extent3D size);
std::uint32_t row_bytes(TextureFormat f, std::uint32_t width);
// Entry points of a SPIR-V module, or nothing when the words are not a well-formed module.
std::optional<std::vector<EntryPoint>> parse_spirv_entry_points(
    std::span<const std::uint32_t> words);

}  // namespace gpu::detail
