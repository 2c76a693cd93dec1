// ASCII case folding: only A-Z and a-z change, every other byte is kept.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view s);

// Equal once both sides are ASCII lower-cased.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept;

}  // namespace unicode
