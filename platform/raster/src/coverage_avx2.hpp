// A non-zero coverage row's cells read back in AVX2 registers, to the
// same sums as the portable read-back: shared by the row kernel that
// writes mask bytes and the ones that composite straight from the cells.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "coverage.hpp"

namespace vec::raster {

// Eight cells' running sums from `sum`, as non_zero_chunk forms them:
// their mask bytes go to `bytes`, the cells are cleared, and the last sum
// is returned.
__attribute__((target("avx2"))) inline uint32_t chunk8(uint32_t* acc, uint32_t sum,
                                                       uint64_t& bytes) {
  auto* cells = reinterpret_cast<__m256i*>(acc);
  __m256i v = _mm256_loadu_si256(cells);
  _mm256_storeu_si256(cells, _mm256_setzero_si256());
  v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
  v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
  // Each half is scanned on its own: the upper one takes the lower one's last sum.
  const __m256i low_last = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(3));
  v = _mm256_add_epi32(v, _mm256_blend_epi32(_mm256_setzero_si256(), low_last, 0xf0));
  v = _mm256_add_epi32(v, _mm256_set1_epi32(static_cast<int>(sum)));
  // The magnitude of the one sum with no sign bit free reads as past a whole pixel.
  const __m256i c =
      _mm256_min_epu32(_mm256_abs_epi32(v), _mm256_set1_epi32(static_cast<int>(Coverage::FULL)));
  const __m256i b = _mm256_srli_epi32(_mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(c, 8), c),
                                                       _mm256_set1_epi32(Coverage::FULL / 2)),
                                      Coverage::COVER_SHIFT);
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
  bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(w, w)));
  return static_cast<uint32_t>(_mm256_extract_epi32(v, 7));
}

// The row's last chunk, cells x0 up to x1 (fewer than eight), summed one
// by one as the portable read-back does: their bytes to `mask`, cleared.
inline uint32_t short_chunk(uint32_t* acc, int x0, int x1, uint32_t sum, uint8_t* mask) {
  for (int x = x0; x < x1; ++x) {
    sum += acc[x];
    acc[x] = 0;
    mask[x - x0] = coverage_byte(sum, Fill::NonZero);
  }
  return sum;
}

// The chunk after `c` that an edge touched, at most `c_hi` (the last
// touched one).
inline int next_touched(const uint64_t* bits, int c, int c_hi) {
  int next = c + 1;
  while (next <= c_hi) {
    const uint64_t word = bits[next >> 6] >> (next & 63);
    if (word != 0) return next + __builtin_ctzll(word);
    next = (next | 63) + 1;
  }
  return next;
}

// Reads a non-zero row's cells back chunk by chunk, from its first touched
// chunk to its last, as the portable read-back sums them: `chunk(x0, m8)`
// takes each touched chunk's mask bytes (0 past the last cell), and
// `stretch(x0, x1, b)` each stretch of untouched chunks before the next
// touched one (whose first column is x1), all of coverage byte `b` (0
// too). With TO_MASK the chunks' bytes go to the row's mask at x0 instead
// (up to the last cell), and `chunk` is given none. The cells and chunk
// bits are left clear; the sum past the last touched chunk is returned.
template <bool TO_MASK, class Chunk, class Stretch>
__attribute__((target("avx2"), always_inline)) inline uint32_t walk_row(const CoverageRow& row,
                                                                        Chunk&& chunk,
                                                                        Stretch&& stretch) {
  uint32_t* const acc = row.acc;
  uint64_t* const bits = row.bits;
  const int last_cell = row.w + 1, c_lo = row.c_lo, c_hi = row.c_hi;
  uint32_t sum = 0;
  for (int c = c_lo; c <= c_hi; ++c) {
    const int x0 = c << Coverage::CHUNK_SHIFT;
    // Touched chunks are most of the steps: a stretch between them is one.
    if (bits[c >> 6] >> (c & 63) & 1) [[likely]] {
      const int x1 = std::min(x0 + Coverage::CHUNK, last_cell + 1);
      uint64_t m8 = 0;
      if (x1 - x0 == Coverage::CHUNK) {
        sum = chunk8(acc + x0, sum, m8);
        if constexpr (TO_MASK) std::memcpy(row.mask + x0, &m8, 8);
      } else if constexpr (TO_MASK) {
        sum = short_chunk(acc, x0, x1, sum, row.mask + x0);
      } else {
        uint8_t bytes[Coverage::CHUNK] = {};
        sum = short_chunk(acc, x0, x1, sum, bytes);
        std::memcpy(&m8, bytes, sizeof bytes);
      }
      if constexpr (TO_MASK)
        chunk(x0);
      else
        chunk(x0, m8);
      continue;
    }
    // The coverage holds until the next touched chunk (there is one: the
    // last touched chunk lies past this one).
    const int next = next_touched(bits, c, c_hi);
    stretch(x0, next << Coverage::CHUNK_SHIFT, coverage_byte(sum, Fill::NonZero));
    c = next - 1;
  }
  for (int k = c_lo >> 6; k <= c_hi >> 6; ++k) bits[k] = 0;
  return sum;
}

}  // namespace vec::raster
