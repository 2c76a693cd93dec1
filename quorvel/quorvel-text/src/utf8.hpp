// Small UTF-8 helpers over byte offsets. Decoding is total: a byte that does
// not start a valid sequence decodes as itself, one byte long, flagged invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace quorvel_text::detail {

struct Decodificado {
  char32_t cp = 0;
  uint8_t len = 1;
  bool valido = false;
};

inline Decodificado decodificar(std::string_view s, std::size_t i) {
  const unicode::Decoded d = unicode::decode(s, i);
  return {d.code_point, d.length, d.valid};
}

inline bool es_continuacion(char c) { return unicode::is_continuation(c); }

// The largest character boundary at or below `i` (limited to the text's length).
inline std::size_t frontera_anterior(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && es_continuacion(s[i])) --i;
  return i;
}

// CSS word-separator characters, the ones word spacing widens.
constexpr bool es_separador_de_palabras(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F ||
         c == 0x1091F;
}

// Start of the last character of s[0..end) (end itself when end is 0).
inline std::size_t inicio_del_ultimo(std::string_view s, std::size_t end) {
  return unicode::last_char_start(s, end);
}

// Length of s[0..end) once trailing White_Space is removed.
inline std::size_t sin_blancos_finales(std::string_view s, std::size_t end) {
  return unicode::end_without_trailing_white_space(s, end);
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
