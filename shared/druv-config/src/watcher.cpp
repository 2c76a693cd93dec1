/*
 * Watches the directories holding the user config and, if one is known, the context config, and
 * turns each relevant change into a signal on a channel. A detached thread owns the receiving end.
 * It lets a burst of signals settle, reloads the whole config and hands a copy to the callback.
 * While theme drift is on, it also wakes on a timer and calls back with the unchanged record when
 * the drift step moves. Every layer watcher is built before that thread starts.
 */
#include "druv-config/watcher.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <system_error>

#include "druv-config/deriva.hpp"
#include "druv-config/evento.hpp"
#include "druv-config/store.hpp"
#include "druv-config/vocabulario.hpp"

namespace druv_config {
namespace {

namespace fs = std::filesystem;

// Only creation, modification and removal signal a reload; every other event kind is dropped by
// the handler.
bool cuenta(fswatch::EventKind k) {
  return k == fswatch::EventKind::Create || k == fswatch::EventKind::Modify ||
         k == fswatch::EventKind::Remove;
}

void avisar(std::string error) {
  evento::emitir(evento::Nivel::Warn, evento::TARGET,
                 {{"message", "druv-config: watcher error"}, {"error", std::move(error)}});
}

// The callback is the caller's code: whatever it throws ends up as a warning
// rather than ending the thread, and with it the process.
void llamar(const ConfigCallback& callback, const DruvConfig& record) {
  try {
    // The callback gets its own copy, so whatever it does with its argument leaves the loop's
    // record unchanged.
    callback(DruvConfig(record));
  } catch (const std::exception& e) {
    avisar(std::string("callback threw: ") + e.what());
  } catch (...) {
    avisar("callback threw");
  }
}

}  // namespace

fswatch::Handler manejador_de_capa(std::optional<std::string> nombre, canal::Emisor sender) {
  return [nombre = std::move(nombre),
          sender = std::move(sender)](std::expected<fswatch::Event, fswatch::Error> r) {
    if (!r) {
      avisar(r.error().display());
      // Lost events or a vanished directory may hide a change of the file.
      if (r.error().kind != fswatch::ErrorKind::Failed) (void)sender.enviar();
      return;
    }
    // The parent directory is watched, so its other files report too. With the name config.json,
    // an event only on /dir/other.json is dropped; with no name, every counted event signals.
    if (nombre && std::none_of(r->paths.begin(), r->paths.end(),
                               [&](const fs::path& p) { return p.filename() == *nombre; }))
      return;
    if (cuenta(r->kind)) (void)sender.enviar();
  };
}

std::expected<fswatch::Watcher, ConfigError> spawn_layer_watcher(const fs::path& path,
                                                                 canal::Emisor sender,
                                                                 bool create_dir) {
  // A bare name such as config.json has an empty parent and is refused, since there is no
  // directory to watch.
  const fs::path parent = path.parent_path();
  if (parent.empty())
    return std::unexpected(ConfigError::de_io(
        IoError{std::make_error_code(std::errc::io_error), "config path sin parent"}));
  std::error_code ec;
  if (create_dir) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(ConfigError::de_io(IoError{ec, {}}));
  } else if (auto st = fs::status(parent, ec); ec || !fs::exists(st)) {
    return std::unexpected(
        ConfigError::de_io(IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                                   "directorio de capa de sistema ausente"}));
  }
  std::optional<std::string> nombre;
  // A path ending in a separator has an empty file name, which leaves the handler without a name
  // filter.
  if (!path.filename().empty()) nombre = path.filename().string();

  auto w = fswatch::Watcher::create(manejador_de_capa(std::move(nombre), std::move(sender)));
  if (!w) return std::unexpected(ConfigError::de_watch(w.error()));
  if (auto r = w->watch(parent); !r) return std::unexpected(ConfigError::de_watch(r.error()));
  return std::move(*w);
}

std::optional<std::chrono::milliseconds> intervalo_de_espera(const DruvConfig& config,
                                                             const reloj::RelojDeGrabacion& reloj) {
  using std::chrono::milliseconds;
  if (!config.theme_drift) return std::nullopt;
  // Gradient mode waits 1.5 seconds divided by the faster of the desktop speed and an active
  // recording speed, with speeds below 1 counting as 1. Speed 1 gives 1500 ms, speed 3 gives 500
  // ms, and speed 10 gives 0.15 s, which is raised to 250 ms.
  if (sigue_al_gradiente(config)) {
    double speed = reloj::velocidad_del_escritorio(config);
    if (reloj.grabando && !std::isnan(reloj.velocidad)) speed = std::max(speed, reloj.velocidad);
    const double secs = std::max(0.25, 1.5 / std::max(speed, 1.0));
    // Within [0.25, 1.5] seconds, so the conversion is exact enough and safe.
    return milliseconds(static_cast<long>(std::lround(secs * 1000.0)));
  }
  // Drift mode waits hours times 5/2 seconds in integer arithmetic, with 0 hours counted as 1: 24
  // hours gives 60000 ms and 1 hour gives 2000 ms. Widening to 64 bits keeps the u32 maximum times
  // 5 from overflowing.
  const std::uint64_t secs =
      static_cast<std::uint64_t>(std::max<std::uint32_t>(config.theme_drift_hours, 1)) * 5 / 2;
  return milliseconds(static_cast<std::int64_t>(secs) * 1000);
}

void debounce_loop(canal::Receptor rx, ConfigCallback callback, Directorios dirs) {
  using canal::Recibido;
  DruvConfig record = DruvConfig::load(dirs);
  std::optional<std::uint32_t> previo = paso_de_deriva_ahora(record);
  for (;;) {
    if (!record.theme_drift) {
      if (rx.recibir() == Recibido::Desconectado) return;
    } else {
      const auto reloj =
          sigue_al_gradiente(record) ? reloj::reloj_de_grabacion() : reloj::RelojDeGrabacion{};
      const auto intervalo =
          std::min<std::chrono::milliseconds>(*intervalo_de_espera(record, reloj), ESPERA_MAXIMA);
      const auto r = rx.recibir_por(intervalo);
      if (r == Recibido::Desconectado) return;
      if (r == Recibido::Vencido) {
        const auto paso = paso_de_deriva_ahora(record);
        // A timeout calls back with the same record only when a step exists and differs from the
        // last one: previo 5 and step 6 calls back, 6 and 6 does not. A missing step is stored
        // too, so the next real step counts as a change.
        if (paso && paso != previo) llamar(callback, record);
        previo = paso;
        continue;
      }
    }
    // Every further signal within ASENTAMIENTO restarts the wait, so a burst of writes leads to
    // one reload once things have been quiet that long.
    for (;;) {
      const auto r = rx.recibir_por(ASENTAMIENTO);
      if (r == Recibido::Vencido) break;
      if (r == Recibido::Desconectado) return;
    }
    record = DruvConfig::load(dirs);
    // The step is taken from the reloaded record so that the next timer tick does not call back
    // again for the same step.
    previo = paso_de_deriva_ahora(record);
    llamar(callback, record);
  }
}

std::expected<ConfigWatcher, ConfigError> ConfigWatcher::spawn(ConfigCallback callback,
                                                               const Directorios& dirs) {
  auto [tx, rx] = canal::crear();
  auto user = user_config_path(dirs);
  if (!user) return std::unexpected(ConfigError::no_dirs());
  ConfigWatcher out;
  auto w = spawn_layer_watcher(*user, tx, true);
  if (!w) return std::unexpected(w.error());
  out.layer_watchers_.push_back(std::move(*w));
  // The context layer is optional, but once its path exists, a failure to watch it fails the whole
  // spawn.
  if (auto context = context_config_path(dirs)) {
    auto wc = spawn_layer_watcher(*context, tx, true);
    if (!wc) return std::unexpected(wc.error());
    out.layer_watchers_.push_back(std::move(*wc));
  }
  try {
    // dirs is captured by value because the caller's reference need not outlive the detached
    // thread.
    std::thread t([rx = std::move(rx), callback = std::move(callback), dirs]() mutable {
      ::pthread_setname_np(::pthread_self(), HILO_DEBOUNCE_CORTO);
      debounce_loop(std::move(rx), std::move(callback), std::move(dirs));
    });
    // The id is read before detach, because after detach get_id returns an empty id.
    out.hilo_ = t.get_id();
    t.detach();
  } catch (const std::system_error&) {
    // Without the thread no change is delivered; the watcher still works.
  }
  return out;
}

}  // namespace druv_config
