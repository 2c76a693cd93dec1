/*
 * Adapts an SDL window to WindowHandle. The size, the Vulkan extensions and the surface come from
 * SDL's Vulkan helpers. On X11, a host presenter is made over MIT-SHM on its own connection to the
 * window's display. The SDL window is not owned; the optional owner pointer is held only to keep
 * it alive.
 */
#include "gpu-window/sdl_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>
#include <X11/Xlib.h>
#include <vulkan/vulkan.h>

#include "gpu-window/x11_shm.hpp"

namespace gpu {
namespace {

class SdlWindow final : public WindowHandle {
 public:
  SdlWindow(SDL_Window* w, std::shared_ptr<const void> owner)
      : window_(w), owner_(std::move(owner)) {}

  PixelSize pixel_size() const override {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window_, &w, &h);
    // Negative drawable sizes are clamped to zero before the unsigned cast.
    return {static_cast<std::uint32_t>(w > 0 ? w : 0), static_cast<std::uint32_t>(h > 0 ? h : 0)};
  }

  std::vector<std::string> vulkan_instance_extensions() const override {
    // Two calls: the first gets the count n and the second fills n names; if either fails, the
    // list is empty.
    unsigned n = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &n, nullptr)) return {};
    std::vector<const char*> names(n);
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &n, names.data())) return {};
    return {names.begin(), names.begin() + n};
  }

  std::expected<std::uint64_t, std::string> create_vulkan_surface(
      std::uintptr_t instance) const override {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window_, reinterpret_cast<VkInstance>(instance), &surface))
      return std::unexpected(std::string(SDL_GetError()));
    return reinterpret_cast<std::uint64_t>(surface);
  }

  std::unique_ptr<HostPresenter> host_presenter() const override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Only X11 windows get a presenter. The display's name lets x11_shm_presenter open a separate
    // XCB connection to the same server instead of sharing SDL's.
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return x11_shm_presenter(XDisplayString(info.info.x11.display),
                             static_cast<std::uint32_t>(info.info.x11.window));
  }

  bool hidden() const override {
    // A minimized window counts as hidden just as a hidden one does.
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
  }

 private:
  SDL_Window* window_;
  std::shared_ptr<const void> owner_;
};

}  // namespace

std::shared_ptr<WindowHandle> sdl_window_handle(SDL_Window* window,
                                                std::shared_ptr<const void> owner) {
  return std::make_shared<SdlWindow>(window, std::move(owner));
}

}  // namespace gpu
