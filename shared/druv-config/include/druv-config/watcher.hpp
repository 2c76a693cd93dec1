// Follows the user and context layer files and hands each settled change, and
// each change of the drift step, to a callback on a thread of its own.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "druv-config/canal.hpp"
#include "druv-config/config.hpp"
#include "druv-config/reloj.hpp"
#include "fswatch/watcher.hpp"

namespace druv_config {

inline constexpr std::string_view HILO_DEBOUNCE = "druv-config-debounce";
// Linux keeps at most 15 bytes of a thread's name.
inline constexpr const char* HILO_DEBOUNCE_CORTO = "druv-config-deb";

// A burst of file events has settled once this long passes without another.
inline constexpr std::chrono::milliseconds ASENTAMIENTO{200};
// No timed wait is longer than this, however long the drift cycle is: the
// step is compared again at each wake-up, so waking early changes nothing.
inline constexpr std::chrono::hours ESPERA_MAXIMA{1};

using ConfigCallback = std::function<void(DruvConfig)>;

class ConfigWatcher {
 public:
  // Watches "config.json" and "context.json" (creating their directory) and
  // starts the debounce thread. The callback is never called at start.
  static std::expected<ConfigWatcher, ConfigError> spawn(
      ConfigCallback callback, const Directorios& dirs = Directorios::del_entorno());

  ConfigWatcher(ConfigWatcher&&) noexcept = default;
  ConfigWatcher& operator=(ConfigWatcher&&) noexcept = default;
  // Releasing the layer watchers disconnects the channel, which ends the
  // debounce thread; it is never joined.
  ~ConfigWatcher() = default;

  // False when the debounce thread could not be started.
  bool tiene_hilo() const { return hilo_.has_value(); }

 private:
  ConfigWatcher() = default;
  std::vector<fswatch::Watcher> layer_watchers_;
  std::optional<std::thread::id> hilo_;
};

// Watches the parent directory of a layer file and signals the channel for
// creations, modifications and removals of that file's name.
std::expected<fswatch::Watcher, ConfigError> spawn_layer_watcher(const std::filesystem::path& path,
                                                                 canal::Emisor sender,
                                                                 bool create_dir);

// The event handler of a layer watcher: events about the file's name (every
// event without a name) signal the channel; facility errors become warning
// events, and those after which a change may have gone unseen (lost events,
// the directory removed) signal the channel too.
fswatch::Handler manejador_de_capa(std::optional<std::string> nombre, canal::Emisor sender);

// The debounce thread's body; returns when the channel is disconnected.
void debounce_loop(canal::Receptor receiver, ConfigCallback callback, Directorios dirs);

// How long the debounce thread waits between drift checks; none while drift
// is off. `reloj` is read only while the accent follows the gradient.
std::optional<std::chrono::milliseconds> intervalo_de_espera(const DruvConfig& config,
                                                             const reloj::RelojDeGrabacion& reloj);

}  // namespace druv_config
