#pragma once
// A window the GPU layer can present to. The windowing layer implements it
// (see gpu-window/sdl_window.hpp); tests implement it with fixed answers.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "gpu/host_present.hpp"

namespace gpu {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  // Current client-area size in physical pixels (may be 0 while minimised).
  virtual PixelSize pixel_size() const = 0;
  // Vulkan instance extensions an instance needs to present to this window.
  virtual std::vector<std::string> vulkan_instance_extensions() const = 0;
  // Creates a VkSurfaceKHR (returned as its 64-bit handle) on the given VkInstance.
  virtual std::expected<std::uint64_t, std::string> create_vulkan_surface(
      std::uintptr_t vk_instance) const = 0;
  // Presentation without the GPU (see host_present.hpp); none where the window's display cannot
  // share memory with this process.
  virtual std::unique_ptr<HostPresenter> host_presenter() const { return nullptr; }
  // Minimised or hidden, so that nothing drawn for it would show.
  virtual bool hidden() const { return false; }
};

}  // namespace gpu
