/*
 * Reads environment variables as text, treating a variable that is unset or not valid UTF-8 as
 * absent, and offers a normalised form with surrounding white space trimmed and ASCII letters
 * lowercased, which the option parsers compare against their keywords.
 */
#include "quorvel-hal/entorno.hpp"

#include <cstdlib>

#include "unicode/ascii.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace quorvel_hal::entorno {

bool utf8_valido(std::string_view s) { return unicode::is_valid_utf8(s); }

std::optional<std::string> leer(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v || !utf8_valido(v)) return std::nullopt;
  return std::string(v);
}

std::string normalizar(std::string_view valor) {
  // Callers pass valid UTF-8; anything else is kept as it is.
  return unicode::ascii_lowercase(unicode::trim_white_space(valor));
}

std::optional<std::string> leer_normalizado(const char* nombre) {
  auto v = leer(nombre);
  if (!v) return std::nullopt;
  return normalizar(*v);
}

}  // namespace quorvel_hal::entorno
