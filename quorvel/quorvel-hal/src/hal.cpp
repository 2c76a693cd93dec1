/*
 * Builds the GPU stack of instance, adapter, device and queue that surfaces draw with, and
 * rebuilds it together with a window surface after a device loss. Environment variables can choose
 * the backend, power preference and memory hints; without an explicit backend, a first attempt on
 * the primary backends is retried on all of them. The device-lost callback sets
 * DEVICE_PERDIDO_GLOBAL, which presents check and recreate_for_window_con clears.
 */
#include "quorvel-hal/hal.hpp"

#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/entorno.hpp"
#include "quorvel-hal/surface.hpp"

namespace quorvel_hal {
namespace {

constexpr const char* DEVICE_LABEL = "quorvel-hal-device";

// Asks for an adapter with the given power preference; when compatible is given, that surface is
// passed so the adapter is picked for it.
std::optional<gpu::Adapter> pedir_adapter(const gpu::Instance& inst, gpu::PowerPreference power,
                                          const gpu::Surface* compatible) {
  return inst.request_adapter({power, false, compatible});
}

std::expected<std::pair<gpu::Device, gpu::Queue>, HalError> pedir_device(
    const gpu::Adapter& adapter) {
  gpu::DeviceDescriptor d;
  d.label = DEVICE_LABEL;
  // Limits and memory hints both depend on the adapter, so the device is asked only for what this
  // adapter can give.
  d.required_limits = limites_para(adapter);
  d.memory_hints = resolver_memory_hint(adapter);
  auto r = adapter.request_device(d);
  // The driver's error text is kept inside the HalError.
  if (!r) return std::unexpected(HalError::request_device(r.error().display()));
  return std::move(*r);
}

}  // namespace

std::string HalError::display() const {
  switch (kind) {
    case Kind::NoAdapter:
      return "no GPU adapter available";
    case Kind::RequestDevice:
      return fmt::format("request_device failed: {}", texto);
    case Kind::CreateSurface:
      return fmt::format("create_surface failed: {}", texto);
  }
  return {};
}

std::string HalError::debug() const {
  switch (kind) {
    case Kind::NoAdapter:
      return "NoAdapter";
    case Kind::RequestDevice:
      return fmt::format("RequestDevice({:?})", texto);
    case Kind::CreateSurface:
      return fmt::format("CreateSurface({:?})", texto);
  }
  return {};
}

gpu::Instance instancia_con(gpu::Backends backends, SharedWindow display) {
  return gpu::Instance::create({backends, std::move(display)});
}

gpu::Instance instancia(gpu::Backends backends) {
  return gpu::Instance::create({backends, nullptr});
}

// An unset or non-UTF-8 variable gives nullopt silently; an unrecognised word is warned about,
// quoting the raw value, and also gives nullopt, so the caller keeps its default with fallback. A
// recognised set is announced.
std::optional<gpu::Backends> backend_override() {
  constexpr const char* VAR = "QUORVEL_GPU_BACKEND";
  auto raw = entorno::leer(VAR);
  if (!raw) return std::nullopt;
  const std::string v = entorno::normalizar(*raw);
  std::optional<gpu::Backends> set;
  if (v == "gl" || v == "gles" || v == "opengl" || v == "egl")
    set = gpu::Backends::only(gpu::Backend::Gl);
  else if (v == "vulkan" || v == "vk")
    set = gpu::Backends::only(gpu::Backend::Vulkan);
  else if (v == "primary")
    set = gpu::Backends::primary();
  else if (v == "all")
    set = gpu::Backends::all();
  if (!set) {
    aviso::escribir("quorvel-hal: backend «{}» ({}) no reconocido; uso el default (PRIMARY)", *raw,
                    VAR);
    return std::nullopt;
  }
  aviso::escribir("quorvel-hal: backend {} pedido por {}", set->debug(), VAR);
  return set;
}

// Unset, blank and unrecognised values all yield HighPerformance; only the low-power words choose
// LowPower.
gpu::PowerPreference power_preference_override() {
  auto v = entorno::leer_normalizado("QUORVEL_GPU_POWER");
  if (!v || v->empty()) return gpu::PowerPreference::HighPerformance;
  if (*v == "low" || *v == "ahorro" || *v == "integrada") return gpu::PowerPreference::LowPower;
  if (*v == "high" || *v == "alto" || *v == "discreta")
    return gpu::PowerPreference::HighPerformance;
  aviso::escribir("quorvel-hal: QUORVEL_GPU_POWER=«{}» no reconocido; uso HighPerformance", *v);
  return gpu::PowerPreference::HighPerformance;
}

gpu::MemoryHints resolver_memory_hint(const gpu::Adapter& adapter) {
  // CPU adapters default to MemoryUsage and others to Performance; QUORVEL_GPU_MEM overrides this,
  // and an unknown value falls back to the detection.
  const auto detectado = adapter.info().device_type == gpu::DeviceType::Cpu
                             ? gpu::MemoryHints::MemoryUsage
                             : gpu::MemoryHints::Performance;
  auto v = entorno::leer_normalizado("QUORVEL_GPU_MEM");
  if (!v || v->empty()) return detectado;
  if (*v == "low" || *v == "min" || *v == "ram" || *v == "memoria")
    return gpu::MemoryHints::MemoryUsage;
  if (*v == "perf" || *v == "velocidad" || *v == "performance")
    return gpu::MemoryHints::Performance;
  aviso::escribir("quorvel-hal: QUORVEL_GPU_MEM=«{}» no reconocido; autodetecto", *v);
  return detectado;
}

// Only the 1D, 2D and 3D texture dimension limits come from the adapter, the 2D one rounded down
// to a power of two.
gpu::Limits limites_para(const gpu::Adapter& adapter) {
  const gpu::Limits del_adapter = adapter.limits();
  gpu::Limits l;  // WebGPU defaults for everything else
  l.max_texture_dimension_1d = del_adapter.max_texture_dimension_1d;
  l.max_texture_dimension_3d = del_adapter.max_texture_dimension_3d;
  // Some drivers report one less than a power of two; ask for the power of two below.
  std::uint32_t d2 = del_adapter.max_texture_dimension_2d;
  // The loop keeps the largest power of two not above d2: 16383 becomes 8192, while zero and exact
  // powers of two pass unchanged.
  if (d2 != 0 && (d2 & (d2 - 1)) != 0) {
    std::uint32_t p = 1;
    while (p <= d2 / 2) p <<= 1;
    d2 = p;
  }
  l.max_texture_dimension_2d = d2;
  return l;
}

void instalar_handler_errores(const gpu::Device& device) {
  // A lost device is only recorded here; WindowSurface presents check the flag, skip the frame and
  // report DeviceLost on the next acquire.
  device.set_device_lost_callback([](gpu::DeviceLostReason reason, const std::string& message) {
    DEVICE_PERDIDO_GLOBAL.store(true);
    aviso::escribir("quorvel-hal: DEVICE PERDIDO ({}): {}", gpu::lost_reason_name(reason), message);
  });
  device.set_uncaptured_error_callback([](const gpu::Error& e) {
    aviso::escribir("quorvel-hal: error GPU no capturado (no fatal, ignorado): {}", e.display());
  });
}

std::expected<Hal, HalError> Hal::new_con_display(SharedWindow display,
                                                  const gpu::Surface* compatible) {
  return new_generico([display](gpu::Backends b) { return instancia_con(b, display); }, compatible);
}

// Power preference and backend override are read first; an explicit backend with no adapter fails
// at once with NoAdapter, while the default primary set gets a second try with all backends. Error
// handlers are installed on the device before the Hal is built.
std::expected<Hal, HalError> Hal::new_generico(const InstanceFactory& factory,
                                               const gpu::Surface* compatible) {
  const auto power = power_preference_override();
  const auto pedido = backend_override();
  gpu::Instance inst = factory(pedido.value_or(gpu::Backends::primary()));
  auto adapter = pedir_adapter(inst, power, compatible);
  if (!adapter) {
    if (pedido) return std::unexpected(HalError::no_adapter());
    inst = factory(gpu::Backends::all());  // the first instance is released here
    adapter = pedir_adapter(inst, power, compatible);
    if (!adapter) return std::unexpected(HalError::no_adapter());
  }
  auto dq = pedir_device(*adapter);
  if (!dq) return std::unexpected(dq.error());
  instalar_handler_errores(dq->first);
  return Hal{std::move(inst), std::move(*adapter), std::move(dq->first), std::move(dq->second)};
}

std::expected<std::pair<Hal, WindowSurface>, HalError> Hal::recreate_for_window(
    SharedWindow window) {
  return recreate_for_window_con([window](gpu::Backends b) { return instancia_con(b, window); },
                                 window);
}

std::expected<std::pair<Hal, WindowSurface>, HalError> Hal::recreate_for_window_con(
    const InstanceFactory& factory, SharedWindow window) {
  // Clearing the flag first keeps a loss recorded against the previous stack from stopping this
  // stack's presents.
  DEVICE_PERDIDO_GLOBAL.store(false);
  const auto pedido = backend_override();
  gpu::Instance inst = factory(pedido.value_or(gpu::Backends::primary()));
  // The surface exists before the adapter is chosen, so the adapter can be asked to be compatible
  // with it.
  auto surface = inst.create_surface(window);
  if (!surface) return std::unexpected(HalError::create_surface(surface.error().display()));
  auto adapter = pedir_adapter(inst, power_preference_override(), &*surface);
  if (!adapter) {
    if (pedido) return std::unexpected(HalError::no_adapter());
    // Release the first surface before its instance.
    surface = std::unexpected(gpu::Error{});
    inst = factory(gpu::Backends::all());
    // The retry's surface must come from the new instance, since it is passed with that instance's
    // adapter request.
    surface = inst.create_surface(window);
    if (!surface) return std::unexpected(HalError::create_surface(surface.error().display()));
    adapter = pedir_adapter(inst, power_preference_override(), &*surface);
    if (!adapter) return std::unexpected(HalError::no_adapter());
  }
  auto dq = pedir_device(*adapter);
  if (!dq) return std::unexpected(dq.error());
  instalar_handler_errores(dq->first);
  Hal hal{std::move(inst), std::move(*adapter), std::move(dq->first), std::move(dq->second)};
  // The WindowSurface is built on the Hal's device, so the Hal must exist first; a failure here
  // drops both.
  auto ws = WindowSurface::from_surface(std::move(*surface), hal, window);
  if (!ws) return std::unexpected(ws.error());
  return std::pair<Hal, WindowSurface>{std::move(hal), std::move(*ws)};
}

}  // namespace quorvel_hal
