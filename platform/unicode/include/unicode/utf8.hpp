// UTF-8 decoding and validation over byte offsets. Well-formed means no
// overlong forms, no surrogates and nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace unicode {

struct Decoded {
  char32_t code_point = 0;
  std::uint8_t length = 1;
  bool valid = false;
};

// The character starting at byte `i` (< size). Decoding is total: a byte that
// does not start a well-formed sequence decodes as itself, one byte long,
// flagged invalid.
inline Decoded decode(std::string_view s, std::size_t i) noexcept {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t c0 = b(i);
  if (c0 < 0x80) return {c0, 1, true};
  const std::size_t n = s.size();
  const auto cont = [&](std::size_t k) { return k < n && (b(k) & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(i + 1))
    return {char32_t((c0 & 0x1F) << 6 | (b(i + 1) & 0x3F)), 2, true};
  if (c0 >= 0xE0 && c0 <= 0xEF && cont(i + 1) && cont(i + 2)) {
    const char32_t cp = (c0 & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3, true};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    const char32_t cp =
        (c0 & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4, true};
  }
  return {c0, 1, false};
}

inline bool is_continuation(char c) noexcept {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

// Start of the last character of s[0..end): the lead byte of a well-formed
// sequence ending at `end`, otherwise end - 1 (0 when end is 0).
std::size_t last_char_start(std::string_view s, std::size_t end) noexcept;

bool is_valid_utf8(std::string_view s) noexcept;
bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace unicode
