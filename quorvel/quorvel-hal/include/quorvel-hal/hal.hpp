#pragma once
// The toolkit's device set: instance, adapter, device and queue, built under the
// environment switches QUORVEL_GPU_BACKEND, QUORVEL_GPU_POWER and QUORVEL_GPU_MEM.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gpu/gpu.hpp"

namespace quorvel_hal {

// True while the device in use is lost: set by the device-lost callback (any
// thread), read by WindowSurface::present, cleared by Hal::recreate_for_window.
inline std::atomic<bool> DEVICE_PERDIDO_GLOBAL{false};

struct HalError {
  enum class Kind { NoAdapter, RequestDevice, CreateSurface };
  Kind kind = Kind::NoAdapter;
  std::string texto;  // the GPU interface's text (RequestDevice, CreateSurface)

  static HalError no_adapter() { return {Kind::NoAdapter, {}}; }
  static HalError request_device(std::string t) { return {Kind::RequestDevice, std::move(t)}; }
  static HalError create_surface(std::string t) { return {Kind::CreateSurface, std::move(t)}; }
  // "no GPU adapter available", "request_device failed: …", "create_surface failed: …"
  std::string display() const;
  // NoAdapter, RequestDevice("…"), CreateSurface("…")
  std::string debug() const;
  friend bool operator==(const HalError&, const HalError&) = default;
};

// The toolkit window a device set presents to.
using SharedWindow = std::shared_ptr<const gpu::WindowHandle>;
// Makes an instance for a back-end set.
using InstanceFactory = std::function<gpu::Instance(gpu::Backends)>;

class WindowSurface;

// Copies share the same GPU objects.
struct Hal {
  gpu::Instance instance;
  gpu::Adapter adapter;
  gpu::Device device;
  gpu::Queue queue;

  // Instances carry `display` as their display handle.
  static std::expected<Hal, HalError> new_con_display(SharedWindow display,
                                                      const gpu::Surface* compatible = nullptr);
  static std::expected<Hal, HalError> new_generico(const InstanceFactory& factory,
                                                   const gpu::Surface* compatible = nullptr);
  // A fresh device set and window surface after a device loss.
  static std::expected<std::pair<Hal, WindowSurface>, HalError> recreate_for_window(
      SharedWindow window);
  // The same on instances from `factory` (tests use a fake one).
  static std::expected<std::pair<Hal, WindowSurface>, HalError> recreate_for_window_con(
      const InstanceFactory& factory, SharedWindow window);
};

gpu::Instance instancia_con(gpu::Backends backends, SharedWindow display);
gpu::Instance instancia(gpu::Backends backends);

// Read from the environment at every call; unrecognised values write a notice.
std::optional<gpu::Backends> backend_override();
gpu::PowerPreference power_preference_override();
gpu::MemoryHints resolver_memory_hint(const gpu::Adapter& adapter);
gpu::Limits limites_para(const gpu::Adapter& adapter);
// Device lost: sets DEVICE_PERDIDO_GLOBAL, then a notice. Uncaptured error: a notice.
void instalar_handler_errores(const gpu::Device& device);

}  // namespace quorvel_hal
