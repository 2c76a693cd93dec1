#pragma once
// Environment switches of the GPU layer.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel_hal::entorno {

// The variable's value; nothing when unset or not valid UTF-8.
std::optional<std::string> leer(const char* nombre);
// Trimmed of (Unicode) white space, ASCII letters lower-cased.
std::string normalizar(std::string_view valor);
// leer followed by normalizar.
std::optional<std::string> leer_normalizado(const char* nombre);
bool utf8_valido(std::string_view s);

}  // namespace quorvel_hal::entorno
