#pragma once
// A scriptable stand-in for the GPU, for tests only: it is used only where a
// test builds an instance with gpu::fake::instance. Its adapters, devices and
// surfaces do nothing on a GPU; they answer from the script and record calls.
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"

namespace gpu::fake {

struct AdapterSpec {
  AdapterInfo info;
  Limits limits;
};

// One render pass as a fake encoder recorded it.
struct RecordedPass {
  std::string label;
  std::string target;                                   // label of the first attachment's texture
  std::optional<std::array<std::uint32_t, 4>> scissor;  // the last one set: x, y, width, height
  std::uint32_t vertices = 0;                           // drawn, over all draws
};

struct Script {
  // Offered by every instance whose back-end set holds the adapter's back end.
  std::vector<AdapterSpec> adapters;
  // The next device requests are refused with these texts.
  std::deque<std::string> request_device_errors;
  // The next surface creations are refused with these texts.
  std::deque<std::string> create_surface_errors;
  // What every surface offers.
  SurfaceCapabilities capabilities;
  // The next configurations: an empty text succeeds, any other raises a
  // validation error with that text. Success once the list is empty.
  std::deque<std::string> configure_results;
  // The next acquisition statuses; Good once the list is empty.
  std::deque<SurfaceStatus> statuses;

  // What happened.
  std::vector<Backends> instances;
  std::vector<PowerPreference> adapter_requests;
  std::vector<DeviceDescriptor> device_requests;
  int surfaces_created = 0;
  int surfaces_alive = 0;
  int configure_calls = 0;
  std::vector<SurfaceConfiguration> configurations;  // the successful ones
  int acquisitions = 0;
  int presents = 0;
  int submits = 0;
  std::vector<std::string> texture_labels;
  std::vector<std::string> buffer_labels;
  std::vector<std::string> encoder_labels;
  std::vector<RecordedPass> passes;
};

Instance instance(std::shared_ptr<Script> script, Backends backends);

// Loses the device as a real GPU would: the lost callback runs once.
void lose_device(const Device& device, DeviceLostReason reason, const std::string& message);
// Raises an error on the device as if a GPU operation had failed.
void raise_error(const Device& device, const Error& error);

// A window of a fixed size (change `size` to resize it).
class Window final : public WindowHandle {
 public:
  explicit Window(PixelSize size) : size(size) {}
  PixelSize pixel_size() const override { return size; }
  std::vector<std::string> vulkan_instance_extensions() const override { return {}; }
  std::expected<std::uint64_t, std::string> create_vulkan_surface(std::uintptr_t) const override {
    return std::unexpected(std::string("a fake window has no Vulkan surface"));
  }
  PixelSize size;
};

}  // namespace gpu::fake
