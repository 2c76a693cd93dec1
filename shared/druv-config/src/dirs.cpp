/*
 * Resolves the configuration, state and data directories, each under a "druv" subdirectory, from
 * the XDG variables. It falls back to the home directory, taken from HOME or else the password
 * database.
 */
#include "druv-config/dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace druv_config {
namespace {

namespace fs = std::filesystem;

// Only non-empty absolute values count; a relative one is treated as unset.
std::optional<fs::path> absoluta(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> home_dir() {
  if (auto h = absoluta(std::getenv("HOME"))) return h;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // A missing or implausibly large size hint falls back to a 16384-byte buffer.
  std::vector<char> buf(size > 0 && size < (1 << 20) ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* out = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) != 0 || out == nullptr)
    return std::nullopt;
  return absoluta(out->pw_dir);
}

std::optional<fs::path> base(const char* var, const std::optional<fs::path>& home,
                             const char* rel) {
  // An unusable variable and no home gives nullopt for that directory alone.
  if (auto p = absoluta(std::getenv(var))) return *p / "druv";
  if (home) return *home / rel / "druv";
  return std::nullopt;
}

}  // namespace

Directorios Directorios::del_entorno() {
  const auto home = home_dir();
  return Directorios{
      base("XDG_CONFIG_HOME", home, ".config"),
      base("XDG_STATE_HOME", home, ".local/state"),
      base("XDG_DATA_HOME", home, ".local/share"),
  };
}

// Builds the three paths under a given home without reading the environment.
Directorios Directorios::bajo(const fs::path& home) {
  return Directorios{home / ".config/druv", home / ".local/state/druv", home / ".local/share/druv"};
}

}  // namespace druv_config
