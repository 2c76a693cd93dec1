// The recording clock: a clock hour and a gradient time that stay continuous
// across the takes of a recording, stored in "reloj-de-grabacion.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "druv-config/campos.hpp"
#include "druv-config/dirs.hpp"

namespace druv_config {
struct DruvConfig;
}

namespace druv_config::reloj {

inline constexpr std::string_view ARCHIVO_RELOJ = "reloj-de-grabacion.json";

struct Estaca {
  static constexpr std::string_view NOMBRE = "struct Estaca";
  static constexpr bool ADMITE_ARREGLO = true;

  std::uint32_t n = 0;
  double hora = 0;
  double gradiente = 0;
  std::optional<std::uint32_t> desde;
  double creada = 0;
  std::string archivo;

  bool operator==(const Estaca&) const = default;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("n", s.n, esquema::REQUERIDO);
    v("hora", s.hora, esquema::REQUERIDO);
    v("gradiente", s.gradiente, esquema::REQUERIDO);
    v("desde", s.desde);
    v("creada", s.creada);
    v("archivo", s.archivo);
  }
};

struct RelojDeGrabacion {
  static constexpr std::string_view NOMBRE = "struct RelojDeGrabacion";
  static constexpr bool ADMITE_ARREGLO = true;

  bool grabando = false;
  double real_inicio = 0;
  double hora_inicio = 0;
  double gradiente_inicio = 0;
  double velocidad = 0;
  std::uint32_t arco = 0;
  std::string hora_pedida;
  double hora_fin = 0;
  double gradiente_fin = 0;
  std::vector<Estaca> estacas;
  std::optional<std::uint32_t> desde;
  std::optional<std::uint32_t> toma_desde;

  bool operator==(const RelojDeGrabacion&) const = default;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("grabando", s.grabando);
    v("real_inicio", s.real_inicio);
    v("hora_inicio", s.hora_inicio);
    v("gradiente_inicio", s.gradiente_inicio);
    v("velocidad", s.velocidad);
    v("arco", s.arco);
    v("hora_pedida", s.hora_pedida);
    v("hora_fin", s.hora_fin);
    v("gradiente_fin", s.gradiente_fin);
    v("estacas", s.estacas);
    v("desde", s.desde);
    v("toma_desde", s.toma_desde);
  }

  // The first stake with that number.
  const Estaca* estaca(std::uint32_t n) const;
  // `desde` when it names a stake, otherwise `toma_desde`.
  std::optional<std::uint32_t> partida() const;
  // The largest stake number plus one (mod 2^32), 0 without stakes.
  std::uint32_t proxima() const;
};

// <home>/.local/state/druv/<file>, or the state (else local data) directory.
std::optional<std::filesystem::path> ruta_del_reloj(
    const std::optional<std::filesystem::path>& home,
    const Directorios& dirs = Directorios::del_entorno());

// The file's text: keys in record order, two-space indentation. None for a
// record whose texts are not valid UTF-8. Non-finite floats become null, which
// the reader takes as 0.
std::optional<std::string> texto_del_reloj(const RelojDeGrabacion& r);
// The all-default record on any failure.
RelojDeGrabacion leer_texto_del_reloj(std::string_view text);

RelojDeGrabacion reloj_de_grabacion_en(const std::optional<std::filesystem::path>& home,
                                       const Directorios& dirs = Directorios::del_entorno());
// The default location through a process-wide cache at most 500 ms old.
RelojDeGrabacion reloj_de_grabacion();
// Failures are ignored: the state is advisory.
void guardar(const RelojDeGrabacion& r, const std::optional<std::filesystem::path>& home,
             const Directorios& dirs = Directorios::del_entorno());

double velocidad_del_escritorio(const DruvConfig& config);
double velocidad_de_grabacion(const DruvConfig& config);
double gradiente_en(const RelojDeGrabacion& r, const DruvConfig& config, double t);

// Wall-clock seconds since the Unix epoch with the fraction; 0 before it.
double reloj_real();
double reloj_ahora();
double tiempo_del_gradiente(const DruvConfig& config);
std::uint32_t arco_del_gradiente(const DruvConfig& config);

// The UTC offset in seconds of local time at an instant; none when unknown.
using DesfaseLocal = std::function<std::optional<long>(std::int64_t instant)>;
// The system zone (TZ).
std::optional<long> desfase_del_sistema(std::int64_t instant);

// "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD", trimmed, read as
// local time: an hour that occurs twice takes the earlier instant, one that
// never occurs gives none. Whole seconds since the epoch.
std::optional<double> leer_hora_falsa(std::string_view text);
std::optional<double> leer_hora_falsa(std::string_view text, const DesfaseLocal& desfase);

// Transitions: pure functions of their arguments, no input, output or clock.

// Starts a recording, from the chosen stake when `desde` names one, otherwise
// from the requested fake time (or now), the gradient continuing from the last
// end. An origin stake is added to an empty list, or for a new request.
RelojDeGrabacion arranque(const RelojDeGrabacion& r, const DruvConfig& config, double now);
// Ends a running recording, recording the end point; otherwise a no-op.
RelojDeGrabacion cierre(const RelojDeGrabacion& r, double now);
// Ends the take at a new stake that names the take's file.
RelojDeGrabacion clavar(const RelojDeGrabacion& r, double now, std::string_view archivo);

struct EstacasQuitadas {
  RelojDeGrabacion reloj;
  // The `archivo` of each removed stake that had one, in stake order. These
  // come from a file any local program may write: they are names to look up
  // inside the caller's take directory, never paths to delete as given.
  std::vector<std::string> archivos;
};
// Removes the listed stakes; `desde` and `toma_desde` move back along the
// takes' origins when their stake goes. Removing every stake resets the state.
EstacasQuitadas quitar_estacas(const RelojDeGrabacion& r, std::span<const std::uint32_t> numeros);

// Operations on the stored state: read the file (not the cache), apply a
// transition with the current real time, and save; failures are ignored.
void empezar_grabacion_en(const std::optional<std::filesystem::path>& home,
                          const DruvConfig& config,
                          const Directorios& dirs = Directorios::del_entorno());
void terminar_grabacion_en(const std::optional<std::filesystem::path>& home,
                           const Directorios& dirs = Directorios::del_entorno());
void clavar_estaca_en(const std::optional<std::filesystem::path>& home, std::string_view archivo,
                      const Directorios& dirs = Directorios::del_entorno());
// Sets `desde` when the number names a stake, otherwise clears it.
void elegir_estaca(std::optional<std::uint32_t> numero,
                   const Directorios& dirs = Directorios::del_entorno());
// Stores the all-default record.
void borrar_estacas(const Directorios& dirs = Directorios::del_entorno());
// Stores the result of `quitar_estacas` and returns its file names, also when
// the save fails. Each is only a name from the state file: a caller deleting
// takes must resolve it inside its take directory and refuse any name that
// would leave it (a separator, "..", an absolute path).
std::vector<std::string> borrar_tomas(std::span<const std::uint32_t> numeros,
                                      const Directorios& dirs = Directorios::del_entorno());

}  // namespace druv_config::reloj
