/*
 * Presents into a window given by raw Xlib or Xcb handles. RawSurface configures a swapchain from
 * the surface's capabilities, keeps two intermediate textures the caller draws into and a Blitter
 * that copies intermediate_a onto the surface texture at present. It keeps the instance and raw
 * handles so that a surface that no longer configures can be created anew.
 */
#include "quorvel-hal/raw_surface.hpp"

#include <algorithm>

#include "gpu-window/raw_window.hpp"
#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/formato.hpp"

namespace quorvel_hal {
namespace {

SurfaceError device_lost() { return {SurfaceError::Kind::DeviceLost, {}}; }

// Suboptimal still yields a usable texture, so it counts as good.
bool buena(gpu::SurfaceStatus s) {
  return s == gpu::SurfaceStatus::Good || s == gpu::SurfaceStatus::Suboptimal;
}

}  // namespace

// Display and window must come from the same windowing system, Xlib with Xlib or Xcb with Xcb; a
// mismatched pair gives an error string.
std::expected<std::shared_ptr<gpu::WindowHandle>, std::string> ventana_cruda(
    RawDisplayHandle display, RawWindowHandle window) {
  if (auto* d = std::get_if<XlibDisplay>(&display)) {
    if (auto* w = std::get_if<XlibWindow>(&window))
      return gpu::raw_window_handle(gpu::RawXlib{d->display, w->window});
  } else if (auto* w = std::get_if<XcbWindow>(&window)) {
    return gpu::raw_window_handle(gpu::RawXcb{std::get<XcbDisplay>(display).connection, w->window});
  }
  return std::unexpected(
      std::string("el display y la ventana son de sistemas de ventanas distintos"));
}

std::expected<gpu::Surface, std::string> crear_surface_cruda(const gpu::Instance& instance,
                                                             RawDisplayHandle display,
                                                             RawWindowHandle window) {
  auto handle = ventana_cruda(display, window);
  // Both failure paths carry the "create_surface:" prefix so the caller's message names the step.
  if (!handle) return std::unexpected(fmt::format("create_surface: {}", handle.error()));
  auto s = instance.create_surface(std::move(*handle));
  if (!s) return std::unexpected(fmt::format("create_surface: {}", s.error().display()));
  return std::move(*s);
}

// Premultiplied alpha is preferred, then post-multiplied, inherit and auto; if none of these is
// offered the first offered mode is used, and an empty list gives Auto.
gpu::CompositeAlphaMode alpha_preferido(std::span<const gpu::CompositeAlphaMode> offered) {
  using A = gpu::CompositeAlphaMode;
  for (A m : {A::PreMultiplied, A::PostMultiplied, A::Inherit, A::Auto})
    if (std::find(offered.begin(), offered.end(), m) != offered.end()) return m;
  return offered.empty() ? A::Auto : offered.front();
}

std::expected<RawSurface, HalError> RawSurface::from_surface(const Hal& hal, gpu::Surface surface,
                                                             RawDisplayHandle display,
                                                             RawWindowHandle window,
                                                             std::uint32_t width,
                                                             std::uint32_t height) {
  const gpu::SurfaceCapabilities caps = surface.get_capabilities(hal.adapter);
  // The "layer" label tags the QUORVEL_COLOR report line.
  const auto format = formato_de_swapchain(caps.formats, "layer");
  if (!format) {
    return std::unexpected(superficie_sin_formatos(hal.adapter));
  }
  RawSurface rs;
  rs.config_.usage = gpu::TextureUsage::RENDER_ATTACHMENT;
  rs.config_.format = *format;
  rs.config_.alpha_mode = alpha_preferido(caps.alpha_modes);
  rs.config_.present_mode = choose_present_mode(caps.present_modes);
  // Zero sizes become 1, since a surface cannot be configured with a zero extent.
  rs.config_.width = std::max(width, 1u);
  rs.config_.height = std::max(height, 1u);
  rs.config_.desired_maximum_frame_latency = 2;
  // The configuration is checked before any texture is made, so a rejected surface costs nothing
  // more.
  if (auto r = configure_checked(hal.device, surface, rs.config_); !r)
    return std::unexpected(HalError::create_surface(r.error()));
  rs.intermediate_a_ = create_intermediate(hal.device, rs.config_.width, rs.config_.height);
  rs.intermediate_b_ = create_intermediate(hal.device, rs.config_.width, rs.config_.height);
  rs.blitter_ = Blitter(hal.device, *format);
  rs.surface_ = std::move(surface);
  rs.device_ = hal.device;
  // The instance and raw handles are kept for recreate, which builds a new surface from them.
  rs.instance_ = hal.instance;
  rs.display_handle_ = display;
  rs.window_handle_ = window;
  return rs;
}

// The new surface replaces the old one only after it configures, so a failure leaves the old
// surface in place.
std::expected<void, std::string> RawSurface::recreate() {
  auto nueva = crear_surface_cruda(instance_, display_handle_, window_handle_);
  if (!nueva) return std::unexpected(nueva.error());
  if (auto r = configure_checked(device_, *nueva, config_); !r) return std::unexpected(r.error());
  surface_ = std::move(*nueva);  // the old surface goes here
  return {};
}

void RawSurface::resize(std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  // Resizing to the current size, after the 0-to-1 clamp, returns before any GPU work.
  if (width == config_.width && height == config_.height) return;
  config_.width = width;
  config_.height = height;
  // The new size is kept even if configure fails; a recreated surface is configured with it, and
  // if that also fails only a warning remains.
  if (auto r = configure_checked(device_, surface_, config_); !r) {
    if (auto again = recreate(); again)
      aviso::escribir("quorvel-hal: surface RECREADA en resize (reconfigure falló: {})", r.error());
    else
      aviso::escribir("quorvel-hal: configure en resize falló ({}); recrear también falló ({})",
                      r.error(), again.error());
  }
  // Intermediates follow the new size whatever happened to the surface.
  intermediate_a_ = create_intermediate(device_, width, height);
  intermediate_b_ = create_intermediate(device_, width, height);
}

Frame RawSurface::frame_de(gpu::Texture texture) const {
  Frame f;
  f.view = texture.create_view();
  f.surface_texture = std::move(texture);
  f.intermediate_a = intermediate_a_;
  f.intermediate_b = intermediate_b_;
  f.width = config_.width;
  f.height = config_.height;
  return f;
}

// A simulated loss comes first; Timeout, Occluded and Validation go to the caller, while Outdated
// and Lost are repaired by reconfiguring, then by recreating the surface, and only if both fail
// does the caller get DeviceLost.
std::expected<Frame, SurfaceError> RawSurface::acquire() {
  if (simulate_device_loss_trip()) return std::unexpected(device_lost());
  gpu::SurfaceTexture st = surface_.get_current_texture();
  switch (st.status) {
    case gpu::SurfaceStatus::Good:
    case gpu::SurfaceStatus::Suboptimal:
      return frame_de(std::move(st.texture));
    case gpu::SurfaceStatus::Timeout:
      return std::unexpected(SurfaceError{SurfaceError::Kind::Timeout, {}});
    case gpu::SurfaceStatus::Occluded:
      return std::unexpected(SurfaceError{SurfaceError::Kind::Occluded, {}});
    case gpu::SurfaceStatus::Validation:
      return std::unexpected(SurfaceError{SurfaceError::Kind::Other, "Validation"});
    case gpu::SurfaceStatus::Outdated:
    case gpu::SurfaceStatus::Lost:
      break;
  }
  const std::string estado(gpu::surface_status_name(st.status));
  if (auto r = configure_checked(device_, surface_, config_); !r) {
    auto again = recreate();
    if (!again) {
      aviso::escribir(
          "quorvel-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
          estado, r.error(), again.error());
      return std::unexpected(device_lost());
    }
    aviso::escribir("quorvel-hal: surface RECREADA tras {} (reconfigure falló: {})", estado,
                    r.error());
  }
  // Once repaired, anything but a texture means the stack must be rebuilt.
  st = surface_.get_current_texture();
  if (!buena(st.status)) return std::unexpected(device_lost());
  return frame_de(std::move(st.texture));
}

void RawSurface::present(Frame frame, const Hal& hal) {
  // Frames drawn by GPU passes live in intermediate_a and are blitted onto the surface texture in
  // their own submission before the present; direct frames already wrote the surface texture.
  if (!frame.directo) {
    gpu::CommandEncoder enc = hal.device.create_command_encoder("quorvel-blit-raw");
    blitter_.blit(enc, hal.device, frame.intermediate_a.view, frame.view);
    hal.queue.submit(enc.finish());
  }
  surface_.present();
}

}  // namespace quorvel_hal
