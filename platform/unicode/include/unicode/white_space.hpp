// Unicode White_Space: the property's 25 code points and trimming by it.
#pragma once

#include <cstddef>
#include <string_view>

namespace unicode {

constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text without leading and trailing White_Space, decoded from UTF-8; bytes
// that are not well-formed UTF-8 are never white space.
std::string_view trim_white_space(std::string_view s) noexcept;

// Length of s[0..end) once trailing White_Space is removed.
std::size_t end_without_trailing_white_space(std::string_view s, std::size_t end) noexcept;

}  // namespace unicode
