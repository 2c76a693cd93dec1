/*
 * Turns a ConfigError into a readable message chosen by its kind, adding the I/O error's own text
 * or the stored detail where that kind carries one.
 */
#include "druv-config/error.hpp"

#include <fmt/format.h>

namespace druv_config {

std::string ConfigError::display() const {
  switch (kind) {
    case NoDirs:
      return "la plataforma no ofrece directorios de usuario para el proyecto";
    case Io:
      return fmt::format("io: {}", io.display());
    case Json:
      return fmt::format("json: {}", detalle);
    case Watch:
      return fmt::format("watcher: {}", detalle);
  }
  return "error";
}

}  // namespace druv_config
