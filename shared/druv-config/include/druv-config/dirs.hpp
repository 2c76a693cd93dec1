// Per-user directories of the application "druv" by the XDG base-directory
// rules. Callers pass them explicitly, so tests can point them anywhere.
#pragma once

#include <filesystem>
#include <optional>

namespace druv_config {

struct Directorios {
  std::optional<std::filesystem::path> config;  // configuration directory
  std::optional<std::filesystem::path> state;   // state directory
  std::optional<std::filesystem::path> data;    // local data directory

  // From XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME and HOME (or the
  // password database); relative values are ignored as the rules require.
  static Directorios del_entorno();

  // The three directories under one root, laid out as under a home directory.
  static Directorios bajo(const std::filesystem::path& home);
};

}  // namespace druv_config
