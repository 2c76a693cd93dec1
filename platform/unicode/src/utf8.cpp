/*
 * Walks UTF-8 with decode. last_char_start steps back over continuation bytes and then checks the
 * result with a forward decode. Validation decodes forward until some byte fails.
 */
#include "unicode/utf8.hpp"

namespace unicode {

std::size_t last_char_start(std::string_view s, std::size_t end) noexcept {
  if (end == 0) return 0;
  std::size_t i = end - 1;
  // A sequence has at most three continuation bytes after its lead byte.
  for (int steps = 0; i > 0 && is_continuation(s[i]) && steps < 3; ++steps) --i;
  // The candidate lead counts only if its sequence ends exactly at end. A stray run of
  // continuation bytes falls back to end - 1.
  if (decode(s, i).length == end - i) return i;
  return end - 1;
}

bool is_valid_utf8(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    if (!d.valid) return false;
    // Invalid bytes have already returned, so each step skips one whole well-formed sequence.
    i += d.length;
  }
  return true;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept {
  return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace unicode
