/*
 * Implements a scripted test back end that draws nothing: each object records what reaches it into
 * one shared Script and takes its answers from that Script. The instance, adapter, device, encoder
 * and surface all hold the same shared_ptr<Script>, so a test can inspect labels, pass records and
 * counters after driving the public API. Answers queued in the Script (request_device_errors,
 * configure_results, statuses, create_surface_errors) are consumed front first, one per call, and
 * an empty queue means success. The shared checks in gpu.cpp run before most of these hooks, so
 * the records mostly show calls those checks accepted. lose_device and raise_error let a test
 * inject device loss or errors.
 */
#include "gpu/fake.hpp"

#include "impl.hpp"

namespace gpu::fake {
namespace {

using namespace gpu::detail;

// Records one RecordedPass per begun render pass; scissor and draw update the latest record, and
// every other command is accepted without effect.
class FakeEncoder final : public CommandEncoderImpl {
 public:
  FakeEncoder(std::shared_ptr<DeviceImpl> device, std::shared_ptr<Script> script)
      : CommandEncoderImpl(std::move(device)), script_(std::move(script)) {}

 protected:
  // Only what passed validation gets here.
  void do_begin_pass(const RenderPassDescriptor& d) override {
    RecordedPass p;
    p.label = d.label;
    // The pass target is the label of the first colour attachment's texture; further attachments
    // are not recorded.
    if (!d.color_attachments.empty())
      p.target = d.color_attachments.front().view.impl()->texture->desc.label;
    script_->passes.push_back(std::move(p));
  }
  void do_end_pass() override {}
  void do_set_pipeline(RenderPipelineImpl&) override {}
  void do_set_bind_group(std::uint32_t, BindGroupImpl&, RenderPipelineImpl&) override {}
  void do_set_vertex_buffer(std::uint32_t, BufferImpl&, std::uint64_t) override {}
  void do_set_viewport(float, float, float, float, float, float) override {}
  void do_set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) override {
    // Reached only inside a pass, after do_begin_pass pushed its record, so back() is the open
    // pass. When set_scissor is called several times in one pass, the last rectangle is kept.
    script_->passes.back().scissor = std::array<std::uint32_t, 4>{x, y, w, h};
  }
  void do_draw(std::uint32_t vertices, std::uint32_t, std::uint32_t, std::uint32_t) override {
    // Vertex counts add up across the pass: draw(3) then draw(6) records 9. Instance count and
    // first vertex or instance are not recorded.
    script_->passes.back().vertices += vertices;
  }
  void do_copy_t2t(const ImageCopyTexture&, const ImageCopyTexture&, Extent3D) override {}
  void do_copy_b2t(const ImageCopyBuffer&, const ImageCopyTexture&, Extent3D) override {}
  void do_copy_t2b(const ImageCopyTexture&, const ImageCopyBuffer&, Extent3D) override {}
  void do_copy_b2b(BufferImpl&, std::uint64_t, BufferImpl&, std::uint64_t, std::uint64_t) override {
  }
  std::shared_ptr<CommandBufferImpl> do_finish() override {
    // The buffer is created valid and empty; the base finish() then moves the kept-alive resources
    // into it.
    return std::make_shared<CommandBufferImpl>(device.get(), true);
  }

 private:
  std::shared_ptr<Script> script_;
};

// Creates every resource as a valid impl without GPU memory, recording texture, buffer and encoder
// labels in the script in creation order.
class FakeDevice final : public DeviceImpl {
 public:
  FakeDevice(std::shared_ptr<Script> s, const DeviceDescriptor& d, Backend backend)
      : DeviceImpl(d.label, d.required_limits, d.memory_hints, backend), script(std::move(s)) {}
  std::shared_ptr<Script> script;

  std::shared_ptr<TextureImpl> make_texture(const TextureDescriptor& d) override {
    script->texture_labels.push_back(d.label);
    auto t = std::make_shared<TextureImpl>(this, d, true);
    // The weak owner lets Texture::create_view find this device to make views and raise errors; a
    // texture without an owner gets only invalid views.
    t->owner = weak_from_this();
    return t;
  }
  std::shared_ptr<TextureViewImpl> make_view(const std::shared_ptr<TextureImpl>& t,
                                             TextureFormat f) override {
    return std::make_shared<TextureViewImpl>(t, f, true);
  }
  std::shared_ptr<SamplerImpl> make_sampler(const SamplerDescriptor&) override {
    return std::make_shared<SamplerImpl>(this);
  }
  std::shared_ptr<BufferImpl> make_buffer(const BufferDescriptor& d) override {
    script->buffer_labels.push_back(d.label);
    return std::make_shared<BufferImpl>(this, d, true);
  }
  std::shared_ptr<ShaderModuleImpl> make_shader_module(std::span<const std::uint32_t>,
                                                       std::vector<EntryPoint> e) override {
    return std::make_shared<ShaderModuleImpl>(this, std::move(e), true);
  }
  std::shared_ptr<BindGroupLayoutImpl> make_bind_group_layout(
      const BindGroupLayoutDescriptor& d) override {
    return std::make_shared<BindGroupLayoutImpl>(this, d.entries, true);
  }
  std::shared_ptr<BindGroupImpl> make_bind_group(const BindGroupDescriptor& d) override {
    return std::make_shared<BindGroupImpl>(this, d, true);
  }
  std::shared_ptr<PipelineLayoutImpl> make_pipeline_layout(
      const PipelineLayoutDescriptor& d) override {
    return std::make_shared<PipelineLayoutImpl>(this, d.bind_group_layouts, true);
  }
  std::shared_ptr<RenderPipelineImpl> make_render_pipeline(
      const RenderPipelineDescriptor& d) override {
    std::vector<TextureFormat> f;
    for (const auto& t : d.targets) f.push_back(t.format);
    // Only the target formats, the layout and the vertex buffer count are kept, which is all the
    // encoder checks read.
    return std::make_shared<RenderPipelineImpl>(
        this, std::move(f), d.layout, static_cast<std::uint32_t>(d.vertex_buffers.size()), true);
  }
  std::shared_ptr<CommandEncoderImpl> make_command_encoder(std::string_view label) override {
    script->encoder_labels.emplace_back(label);
    // The encoder holds the device through shared ownership, so it may outlive the caller's Device
    // handle.
    return std::make_shared<FakeEncoder>(shared_from_this(), script);
  }
  void write_texture(const ImageCopyTexture&, std::span<const std::uint8_t>,
                     const TextureDataLayout&, Extent3D) override {}
  void write_buffer(BufferImpl&, std::uint64_t, std::span<const std::uint8_t>) override {}
  void submit(std::span<const std::shared_ptr<CommandBufferImpl>>) override {
    // Submissions are counted only while the device is not lost, so a test can see that work after
    // lose_device is dropped.
    if (!lost.load()) ++script->submits;
  }
  void wait_idle() override {}
  void poll(bool) override {}
  std::expected<std::vector<std::uint8_t>, Error> map_read(BufferImpl&, std::uint64_t,
                                                           std::uint64_t size) override {
    // Readbacks always yield `size` zero bytes; nothing written to a buffer is kept.
    return std::vector<std::uint8_t>(size, 0);
  }
};

class FakeAdapter final : public AdapterImpl {
 public:
  FakeAdapter(std::shared_ptr<Script> s, const AdapterSpec& spec)
      : AdapterImpl(spec.info, spec.limits), script(std::move(s)) {}
  std::shared_ptr<Script> script;
  std::expected<std::shared_ptr<DeviceImpl>, Error> request_device(
      const DeviceDescriptor& d) override {
    // Every request is recorded, including those that then fail.
    script->device_requests.push_back(d);
    // Each queued error text fails one request, in queue order, as an Internal error; with the
    // queue empty a new device is made.
    if (!script->request_device_errors.empty()) {
      auto text = std::move(script->request_device_errors.front());
      script->request_device_errors.pop_front();
      return std::unexpected(Error{ErrorFilter::Internal, std::move(text)});
    }
    // The device reports the backend of the adapter spec it came from.
    return std::make_shared<FakeDevice>(script, d, info.backend);
  }
};

// Holds the configuration of its last accepted configure and at most one acquired texture, which
// present() releases.
class FakeSurface final : public SurfaceImpl {
 public:
  explicit FakeSurface(std::shared_ptr<Script> s) : script(std::move(s)) {
    // surfaces_alive goes up here and down in the destructor, so a test can check that no surface
    // is left alive.
    ++script->surfaces_alive;
  }
  ~FakeSurface() override { --script->surfaces_alive; }
  std::shared_ptr<Script> script;
  std::shared_ptr<DeviceImpl> device;
  SurfaceConfiguration config;
  std::shared_ptr<TextureImpl> acquired;

  SurfaceCapabilities capabilities(AdapterImpl&) override { return script->capabilities; }
  void configure(DeviceImpl& d, const SurfaceConfiguration& c) override {
    ++script->configure_calls;
    // An empty queue or an empty string accepts the configuration; any other text is raised as a
    // Validation error and the previous configuration stays. Example: configure_results {"",
    // "bad"} accepts the first call and rejects the second.
    std::string result;
    if (!script->configure_results.empty()) {
      result = std::move(script->configure_results.front());
      script->configure_results.pop_front();
    }
    if (!result.empty()) {
      d.raise(ErrorFilter::Validation, std::move(result));
      return;
    }
    script->configurations.push_back(c);
    device = d.shared_from_this();
    config = c;
    // Dropping the acquired texture makes the next current_texture build one at the new size and
    // format.
    acquired.reset();
  }
  SurfaceTexture current_texture() override {
    ++script->acquisitions;
    // Before any accepted configure there is no device, so acquisition reports Validation without
    // a texture.
    if (!device) return {SurfaceStatus::Validation, {}};
    SurfaceStatus s = SurfaceStatus::Good;
    // Statuses are consumed one per acquisition; with none queued the status is Good.
    if (!script->statuses.empty()) {
      s = script->statuses.front();
      script->statuses.pop_front();
    }
    // Only Good and Suboptimal hand out a texture; other statuses leave any acquired texture in
    // place.
    if (s != SurfaceStatus::Good && s != SurfaceStatus::Suboptimal) return {s, {}};
    // Acquiring again without present returns the same texture object.
    if (!acquired) {
      TextureDescriptor td;
      td.label = "surface-texture";
      td.size = {config.width, config.height, 1};
      td.format = config.format;
      td.usage = config.usage;
      acquired = std::make_shared<TextureImpl>(device.get(), td, true);
      // Setting the owner lets views be created on the surface texture.
      acquired->owner = device;
    }
    return {s, Texture(acquired)};
  }
  void present() override {
    // Presenting with nothing acquired raises a Validation error on the configured device, or
    // nothing at all when the surface was never configured.
    if (!acquired) {
      if (device)
        device->raise(ErrorFilter::Validation, "present without an acquired surface texture");
      return;
    }
    ++script->presents;
    acquired.reset();
  }
};

class FakeInstance final : public InstanceImpl {
 public:
  FakeInstance(std::shared_ptr<Script> s, Backends b) : InstanceImpl(b), script(std::move(s)) {}
  std::shared_ptr<Script> script;
  std::optional<std::shared_ptr<AdapterImpl>> request_adapter(
      const RequestAdapterOptions& o) override {
    script->adapter_requests.push_back(o.power_preference);
    // A compatible_surface made by another back end gets no adapter.
    if (o.compatible_surface && !dynamic_cast<FakeSurface*>(o.compatible_surface->impl().get()))
      return std::nullopt;
    // The first scripted adapter whose backend this instance enables wins, so the order of
    // script->adapters decides the choice.
    for (const auto& a : script->adapters)
      if (backends.contains(a.info.backend)) return std::make_shared<FakeAdapter>(script, a);
    return std::nullopt;
  }
  std::expected<std::shared_ptr<SurfaceImpl>, Error> create_surface(
      std::shared_ptr<const WindowHandle>) override {
    // Each queued error text fails one surface creation as a Validation error; successful
    // creations are counted.
    if (!script->create_surface_errors.empty()) {
      auto text = std::move(script->create_surface_errors.front());
      script->create_surface_errors.pop_front();
      return std::unexpected(Error{ErrorFilter::Validation, std::move(text)});
    }
    ++script->surfaces_created;
    return std::make_shared<FakeSurface>(script);
  }
};

}  // namespace

Instance instance(std::shared_ptr<Script> script, Backends backends) {
  // Every instance's enabled backends are recorded before it is made.
  script->instances.push_back(backends);
  return Instance(std::make_shared<FakeInstance>(std::move(script), backends));
}

// Test hook: loses the device as a back end would, firing the lost callback once.
void lose_device(const Device& device, DeviceLostReason reason, const std::string& message) {
  device.impl()->lose(reason, message);
}

// Test hook: raises the error through the device, so error scopes and the uncaptured callback see
// it as a real one.
void raise_error(const Device& device, const Error& error) {
  device.impl()->raise(error.kind, error.message);
}

}  // namespace gpu::fake
