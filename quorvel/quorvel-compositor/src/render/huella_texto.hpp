// The hash of every input that shapes a text, shared by the measurement
// signature of a node and the key of the measurement cache.
#pragma once

#include <xxhash.h>

#include <bit>
#include <cstdint>
#include <string>

namespace quorvel_compositor::detail {

// Fixed, so equal inputs give equal hashes for the whole run.
inline constexpr uint64_t SHAPING_SEED = 0x5155'4f52'5645'4c31ull;

inline uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }

// `T` is a TextSpec or a TextMeasure. The fixed fields and every length go
// into one block; the texts follow, each seeded with the hash so far.
template <class T>
uint64_t shaping_hash(const T& t) {
  const uint64_t fixed[9] = {
      uint64_t(float_bits(t.size)) << 32 | float_bits(t.weight),
      uint64_t(float_bits(t.line_height)) << 32 | float_bits(t.letter_spacing),
      uint64_t(float_bits(t.word_spacing)) << 32 | float_bits(t.width),
      t.max_lines.value_or(0),
      t.text.size(),
      t.features.size(),
      t.variations.size(),
      t.family ? t.family->size() : 0,
      uint64_t(t.align) | uint64_t(t.italic) << 8 | uint64_t(t.max_lines.has_value()) << 9 |
          uint64_t(t.family.has_value()) << 10 | uint64_t(t.ellipsis) << 11 |
          uint64_t(t.no_wrap) << 12 | uint64_t(t.break_anywhere) << 13,
  };
  uint64_t h = XXH3_64bits_withSeed(fixed, sizeof fixed, SHAPING_SEED);
  h = XXH3_64bits_withSeed(t.text.data(), t.text.size(), h);
  if (!t.features.empty()) h = XXH3_64bits_withSeed(t.features.data(), t.features.size(), h);
  if (!t.variations.empty()) h = XXH3_64bits_withSeed(t.variations.data(), t.variations.size(), h);
  if (t.family && !t.family->empty())
    h = XXH3_64bits_withSeed(t.family->data(), t.family->size(), h);
  return h;
}

}  // namespace quorvel_compositor::detail
