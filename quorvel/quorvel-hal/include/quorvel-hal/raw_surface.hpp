#pragma once
// Presentation to a native window the toolkit did not create, from its raw
// display and window handles. Like a window surface it draws every frame into
// intermediate textures and blits the first into the swapchain; unlike one it
// prefers pre-multiplied alpha, repairs its swapchain by making a new
// presentation surface from the stored handles, never looks at the device-loss
// flag, and turns any failure after a repair into DeviceLost.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "gpu/gpu.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"

namespace quorvel_hal {

struct XlibDisplay {
  void* display = nullptr;  // Display*
};
struct XcbDisplay {
  void* connection = nullptr;  // xcb_connection_t*
};
using RawDisplayHandle = std::variant<XlibDisplay, XcbDisplay>;

struct XlibWindow {
  unsigned long window = 0;
};
struct XcbWindow {
  std::uint32_t window = 0;
};
using RawWindowHandle = std::variant<XlibWindow, XcbWindow>;

// The GPU layer's window for the handles; an error text when the display and
// the window belong to different window systems. The handles must outlive it.
std::expected<std::shared_ptr<gpu::WindowHandle>, std::string> ventana_cruda(
    RawDisplayHandle display, RawWindowHandle window);
// A presentation surface for the handles on `instance`; the error text is
// "create_surface: " and the reason.
std::expected<gpu::Surface, std::string> crear_surface_cruda(const gpu::Instance& instance,
                                                             RawDisplayHandle display,
                                                             RawWindowHandle window);

// Pre-multiplied, post-multiplied, inherit, automatic, whichever is offered
// first in that order; else the first offered; automatic when none is.
gpu::CompositeAlphaMode alpha_preferido(std::span<const gpu::CompositeAlphaMode> offered);

class RawSurface final : public Surface {
 public:
  // `surface` was made from the handles on hal's instance; the size is in
  // physical pixels (a zero becomes 1).
  static std::expected<RawSurface, HalError> from_surface(const Hal& hal, gpu::Surface surface,
                                                          RawDisplayHandle display,
                                                          RawWindowHandle window,
                                                          std::uint32_t width,
                                                          std::uint32_t height);

  RawSurface(RawSurface&&) noexcept = default;
  RawSurface& operator=(RawSurface&&) noexcept = default;

  // A new presentation surface from the stored handles, configured as the
  // current one, in its place. On failure the current one stays.
  std::expected<void, std::string> recreate();

  void resize(std::uint32_t width, std::uint32_t height) override;
  std::expected<Frame, SurfaceError> acquire() override;
  void present(Frame frame, const Hal& hal) override;

  const gpu::SurfaceConfiguration& config() const { return config_; }

 private:
  RawSurface() = default;
  Frame frame_de(gpu::Texture texture) const;

  gpu::Surface surface_;
  gpu::SurfaceConfiguration config_;
  gpu::Device device_;
  gpu::Instance instance_;
  RawDisplayHandle display_handle_;
  RawWindowHandle window_handle_;
  Intermediate intermediate_a_;
  Intermediate intermediate_b_;
  Blitter blitter_;
};

}  // namespace quorvel_hal
