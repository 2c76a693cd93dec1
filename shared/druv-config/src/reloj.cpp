/*
 * Locates, reads, caches and saves the recording clock state, and derives times and gradient
 * positions from it. The state is stored as indented JSON in a file under an explicit home, else
 * the state directory, else the data directory. A missing, unreadable or malformed file reads as a
 * default RelojDeGrabacion. reloj_de_grabacion shares one copy, cached for half a second, among
 * all threads, and the time and gradient helpers read it. While recording, they advance from the
 * values stored at the start; otherwise they follow the wall clock.
 */
#include "druv-config/reloj.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include "archivo.hpp"
#include "druv-config/config.hpp"
#include "druv-config/esquema.hpp"

namespace druv_config::reloj {

namespace fs = std::filesystem;

// Linear search by number, where the first match wins; nullptr means there is no such estaca.
const Estaca* RelojDeGrabacion::estaca(std::uint32_t num) const {
  for (const auto& e : estacas)
    if (e.n == num) return &e;
  return nullptr;
}

// A selected desde counts only while its estaca still exists; otherwise the result is toma_desde,
// which may be empty.
std::optional<std::uint32_t> RelojDeGrabacion::partida() const {
  if (desde && estaca(*desde)) return desde;
  return toma_desde;
}

// One past the highest number in use, so gaps are not refilled: numbers 1 and 4 give 5.
std::uint32_t RelojDeGrabacion::proxima() const {
  if (estacas.empty()) return 0;
  std::uint32_t mayor = 0;
  for (const auto& e : estacas) mayor = std::max(mayor, e.n);
  return mayor + 1u;  // wraps at 2^32
}

std::optional<fs::path> ruta_del_reloj(const std::optional<fs::path>& home,
                                       const Directorios& dirs) {
  if (home) return *home / ".local/state/druv" / ARCHIVO_RELOJ;
  if (dirs.state) return *dirs.state / ARCHIVO_RELOJ;
  if (dirs.data) return *dirs.data / ARCHIVO_RELOJ;
  return std::nullopt;
}

std::optional<std::string> texto_del_reloj(const RelojDeGrabacion& r) {
  auto text = json_bonito(a_arbol_ordenado(r));
  if (!text) return std::nullopt;
  return std::move(*text);
}

RelojDeGrabacion leer_texto_del_reloj(std::string_view text) {
  auto r = desde_texto<RelojDeGrabacion>(text);
  return r ? std::move(*r) : RelojDeGrabacion{};
}

RelojDeGrabacion reloj_de_grabacion_en(const std::optional<fs::path>& home,
                                       const Directorios& dirs) {
  auto path = ruta_del_reloj(home, dirs);
  if (!path) return {};
  auto bytes = archivo::leer(*path);
  if (!bytes) return {};
  return leer_texto_del_reloj(*bytes);
}

RelojDeGrabacion reloj_de_grabacion() {
  using Clock = std::chrono::steady_clock;
  static std::mutex m;
  // Never destroyed: the detached debounce thread may read it during exit.
  static auto* cache = new std::optional<std::pair<Clock::time_point, RelojDeGrabacion>>();
  const auto t0 = Clock::now();
  // Held across a miss so that concurrent callers wait for one read.
  std::lock_guard lock(m);
  // Entries younger than 500 ms are reused. The age is clamped at zero because t0 was taken before
  // the lock, and a caller that refreshed meanwhile may have stored a later time.
  if (*cache) {
    const auto edad = t0 > (*cache)->first ? t0 - (*cache)->first : Clock::duration::zero();
    if (edad < std::chrono::milliseconds(500)) return (*cache)->second;
  }
  auto r = reloj_de_grabacion_en(std::nullopt);
  cache->emplace(t0, r);
  return r;
}

// Failures in creating the directory, encoding or writing are all ignored.
void guardar(const RelojDeGrabacion& r, const std::optional<fs::path>& home,
             const Directorios& dirs) {
  auto path = ruta_del_reloj(home, dirs);
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  auto text = texto_del_reloj(r);
  if (!text) return;
  (void)archivo::reemplazar(*path, *text, archivo::Acceso::Normal);
}

// The speed is capped at 1000 and read in hundredths, so 250 gives 2.5 and anything above 1000
// gives 10.0.
double velocidad_del_escritorio(const DruvConfig& config) {
  return std::min<std::uint32_t>(config.accent_gradient_speed, 1000) / 100.0;
}

double velocidad_de_grabacion(const DruvConfig& config) {
  return std::min<std::uint32_t>(config.recording_gradient_speed, 1000) / 100.0;
}

// While recording, the gradient runs from gradiente_inicio at the recording's own speed: start
// 100, speed 2 and 3 s later give 106. Otherwise it is the wall time multiplied by the desktop
// speed.
double gradiente_en(const RelojDeGrabacion& r, const DruvConfig& config, double t) {
  if (r.grabando) return (t - r.real_inicio) * r.velocidad + r.gradiente_inicio;
  return t * velocidad_del_escritorio(config);
}

// Seconds since the epoch as a double, clamped to 0 for a clock set before the epoch.
double reloj_real() {
  using namespace std::chrono;
  const auto d = system_clock::now().time_since_epoch();
  if (d.count() < 0) return 0.0;
  return duration<double>(d).count();
}

double reloj_ahora() {
  const auto r = reloj_de_grabacion();
  const double t = reloj_real();
  // While recording, real elapsed time is added to hora_inicio, so a fake start hour advances at
  // real speed.
  return r.grabando ? t - r.real_inicio + r.hora_inicio : t;
}

double tiempo_del_gradiente(const DruvConfig& config) {
  return gradiente_en(reloj_de_grabacion(), config, reloj_real());
}

std::uint32_t arco_del_gradiente(const DruvConfig& config) {
  const auto r = reloj_de_grabacion();
  // A zero stored arco falls back to the configured accent span.
  return r.grabando && r.arco != 0 ? r.arco : config.accent_gradient_span;
}

}  // namespace druv_config::reloj
