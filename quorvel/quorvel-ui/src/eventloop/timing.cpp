/*
 * Writes startup milestones with wall-clock epoch milliseconds and reads on/off switches for vsync
 * frames and the pre-present notification. timing_hito checks QUORVEL_TIMING on every call. The
 * other switches are read once and cached for the process.
 */
#include "quorvel-ui/eventloop/timing.hpp"

#include <chrono>
#include <mutex>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/entorno.hpp"

namespace quorvel_ui::eventloop {

void timing_hito(std::string_view name) {
  if (!quorvel_hal::entorno::leer("QUORVEL_TIMING")) return;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = since.count() < 0
                      ? std::uint64_t{0}
                      : static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  aviso::escribir("[quorvel-timing] {} epoch_ms={}", name, ms);
}

void timing_primer_present() {
  static std::once_flag UNA_VEZ;
  // call_once logs only the first present, even when several threads reach it.
  std::call_once(UNA_VEZ, [] { timing_hito("primer-present"); });
}

// On by default: only the exact values "no", "off" and "0" switch off, so an absent variable or
// any other text means on.
bool interruptor(const std::optional<std::string>& value) {
  return !(value && (*value == "no" || *value == "off" || *value == "0"));
}

bool modo_vsync_activo() {
  static const bool ACTIVO = interruptor(quorvel_hal::entorno::leer("QUORVEL_VSYNC_FRAMES"));
  return ACTIVO;
}

void notificar_present(window::Window& window) {
  static const bool ACTIVO = interruptor(quorvel_hal::entorno::leer("QUORVEL_FRAME_CALLBACK"));
  if (ACTIVO) window.pre_present_notify();
}

void aviso_error(std::string_view text) { aviso::escribir("{}", text); }

}  // namespace quorvel_ui::eventloop
