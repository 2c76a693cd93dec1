// The requested fake time, the transitions of the recording clock and the
// operations that apply them to the stored state.
#include <time.h>

#include <algorithm>

#include "calendar/date_time.hpp"
#include "druv-config/config.hpp"
#include "druv-config/reloj.hpp"
#include "unicode/white_space.hpp"

namespace druv_config::reloj {

namespace fs = std::filesystem;

// The local UTC offset in seconds that the C library reports for an instant, or nothing when
// localtime_r fails.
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

// The wall time is first read as if it were UTC, and each candidate offset is then tried. Where a
// wall time occurs twice, the earliest instant wins; where it falls in a gap, no candidate checks
// out and nothing is returned. Example: local 12:00 with offset +3600 gives 11:00 UTC, which is
// accepted only if the zone also reports +3600 at 11:00 UTC.
std::optional<double> leer_hora_falsa(std::string_view text, const DesfaseLocal& desfase) {
  auto t = unicode::trim_white_space(text);
  // Blank text means no fake time.
  if (t.empty()) return std::nullopt;
  auto f = calendar::parse_date_time(t);
  if (!f) return std::nullopt;
  const std::int64_t local = calendar::seconds_as_utc(*f);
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

// Transitions.

namespace {

bool listado(std::span<const std::uint32_t> numeros, std::uint32_t n) {
  return std::find(numeros.begin(), numeros.end(), n) != numeros.end();
}

}  // namespace

// Starts recording from r, taking speed and arco from the config. The starting hour and gradient
// come from a selected estaca if it still exists, else from the last stop or the requested fake
// time.
RelojDeGrabacion arranque(const RelojDeGrabacion& r, const DruvConfig& config, double now) {
  const std::string peticion(unicode::trim_white_space(config.recording_fake_time));
  const auto hora_falsa = leer_hora_falsa(peticion);
  RelojDeGrabacion out = r;
  out.grabando = true;
  out.real_inicio = now;
  out.velocidad = velocidad_de_grabacion(config);
  out.arco = config.recording_gradient_span;

  if (r.desde) {
    if (const Estaca* e = r.estaca(*r.desde)) {
      // Resuming a chosen estaca keeps its gradient. Its stored hour is reused only while a fake
      // time is requested; otherwise the clock starts at real time.
      out.hora_inicio = hora_falsa ? e->hora : now;
      out.gradiente_inicio = e->gradiente;
      out.hora_pedida = peticion;
      out.desde.reset();
      out.toma_desde = e->n;
      return out;
    }
  }

  // A repeat is the same request as before with a recorded end, so the fake clock continues from
  // where the last recording stopped. Example: request 10:00 stopped at 10:05, and starting again
  // resumes at 10:05.
  const bool repite = peticion == r.hora_pedida && r.hora_fin > 0;
  const double hora = !hora_falsa ? now : repite ? r.hora_fin : *hora_falsa;
  // A zero gradiente_fin is treated as no earlier stop, so the gradient picks up from where the
  // desktop gradient is now.
  const double gradiente =
      r.gradiente_fin != 0 ? r.gradiente_fin : now * velocidad_del_escritorio(config);
  out.hora_inicio = hora;
  out.gradiente_inicio = gradiente;
  out.hora_pedida = peticion;
  out.desde.reset();
  // A new estaca is added on the very first start and for each new fake time; a repeated request,
  // or a real-time start when estacas already exist, adds none and keeps toma_desde.
  if (r.estacas.empty() || (!peticion.empty() && !repite)) {
    const std::uint32_t n = r.proxima();
    out.estacas.push_back(Estaca{n, hora, gradiente, std::nullopt, now, ""});
    out.toma_desde = n;
  }
  return out;
}

// Stopping stores where the fake hour and gradient got to, using the same formulas as the running
// clock: hora_inicio 1000 plus 30 s elapsed gives hora_fin 1030. A clock that is not recording is
// returned unchanged.
RelojDeGrabacion cierre(const RelojDeGrabacion& r, double now) {
  RelojDeGrabacion out = r;
  if (!r.grabando) return out;
  const double e = now - r.real_inicio;
  out.grabando = false;
  out.hora_fin = r.hora_inicio + e;
  out.gradiente_fin = r.velocidad * e + r.gradiente_inicio;
  return out;
}

// Closes the recording, records its end as a new estaca linked to toma_desde, and makes that
// estaca the origin of the next start. A clock that is not recording still gets an estaca, built
// from its earlier stop values.
RelojDeGrabacion clavar(const RelojDeGrabacion& r, double now, std::string_view archivo) {
  RelojDeGrabacion c = cierre(r, now);
  const std::uint32_t n = c.proxima();
  c.estacas.push_back(
      Estaca{n, c.hora_fin, c.gradiente_fin, c.toma_desde, now, std::string(archivo)});
  c.toma_desde = n;
  c.desde.reset();
  return c;
}

// Removes the listed estacas and returns the files they name. With none left, the whole state
// resets. If the anchor was removed, the links are followed back to the first surviving ancestor,
// which becomes both desde and toma_desde, and both are cleared when the chain ends first.
// Example: removing 5 and 4, where 5 came from 4 and 4 from 2, moves the anchor to 2.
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
  if (r.desde && r.estaca(*r.desde))
    ancla = r.desde;
  else if (r.toma_desde)
    ancla = r.toma_desde;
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

// Each of these operations reads the stored file directly, applies one transition and saves.
// Readers through reloj_de_grabacion may keep seeing the old state for up to half a second.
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

// A number with no matching estaca clears the selection instead of being stored.
void elegir_estaca(std::optional<std::uint32_t> numero, const Directorios& dirs) {
  RelojDeGrabacion r = reloj_de_grabacion_en(std::nullopt, dirs);
  if (numero && r.estaca(*numero))
    r.desde = numero;
  else
    r.desde.reset();
  guardar(r, std::nullopt, dirs);
}

void borrar_estacas(const Directorios& dirs) { guardar(RelojDeGrabacion{}, std::nullopt, dirs); }

// Returns the files of the removed estacas; deleting them is up to the caller.
std::vector<std::string> borrar_tomas(std::span<const std::uint32_t> numeros,
                                      const Directorios& dirs) {
  auto q = quitar_estacas(reloj_de_grabacion_en(std::nullopt, dirs), numeros);
  guardar(q.reloj, std::nullopt, dirs);
  return std::move(q.archivos);
}

}  // namespace druv_config::reloj
