#include "quorvel-ui/rueda.hpp"

#include <atomic>
#include <mutex>
#include <string_view>

#include "druv-config/watcher.hpp"
#include "input-vocabulary/entrada.hpp"
#include "quorvel-hal/entorno.hpp"

namespace quorvel_ui::rueda {
namespace {

using quorvel_entrada::SentidoRueda;

void fijar(std::pair<bool, bool> naturales) {
  quorvel_entrada::fijar_politica_rueda(
      {naturales.first ? SentidoRueda::Natural : SentidoRueda::Clasico,
       naturales.second ? SentidoRueda::Natural : SentidoRueda::Clasico});
}

// Never released: the debounce thread may still be running while the process exits.
std::atomic<druv_config::ConfigWatcher*> WATCHER{nullptr};

}  // namespace

bool la_sesion_ya_aplica_la_rueda() {
  const auto valor = quorvel_hal::entorno::leer("XDG_CURRENT_DESKTOP");
  if (!valor) return false;
  std::string_view resto = *valor;
  for (;;) {
    const auto dos_puntos = resto.find(':');
    // Entries are trimmed of white space and compared without regard to ASCII case.
    if (quorvel_hal::entorno::normalizar(resto.substr(0, dos_puntos)) == "palvek") return true;
    if (dos_puntos == std::string_view::npos) return false;
    resto.remove_prefix(dos_puntos + 1);
  }
}

std::pair<bool, bool> de_config(const druv_config::DruvConfig& config) {
  return {config.entrada.raton_natural(), config.entrada.touchpad_natural()};
}

void al_cambiar_config(druv_config::DruvConfig config) { fijar(de_config(config)); }

bool sembrar_en(const druv_config::Directorios& dirs) {
  if (la_sesion_ya_aplica_la_rueda()) {
    fijar({false, false});
    return false;
  }
  fijar(de_config(druv_config::DruvConfig::load(dirs)));
  auto watcher = druv_config::ConfigWatcher::spawn(&al_cambiar_config, dirs);
  // A watcher that cannot start leaves the start-up values in place, silently.
  if (!watcher) return false;
  auto* nuevo = new druv_config::ConfigWatcher(std::move(*watcher));
  druv_config::ConfigWatcher* nadie = nullptr;
  if (!WATCHER.compare_exchange_strong(nadie, nuevo)) {
    // Tests seed more than once; only the first watcher is kept for the process.
    delete nuevo;
  }
  return true;
}

void sembrar_politica_rueda() {
  static std::once_flag UNA_VEZ;
  std::call_once(UNA_VEZ, [] { sembrar_en(druv_config::Directorios::del_entorno()); });
}

}  // namespace quorvel_ui::rueda
