#include "quorvel-hal/entorno.hpp"

#include <cstdint>
#include <cstdlib>

namespace quorvel_hal::entorno {
namespace {

// Decodes one UTF-8 sequence at s[i]; nothing when malformed.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return std::pair{char32_t{b0}, std::size_t{1}};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, len};
}

bool espacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool utf8_valido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto d = decode(s, i);
    if (!d) return false;
    i += d->second;
  }
  return true;
}

std::optional<std::string> leer(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v || !utf8_valido(v)) return std::nullopt;
  return std::string(v);
}

std::string normalizar(std::string_view valor) {
  // Callers pass valid UTF-8; anything else is kept as it is.
  std::size_t begin = 0, end = valor.size();
  while (begin < end) {
    auto d = decode(valor, begin);
    if (!d || !espacio(d->first)) break;
    begin += d->second;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(valor[start]) & 0xC0) == 0x80) --start;
    auto d = decode(valor, start);
    if (!d || start + d->second != end || !espacio(d->first)) break;
    end = start;
  }
  std::string out(valor.substr(begin, end - begin));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> leer_normalizado(const char* nombre) {
  auto v = leer(nombre);
  if (!v) return std::nullopt;
  return normalizar(*v);
}

}  // namespace quorvel_hal::entorno
