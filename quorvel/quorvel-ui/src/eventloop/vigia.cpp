/*
 * Per-thread watch over slow view builds and slow update calls. Each site name keeps a call count
 * and its worst time. A warning text is produced only when a call reaches the threshold for the
 * first time, or when it sets a new worst. Thresholds come from the environment once per process,
 * and the records are thread_local, so each thread warns independently.
 */
#include "quorvel-ui/eventloop/vigia.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/entorno.hpp"

namespace quorvel_ui::eventloop::vigia {
namespace {

thread_local Vigia VIGIA;
thread_local bool PRIMER_VIEW = true;

// Counts one slow call of `key`; true when it is the first or a new worst.
bool contar(Peor& p, double ms, bool& primera) {
  // Taken before the increment, so it is true only on the first slow call for this entry.
  primera = p.veces == 0;
  ++p.veces;
  if (primera || ms > p.ms) {
    p.ms = ms;
    return true;
  }
  return false;
}

}  // namespace

// A threshold of zero or less disables the check. The fps ceiling is 1000 / ms, with a tiny floor
// to avoid dividing by zero; a 25 ms view gives 40 fps.
std::optional<std::string> Vigia::registrar_vista(std::string_view name, double ms, double t) {
  if (t <= 0 || ms < t) return std::nullopt;
  Peor& p = peores_[std::string(name)];
  bool primera = false;
  if (!contar(p, ms, primera)) return std::nullopt;
  const double fps = 1000.0 / std::max(ms, 1e-9);
  if (primera)
    return fmt::format(
        "quorvel: {} tardó {:.1f} ms y corre en CADA cuadro — si la ventana repinta en continuo, "
        "eso es un techo de {:.0f} fps; el trabajo pesado se precomputa en `update` o va a un "
        "worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        name, ms, fps);
  return fmt::format("quorvel: {} tardó {:.1f} ms (techo {:.0f} fps) — peor de {} cuadros", name,
                     ms, fps, p.veces);
}

// Same gating and worst-time tracking as registrar_vista, keyed by call site and worded for a
// blocked update.
std::optional<std::string> Vigia::registrar(std::string_view site, double ms, double t) {
  if (t <= 0 || ms < t) return std::nullopt;
  Peor& p = peores_[std::string(site)];
  bool primera = false;
  if (!contar(p, ms, primera)) return std::nullopt;
  if (primera)
    return fmt::format(
        "quorvel: update bloqueó el hilo de UI {:.0f} ms ({}) — el trabajo pesado va a un worker "
        "(ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms, site);
  return fmt::format(
      "quorvel: update bloqueó el hilo de UI {:.0f} ms ({}) — peor de {} veces en "
      "este sitio",
      ms, site, p.veces);
}

Vigia& vigia_del_hilo() { return VIGIA; }

// True only on the first call on each thread; later calls return false.
bool tomar_primer_view() { return std::exchange(PRIMER_VIEW, false); }

void avisar_vista(std::string_view name, double ms, double t) {
  if (auto texto = VIGIA.registrar_vista(name, ms, t)) aviso::escribir("{}", *texto);
}

void avisar(std::string_view site, double ms, double t) {
  if (auto texto = VIGIA.registrar(site, ms, t)) aviso::escribir("{}", *texto);
}

void avisar_vista_primera(std::string_view name, double ms) {
  aviso::escribir(
      "quorvel: el primer {} tardó {:.1f} ms — incluye cachés frías (fuentes), así que todavía no "
      "dice nada sobre el régimen. Si se repite, se avisa de nuevo",
      name, ms);
}

// Drops everything up to and including the last "quorvel-ui/". For example,
// "a/quorvel-ui/src/x.cpp" becomes "src/x.cpp"; a path without that marker is returned unchanged.
std::string_view nombre_corto(std::string_view path) {
  constexpr std::string_view MARCA = "quorvel-ui/";
  const auto at = path.rfind(MARCA);
  return at == std::string_view::npos ? path : path.substr(at + MARCA.size());
}

// Falls back to the default when the value is absent, empty, not a number or followed by extra
// characters. "+5" is accepted, while "+-5" and "++5" are rejected. A negative value parses and
// then disables the watch, because callers skip any threshold of zero or less.
double leer_umbral(const std::optional<std::string>& value, double defecto) {
  if (!value || value->empty()) return defecto;
  std::string_view s = *value;
  // A sign of its own, then the number: from_chars takes no leading '+'.
  if (s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-' || s.front() == '+') return defecto;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return defecto;
  return v;
}

double umbral_view_ms() {
  static const double T =
      leer_umbral(quorvel_hal::entorno::leer("QUORVEL_UI_SLOW_VIEW_MS"), 1000.0 / 60.0);
  return T;
}

double umbral_ms() {
  static const double T = leer_umbral(quorvel_hal::entorno::leer("QUORVEL_UI_SLOW_MS"), 100.0);
  return T;
}

}  // namespace quorvel_ui::eventloop::vigia
