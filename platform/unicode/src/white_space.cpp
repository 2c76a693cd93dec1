/*
 * Trims White_Space from UTF-8 text. The front is decoded forward and the back is walked with
 * last_char_start. Each walk stops at the first invalid or non-space character.
 */
#include "unicode/white_space.hpp"

#include "unicode/utf8.hpp"

namespace unicode {

std::size_t end_without_trailing_white_space(std::string_view s, std::size_t end) noexcept {
  while (end > 0) {
    const std::size_t i = last_char_start(s, end);
    const Decoded d = decode(s, i);
    // Invalid bytes stop the walk even when their value equals a White_Space code point.
    if (!d.valid || !is_white_space(d.code_point)) break;
    end = i;
  }
  return end;
}

std::string_view trim_white_space(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Decoded d = decode(s, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  // The back walk runs only over what the front trim left, so text made entirely of white space
  // yields an empty view.
  s.remove_prefix(begin);
  return s.substr(0, end_without_trailing_white_space(s, s.size()));
}

}  // namespace unicode
