#include "druv-config/reloj.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include "archivo.hpp"
#include "druv-config/config.hpp"
#include "druv-config/esquema.hpp"
#include "druv-config/texto.hpp"

namespace druv_config::reloj {
namespace {

namespace fs = std::filesystem;

}  // namespace

const Estaca* RelojDeGrabacion::estaca(std::uint32_t num) const {
  for (const auto& e : estacas)
    if (e.n == num) return &e;
  return nullptr;
}

std::optional<std::uint32_t> RelojDeGrabacion::partida() const {
  if (desde && estaca(*desde)) return desde;
  return toma_desde;
}

std::uint32_t RelojDeGrabacion::proxima() const {
  if (estacas.empty()) return 0;
  std::uint32_t mayor = 0;
  for (const auto& e : estacas) mayor = std::max(mayor, e.n);
  return mayor + 1u;  // wraps at 2^32
}

std::optional<fs::path> ruta_del_reloj(const std::optional<fs::path>& home, const Directorios& dirs) {
  if (home) return *home / ".local/state/druv" / kArchivoReloj;
  if (dirs.state) return *dirs.state / kArchivoReloj;
  if (dirs.data) return *dirs.data / kArchivoReloj;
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

RelojDeGrabacion reloj_de_grabacion_en(const std::optional<fs::path>& home, const Directorios& dirs) {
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
  if (*cache) {
    const auto edad = t0 > (*cache)->first ? t0 - (*cache)->first : Clock::duration::zero();
    if (edad < std::chrono::milliseconds(500)) return (*cache)->second;
  }
  auto r = reloj_de_grabacion_en(std::nullopt);
  cache->emplace(t0, r);
  return r;
}

void guardar(const RelojDeGrabacion& r, const std::optional<fs::path>& home, const Directorios& dirs) {
  auto path = ruta_del_reloj(home, dirs);
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  auto text = texto_del_reloj(r);
  if (!text) return;
  (void)archivo::reemplazar(*path, *text, archivo::Acceso::Normal);
}

double velocidad_del_escritorio(const DruvConfig& config) {
  return std::min<std::uint32_t>(config.accent_gradient_speed, 1000) / 100.0;
}

double velocidad_de_grabacion(const DruvConfig& config) {
  return std::min<std::uint32_t>(config.recording_gradient_speed, 1000) / 100.0;
}

double gradiente_en(const RelojDeGrabacion& r, const DruvConfig& config, double t) {
  if (r.grabando) return (t - r.real_inicio) * r.velocidad + r.gradiente_inicio;
  return t * velocidad_del_escritorio(config);
}

double reloj_real() {
  using namespace std::chrono;
  const auto d = system_clock::now().time_since_epoch();
  if (d.count() < 0) return 0.0;
  return duration<double>(d).count();
}

double reloj_ahora() {
  const auto r = reloj_de_grabacion();
  const double t = reloj_real();
  return r.grabando ? t - r.real_inicio + r.hora_inicio : t;
}

double tiempo_del_gradiente(const DruvConfig& config) {
  return gradiente_en(reloj_de_grabacion(), config, reloj_real());
}

std::uint32_t arco_del_gradiente(const DruvConfig& config) {
  const auto r = reloj_de_grabacion();
  return r.grabando && r.arco != 0 ? r.arco : config.accent_gradient_span;
}

// Fake time.

namespace {

struct Fecha {
  std::int64_t y = 0;
  unsigned m = 0, d = 0, hh = 0, mm = 0, ss = 0;
};

// Reads 1 to `max` ASCII digits.
bool digitos(std::string_view& s, std::size_t max, std::int64_t& out) {
  std::size_t n = 0;
  out = 0;
  while (n < s.size() && n < max && s[n] >= '0' && s[n] <= '9') out = out * 10 + (s[n++] - '0');
  if (n == 0) return false;
  s.remove_prefix(n);
  return true;
}

bool literal(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

bool bisiesto(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned dias_del_mes(std::int64_t y, unsigned m) {
  static constexpr unsigned kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && bisiesto(y) ? 29 : kDias[m - 1];
}

// Date, then optionally hours and minutes, then optionally seconds.
std::optional<Fecha> analizar_fecha(std::string_view s) {
  Fecha f;
  std::int64_t v;
  if (!digitos(s, 6, f.y) || !literal(s, '-')) return std::nullopt;
  if (!digitos(s, 2, v) || !literal(s, '-')) return std::nullopt;
  f.m = static_cast<unsigned>(v);
  if (!digitos(s, 2, v)) return std::nullopt;
  f.d = static_cast<unsigned>(v);
  if (!s.empty()) {
    if (!literal(s, ' ')) return std::nullopt;
    while (literal(s, ' ')) {
    }
    if (!digitos(s, 2, v) || !literal(s, ':')) return std::nullopt;
    f.hh = static_cast<unsigned>(v);
    if (!digitos(s, 2, v)) return std::nullopt;
    f.mm = static_cast<unsigned>(v);
    if (literal(s, ':')) {
      if (!digitos(s, 2, v)) return std::nullopt;
      f.ss = static_cast<unsigned>(v);
    }
    if (!s.empty()) return std::nullopt;
  }
  if (f.m < 1 || f.m > 12 || f.d < 1 || f.d > dias_del_mes(f.y, f.m)) return std::nullopt;
  if (f.hh > 23 || f.mm > 59 || f.ss > 59) return std::nullopt;
  return f;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t dias_desde_epoca(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<long> desfase_del_sistema(std::int64_t instant) {
  const time_t t = static_cast<time_t>(instant);
  tm local{};
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  return local.tm_gmtoff;
}

std::optional<double> leer_hora_falsa(std::string_view text) {
  ::tzset();  // follow a TZ changed since the last call
  return leer_hora_falsa(text, desfase_del_sistema);
}

std::optional<double> leer_hora_falsa(std::string_view text, const DesfaseLocal& desfase) {
  auto t = recortar(text);
  if (t.empty()) return std::nullopt;
  auto f = analizar_fecha(t);
  if (!f) return std::nullopt;
  const std::int64_t local =
      dias_desde_epoca(f->y, f->m, f->d) * 86400 + f->hh * 3600 + f->mm * 60 + f->ss;
  // Every offset in force within a day of the wall time is a candidate; an
  // instant counts when the zone gives it that very offset.
  std::optional<std::int64_t> mejor;
  for (std::int64_t probe : {local - 86400, local, local + 86400}) {
    auto o = desfase(probe);
    if (!o) continue;
    const std::int64_t instant = local - *o;
    auto check = desfase(instant);
    if (!check || *check != *o) continue;
    if (!mejor || instant < *mejor) mejor = instant;
  }
  if (!mejor) return std::nullopt;
  return static_cast<double>(*mejor);
}

}  // namespace druv_config::reloj

// Transitions.

namespace druv_config::reloj {
namespace {

bool listado(std::span<const std::uint32_t> numeros, std::uint32_t n) {
  return std::find(numeros.begin(), numeros.end(), n) != numeros.end();
}

}  // namespace

RelojDeGrabacion arranque(const RelojDeGrabacion& r, const DruvConfig& config, double now) {
  const std::string peticion(recortar(config.recording_fake_time));
  const auto hora_falsa = leer_hora_falsa(peticion);
  RelojDeGrabacion out = r;
  out.grabando = true;
  out.real_inicio = now;
  out.velocidad = velocidad_de_grabacion(config);
  out.arco = config.recording_gradient_span;

  if (r.desde) {
    if (const Estaca* e = r.estaca(*r.desde)) {
      out.hora_inicio = hora_falsa ? e->hora : now;
      out.gradiente_inicio = e->gradiente;
      out.hora_pedida = peticion;
      out.desde.reset();
      out.toma_desde = e->n;
      return out;
    }
  }

  const bool repite = peticion == r.hora_pedida && r.hora_fin > 0;
  const double hora = !hora_falsa ? now : repite ? r.hora_fin : *hora_falsa;
  const double gradiente = r.gradiente_fin != 0 ? r.gradiente_fin : now * velocidad_del_escritorio(config);
  out.hora_inicio = hora;
  out.gradiente_inicio = gradiente;
  out.hora_pedida = peticion;
  out.desde.reset();
  if (r.estacas.empty() || (!peticion.empty() && !repite)) {
    const std::uint32_t n = r.proxima();
    out.estacas.push_back(Estaca{n, hora, gradiente, std::nullopt, now, ""});
    out.toma_desde = n;
  }
  return out;
}

RelojDeGrabacion cierre(const RelojDeGrabacion& r, double now) {
  RelojDeGrabacion out = r;
  if (!r.grabando) return out;
  const double e = now - r.real_inicio;
  out.grabando = false;
  out.hora_fin = r.hora_inicio + e;
  out.gradiente_fin = r.velocidad * e + r.gradiente_inicio;
  return out;
}

RelojDeGrabacion clavar(const RelojDeGrabacion& r, double now, std::string_view archivo) {
  RelojDeGrabacion c = cierre(r, now);
  const std::uint32_t n = c.proxima();
  c.estacas.push_back(Estaca{n, c.hora_fin, c.gradiente_fin, c.toma_desde, now, std::string(archivo)});
  c.toma_desde = n;
  c.desde.reset();
  return c;
}

EstacasQuitadas quitar_estacas(const RelojDeGrabacion& r, std::span<const std::uint32_t> numeros) {
  EstacasQuitadas out{r, {}};
  for (const auto& e : r.estacas)
    if (listado(numeros, e.n) && !e.archivo.empty()) out.archivos.push_back(e.archivo);
  std::erase_if(out.reloj.estacas, [&](const Estaca& e) { return listado(numeros, e.n); });
  if (out.reloj.estacas.empty()) {
    out.reloj = RelojDeGrabacion{};
    return out;
  }

  std::optional<std::uint32_t> ancla;
  if (r.desde && r.estaca(*r.desde)) ancla = r.desde;
  else if (r.toma_desde) ancla = r.toma_desde;
  if (!ancla || !listado(numeros, *ancla)) return out;

  // Back along the origins of the removed takes; the bound stops a cycle of
  // `desde` links in a hand-edited file.
  std::optional<std::uint32_t> actual = ancla;
  std::optional<std::uint32_t> fin;
  bool terminado = false;
  for (std::size_t paso = 0; paso <= r.estacas.size() && !terminado; ++paso) {
    if (!actual) {
      terminado = true;
    } else if (!listado(numeros, *actual)) {
      fin = actual;
      terminado = true;
    } else {
      const Estaca* e = r.estaca(*actual);
      actual = e ? e->desde : std::nullopt;
    }
  }
  out.reloj.desde = fin;
  out.reloj.toma_desde = fin;
  return out;
}

void empezar_grabacion_en(const std::optional<fs::path>& home, const DruvConfig& config,
                          const Directorios& dirs) {
  guardar(arranque(reloj_de_grabacion_en(home, dirs), config, reloj_real()), home, dirs);
}

void terminar_grabacion_en(const std::optional<fs::path>& home, const Directorios& dirs) {
  guardar(cierre(reloj_de_grabacion_en(home, dirs), reloj_real()), home, dirs);
}

void clavar_estaca_en(const std::optional<fs::path>& home, std::string_view archivo,
                      const Directorios& dirs) {
  guardar(clavar(reloj_de_grabacion_en(home, dirs), reloj_real(), archivo), home, dirs);
}

void elegir_estaca(std::optional<std::uint32_t> numero, const Directorios& dirs) {
  RelojDeGrabacion r = reloj_de_grabacion_en(std::nullopt, dirs);
  if (numero && r.estaca(*numero)) r.desde = numero;
  else r.desde.reset();
  guardar(r, std::nullopt, dirs);
}

void borrar_estacas(const Directorios& dirs) { guardar(RelojDeGrabacion{}, std::nullopt, dirs); }

std::vector<std::string> borrar_tomas(std::span<const std::uint32_t> numeros, const Directorios& dirs) {
  auto q = quitar_estacas(reloj_de_grabacion_en(std::nullopt, dirs), numeros);
  guardar(q.reloj, std::nullopt, dirs);
  return std::move(q.archivos);
}

}  // namespace druv_config::reloj
