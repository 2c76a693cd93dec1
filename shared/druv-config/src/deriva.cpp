/*
 * Computes the drift step that tells when the theme should change. While the accent follows the
 * gradient, the step comes from a sum of three sine waves over the gradient clock. Otherwise
 * wall-clock seconds are split into 720 steps per configured cycle. A process-wide atomic keeps
 * the last step so a change can be detected. No step exists while running on battery.
 */
#include "druv-config/deriva.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "archivo.hpp"
#include "druv-config/config.hpp"
#include "druv-config/reloj.hpp"
#include "druv-config/vocabulario.hpp"
#include "unicode/white_space.hpp"

namespace druv_config {
namespace {

constexpr double VUELTA = 6.283185307179586;

double fract(double x) { return x - std::trunc(x); }

double suma_de_senos(double t) {
  const double s1 = std::sin(fract(t / 1091.0) * VUELTA + 0.0);
  const double s2 = std::sin(fract(t / 1699.0) * VUELTA + 2.0);
  const double s3 = std::sin(fract(t / 2609.0) * VUELTA + 4.0);
  double f = s1 * 17.865819812991607 + 0.0;
  f = s2 * 10.918000996828203 + f;
  f = s3 * 6.9478188161634025 + f;
  return f;
}

constexpr std::uint32_t SIN_PASO = 0xFFFFFFFFu;
std::atomic<std::uint32_t> ULTIMO{SIN_PASO};

std::string leer_recortado(const std::filesystem::path& p) {
  auto bytes = archivo::leer(p);
  return bytes ? std::string(unicode::trim_white_space(*bytes)) : std::string();
}

}  // namespace

// Rounds to the nearest half: a sum of 3.3 gives 6.6, rounded to 7, so 3.5.
float giro_del_gradiente(double t) {
  const float f = static_cast<float>(suma_de_senos(t));
  return std::round(f * 2.0f) / 2.0f;
}

float giro_del_gradiente_con(const DruvConfig& config) {
  return giro_del_gradiente(reloj::tiempo_del_gradiente(config));
}

float giro_continuo_con(const DruvConfig& config) {
  return static_cast<float>(suma_de_senos(reloj::tiempo_del_gradiente(config)));
}

float giro_del_gradiente_ahora() { return giro_del_gradiente_con(DruvConfig::load()); }

// Gives a step in 0..719, with 0 hours treated as 1. For example, 24 hours and secs 43200 give
// 43200 * 720 / 86400 = 360.
std::uint32_t paso_de_deriva(std::uint64_t secs, std::uint32_t hours) {
  const std::uint64_t periodo =
      static_cast<std::uint64_t>(std::max<std::uint32_t>(hours, 1)) * 3600;
  return static_cast<std::uint32_t>((secs % periodo) * 720 / periodo);
}

std::optional<std::uint32_t> paso_de_deriva_ahora(const DruvConfig& config) {
  if (!config.theme_drift) return std::nullopt;
  if (!en_corriente()) return std::nullopt;
  if (sigue_al_gradiente(config)) {
    const float giro = giro_del_gradiente(reloj::tiempo_del_gradiente(config));
    // The turn stays within ±35.5; NaN (from a non-finite time) counts as 0.
    const float doble = std::isfinite(giro) ? std::round(giro * 2.0f) : 0.0f;
    // The 100000 offset keeps gradient steps far above the 0..719 clock steps, so switching modes
    // counts as a change. A turn of -3.5 gives 99993.
    return static_cast<std::uint32_t>(100000 + static_cast<std::int32_t>(doble));
  }
  using namespace std::chrono;
  const auto d = system_clock::now().time_since_epoch();
  if (d.count() < 0) return std::nullopt;
  const auto secs = static_cast<std::uint64_t>(duration_cast<seconds>(d).count());
  return paso_de_deriva(secs, config.theme_drift_hours);
}

// The first step seen in the process only primes the record and reports no change. When no step is
// available, the record is left unchanged.
bool deriva_paso_nuevo(const DruvConfig& config) {
  auto paso = paso_de_deriva_ahora(config);
  if (!paso) return false;
  const std::uint32_t previo = ULTIMO.exchange(*paso);
  return previo != SIN_PASO && previo != *paso;
}

bool en_corriente() {
  using Clock = std::chrono::steady_clock;
  static std::mutex m;
  static std::optional<std::pair<Clock::time_point, bool>> cache;
  const auto now = Clock::now();
  {
    std::lock_guard lock(m);
    // A reading under ten whole seconds old is reused. The now >= check skips a cache stamped by
    // another thread after this one read the clock.
    if (cache && now >= cache->first &&
        std::chrono::duration_cast<std::chrono::seconds>(now - cache->first).count() <= 9)
      return cache->second;
  }
  // Read without the lock; two threads that miss together both read.
  const bool value = en_corriente_ahora();
  std::lock_guard lock(m);
  cache.emplace(Clock::now(), value);
  return value;
}

// Reports mains unless a battery is present and no mains supply's online file reads 1. An
// unreadable directory counts as mains, and a listing error ends the scan with what was seen.
bool en_corriente_ahora(const std::filesystem::path& raiz) {
  std::error_code ec;
  std::filesystem::directory_iterator it(raiz, ec);
  if (ec) return true;
  bool bateria = false;
  bool red = false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto entrada = it->path();
    const std::string tipo = leer_recortado(entrada / "type");
    if (tipo == "Mains") {
      if (leer_recortado(entrada / "online") == "1") red = true;
    } else if (tipo == "Battery") {
      bateria = true;
    }
  }
  return !bateria || red;
}

}  // namespace druv_config
