// Small UTF-8 helpers over byte offsets. Decoding is total: a byte that does
// not start a valid sequence decodes as itself, one byte long, flagged invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel_text::detail {

struct Decodificado {
  char32_t cp = 0;
  uint8_t len = 1;
  bool valido = false;
};

inline Decodificado decodificar(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c0 = b(i);
  if (c0 < 0x80) return {c0, 1, true};
  const std::size_t n = s.size();
  auto cont = [&](std::size_t k) { return k < n && (b(k) & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(i + 1)) return {char32_t((c0 & 0x1F) << 6 | (b(i + 1) & 0x3F)), 2, true};
  if (c0 >= 0xE0 && c0 <= 0xEF && cont(i + 1) && cont(i + 2)) {
    const char32_t cp = (c0 & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3, true};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    const char32_t cp = (c0 & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4, true};
  }
  return {c0, 1, false};
}

inline bool es_continuacion(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// The largest character boundary at or below `i` (limited to the text's length).
inline std::size_t frontera_anterior(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && es_continuacion(s[i])) --i;
  return i;
}

// Unicode White_Space.
constexpr bool es_espacio_blanco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// CSS word-separator characters, the ones word spacing widens.
constexpr bool es_separador_de_palabras(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F ||
         c == 0x1091F;
}

// Start of the last character of s[0..end) (end itself when end is 0).
inline std::size_t inicio_del_ultimo(std::string_view s, std::size_t end) {
  if (end == 0) return 0;
  std::size_t i = end - 1;
  // Step back over at most three continuation bytes to the lead byte.
  std::size_t pasos = 0;
  while (i > 0 && es_continuacion(s[i]) && pasos < 3) {
    --i;
    ++pasos;
  }
  if (decodificar(s, i).len == end - i) return i;
  return end - 1;
}

// Length of s[0..end) once trailing White_Space is removed.
inline std::size_t sin_blancos_finales(std::string_view s, std::size_t end) {
  while (end > 0) {
    const std::size_t i = inicio_del_ultimo(s, end);
    const Decodificado d = decodificar(s, i);
    if (!d.valido || !es_espacio_blanco(d.cp)) break;
    end = i;
  }
  return end;
}

// The text with every byte that is not part of a valid UTF-8 sequence, and
// every NUL, replaced by '?', so that byte offsets stay put.
inline bool necesita_saneado(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\0') return true;
    const Decodificado d = decodificar(s, i);
    if (!d.valido) return true;
    i += d.len;
  }
  return false;
}
inline std::string saneado(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size();) {
    const Decodificado d = decodificar(out, i);
    if (!d.valido || out[i] == '\0') {
      out[i] = '?';
      i += 1;
    } else {
      i += d.len;
    }
  }
  return out;
}

}  // namespace quorvel_text::detail
