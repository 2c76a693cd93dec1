/*
 * Lower-cases by applying ascii_lower to each byte, so any byte that is not A-Z passes through
 * unchanged, including those of multi-byte UTF-8.
 */
#include "unicode/ascii.hpp"

namespace unicode {

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  // Folding never changes length, so views of different sizes can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace unicode
