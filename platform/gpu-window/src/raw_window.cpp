/*
 * Wraps raw Xlib or XCB window handles as WindowHandle objects that report the window's pixel
 * size, name the Vulkan instance extensions its surface needs, and create a VkSurfaceKHR from an
 * instance passed as an integer. Neither wrapper closes the handles it holds. raw_window_handle
 * picks the wrapper by the variant's active alternative.
 */
#include "gpu-window/raw_window.hpp"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#define VK_USE_PLATFORM_XLIB_KHR
#define VK_USE_PLATFORM_XCB_KHR
#include <vulkan/vulkan.h>

#include <cstdlib>
#include <string>

// Xlib's macro would shadow std::variant's alternatives below.
#undef Bool

namespace gpu {
namespace {

// Only the numeric code goes into the message; for example, VK_ERROR_OUT_OF_HOST_MEMORY (-1) gives
// "vkCreate*SurfaceKHR: VkResult(-1)".
std::string result_text(VkResult r) {
  return "vkCreate*SurfaceKHR: VkResult(" + std::to_string(static_cast<int>(r)) + ")";
}

class XlibWindow final : public WindowHandle {
 public:
  explicit XlibWindow(RawXlib h) : h_(h) {}
  PixelSize pixel_size() const override {
    XWindowAttributes a{};
    // A failed query or a negative size reports a zero size instead of casting a negative int to a
    // huge unsigned value.
    if (!XGetWindowAttributes(static_cast<Display*>(h_.display), h_.window, &a) || a.width < 0 ||
        a.height < 0)
      return {};
    return {static_cast<std::uint32_t>(a.width), static_cast<std::uint32_t>(a.height)};
  }
  std::vector<std::string> vulkan_instance_extensions() const override {
    return {"VK_KHR_surface", "VK_KHR_xlib_surface"};
  }
  // The instance is reinterpreted from its integer form, and the new surface is returned as a
  // 64-bit integer; a null display fails before Vulkan is called.
  std::expected<std::uint64_t, std::string> create_vulkan_surface(
      std::uintptr_t instance) const override {
    if (!h_.display) return std::unexpected(std::string("no Xlib display"));
    VkXlibSurfaceCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    ci.dpy = static_cast<Display*>(h_.display);
    ci.window = h_.window;
    VkSurfaceKHR s = VK_NULL_HANDLE;
    const VkResult r =
        vkCreateXlibSurfaceKHR(reinterpret_cast<VkInstance>(instance), &ci, nullptr, &s);
    if (r != VK_SUCCESS) return std::unexpected(result_text(r));
    return reinterpret_cast<std::uint64_t>(s);
  }

 private:
  RawXlib h_;
};

class XcbWindow final : public WindowHandle {
 public:
  explicit XcbWindow(RawXcb h) : h_(h) {}
  PixelSize pixel_size() const override {
    auto* c = static_cast<xcb_connection_t*>(h_.connection);
    if (!c) return {};
    // This is a blocking round trip to the server; a null reply (window gone, connection broken)
    // gives a zero size. XCB allocates the reply with malloc, hence std::free.
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, h_.window), nullptr);
    if (!g) return {};
    PixelSize s{g->width, g->height};
    std::free(g);
    return s;
  }
  std::vector<std::string> vulkan_instance_extensions() const override {
    return {"VK_KHR_surface", "VK_KHR_xcb_surface"};
  }
  std::expected<std::uint64_t, std::string> create_vulkan_surface(
      std::uintptr_t instance) const override {
    if (!h_.connection) return std::unexpected(std::string("no XCB connection"));
    VkXcbSurfaceCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
    ci.connection = static_cast<xcb_connection_t*>(h_.connection);
    ci.window = h_.window;
    VkSurfaceKHR s = VK_NULL_HANDLE;
    const VkResult r =
        vkCreateXcbSurfaceKHR(reinterpret_cast<VkInstance>(instance), &ci, nullptr, &s);
    if (r != VK_SUCCESS) return std::unexpected(result_text(r));
    return reinterpret_cast<std::uint64_t>(s);
  }

 private:
  RawXcb h_;
};

}  // namespace

std::shared_ptr<WindowHandle> raw_window_handle(RawWindow handles) {
  // Xlib if that alternative is held, otherwise XCB, the variant's only other alternative.
  if (auto* x = std::get_if<RawXlib>(&handles)) return std::make_shared<XlibWindow>(*x);
  return std::make_shared<XcbWindow>(std::get<RawXcb>(handles));
}

}  // namespace gpu
