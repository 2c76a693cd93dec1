// Which byte ranges of a text are emoji. The typesetter sets the generic
// emoji family over exactly these ranges, whatever family the text asks for.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel_text {

// A byte range of UTF-8 text, end exclusive.
struct RangoEmoji {
  uint64_t start = 0;
  uint64_t end = 0;
  friend constexpr bool operator==(const RangoEmoji&, const RangoEmoji&) = default;
};

namespace emoji {

// True when the code point has Emoji_Presentation=Yes (Unicode 16.0), except
// U+1F9B0..U+1F9B3, which are left out of the table.
bool presentacion_emoji(char32_t c);

// The emoji clusters of `text` in ascending order, touching ranges merged.
// Invalid UTF-8 bytes are never part of a range.
std::vector<RangoEmoji> rangos_emoji(std::string_view text);

}  // namespace emoji

using emoji::rangos_emoji;

}  // namespace quorvel_text
