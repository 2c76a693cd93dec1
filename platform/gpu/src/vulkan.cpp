// The Vulkan 1.3 back end.
//
// Simplifications that keep it small and correct: every texture of ours lives
// in VK_IMAGE_LAYOUT_GENERAL from creation on; every copy and pass is fenced
// by full memory barriers; swapchain images are the only ones whose layout is
// tracked (they move between GENERAL and PRESENT_SRC). Memory is one
// allocation per resource. Queue writes and zero-initialisation go into a
// pending command buffer that is submitted ahead of the next submission.
#include <vulkan/vulkan.h>

// Vulkan structs are initialised as {sType}, the rest zero: that is the idiom, not an omission.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>

#include "impl.hpp"

namespace gpu {
namespace {

using namespace detail;

// Gives the enumerator name for the results this back end reports in error messages. Any other
// code is formatted as "VkResult(" followed by its integer value and ")", so the message still
// identifies the code without a full table.
std::string vk_result_name(VkResult r) {
  switch (r) {
    case VK_SUCCESS:
      return "VK_SUCCESS";
    case VK_NOT_READY:
      return "VK_NOT_READY";
    case VK_TIMEOUT:
      return "VK_TIMEOUT";
    case VK_SUBOPTIMAL_KHR:
      return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
      return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_SURFACE_LOST_KHR:
      return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR:
      return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
      return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    default:
      return fmt::format("VkResult({})", static_cast<int>(r));
  }
}

// Maps each TextureFormat to one Vulkan format. Rgb10a2Unorm maps to A2B10G10R10_PACK32 because
// Vulkan names packed formats from the most significant bits down, which puts red in the low ten
// bits.
VkFormat to_vk(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm:
      return VK_FORMAT_R8_UNORM;
    case TextureFormat::Rgba8Unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb:
      return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Bgra8Unorm:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Bgra8UnormSrgb:
      return VK_FORMAT_B8G8R8A8_SRGB;
    case TextureFormat::Rgb10a2Unorm:
      return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case TextureFormat::Rgba16Float:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::Rgba32Float:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
  }
  // Reached only when f holds a value that no case names, for example an integer cast into the
  // enum.
  return VK_FORMAT_UNDEFINED;
}

// Inverts to_vk by trying each listed TextureFormat and comparing. The list must name every
// enumerator; any format left out would be dropped from the surface formats that capabilities
// reports. Returns nullopt for a VkFormat with no counterpart, and capabilities then skips that
// format.
std::optional<TextureFormat> from_vk(VkFormat f) {
  for (auto t :
       {TextureFormat::R8Unorm, TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb,
        TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgb10a2Unorm,
        TextureFormat::Rgba16Float, TextureFormat::Rgba32Float})
    if (to_vk(t) == f) return t;
  return std::nullopt;
}

// Maps one to one. The FIFO fallback is the one present mode Vulkan requires every surface to
// support.
VkPresentModeKHR to_vk(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo:
      return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed:
      return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Mailbox:
      return VK_PRESENT_MODE_MAILBOX_KHR;
    case PresentMode::Immediate:
      return VK_PRESENT_MODE_IMMEDIATE_KHR;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

// Auto has no Vulkan flag and falls through to OPAQUE here. configure picks a concrete supported
// mode for Auto itself, and capabilities only asks about the four concrete modes.
VkCompositeAlphaFlagBitsKHR to_vk(CompositeAlphaMode m) {
  switch (m) {
    case CompositeAlphaMode::Opaque:
      return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    case CompositeAlphaMode::PreMultiplied:
      return VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::PostMultiplied:
      return VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::Inherit:
      return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    case CompositeAlphaMode::Auto:
      break;
  }
  return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

// The unqualified Src and Dst factors map to the colour variants. The alpha-only factors have
// their own enumerators.
VkBlendFactor to_vk(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One:
      return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  // Reached only for a value that no case names. ONE leaves the operand unscaled.
  return VK_BLEND_FACTOR_ONE;
}

// Maps one to one. The ADD fallback covers only out-of-range values.
VkBlendOp to_vk(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add:
      return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract:
      return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return VK_BLEND_OP_MIN;
    case BlendOperation::Max:
      return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

// Unorm8x4 uses the RGBA8 unorm format, so four bytes reach the shader as four floats in [0, 1].
// For example, byte 255 becomes 1.0.
VkFormat to_vk(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32:
      return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2:
      return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3:
      return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32:
      return VK_FORMAT_R32_UINT;
    case VertexFormat::Unorm8x4:
      return VK_FORMAT_R8G8B8A8_UNORM;
  }
  return VK_FORMAT_R32_SFLOAT;
}

// Translates the ShaderStage bitmask bit by bit, so VERTEX|FRAGMENT gives both Vulkan bits. Bits
// outside the three known stages are dropped, and 0 gives 0.
VkShaderStageFlags to_vk_stages(std::uint32_t v) {
  VkShaderStageFlags f = 0;
  if (v & ShaderStage::VERTEX) f |= VK_SHADER_STAGE_VERTEX_BIT;
  if (v & ShaderStage::FRAGMENT) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (v & ShaderStage::COMPUTE) f |= VK_SHADER_STAGE_COMPUTE_BIT;
  return f;
}

// Vulkan descriptor types carry no read-only flag, so ReadOnlyStorageBuffer shares STORAGE_BUFFER.
// make_bind_group counts pool sizes through this same function, so pool sizes, layout and writes
// always agree on the type.
VkDescriptorType to_vk(BindingType t) {
  switch (t) {
    case BindingType::UniformBuffer:
      return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingType::StorageBuffer:
    case BindingType::ReadOnlyStorageBuffer:
      return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingType::Sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
    case BindingType::SampledTexture:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindingType::StorageTexture:
      return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  }
  return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

// Orders every earlier write in the command buffer before every later read or write on all stages.
// Recorded before and after each copy and pass, it stands in for per-resource hazard tracking, at
// the cost of overlap between neighbouring commands.
void global_barrier(VkCommandBuffer cb) {
  VkMemoryBarrier2 mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  mb.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  mb.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  mb.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  di.memoryBarrierCount = 1;
  di.pMemoryBarriers = &mb;
  vkCmdPipelineBarrier2(cb, &di);
}

// Applies the same all-stages dependency as global_barrier and also changes the layout of every
// mip level and array layer of the colour aspect. Queue families are ignored because only one
// queue is ever used. An UNDEFINED source layout lets the image's previous contents be discarded.
void image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                        VK_REMAINING_ARRAY_LAYERS};
  VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  di.imageMemoryBarrierCount = 1;
  di.pImageMemoryBarriers = &b;
  vkCmdPipelineBarrier2(cb, &di);
}

// ---------------------------------------------------------------- owners of raw handles

struct InstanceCore {
  // Sole owner of the VkInstance. Surfaces, device cores and adapters hold it by shared_ptr, so
  // the instance is destroyed only after the last of them.
  VkInstance instance = VK_NULL_HANDLE;
  ~InstanceCore() {
    if (instance) vkDestroyInstance(instance, nullptr);
  }
};

// Keeps the instance alive because destroying the surface needs inst->instance. Swapchain cores
// hold this holder too, so the surface outlives its swapchains.
struct SurfaceHolder {
  std::shared_ptr<InstanceCore> inst;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  ~SurfaceHolder() {
    if (surface) vkDestroySurfaceKHR(inst->instance, surface, nullptr);
  }
};

// Shared by every resource wrapper through its core field, so the VkDevice is destroyed only after
// the last object created from it has gone. The destructor waits for idle first, so work still in
// flight ends before the device does.
struct DeviceCore {
  std::shared_ptr<InstanceCore> inst;
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  // Index of the queue family chosen in request_adapter. The single queue and every command pool
  // are created on it.
  std::uint32_t family = 0;
  VkPhysicalDeviceMemoryProperties mem{};
  // Set only when VK_KHR_swapchain was found and enabled. configure refuses to present without it.
  bool has_swapchain = false;
  ~DeviceCore() {
    if (device) {
      vkDeviceWaitIdle(device);
      vkDestroyDevice(device, nullptr);
    }
  }
  // Returns the first memory type that the resource allows (bit i of bits) and that has all the
  // flags in want. For example, with bits 0b0110, where type 1 lacks a wanted flag and type 2 has
  // it, the result is 2. A want of 0 matches the first allowed type, and nullopt means no allowed
  // type fits.
  std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags want) const {
    for (std::uint32_t i = 0; i < mem.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & want) == want) return i;
    return std::nullopt;
  }
};

// Swapchain handles; swapchain textures keep it alive, so it outlives every frame.
struct SwapchainCore {
  // Keeps the device alive because the destructor uses core->device and core->queue.
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<SurfaceHolder> surface;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<VkSemaphore> rendered;  // one per image, signalled before presenting
  // Fence that vkAcquireNextImageKHR signals. current_texture waits on it and resets it, so it
  // starts each acquisition unsignalled.
  VkFence acquired = VK_NULL_HANDLE;
  // Waits for the whole queue so no submission or pending present still uses the semaphores or
  // images when they are destroyed.
  ~SwapchainCore() {
    vkQueueWaitIdle(core->queue);
    for (auto s : rendered) vkDestroySemaphore(core->device, s, nullptr);
    if (acquired) vkDestroyFence(core->device, acquired, nullptr);
    if (swapchain) vkDestroySwapchainKHR(core->device, swapchain, nullptr);
  }
};

// Serves both textures created by this back end and swapchain images. For swapchain images, owned
// is false and memory stays null, so only the swapchain frees the VkImage. The swapchain field
// keeps that swapchain alive for as long as any of its textures exists.
class VkTextureImpl final : public TextureImpl {
 public:
  using TextureImpl::TextureImpl;
  ~VkTextureImpl() override {
    if (owned && image) vkDestroyImage(core->device, image, nullptr);
    if (memory) vkFreeMemory(core->device, memory, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<SwapchainCore> swapchain;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  // Layout of the image as this file believes it to be. make_texture sets it to GENERAL once. For
  // swapchain images it moves from UNDEFINED on acquisition, to GENERAL on first use, to
  // PRESENT_SRC on present.
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  // False for swapchain images, whose VkImage belongs to the swapchain and must not be destroyed
  // here.
  bool owned = true;
};

// Wraps one VkImageView. core keeps the device alive until the view is destroyed.
class VkViewImpl final : public TextureViewImpl {
 public:
  using TextureViewImpl::TextureViewImpl;
  ~VkViewImpl() override {
    if (view) vkDestroyImageView(core->device, view, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkImageView view = VK_NULL_HANDLE;
};

// Wraps one VkSampler and destroys it with the device kept alive by core.
class VkSamplerImpl final : public SamplerImpl {
 public:
  using SamplerImpl::SamplerImpl;
  ~VkSamplerImpl() override {
    if (sampler) vkDestroySampler(core->device, sampler, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkSampler sampler = VK_NULL_HANDLE;
};

// Every buffer is created host-visible and stays mapped for its whole life. Freeing the memory in
// the destructor also ends the mapping, as vkFreeMemory does for mapped memory.
class VkBufferImpl final : public BufferImpl {
 public:
  using BufferImpl::BufferImpl;
  ~VkBufferImpl() override {
    if (buffer) vkDestroyBuffer(core->device, buffer, nullptr);
    if (memory) vkFreeMemory(core->device, memory, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  // Start of the persistent host mapping of the whole allocation. Queue writes copy through it,
  // and map_read reads back through it.
  std::uint8_t* mapped = nullptr;
};

// Wraps a VkShaderModule built from SPIR-V words. The pipeline stages refer to it by handle.
class VkShaderImpl final : public ShaderModuleImpl {
 public:
  using ShaderModuleImpl::ShaderModuleImpl;
  ~VkShaderImpl() override {
    if (module) vkDestroyShaderModule(core->device, module, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkShaderModule module = VK_NULL_HANDLE;
};

// Wraps a VkDescriptorSetLayout. make_bind_group reads its entries to size pools and to find each
// binding's descriptor type.
class VkBglImpl final : public BindGroupLayoutImpl {
 public:
  using BindGroupLayoutImpl::BindGroupLayoutImpl;
  ~VkBglImpl() override {
    if (layout) vkDestroyDescriptorSetLayout(core->device, layout, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
};

// Each bind group owns a pool sized for exactly its one set. Destroying the pool also frees the
// set, so no separate vkFreeDescriptorSets is needed.
class VkBgImpl final : public BindGroupImpl {
 public:
  using BindGroupImpl::BindGroupImpl;
  ~VkBgImpl() override {
    if (pool) vkDestroyDescriptorPool(core->device, pool, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
};

// Wraps a VkPipelineLayout whose set i is bind group layout i of the descriptor.
class VkPlImpl final : public PipelineLayoutImpl {
 public:
  using PipelineLayoutImpl::PipelineLayoutImpl;
  ~VkPlImpl() override {
    if (layout) vkDestroyPipelineLayout(core->device, layout, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkPipelineLayout layout = VK_NULL_HANDLE;
};

// vk_layout is the layout that descriptor sets are bound against. own_layout is non-null only when
// the pipeline created its own empty layout, and only that one is destroyed here. Otherwise
// vk_layout belongs to a VkPlImpl.
class VkPipelineImpl final : public RenderPipelineImpl {
 public:
  using RenderPipelineImpl::RenderPipelineImpl;
  ~VkPipelineImpl() override {
    if (pipeline) vkDestroyPipeline(core->device, pipeline, nullptr);
    if (own_layout) vkDestroyPipelineLayout(core->device, own_layout, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkPipelineLayout vk_layout = VK_NULL_HANDLE;
  VkPipelineLayout own_layout = VK_NULL_HANDLE;
};

// One transient pool per command buffer. Destroying the pool frees cb with it.
class VkCmdImpl final : public CommandBufferImpl {
 public:
  using CommandBufferImpl::CommandBufferImpl;
  ~VkCmdImpl() override {
    if (pool) vkDestroyCommandPool(core->device, pool, nullptr);
  }
  std::shared_ptr<DeviceCore> core;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
};

// Creates a pool and one primary buffer and begins recording at once with one-time-submit usage.
// Callers record into it and then end it. Returns nullptr if the pool or the buffer cannot be
// made. Any pool already created is then destroyed by the discarded wrapper's destructor.
std::shared_ptr<VkCmdImpl> new_command_buffer(const std::shared_ptr<DeviceCore>& core,
                                              DeviceImpl* owner) {
  auto c = std::make_shared<VkCmdImpl>(owner, true);
  c->core = core;
  VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pi.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pi.queueFamilyIndex = core->family;
  // The pool is transient because each buffer is recorded once, submitted once and then released
  // with its pool.
  if (vkCreateCommandPool(core->device, &pi, nullptr, &c->pool) != VK_SUCCESS) return nullptr;
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = c->pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(core->device, &ai, &c->cb) != VK_SUCCESS) return nullptr;
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  // Recording starts here, so every holder of a VkCmdImpl can record straight away. The encoder
  // and pending_cb rely on this.
  vkBeginCommandBuffer(c->cb, &bi);
  return c;
}

// Downcast that is valid only for textures created by this back end, which includes swapchain
// textures.
VkTextureImpl& vk_tex(const Texture& t) { return static_cast<VkTextureImpl&>(*t.impl()); }

// Swapchain images arrive in UNDEFINED or PRESENT_SRC; ours are always GENERAL.
void to_general(VkCommandBuffer cb, VkTextureImpl& t) {
  // For textures created by make_texture the layout is already GENERAL, so this records nothing.
  // Swapchain images get a transition from UNDEFINED or PRESENT_SRC. The tracked layout changes at
  // record time, so later recordings see GENERAL.
  if (t.layout != VK_IMAGE_LAYOUT_GENERAL) {
    image_barrier(cb, t.image, t.layout, VK_IMAGE_LAYOUT_GENERAL);
    t.layout = VK_IMAGE_LAYOUT_GENERAL;
  }
}

// Colour aspect only. base is the first array layer and count is the number of layers, taken from
// origin.z and depth_or_array_layers by the callers.
VkImageSubresourceLayers layers(std::uint32_t mip, std::uint32_t base, std::uint32_t count) {
  return {VK_IMAGE_ASPECT_COLOR_BIT, mip, base, count};
}

// ---------------------------------------------------------------- device

class VkDeviceImpl;

// Records every command straight into cmd_->cb, wrapping each copy and pass in global barriers.
// do_finish ends recording and hands the buffer over, after which cmd_ is empty. The encoder made
// after a failed allocation carries a null cmd_.
class VkEncoderImpl final : public CommandEncoderImpl {
 public:
  VkEncoderImpl(std::shared_ptr<DeviceImpl> dev, std::shared_ptr<DeviceCore> core,
                std::shared_ptr<VkCmdImpl> cmd)
      : CommandEncoderImpl(std::move(dev)), core_(std::move(core)), cmd_(std::move(cmd)) {}

 protected:
  // The leading barrier orders the pass after earlier copies and passes. Layout transitions are
  // recorded before vkCmdBeginRendering because image barriers are not allowed inside dynamic
  // rendering. Viewport and scissor are set at once because the pipelines declare them dynamic and
  // draws would have none otherwise.
  void do_begin_pass(const RenderPassDescriptor& desc) override {
    VkCommandBuffer cb = cmd_->cb;
    global_barrier(cb);
    std::vector<VkRenderingAttachmentInfo> atts;
    for (const auto& a : desc.color_attachments) {
      // The texture is reached through the view, which holds the texture's impl, so its layout can
      // be checked and changed.
      auto& t = static_cast<VkTextureImpl&>(*a.view.impl()->texture);
      to_general(cb, t);
      VkRenderingAttachmentInfo ri{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
      ri.imageView = static_cast<VkViewImpl&>(*a.view.impl()).view;
      ri.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
      // Any load op other than Clear keeps the previous contents.
      ri.loadOp =
          a.load_op == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      // Any store op other than Store lets the results be discarded.
      ri.storeOp = a.store_op == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                : VK_ATTACHMENT_STORE_OP_DONT_CARE;
      // The clear colour components are cast to float for VkClearColorValue's float32 member,
      // which suits the float and unorm formats this file maps.
      ri.clearValue.color.float32[0] = static_cast<float>(a.clear_value.r);
      ri.clearValue.color.float32[1] = static_cast<float>(a.clear_value.g);
      ri.clearValue.color.float32[2] = static_cast<float>(a.clear_value.b);
      ri.clearValue.color.float32[3] = static_cast<float>(a.clear_value.a);
      atts.push_back(ri);
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    // The render area covers the whole pass size that the base class records from the attachments.
    info.renderArea = {{0, 0}, {pass_width, pass_height}};
    info.layerCount = 1;
    info.colorAttachmentCount = static_cast<std::uint32_t>(atts.size());
    info.pColorAttachments = atts.data();
    vkCmdBeginRendering(cb, &info);
    // Default state for the pass covers the whole target with depth 0 to 1. Callers may narrow it
    // with their own viewport and scissor calls.
    do_set_viewport(0, 0, static_cast<float>(pass_width), static_cast<float>(pass_height), 0, 1);
    do_set_scissor(0, 0, pass_width, pass_height);
  }
  // Ending rendering first is required before any barrier. The trailing barrier makes the
  // attachment writes visible to whatever follows.
  void do_end_pass() override {
    vkCmdEndRendering(cmd_->cb);
    global_barrier(cmd_->cb);
  }
  // Binds for graphics only, since this back end creates graphics pipelines alone.
  void do_set_pipeline(RenderPipelineImpl& p) override {
    vkCmdBindPipeline(cmd_->cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                      static_cast<VkPipelineImpl&>(p).pipeline);
  }
  // Binds against the pipeline's layout, so index must be a set index within the layout the
  // pipeline was built with.
  void do_set_bind_group(std::uint32_t index, BindGroupImpl& g, RenderPipelineImpl& p) override {
    auto& bg = static_cast<VkBgImpl&>(g);
    vkCmdBindDescriptorSets(cmd_->cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            static_cast<VkPipelineImpl&>(p).vk_layout, index, 1, &bg.set, 0,
                            nullptr);
  }
  // Binds one buffer at slot, which matches binding i as make_render_pipeline numbers the vertex
  // buffers. offset is in bytes.
  void do_set_vertex_buffer(std::uint32_t slot, BufferImpl& b, std::uint64_t offset) override {
    VkDeviceSize off = offset;
    vkCmdBindVertexBuffers(cmd_->cb, slot, 1, &static_cast<VkBufferImpl&>(b).buffer, &off);
  }
  // Negative height puts the origin at the bottom-left, so clip space is y-up as in WebGPU.
  void do_set_viewport(float x, float y, float w, float h, float mn, float mx) override {
    // Example: x 0, y 0, w 800, h 600 gives a viewport starting at y 600 with height -600. NDC y =
    // +1 then lands on framebuffer row 0.
    VkViewport vp{x, y + h, w, -h, mn, mx};
    vkCmdSetViewport(cmd_->cb, 0, 1, &vp);
  }
  void do_set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) override {
    // The scissor offset is signed in Vulkan, so x and y are cast to int32.
    VkRect2D r{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, {w, h}};
    vkCmdSetScissor(cmd_->cb, 0, 1, &r);
  }
  // The arguments are, in order, vertex count, instance count, first vertex and first instance.
  void do_draw(std::uint32_t vc, std::uint32_t ic, std::uint32_t fv, std::uint32_t fi) override {
    vkCmdDraw(cmd_->cb, vc, ic, fv, fi);
  }
  // origin.z selects the first array layer and depth_or_array_layers the layer count. The extent
  // depth stays 1 because every image is 2D. When any dimension is zero the copy is skipped, since
  // Vulkan forbids zero extents, but the barriers are still recorded.
  void do_copy_t2t(const ImageCopyTexture& src, const ImageCopyTexture& dst,
                   Extent3D size) override {
    VkCommandBuffer cb = cmd_->cb;
    auto& s = vk_tex(src.texture);
    auto& d = vk_tex(dst.texture);
    global_barrier(cb);
    to_general(cb, s);
    to_general(cb, d);
    VkImageCopy r{};
    r.srcSubresource = layers(src.mip_level, src.origin.z, size.depth_or_array_layers);
    r.srcOffset = {static_cast<std::int32_t>(src.origin.x), static_cast<std::int32_t>(src.origin.y),
                   0};
    r.dstSubresource = layers(dst.mip_level, dst.origin.z, size.depth_or_array_layers);
    r.dstOffset = {static_cast<std::int32_t>(dst.origin.x), static_cast<std::int32_t>(dst.origin.y),
                   0};
    r.extent = {size.width, size.height, 1};
    if (size.width && size.height && size.depth_or_array_layers)
      vkCmdCopyImage(cb, s.image, VK_IMAGE_LAYOUT_GENERAL, d.image, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
    global_barrier(cb);
  }
  // bufferRowLength is in texels, so bytes_per_row is divided by the texel size. For example, 1024
  // bytes per row of Rgba8Unorm (4 bytes) gives 256 texels. A zero row length or image height
  // means tightly packed rows and images in Vulkan.
  static VkBufferImageCopy region(const TextureDataLayout& l, const ImageCopyTexture& t,
                                  Extent3D size) {
    VkBufferImageCopy r{};
    r.bufferOffset = l.offset;
    r.bufferRowLength =
        l.bytes_per_row ? *l.bytes_per_row / bytes_per_texel(t.texture.format()) : 0;
    r.bufferImageHeight = l.rows_per_image.value_or(0);
    r.imageSubresource = layers(t.mip_level, t.origin.z, size.depth_or_array_layers);
    r.imageOffset = {static_cast<std::int32_t>(t.origin.x), static_cast<std::int32_t>(t.origin.y),
                     0};
    r.imageExtent = {size.width, size.height, 1};
    return r;
  }
  // Only the destination texture needs a layout change. The buffer is read at the layout's offset
  // with the row pitch from region.
  void do_copy_b2t(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                   Extent3D size) override {
    VkCommandBuffer cb = cmd_->cb;
    auto& d = vk_tex(dst.texture);
    global_barrier(cb);
    to_general(cb, d);
    auto r = region(src.layout, dst, size);
    if (size.width && size.height && size.depth_or_array_layers)
      vkCmdCopyBufferToImage(cb, static_cast<VkBufferImpl&>(*src.buffer.impl()).buffer, d.image,
                             VK_IMAGE_LAYOUT_GENERAL, 1, &r);
    global_barrier(cb);
  }
  // Mirrors do_copy_b2t. The texture is read in GENERAL, and the buffer is written at the layout's
  // offset.
  void do_copy_t2b(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                   Extent3D size) override {
    VkCommandBuffer cb = cmd_->cb;
    auto& s = vk_tex(src.texture);
    global_barrier(cb);
    to_general(cb, s);
    auto r = region(dst.layout, src, size);
    if (size.width && size.height && size.depth_or_array_layers)
      vkCmdCopyImageToBuffer(cb, s.image, VK_IMAGE_LAYOUT_GENERAL,
                             static_cast<VkBufferImpl&>(*dst.buffer.impl()).buffer, 1, &r);
    global_barrier(cb);
  }
  // so and dof are byte offsets into the source and destination, and size is the byte count.
  void do_copy_b2b(BufferImpl& src, std::uint64_t so, BufferImpl& dst, std::uint64_t dof,
                   std::uint64_t size) override {
    global_barrier(cmd_->cb);
    VkBufferCopy r{so, dof, size};
    vkCmdCopyBuffer(cmd_->cb, static_cast<VkBufferImpl&>(src).buffer,
                    static_cast<VkBufferImpl&>(dst).buffer, 1, &r);
    global_barrier(cmd_->cb);
  }
  // Ends recording and gives away the command buffer. cmd_ is null afterwards, so the encoder no
  // longer holds it.
  std::shared_ptr<CommandBufferImpl> do_finish() override {
    vkEndCommandBuffer(cmd_->cb);
    return std::move(cmd_);
  }

 private:
  // Keeps the device core alive while the encoder still records.
  std::shared_ptr<DeviceCore> core_;
  std::shared_ptr<VkCmdImpl> cmd_;
};

// Owns the queue side of a device. Queue writes and zero-clears of new textures are recorded into
// pending_, with the resources they touch held in pending_keep_. submit_with puts pending_ ahead
// of the caller's buffers in one submission and moves every reference into an InFlight entry,
// which poll_locked drops once its fence signals. queue_mutex_ guards pending_, the in-flight list
// and every use of the queue.
class VkDeviceImpl final : public DeviceImpl {
 public:
  VkDeviceImpl(std::shared_ptr<DeviceCore> core, const DeviceDescriptor& d)
      : DeviceImpl(d.label, d.required_limits, d.memory_hints, Backend::Vulkan),
        core(std::move(core)) {}
  // Waits for each in-flight fence before destroying it, so no resource held by a submission is
  // freed while the GPU still uses it. pending_ is dropped without being submitted.
  ~VkDeviceImpl() override {
    std::lock_guard lock(queue_mutex_);
    for (auto& f : inflight_) {
      vkWaitForFences(core->device, 1, &f.fence, VK_TRUE, UINT64_MAX);
      vkDestroyFence(core->device, f.fence, nullptr);
    }
    inflight_.clear();
    pending_.reset();
    pending_keep_.clear();
  }

  std::shared_ptr<DeviceCore> core;

  // Transfer source and destination are always included, because the zero clear and write_texture
  // need TRANSFER_DST. MUTABLE_FORMAT is set when other view formats are listed, so views may
  // reinterpret the format. Checking the format properties first turns an oversized request into
  // nullptr; for example, a maxExtent width of 16384 rejects width 20000.
  std::shared_ptr<TextureImpl> make_texture(const TextureDescriptor& d) override {
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (d.usage & TextureUsage::TEXTURE_BINDING) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (d.usage & TextureUsage::STORAGE_BINDING) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (d.usage & TextureUsage::RENDER_ATTACHMENT) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    const VkImageCreateFlags flags =
        d.view_formats.empty() ? 0 : VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    VkImageFormatProperties props;
    if (vkGetPhysicalDeviceImageFormatProperties(core->phys, to_vk(d.format), VK_IMAGE_TYPE_2D,
                                                 VK_IMAGE_TILING_OPTIMAL, usage, flags,
                                                 &props) != VK_SUCCESS ||
        props.maxExtent.width < d.size.width || props.maxExtent.height < d.size.height ||
        props.maxArrayLayers < d.size.depth_or_array_layers ||
        props.maxMipLevels < d.mip_level_count)
      return nullptr;
    // The texture records a weak reference to its owning device.
    auto t = std::make_shared<VkTextureImpl>(this, d, true);
    t->owner = weak_from_this();
    t->core = core;
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.flags = flags;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = to_vk(d.format);
    ci.extent = {d.size.width, d.size.height, 1};
    ci.mipLevels = d.mip_level_count;
    ci.arrayLayers = d.size.depth_or_array_layers;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(core->device, &ci, nullptr, &t->image) != VK_SUCCESS) return nullptr;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(core->device, t->image, &req);
    // Device-local memory is preferred. Failing that, any type the image allows is taken.
    auto type = core->memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!type) type = core->memory_type(req.memoryTypeBits, 0);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    // value_or(0) only fills the field. When no type was found, the check below returns before
    // anything is allocated.
    ai.memoryTypeIndex = type.value_or(0);
    if (!type || vkAllocateMemory(core->device, &ai, nullptr, &t->memory) != VK_SUCCESS)
      return nullptr;
    // Offset 0 because each resource has an allocation of its own.
    vkBindImageMemory(core->device, t->image, t->memory, 0);
    // New textures read as zero, as in WebGPU.
    std::lock_guard lock(queue_mutex_);
    // Recording the clear into pending_ makes it run ahead of any later submission that uses the
    // texture. The lock taken just above guards pending_, which queue writes share.
    VkCommandBuffer cb = pending_cb();
    if (!cb) return nullptr;
    // The one layout transition of the texture's life. From here on it stays GENERAL, which the
    // descriptor writes and render passes assume.
    image_barrier(cb, t->image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    VkClearColorValue zero{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                  VK_REMAINING_ARRAY_LAYERS};
    vkCmdClearColorImage(cb, t->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    global_barrier(cb);
    // The layout is set now although the barrier executes later. Every later use is submitted
    // after pending_, so the order holds.
    t->layout = VK_IMAGE_LAYOUT_GENERAL;
    // Holds the texture until the submission that clears it has finished, so its image is not
    // destroyed while the clear is queued.
    pending_keep_.push_back(t);
    return t;
  }

  // The view covers every mip level and layer. It is a 2D array view when there is more than one
  // layer. On failure an invalid view is returned with an OutOfMemory error raised rather than
  // nullptr.
  std::shared_ptr<TextureViewImpl> make_view(const std::shared_ptr<TextureImpl>& t,
                                             TextureFormat f) override {
    auto& vt = static_cast<VkTextureImpl&>(*t);
    auto v = std::make_shared<VkViewImpl>(t, f, true);
    v->core = core;
    VkImageViewCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    ci.image = vt.image;
    ci.viewType = t->desc.size.depth_or_array_layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                         : VK_IMAGE_VIEW_TYPE_2D;
    ci.format = to_vk(f);
    ci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, t->desc.mip_level_count, 0,
                           t->desc.size.depth_or_array_layers};
    if (vkCreateImageView(core->device, &ci, nullptr, &v->view) != VK_SUCCESS) {
      raise(ErrorFilter::OutOfMemory, "texture view could not be created");
      v->valid = false;
    }
    return v;
  }

  // Mipmaps are sampled nearest, and W always clamps because images are 2D. maxLod is unclamped so
  // every mip level can be reached. Any address mode other than Repeat or MirrorRepeat clamps to
  // the edge.
  std::shared_ptr<SamplerImpl> make_sampler(const SamplerDescriptor& d) override {
    auto s = std::make_shared<VkSamplerImpl>(this);
    s->core = core;
    auto addr = [](AddressMode m) {
      switch (m) {
        case AddressMode::Repeat:
          return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case AddressMode::MirrorRepeat:
          return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        case AddressMode::ClampToEdge:
          break;
      }
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    };
    VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    ci.magFilter = d.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci.minFilter = d.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    ci.addressModeU = addr(d.address_mode_u);
    ci.addressModeV = addr(d.address_mode_v);
    ci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    ci.maxLod = VK_LOD_CLAMP_NONE;
    if (vkCreateSampler(core->device, &ci, nullptr, &s->sampler) != VK_SUCCESS) {
      raise(ErrorFilter::OutOfMemory, fmt::format("sampler \"{}\" could not be created", d.label));
      return nullptr;
    }
    return s;
  }

  // Every buffer comes from raw_buffer, so it is host-visible, mapped and zero-filled.
  std::shared_ptr<BufferImpl> make_buffer(const BufferDescriptor& d) override {
    return raw_buffer(d);
  }

  // words is SPIR-V, and codeSize counts bytes, so 100 words give 400. On failure nullptr is
  // returned without raising an error here.
  std::shared_ptr<ShaderModuleImpl> make_shader_module(std::span<const std::uint32_t> words,
                                                       std::vector<EntryPoint> entries) override {
    auto m = std::make_shared<VkShaderImpl>(this, std::move(entries), true);
    m->core = core;
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = words.size_bytes();
    ci.pCode = words.data();
    if (vkCreateShaderModule(core->device, &ci, nullptr, &m->module) != VK_SUCCESS) return nullptr;
    return m;
  }

  // Each entry becomes one binding with a single descriptor of the mapped type, visible to the
  // stages in its visibility mask. A creation failure marks the layout invalid instead of
  // returning null.
  std::shared_ptr<BindGroupLayoutImpl> make_bind_group_layout(
      const BindGroupLayoutDescriptor& d) override {
    auto l = std::make_shared<VkBglImpl>(this, d.entries, true);
    l->core = core;
    std::vector<VkDescriptorSetLayoutBinding> b;
    for (const auto& e : d.entries)
      b.push_back({e.binding, to_vk(e.type), 1, to_vk_stages(e.visibility), nullptr});
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    ci.bindingCount = static_cast<std::uint32_t>(b.size());
    ci.pBindings = b.data();
    if (vkCreateDescriptorSetLayout(core->device, &ci, nullptr, &l->layout) != VK_SUCCESS)
      l->valid = false;
    return l;
  }

  // Sizes a private pool by counting descriptors of each type in the layout. For example, two
  // uniform buffers and a sampler give sizes {UNIFORM_BUFFER: 2, SAMPLER: 1}. Storage and
  // read-only storage both count under STORAGE_BUFFER. It then allocates the single set and writes
  // all entries in one update.
  std::shared_ptr<BindGroupImpl> make_bind_group(const BindGroupDescriptor& d) override {
    auto g = std::make_shared<VkBgImpl>(this, d, true);
    g->core = core;
    const auto& layout = static_cast<VkBglImpl&>(*d.layout.impl());
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto& e : layout.entries) {
      auto t = to_vk(e.type);
      auto it = std::find_if(sizes.begin(), sizes.end(), [&](auto& s) { return s.type == t; });
      if (it == sizes.end())
        sizes.push_back({t, 1});
      else
        ++it->descriptorCount;
    }
    // A pool needs at least one size, even for an empty layout.
    if (sizes.empty()) sizes.push_back({VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1});
    VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pi.maxSets = 1;
    pi.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pi.pPoolSizes = sizes.data();
    // Clearing the handle again makes the destructor skip it. The group comes back invalid instead
    // of null.
    if (vkCreateDescriptorPool(core->device, &pi, nullptr, &g->pool) != VK_SUCCESS) {
      g->pool = VK_NULL_HANDLE;
      g->valid = false;
      return g;
    }
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout.layout;
    ai.descriptorPool = g->pool;
    // The pool is destroyed with the group, so nothing leaks on this path.
    if (vkAllocateDescriptorSets(core->device, &ai, &g->set) != VK_SUCCESS) {
      g->valid = false;
      return g;
    }
    // Sized up front so the pointers that writes keep into bufs and imgs never move; growing these
    // vectors would leave them dangling. Slot i belongs to entry i.
    std::vector<VkDescriptorBufferInfo> bufs(d.entries.size());
    std::vector<VkDescriptorImageInfo> imgs(d.entries.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      const auto& e = d.entries[i];
      // Finds the layout entry with the same binding to get the descriptor type. Every entry's
      // binding must exist in the layout, since the result is dereferenced without a check.
      const auto& le = *std::find_if(layout.entries.begin(), layout.entries.end(),
                                     [&](auto& x) { return x.binding == e.binding; });
      VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      w.dstSet = g->set;
      w.dstBinding = e.binding;
      w.descriptorCount = 1;
      w.descriptorType = to_vk(le.type);
      if (auto* b = std::get_if<BufferBinding>(&e.resource)) {
        // A missing size becomes VK_WHOLE_SIZE, covering the buffer from offset to its end.
        bufs[i] = {static_cast<VkBufferImpl&>(*b->buffer.impl()).buffer, b->offset,
                   b->size.value_or(VK_WHOLE_SIZE)};
        w.pBufferInfo = &bufs[i];
      } else if (auto* s = std::get_if<Sampler>(&e.resource)) {
        // For a plain sampler descriptor only the sampler field is read, so view and layout stay
        // empty.
        imgs[i] = {static_cast<VkSamplerImpl&>(*s->impl()).sampler, VK_NULL_HANDLE,
                   VK_IMAGE_LAYOUT_UNDEFINED};
        w.pImageInfo = &imgs[i];
      } else if (auto* v = std::get_if<TextureView>(&e.resource)) {
        // Images are always described in GENERAL, which is the layout every texture of this back
        // end is kept in.
        imgs[i] = {VK_NULL_HANDLE, static_cast<VkViewImpl&>(*v->impl()).view,
                   VK_IMAGE_LAYOUT_GENERAL};
        w.pImageInfo = &imgs[i];
      }
      writes.push_back(w);
    }
    // All writes go in one call. No copies are made.
    vkUpdateDescriptorSets(core->device, static_cast<std::uint32_t>(writes.size()), writes.data(),
                           0, nullptr);
    return g;
  }

  // Set i of the Vulkan layout is bind group layout i, so the index passed to do_set_bind_group
  // refers to the same position.
  std::shared_ptr<PipelineLayoutImpl> make_pipeline_layout(
      const PipelineLayoutDescriptor& d) override {
    auto l = std::make_shared<VkPlImpl>(this, d.bind_group_layouts, true);
    l->core = core;
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& b : d.bind_group_layouts)
      sets.push_back(static_cast<VkBglImpl&>(*b.impl()).layout);
    VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    ci.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    ci.pSetLayouts = sets.data();
    if (vkCreatePipelineLayout(core->device, &ci, nullptr, &l->layout) != VK_SUCCESS)
      l->valid = false;
    return l;
  }

  // Builds a graphics pipeline for dynamic rendering, whose attachment formats must equal those of
  // the views used at pass time. With no layout given, an empty one is created and owned by the
  // pipeline. Vertex and fragment stages are both required. Viewport and scissor are dynamic,
  // culling is off and there is one sample.
  std::shared_ptr<RenderPipelineImpl> make_render_pipeline(
      const RenderPipelineDescriptor& d) override {
    std::vector<TextureFormat> formats;
    std::vector<VkFormat> vk_formats;
    for (const auto& t : d.targets) {
      formats.push_back(t.format);
      vk_formats.push_back(to_vk(t.format));
    }
    auto p = std::make_shared<VkPipelineImpl>(
        this, formats, d.layout, static_cast<std::uint32_t>(d.vertex_buffers.size()), true);
    p->core = core;
    if (d.layout.valid()) {
      p->vk_layout = static_cast<VkPlImpl&>(*d.layout.impl()).layout;
    } else {
      VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
      // An empty create info makes a layout with no sets, which suits shaders that bind nothing.
      if (vkCreatePipelineLayout(core->device, &ci, nullptr, &p->own_layout) != VK_SUCCESS)
        return nullptr;
      p->vk_layout = p->own_layout;
    }
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = static_cast<VkShaderImpl&>(*d.vertex_module.impl()).module;
    // pName points into the descriptor's strings, which stay valid until pipeline creation below
    // returns.
    stages[0].pName = d.vertex_entry_point.c_str();
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = static_cast<VkShaderImpl&>(*d.fragment_module.impl()).module;
    stages[1].pName = d.fragment_entry_point.c_str();

    std::vector<VkVertexInputBindingDescription> vb;
    std::vector<VkVertexInputAttributeDescription> va;
    // Vertex buffer i becomes binding i with its stride and step rate. Each attribute names its
    // shader location and buffer i.
    for (std::uint32_t i = 0; i < d.vertex_buffers.size(); ++i) {
      const auto& b = d.vertex_buffers[i];
      vb.push_back({i, static_cast<std::uint32_t>(b.array_stride),
                    b.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                            : VK_VERTEX_INPUT_RATE_VERTEX});
      for (const auto& a : b.attributes)
        va.push_back({a.shader_location, i, to_vk(a.format), static_cast<std::uint32_t>(a.offset)});
    }
    VkPipelineVertexInputStateCreateInfo vi{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = static_cast<std::uint32_t>(vb.size());
    vi.pVertexBindingDescriptions = vb.data();
    vi.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(va.size());
    vi.pVertexAttributeDescriptions = va.data();
    VkPipelineInputAssemblyStateCreateInfo ia{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    // Any topology other than TriangleStrip is drawn as a triangle list.
    ia.topology = d.topology == PrimitiveTopology::TriangleStrip
                      ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                      : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vps{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vps.viewportCount = 1;
    vps.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    for (const auto& t : d.targets) {
      VkPipelineColorBlendAttachmentState b{};
      // Keeps the four low bits, which are the R, G, B and A bits of VkColorComponentFlags.
      b.colorWriteMask = t.write_mask & 15;
      // Without a blend state, blending stays off and the fragment colour is written as is,
      // subject to the write mask.
      if (t.blend) {
        b.blendEnable = VK_TRUE;
        b.srcColorBlendFactor = to_vk(t.blend->color.src_factor);
        b.dstColorBlendFactor = to_vk(t.blend->color.dst_factor);
        b.colorBlendOp = to_vk(t.blend->color.operation);
        b.srcAlphaBlendFactor = to_vk(t.blend->alpha.src_factor);
        b.dstAlphaBlendFactor = to_vk(t.blend->alpha.dst_factor);
        b.alphaBlendOp = to_vk(t.blend->alpha.operation);
      }
      blends.push_back(b);
    }
    VkPipelineColorBlendStateCreateInfo cb{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = static_cast<std::uint32_t>(blends.size());
    cb.pAttachments = blends.data();
    // Matches the viewport and scissor calls that do_begin_pass and the encoder record for every
    // pass.
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    ds.dynamicStateCount = 2;
    ds.pDynamicStates = dyn;
    // Chained through pNext in place of a render pass handle, which stays null for dynamic
    // rendering.
    VkPipelineRenderingCreateInfo rci{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rci.colorAttachmentCount = static_cast<std::uint32_t>(vk_formats.size());
    rci.pColorAttachmentFormats = vk_formats.data();
    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.pNext = &rci;
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vps;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &ds;
    ci.layout = p->vk_layout;
    // No pipeline cache. Failure returns nullptr, and the partly built pipeline's destructor frees
    // any layout it owns.
    if (vkCreateGraphicsPipelines(core->device, VK_NULL_HANDLE, 1, &ci, nullptr, &p->pipeline) !=
        VK_SUCCESS)
      return nullptr;
    return p;
  }

  // The label is not used. Each encoder gets its own pool and command buffer.
  std::shared_ptr<CommandEncoderImpl> make_command_encoder(std::string_view) override {
    auto cmd = new_command_buffer(core, this);
    if (!cmd) {
      raise(ErrorFilter::OutOfMemory, "command encoder could not be created");
      // An encoder whose every command is refused.
      auto dead = std::make_shared<VkEncoderImpl>(shared_from_this(), core, nullptr);
      // Marking the encoder finished makes the base class refuse its commands, so the null cmd_ is
      // never recorded into.
      dead->finished = true;
      return dead;
    }
    return std::make_shared<VkEncoderImpl>(shared_from_this(), core, std::move(cmd));
  }

  void write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> data,
                     const TextureDataLayout& layout, Extent3D size) override {
    // end is the byte just past the last one the copy reads, as computed by required_bytes. Only
    // [offset, end) is staged, so the staging buffer starts at the copy's first byte and
    // copy_staged uses buffer offset 0. For example, offset 256 and end 1280 stage 1024 bytes.
    const auto end = *required_bytes(dst.texture.format(), layout, size);
    const auto staged = stage(data.subspan(layout.offset, end - layout.offset));
    if (!staged) return;
    copy_staged(dst, staged, layout, size);
  }

  // Lets the caller fill mapped staging memory directly instead of copying from its own span. The
  // type-erased result is a VkBufferImpl, which write_texture_staged expects back.
  std::shared_ptr<const void> stage_bytes(
      std::uint64_t size, const std::function<void(std::span<std::uint8_t>)>& fill) override {
    auto b = staging_buffer(size);
    if (!b) return nullptr;
    fill(std::span<std::uint8_t>(b->mapped, size));
    return b;
  }

  void write_texture_staged(const ImageCopyTexture& dst, const std::shared_ptr<const void>& data,
                            const TextureDataLayout& layout, Extent3D size) override {
    // The bytes start at the layout's offset there, as in the caller's data.
    auto staged =
        std::const_pointer_cast<VkBufferImpl>(std::static_pointer_cast<const VkBufferImpl>(data));
    // data must come from stage_bytes on this device, because it is cast back to VkBufferImpl
    // without a check.
    copy_staged(dst, staged, layout, size, layout.offset);
  }

  // Records the copy of staged bytes into the texture among the pending writes.
  void copy_staged(const ImageCopyTexture& dst, const std::shared_ptr<VkBufferImpl>& staged,
                   const TextureDataLayout& layout, Extent3D size, std::uint64_t offset = 0) {
    // The copy joins pending_ under the queue lock, so it runs ahead of the next submission in
    // recording order with other queue writes.
    std::lock_guard lock(queue_mutex_);
    VkCommandBuffer cb = pending_cb();
    if (!cb) return;
    auto& t = vk_tex(dst.texture);
    global_barrier(cb);
    to_general(cb, t);
    // A copy of the layout is made so the buffer offset can be replaced without changing the
    // caller's layout.
    TextureDataLayout l = layout;
    l.offset = offset;
    auto r = VkEncoderImpl_region(l, dst, size);
    vkCmdCopyBufferToImage(cb, staged->buffer, t.image, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
    global_barrier(cb);
    // Both references last until the submission retires. Holding staged also keeps its use count
    // above one, so the staging pool does not hand it out again while the copy is queued.
    pending_keep_.push_back(staged);
    pending_keep_.push_back(dst.texture.impl());
  }

  // Stages first, outside the queue lock, because staging takes staging_mutex_ only. The copy
  // reads from staging offset 0 and writes data.size() bytes at offset in b. Like every queue
  // write, it becomes visible to the next submission.
  void write_buffer(BufferImpl& b, std::uint64_t offset,
                    std::span<const std::uint8_t> data) override {
    const auto staged = stage(data);
    if (!staged) return;
    std::lock_guard lock(queue_mutex_);
    VkCommandBuffer cb = pending_cb();
    if (!cb) return;
    global_barrier(cb);
    VkBufferCopy r{0, offset, data.size()};
    vkCmdCopyBuffer(cb, staged->buffer, static_cast<VkBufferImpl&>(b).buffer, 1, &r);
    global_barrier(cb);
    pending_keep_.push_back(staged);
  }

  // Every buffer must be a VkCmdImpl from an encoder of this back end. No semaphore is signalled.
  void submit(std::span<const std::shared_ptr<CommandBufferImpl>> buffers) override {
    std::vector<std::shared_ptr<VkCmdImpl>> list;
    for (const auto& b : buffers) list.push_back(std::static_pointer_cast<VkCmdImpl>(b));
    submit_with(list, VK_NULL_HANDLE);
  }

  // Submits pending writes, then `list`; signals `signal` when given. False when nothing was
  // submitted.
  bool submit_with(const std::vector<std::shared_ptr<VkCmdImpl>>& list, VkSemaphore signal) {
    // Pending writes go first in the same batch, so buffers recorded earlier see their effects.
    // One fence covers the whole batch, and its InFlight entry holds every buffer and resource the
    // batch uses. The call returns false when the device is lost, when there is nothing to submit
    // and no semaphore, or when submission fails. An empty batch with a semaphore is still
    // submitted so that the semaphore gets signalled.
    std::lock_guard lock(queue_mutex_);
    if (lost.load()) return false;
    std::vector<VkCommandBuffer> cbs;
    InFlight f;
    if (pending_) {
      // pending_ has been recording since it was created and must be ended before submission.
      vkEndCommandBuffer(pending_->cb);
      cbs.push_back(pending_->cb);
      f.keep.push_back(std::move(pending_));
      for (auto& k : pending_keep_) f.keep.push_back(std::move(k));
      pending_keep_.clear();
    }
    for (const auto& c : list) {
      cbs.push_back(c->cb);
      f.keep.push_back(c);
    }
    // For example, wait_idle with no pending work reaches here with no buffers and no semaphore
    // and submits nothing.
    if (cbs.empty() && !signal) return false;
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(core->device, &fi, nullptr, &f.fence) != VK_SUCCESS) return false;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = static_cast<std::uint32_t>(cbs.size());
    si.pCommandBuffers = cbs.data();
    if (signal) {
      si.signalSemaphoreCount = 1;
      si.pSignalSemaphores = &signal;
    }
    // A single submit keeps the buffers in order: pending writes first, then the list.
    const VkResult r = vkQueueSubmit(core->queue, 1, &si, f.fence);
    if (r != VK_SUCCESS) {
      vkDestroyFence(core->device, f.fence, nullptr);
      on_failure("vkQueueSubmit", r);
      return false;
    }
    // Retiring finished batches here keeps the in-flight list short without a separate poll.
    inflight_.push_back(std::move(f));
    poll_locked(false);
    return true;
  }

  // Flushes pending writes and then waits for every batch. The check releases the lock before
  // calling submit_with, which takes queue_mutex_ itself and would deadlock on the non-recursive
  // mutex.
  void wait_idle() override {
    bool has_pending;
    {
      std::lock_guard lock(queue_mutex_);
      has_pending = pending_ != nullptr;
    }
    if (has_pending) submit_with({}, VK_NULL_HANDLE);
    std::lock_guard lock(queue_mutex_);
    poll_locked(true);
  }

  // poll(true) also flushes pending writes through wait_idle. poll(false) only retires batches
  // that have already finished.
  void poll(bool wait) override {
    if (wait) return wait_idle();
    std::lock_guard lock(queue_mutex_);
    poll_locked(false);
  }

  // Waits for the whole device first, so every queued write to b has finished. The memory is
  // host-coherent, so no invalidate is needed before reading. The caller must keep offset + size
  // within the buffer.
  std::expected<std::vector<std::uint8_t>, Error> map_read(BufferImpl& b, std::uint64_t offset,
                                                           std::uint64_t size) override {
    wait_idle();
    auto& vb = static_cast<VkBufferImpl&>(b);
    if (!vb.mapped)
      return std::unexpected(Error{ErrorFilter::Internal, "buffer memory is not mapped"});
    return std::vector<std::uint8_t>(vb.mapped + offset, vb.mapped + offset + size);
  }

  // Vulkan requires host synchronisation of the queue, so presentation takes the same lock as
  // vkQueueSubmit.
  VkResult present_on_queue(const VkPresentInfoKHR& info) {
    std::lock_guard lock(queue_mutex_);
    return vkQueuePresentKHR(core->queue, &info);
  }

  // A command buffer for the surface's presentation transition.
  std::shared_ptr<VkCmdImpl> one_off() { return new_command_buffer(core, this); }

  // Device loss marks the device lost, which makes submit_with refuse further work. Out-of-memory
  // results raise OutOfMemory, and anything else raises Internal.
  void on_failure(const char* what, VkResult r) {
    if (r == VK_ERROR_DEVICE_LOST)
      lose(DeviceLostReason::Unknown, fmt::format("{}: {}", what, vk_result_name(r)));
    else if (r == VK_ERROR_OUT_OF_DEVICE_MEMORY || r == VK_ERROR_OUT_OF_HOST_MEMORY)
      raise(ErrorFilter::OutOfMemory, fmt::format("{}: {}", what, vk_result_name(r)));
    else
      raise(ErrorFilter::Internal, fmt::format("{}: {}", what, vk_result_name(r)));
  }

 private:
  // fence signals when the batch ends. keep holds every resource the batch used until poll_locked
  // pops the entry.
  struct InFlight {
    VkFence fence = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<const void>> keep;
  };

  // Same row length, height and subresource computation as the encoder's region, used for queue
  // writes that have no encoder. Row length is bytes_per_row divided by the texel size.
  static VkBufferImageCopy VkEncoderImpl_region(const TextureDataLayout& l,
                                                const ImageCopyTexture& t, Extent3D size) {
    VkBufferImageCopy r{};
    r.bufferOffset = l.offset;
    r.bufferRowLength =
        l.bytes_per_row ? *l.bytes_per_row / bytes_per_texel(t.texture.format()) : 0;
    r.bufferImageHeight = l.rows_per_image.value_or(0);
    r.imageSubresource = layers(t.mip_level, t.origin.z, size.depth_or_array_layers);
    r.imageOffset = {static_cast<std::int32_t>(t.origin.x), static_cast<std::int32_t>(t.origin.y),
                     0};
    r.imageExtent = {size.width, size.height, 1};
    return r;
  }

  // Every buffer is host-visible and coherent, always allows transfer in both directions, stays
  // mapped and starts zeroed. The size is raised to at least 4 because Vulkan rejects zero-sized
  // buffers, so a size of 0 creates a 4-byte buffer. Any failure returns nullptr, and the
  // destructor frees whatever was made.
  std::shared_ptr<VkBufferImpl> raw_buffer(const BufferDescriptor& d) {
    auto b = std::make_shared<VkBufferImpl>(this, d, true);
    b->core = core;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = std::max<std::uint64_t>(d.size, 4);
    ci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (d.usage & BufferUsage::VERTEX) ci.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (d.usage & BufferUsage::INDEX) ci.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (d.usage & BufferUsage::UNIFORM) ci.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (d.usage & BufferUsage::STORAGE) ci.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(core->device, &ci, nullptr, &b->buffer) != VK_SUCCESS) return nullptr;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(core->device, b->buffer, &req);
    // Host-visible memory for every buffer: mapping and zero-filling need no extra copies.
    const auto type =
        core->memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                  VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // Fails outright when no host-visible coherent type exists, because nothing here can copy
    // through device-only memory.
    if (!type) return nullptr;
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *type;
    if (vkAllocateMemory(core->device, &ai, nullptr, &b->memory) != VK_SUCCESS) return nullptr;
    vkBindBufferMemory(core->device, b->buffer, b->memory, 0);
    void* p = nullptr;
    // The whole allocation is mapped once and stays mapped until the memory is freed.
    if (vkMapMemory(core->device, b->memory, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) return nullptr;
    b->mapped = static_cast<std::uint8_t*>(p);
    // Zeroes ci.size bytes, the buffer's own size, which the allocation covers because req.size is
    // at least that large.
    std::memset(b->mapped, 0, ci.size);
    return b;
  }

  // Empty data still yields a staging buffer, from the pool or a new one of at least 4 bytes, with
  // nothing copied into it.
  std::shared_ptr<VkBufferImpl> stage(std::span<const std::uint8_t> data) {
    auto b = staging_buffer(data.size());
    if (b && !data.empty()) std::memcpy(b->mapped, data.data(), data.size());
    return b;
  }

  // A staging buffer of at least `size` bytes, from the pool when one is free.
  std::shared_ptr<VkBufferImpl> staging_buffer(std::uint64_t size) {
    // Tries the pool first. Otherwise it allocates a new COPY_SRC buffer of exactly size bytes.
    // Either way the buffer is offered back to the pool, so a new one can be reused later.
    auto b = reusable_staging(size);
    if (!b) b = raw_buffer({"gpu-staging", size, BufferUsage::COPY_SRC});
    if (!b) {
      raise(ErrorFilter::OutOfMemory, "staging buffer for a queue write could not be created");
      return nullptr;
    }
    keep_for_reuse(b);
    return b;
  }

  // Frame-sized writes repeat every frame; reusing their staging buffers saves allocating, mapping
  // and zeroing megabytes each time. A pooled buffer is free again once the pool holds the only
  // reference, that is, once the submission that read it has finished and been retired.
  static constexpr std::size_t STAGING_POOL = 4;
  // Buffers larger than this are never pooled and are freed once their submission retires.
  static constexpr std::uint64_t STAGING_POOL_MAX_BYTES = 64ull << 20;

  // Returns the first pooled buffer that nothing else references and that is large enough.
  // desc.size is the requested size, not the allocation size. For example, with a free 1 MiB
  // buffer in the pool, a 512 KiB request gets that buffer.
  std::shared_ptr<VkBufferImpl> reusable_staging(std::uint64_t size) {
    std::lock_guard lock(staging_mutex_);
    for (auto& b : staging_pool_)
      if (b.use_count() == 1 && b->desc.size >= size) return b;
    return nullptr;
  }

  // Buffers over the byte cap are refused, and a buffer already in the pool is not added twice.
  // The pool fills up to four entries and then swaps out the first free entry smaller than b. If
  // no entry qualifies, b is simply not kept.
  void keep_for_reuse(const std::shared_ptr<VkBufferImpl>& b) {
    if (b->desc.size > STAGING_POOL_MAX_BYTES) return;
    std::lock_guard lock(staging_mutex_);
    if (std::find(staging_pool_.begin(), staging_pool_.end(), b) != staging_pool_.end()) return;
    if (staging_pool_.size() < STAGING_POOL) {
      staging_pool_.push_back(b);
      return;
    }
    // Replace a free buffer smaller than this one, so the pool follows the sizes in use.
    for (auto& old : staging_pool_)
      if (old.use_count() == 1 && old->desc.size < b->desc.size) {
        old = b;
        return;
      }
  }

  // Creates the pending buffer on first use after each submission. The caller must hold
  // queue_mutex_. On failure it raises and returns a null handle, and callers then skip their
  // recording.
  VkCommandBuffer pending_cb() {
    if (!pending_) pending_ = new_command_buffer(core, this);
    if (!pending_)
      raise(ErrorFilter::OutOfMemory, "command buffer for queue writes could not be created");
    return pending_ ? pending_->cb : VK_NULL_HANDLE;
  }

  // Retires batches from the oldest and stops at the first one not yet finished, even if later
  // ones have. When waiting, each fence is waited without a timeout. An error is reported, but the
  // fence is still destroyed and the entry popped, which releases its kept resources.
  void poll_locked(bool wait) {
    while (!inflight_.empty()) {
      auto& f = inflight_.front();
      VkResult r = wait ? vkWaitForFences(core->device, 1, &f.fence, VK_TRUE, UINT64_MAX)
                        : vkGetFenceStatus(core->device, f.fence);
      if (r == VK_NOT_READY || r == VK_TIMEOUT) break;
      if (r != VK_SUCCESS) on_failure("vkWaitForFences", r);
      vkDestroyFence(core->device, f.fence, nullptr);
      inflight_.pop_front();
    }
  }

  // Guards staging_pool_ only, so staging can run without taking the queue lock.
  std::mutex staging_mutex_;
  // At most STAGING_POOL buffers. An entry is free when its use count is one.
  std::vector<std::shared_ptr<VkBufferImpl>> staging_pool_;
  // Guards pending_, pending_keep_, inflight_ and every submission or present on the queue.
  std::mutex queue_mutex_;
  // Command buffer that collects queue writes and zero-clears until the next submission. It is
  // null when nothing is waiting.
  std::shared_ptr<VkCmdImpl> pending_;
  // Resources that pending_ uses, moved into the InFlight entry of the batch that submits it.
  std::vector<std::shared_ptr<const void>> pending_keep_;
  // Submitted batches in submission order, oldest first.
  std::deque<InFlight> inflight_;
};

// ---------------------------------------------------------------- surface

class VkSurfaceImpl final : public SurfaceImpl {
 public:
  // device_ is set only by a configure that passed its checks. swapchain_ stays null while the
  // window is minimised or after swapchain creation failed. acquired_ holds the image index
  // between current_texture and present. window_ keeps the window alive as long as the surface.
  VkSurfaceImpl(std::shared_ptr<SurfaceHolder> holder, std::shared_ptr<const WindowHandle> window)
      : holder_(std::move(holder)), window_(std::move(window)) {}

  VkSurfaceKHR handle() const { return holder_->surface; }
  // Compares by identity, so surfaces and adapters must come from the same InstanceCore.
  bool of_instance(const InstanceCore* inst) const { return holder_->inst.get() == inst; }

  SurfaceCapabilities capabilities(AdapterImpl& adapter) override;
  void configure(DeviceImpl& device, const SurfaceConfiguration& config) override;

  // Calling it again before present returns the same texture without acquiring another. With no
  // swapchain the status is Occluded for a zero-sized window and Outdated otherwise. Acquisition
  // waits at most one second, given in nanoseconds, and a timeout returns Timeout with no texture.
  SurfaceTexture current_texture() override {
    if (!device_) return {SurfaceStatus::Validation, {}};
    if (acquired_) return {SurfaceStatus::Good, Texture(textures_[*acquired_])};
    if (!swapchain_)
      return {extent_is_zero() ? SurfaceStatus::Occluded : SurfaceStatus::Outdated, {}};
    std::uint32_t index = 0;
    const VkResult r =
        vkAcquireNextImageKHR(device_->core->device, swapchain_->swapchain, 1'000'000'000ull,
                              VK_NULL_HANDLE, swapchain_->acquired, &index);
    switch (r) {
      case VK_SUCCESS:
      case VK_SUBOPTIMAL_KHR: {
        // Waiting on the fence on the host means the image is free before the call returns, so
        // later submissions need no wait semaphore for it.
        vkWaitForFences(device_->core->device, 1, &swapchain_->acquired, VK_TRUE, UINT64_MAX);
        vkResetFences(device_->core->device, 1, &swapchain_->acquired);
        acquired_ = index;
        // Whatever the image held is gone; starting from UNDEFINED is always a valid transition.
        textures_[index]->layout = VK_IMAGE_LAYOUT_UNDEFINED;
        return {r == VK_SUCCESS ? SurfaceStatus::Good : SurfaceStatus::Suboptimal,
                Texture(textures_[index])};
      }
      case VK_TIMEOUT:
      case VK_NOT_READY:
        return {SurfaceStatus::Timeout, {}};
      // The same zero-extent check as above separates a minimised window from one that needs
      // configure again.
      case VK_ERROR_OUT_OF_DATE_KHR:
        return {extent_is_zero() ? SurfaceStatus::Occluded : SurfaceStatus::Outdated, {}};
      case VK_ERROR_SURFACE_LOST_KHR:
        return {SurfaceStatus::Lost, {}};
      // Any other result is reported through the device, which marks the device lost on
      // VK_ERROR_DEVICE_LOST, and the surface reports Lost.
      default:
        device_->on_failure("vkAcquireNextImageKHR", r);
        return {SurfaceStatus::Lost, {}};
    }
  }

  // Records the transition to PRESENT_SRC in a one-off buffer and submits it behind any pending
  // writes. The submission signals the image's rendered semaphore, which the present waits on.
  // acquired_ is cleared before anything can fail, so a failed present still ends the frame and
  // the next current_texture acquires anew.
  void present() override {
    if (!acquired_ || !swapchain_) {
      if (device_)
        device_->raise(ErrorFilter::Validation, "present without an acquired surface texture");
      return;
    }
    const std::uint32_t index = *acquired_;
    acquired_.reset();
    auto& tex = *textures_[index];
    auto cmd = device_->one_off();
    if (!cmd) return;
    // The old layout is whatever the frame left. It is UNDEFINED when nothing rendered to the
    // image, which discards its contents.
    image_barrier(cmd->cb, tex.image, tex.layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    tex.layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkEndCommandBuffer(cmd->cb);
    // One semaphore per image, so a semaphore is not signalled again while an earlier present of a
    // different image may still wait on it.
    VkSemaphore sem = swapchain_->rendered[index];
    if (!device_->submit_with({cmd}, sem)) return;
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &sem;
    pi.swapchainCount = 1;
    pi.pSwapchains = &swapchain_->swapchain;
    pi.pImageIndices = &index;
    const VkResult r = device_->present_on_queue(pi);
    // Out-of-date and suboptimal show up again at the next acquisition.
    if (r == VK_ERROR_DEVICE_LOST) device_->on_failure("vkQueuePresentKHR", r);
  }

 private:
  // Returns false with no device or when the query fails, so those cases count as Outdated rather
  // than Occluded.
  bool extent_is_zero() const {
    if (!device_) return false;
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->core->phys, holder_->surface, &caps) !=
        VK_SUCCESS)
      return false;
    return caps.currentExtent.width == 0 || caps.currentExtent.height == 0;
  }

  std::shared_ptr<SurfaceHolder> holder_;
  std::shared_ptr<const WindowHandle> window_;
  std::shared_ptr<VkDeviceImpl> device_;
  std::shared_ptr<SwapchainCore> swapchain_;
  std::vector<std::shared_ptr<VkTextureImpl>> textures_;
  std::optional<std::uint32_t> acquired_;
};

// ---------------------------------------------------------------- adapter and instance

class VkAdapterImpl final : public AdapterImpl {
 public:
  VkAdapterImpl(AdapterInfo info, Limits limits, std::shared_ptr<InstanceCore> inst,
                VkPhysicalDevice phys, std::uint32_t family)
      : AdapterImpl(std::move(info), limits), inst(std::move(inst)), phys(phys), family(family) {}
  std::shared_ptr<InstanceCore> inst;
  VkPhysicalDevice phys;
  std::uint32_t family;

  // Enables VK_KHR_swapchain only when the device offers it, along with the two Vulkan 1.3
  // features that request_adapter already checked. One queue is created on the adapter's family
  // and fetched at index 0. The descriptor's limits and hints go to DeviceImpl unchanged.
  std::expected<std::shared_ptr<DeviceImpl>, Error> request_device(
      const DeviceDescriptor& d) override {
    auto core = std::make_shared<DeviceCore>();
    core->inst = inst;
    core->phys = phys;
    core->family = family;
    vkGetPhysicalDeviceMemoryProperties(phys, &core->mem);
    std::uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(phys, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> exts(n);
    vkEnumerateDeviceExtensionProperties(phys, nullptr, &n, exts.data());
    std::vector<const char*> enable;
    for (const auto& e : exts)
      if (std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0) {
        enable.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        core->has_swapchain = true;
      }
    float prio = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &prio;
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    ci.pNext = &f13;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qi;
    ci.enabledExtensionCount = static_cast<std::uint32_t>(enable.size());
    ci.ppEnabledExtensionNames = enable.data();
    const VkResult r = vkCreateDevice(phys, &ci, nullptr, &core->device);
    if (r != VK_SUCCESS) {
      // Cleared so the DeviceCore destructor skips waiting on and destroying a device that does
      // not exist.
      core->device = VK_NULL_HANDLE;
      return std::unexpected(
          Error{ErrorFilter::Internal, fmt::format("vkCreateDevice: {}", vk_result_name(r))});
    }
    vkGetDeviceQueue(core->device, family, 0, &core->queue);
    return std::make_shared<VkDeviceImpl>(std::move(core), d);
  }
};

// Returns an empty result when the adapter belongs to another back end or instance, or when its
// queue family cannot present to this surface. Only sRGB-nonlinear formats are listed, once each
// even when the driver repeats them. Present modes follow the fixed order Fifo, FifoRelaxed,
// Mailbox, Immediate.
SurfaceCapabilities VkSurfaceImpl::capabilities(AdapterImpl& adapter) {
  SurfaceCapabilities out;
  out.formats.clear();
  auto* va = dynamic_cast<VkAdapterImpl*>(&adapter);
  if (!va || va->inst != holder_->inst) return out;
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(va->phys, va->family, holder_->surface, &supported);
  if (!supported) return out;
  std::uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(va->phys, holder_->surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> fmts(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(va->phys, holder_->surface, &n, fmts.data());
  for (const auto& f : fmts) {
    if (f.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) continue;
    if (auto t = from_vk(f.format);
        t && std::find(out.formats.begin(), out.formats.end(), *t) == out.formats.end())
      out.formats.push_back(*t);
  }
  n = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(va->phys, holder_->surface, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(va->phys, holder_->surface, &n, modes.data());
  for (auto m :
       {PresentMode::Fifo, PresentMode::FifoRelaxed, PresentMode::Mailbox, PresentMode::Immediate})
    if (std::find(modes.begin(), modes.end(), to_vk(m)) != modes.end())
      out.present_modes.push_back(m);
  VkSurfaceCapabilitiesKHR caps;
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(va->phys, holder_->surface, &caps) == VK_SUCCESS) {
    for (auto m : {CompositeAlphaMode::Opaque, CompositeAlphaMode::PreMultiplied,
                   CompositeAlphaMode::PostMultiplied, CompositeAlphaMode::Inherit})
      if (caps.supportedCompositeAlpha & to_vk(m)) out.alpha_modes.push_back(m);
    // Usages stay empty if the capabilities query fails. Otherwise RENDER_ATTACHMENT is always
    // listed and the others only when the surface supports the matching Vulkan usage.
    out.usages = TextureUsage::RENDER_ATTACHMENT;
    if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)
      out.usages |= TextureUsage::COPY_DST;
    if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
      out.usages |= TextureUsage::COPY_SRC;
    if (caps.supportedUsageFlags & VK_IMAGE_USAGE_SAMPLED_BIT)
      out.usages |= TextureUsage::TEXTURE_BINDING;
  }
  return out;
}

// Checks the back end, instance, swapchain extension, present support, format, present mode and
// alpha mode, raising Validation and leaving the state unchanged on the first failure. Auto alpha
// picks the first supported of opaque, inherit, pre-multiplied and post-multiplied. After the
// checks, the previous state is dropped and the device recorded even when the window is minimised.
// The new swapchain then replaces the old one through oldSwapchain.
void VkSurfaceImpl::configure(DeviceImpl& base, const SurfaceConfiguration& c) {
  auto* dev = dynamic_cast<VkDeviceImpl*>(&base);
  if (!dev) {
    base.raise(ErrorFilter::Validation, "surface configured with a device of another back end");
    return;
  }
  auto& core = *dev->core;
  if (core.inst != holder_->inst) {
    dev->raise(ErrorFilter::Validation, "surface and device come from different instances");
    return;
  }
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(core.phys, core.family, holder_->surface, &supported);
  VkSurfaceCapabilitiesKHR caps;
  const VkResult cr = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core.phys, holder_->surface, &caps);
  if (!core.has_swapchain || !supported || cr != VK_SUCCESS) {
    dev->raise(ErrorFilter::Validation,
               cr != VK_SUCCESS ? fmt::format("surface capabilities: {}", vk_result_name(cr))
                                : std::string("the device cannot present to this surface"));
    return;
  }
  std::uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(core.phys, holder_->surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> fmts(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(core.phys, holder_->surface, &n, fmts.data());
  const bool format_ok = std::any_of(fmts.begin(), fmts.end(), [&](auto& f) {
    return f.format == to_vk(c.format) && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  });
  n = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(core.phys, holder_->surface, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(core.phys, holder_->surface, &n, modes.data());
  const bool mode_ok = std::find(modes.begin(), modes.end(), to_vk(c.present_mode)) != modes.end();
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if (c.alpha_mode == CompositeAlphaMode::Auto) {
    for (auto a :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
      if (caps.supportedCompositeAlpha & a) {
        alpha = a;
        break;
      }
  } else {
    alpha = to_vk(c.alpha_mode);
  }
  if (!format_ok || !mode_ok || !(caps.supportedCompositeAlpha & alpha)) {
    dev->raise(ErrorFilter::Validation,
               fmt::format("surface does not support format {}, present mode {} or alpha mode {}",
                           format_name(c.format), present_mode_name(c.present_mode),
                           alpha_mode_name(c.alpha_mode)));
    return;
  }

  // The surface now belongs to this device; the old swapchain retires.
  acquired_.reset();
  textures_.clear();
  auto old = std::move(swapchain_);
  // Holding the device keeps it alive for as long as the surface can present with it.
  device_ = std::static_pointer_cast<VkDeviceImpl>(dev->shared_from_this());
  // With a zero extent no swapchain can be created. swapchain_ stays null, so current_texture
  // reports Occluded until configure runs again.
  if (caps.currentExtent.width == 0 || caps.currentExtent.height == 0)
    return;  // minimised: Occluded until shown

  auto sc = std::make_shared<SwapchainCore>();
  sc->core = dev->core;
  sc->surface = holder_;
  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = holder_->surface;
  // One more image than the desired latency, but never fewer than the surface minimum. For
  // example, minImageCount 2 and latency 2 ask for 3, and a maxImageCount of 2 cuts that back to
  // 2.
  std::uint32_t count = std::max(caps.minImageCount, c.desired_maximum_frame_latency + 1);
  // A maxImageCount of zero means the surface sets no upper limit.
  if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);
  ci.minImageCount = count;
  ci.imageFormat = to_vk(c.format);
  ci.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  // The requested size is forced into the surface's range. For example, a width of 5000 with a
  // maximum of 4096 becomes 4096.
  ci.imageExtent = {std::clamp(c.width, caps.minImageExtent.width, caps.maxImageExtent.width),
                    std::clamp(c.height, caps.minImageExtent.height, caps.maxImageExtent.height)};
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if ((c.usage & TextureUsage::COPY_DST) &&
      (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
    ci.imageUsage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if ((c.usage & TextureUsage::COPY_SRC) &&
      (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT))
    ci.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Using the current transform leaves any rotation to the presentation engine.
  ci.preTransform = caps.currentTransform;
  ci.compositeAlpha = alpha;
  ci.presentMode = to_vk(c.present_mode);
  ci.clipped = VK_TRUE;
  // Passing the old swapchain lets presentation move to the new one without a gap and retires the
  // old one.
  ci.oldSwapchain = old ? old->swapchain : VK_NULL_HANDLE;
  const VkResult r = vkCreateSwapchainKHR(core.device, &ci, nullptr, &sc->swapchain);
  // Released only after creation because the old handle had to stay valid for oldSwapchain. The
  // old SwapchainCore itself ends when the last texture holding it goes, and its destructor waits
  // for the queue.
  old.reset();
  if (r != VK_SUCCESS) {
    sc->swapchain = VK_NULL_HANDLE;
    dev->raise(r == VK_ERROR_OUT_OF_DEVICE_MEMORY || r == VK_ERROR_OUT_OF_HOST_MEMORY
                   ? ErrorFilter::OutOfMemory
                   : ErrorFilter::Validation,
               fmt::format("vkCreateSwapchainKHR: {}", vk_result_name(r)));
    return;
  }
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  vkCreateFence(core.device, &fi, nullptr, &sc->acquired);
  std::uint32_t images = 0;
  vkGetSwapchainImagesKHR(core.device, sc->swapchain, &images, nullptr);
  std::vector<VkImage> list(images);
  vkGetSwapchainImagesKHR(core.device, sc->swapchain, &images, list.data());
  TextureDescriptor td;
  td.label = "surface-texture";
  // The texture size uses the clamped extent, so it reports the real image size rather than the
  // requested one.
  td.size = {ci.imageExtent.width, ci.imageExtent.height, 1};
  td.format = c.format;
  td.usage = c.usage;
  for (VkImage img : list) {
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore s = VK_NULL_HANDLE;
    vkCreateSemaphore(core.device, &si, nullptr, &s);
    sc->rendered.push_back(s);
    // owned is false because the images belong to the swapchain, and memory stays null. The shared
    // swapchain field keeps the swapchain alive as long as any of its textures.
    auto t = std::make_shared<VkTextureImpl>(dev, td, true);
    t->owner = dev->weak_from_this();
    t->core = dev->core;
    t->swapchain = sc;
    t->image = img;
    t->owned = false;
    textures_.push_back(std::move(t));
  }
  // Stored last, so a failure earlier leaves swapchain_ null and current_texture reports Outdated.
  swapchain_ = std::move(sc);
}

// Lower rank is better. LowPower swaps discrete and integrated GPUs, so discrete ranks 0 and
// integrated 1 otherwise, and the reverse for LowPower. Virtual GPUs, CPUs and other types follow
// in that order.
std::pair<std::uint32_t, DeviceType> rank(VkPhysicalDeviceType t, PowerPreference p) {
  const bool low = p == PowerPreference::LowPower;
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return {low ? 1u : 0u, DeviceType::DiscreteGpu};
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return {low ? 0u : 1u, DeviceType::IntegratedGpu};
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return {2, DeviceType::VirtualGpu};
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return {3, DeviceType::Cpu};
    default:
      return {4, DeviceType::Other};
  }
}

class VkInstanceImpl final : public InstanceImpl {
 public:
  VkInstanceImpl(Backends b, std::shared_ptr<InstanceCore> core)
      : InstanceImpl(b), core_(std::move(core)) {}

  // Picks the best-ranked device that supports Vulkan 1.3 with dynamic rendering and
  // synchronization2 and has a graphics queue family. With a compatible surface, that family must
  // also present to it. A surface from another back end or instance yields nullopt. The strict
  // rank comparison keeps the first device found among equal ranks.
  std::optional<std::shared_ptr<AdapterImpl>> request_adapter(
      const RequestAdapterOptions& o) override {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (o.compatible_surface) {
      auto* s = dynamic_cast<VkSurfaceImpl*>(o.compatible_surface->impl().get());
      if (!s || !s->of_instance(core_.get())) return std::nullopt;
      surface = s->handle();
    }
    std::uint32_t n = 0;
    vkEnumeratePhysicalDevices(core_->instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devs(n);
    vkEnumeratePhysicalDevices(core_->instance, &n, devs.data());
    std::shared_ptr<VkAdapterImpl> best;
    std::uint32_t best_rank = UINT32_MAX;
    for (auto pd : devs) {
      VkPhysicalDeviceProperties props;
      vkGetPhysicalDeviceProperties(pd, &props);
      if (props.apiVersion < VK_API_VERSION_1_3) continue;
      VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
      VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
      f2.pNext = &f13;
      vkGetPhysicalDeviceFeatures2(pd, &f2);
      // Both features are enabled unconditionally in request_device, so devices lacking either are
      // skipped here.
      if (!f13.dynamicRendering || !f13.synchronization2) continue;
      auto [r, type] = rank(props.deviceType, o.power_preference);
      // Fallback means a CPU device only. With no CPU device the request finds nothing.
      if (o.force_fallback_adapter && type != DeviceType::Cpu) continue;
      std::uint32_t qn = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(pd, &qn, nullptr);
      std::vector<VkQueueFamilyProperties> qf(qn);
      vkGetPhysicalDeviceQueueFamilyProperties(pd, &qn, qf.data());
      std::optional<std::uint32_t> family;
      // Stops at the first family that qualifies.
      for (std::uint32_t i = 0; i < qn && !family; ++i) {
        if (!(qf[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
        VkBool32 present = VK_TRUE;
        // Without a surface, present stays VK_TRUE, so any graphics family qualifies.
        if (surface) vkGetPhysicalDeviceSurfaceSupportKHR(pd, i, surface, &present);
        if (present) family = i;
      }
      // Driver properties and limits are read only for a device that will replace the current
      // best.
      if (!family || r >= best_rank) continue;
      VkPhysicalDeviceDriverProperties drv{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
      VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
      p2.pNext = &drv;
      vkGetPhysicalDeviceProperties2(pd, &p2);
      AdapterInfo info{props.deviceName, props.vendorID, props.deviceID, type,
                       drv.driverName,   Backend::Vulkan};
      const auto& l = props.limits;
      Limits lim;
      lim.max_texture_dimension_1d = l.maxImageDimension1D;
      lim.max_texture_dimension_2d = l.maxImageDimension2D;
      lim.max_texture_dimension_3d = l.maxImageDimension3D;
      lim.max_texture_array_layers = l.maxImageArrayLayers;
      lim.max_bind_groups = l.maxBoundDescriptorSets;
      lim.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
      lim.max_storage_buffer_binding_size = l.maxStorageBufferRange;
      lim.min_uniform_buffer_offset_alignment =
          static_cast<std::uint32_t>(l.minUniformBufferOffsetAlignment);
      lim.min_storage_buffer_offset_alignment =
          static_cast<std::uint32_t>(l.minStorageBufferOffsetAlignment);
      lim.max_vertex_buffers = l.maxVertexInputBindings;
      lim.max_vertex_attributes = l.maxVertexInputAttributes;
      lim.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
      lim.max_color_attachments = l.maxColorAttachments;
      // Set to a fixed value rather than read from the device.
      lim.max_buffer_size = std::uint64_t{1} << 32;
      best = std::make_shared<VkAdapterImpl>(std::move(info), lim, core_, pd, *family);
      best_rank = r;
    }
    if (!best) return std::nullopt;
    return best;
  }

  // The window creates the surface from the instance handle passed as an integer, and the integer
  // it returns is cast back to a VkSurfaceKHR. From then on the holder owns the surface and
  // destroys it.
  std::expected<std::shared_ptr<SurfaceImpl>, Error> create_surface(
      std::shared_ptr<const WindowHandle> w) override {
    auto made = w->create_vulkan_surface(reinterpret_cast<std::uintptr_t>(core_->instance));
    if (!made) return std::unexpected(Error{ErrorFilter::Validation, made.error()});
    auto holder = std::make_shared<SurfaceHolder>();
    holder->inst = core_;
    holder->surface = reinterpret_cast<VkSurfaceKHR>(*made);
    return std::make_shared<VkSurfaceImpl>(std::move(holder), std::move(w));
  }

 private:
  std::shared_ptr<InstanceCore> core_;
};

}  // namespace

// Without Vulkan among the requested back ends, the base InstanceImpl is returned. Only extensions
// that the loader reports are enabled, and each appears once even if the display lists it again.
// Vulkan 1.3 is requested to match the adapter filter.
Instance Instance::create(const InstanceDescriptor& desc) {
  if (!desc.backends.contains(Backend::Vulkan))
    return Instance(std::make_shared<InstanceImpl>(desc.backends));
  std::uint32_t n = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> available(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, available.data());
  auto has = [&](const std::string& name) {
    return std::any_of(available.begin(), available.end(),
                       [&](auto& e) { return name == e.extensionName; });
  };
  // Every window-system extension the loader has, so that any window can get a surface later.
  std::vector<std::string> wanted = {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface",
                                     "VK_KHR_wayland_surface"};
  if (desc.display)
    for (auto& e : desc.display->vulkan_instance_extensions()) wanted.push_back(e);
  // names is complete before any pointer is taken, so the c_str pointers in ptrs stay valid;
  // adding to names afterwards could move the strings.
  std::vector<std::string> names;
  for (auto& e : wanted)
    if (has(e) && std::find(names.begin(), names.end(), e) == names.end()) names.push_back(e);
  std::vector<const char*> ptrs;
  for (auto& e : names) ptrs.push_back(e.c_str());
  VkApplicationInfo ai{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  ai.pApplicationName = "quorvel";
  ai.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &ai;
  ci.enabledExtensionCount = static_cast<std::uint32_t>(ptrs.size());
  ci.ppEnabledExtensionNames = ptrs.data();
  auto core = std::make_shared<InstanceCore>();
  if (vkCreateInstance(&ci, nullptr, &core->instance) != VK_SUCCESS) {
    core->instance = VK_NULL_HANDLE;
    // No Vulkan here: an instance that finds no adapter.
    return Instance(std::make_shared<InstanceImpl>(desc.backends));
  }
  return Instance(std::make_shared<VkInstanceImpl>(desc.backends, std::move(core)));
}

}  // namespace gpu
