// Span kernels for AVX2, eight pixels at a time in 16-bit lanes.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "over_avx2.hpp"
#include "span.hpp"

namespace vec::raster {

#define AVX2_FN __attribute__((target("avx2"))) static inline

namespace {

// A solid colour, ready for `solid8`.
struct Solid {
  __m256i even7;  // its B and R times 128, in the two 16-bit lanes of each pixel
  __m256i odd7;   // its G and A times 128, the same way
  __m256i sa7;    // its alpha times 128, in every 16-bit lane
  __m256i fill;   // its word, eight times
  __m256i full;   // 255 in every 16-bit lane
  __m256i bit7;   // 128 in every 16-bit lane
};

AVX2_FN Solid solid_of(uint32_t src) {
  Solid s{_mm256_set1_epi32(static_cast<int>((src & 0xff00ffu) << 7)),
          _mm256_set1_epi32(static_cast<int>((src >> 8 & 0xff00ffu) << 7)),
          _mm256_set1_epi16(static_cast<short>((src >> 24) << 7)),
          _mm256_set1_epi32(static_cast<int>(src)),
          _mm256_set1_epi16(255),
          _mm256_set1_epi16(128)};
  // Kept in registers from here on, rather than made again at every row.
  asm("" : "+x"(s.full), "+x"(s.bit7));
  return s;
}

// Whether each channel of a word is at most its alpha, as a premultiplied
// colour's are.
constexpr bool premultiplied(uint32_t v) {
  const uint32_t a = v >> 24;
  return (v >> 16 & 255) <= a && (v >> 8 & 255) <= a && (v & 255) <= a;
}

// Eight pixels under a solid colour with the coverage bytes at `mask`, as
// `over8` composites them. The target's channels are taken as two sets of
// 16-bit lanes, its even bytes (B and R) and its odd ones (G and A), so
// that both sets hold each pixel's two channels in the two lanes of its
// own word: the coverage spread once over those lanes gives the weights
// of both sets as they are, with no shuffle after. Of a premultiplied
// source, what a channel takes from it and what it keeps of the target
// add up to at most 255 (the source's share at most alpha * w, the
// target's at most 255 less that), so the sums are held at 255 (`HELD`)
// only for a colour that is not.
template <bool HELD>
AVX2_FN __m256i solid_over8(__m256i d, const uint8_t* mask, const Solid& s) {
  long long m8;
  std::memcpy(&m8, mask, 8);
  // Each coverage byte zero-extended into both 16-bit lanes of its pixel.
  const __m256i m =
      _mm256_shuffle_epi8(_mm256_set1_epi64x(m8),
                          _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1,
                                           4, -1, 4, -1, 5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7, -1));
  const __m256i w = _mm256_add_epi16(m, _mm256_srli_epi16(m, 7));
  // What the source leaves, k = 255 - alpha * w, weighs the target by
  // k + (k >> 7), here times 128: k * 128 + (k & 128), which mulhrs takes
  // with the target's channels as they are. A weight of 256 (k = 255) is
  // held at 32767, which mulhrs turns into the channel itself all the same.
  const __m256i k = _mm256_sub_epi16(s.full, _mm256_mulhrs_epi16(w, s.sa7));
  const __m256i keep7 = _mm256_adds_epi16(_mm256_slli_epi16(k, 7), _mm256_and_si256(k, s.bit7));
  __m256i even = _mm256_add_epi16(_mm256_mulhrs_epi16(s.even7, w),
                                  _mm256_mulhrs_epi16(_mm256_and_si256(d, s.full), keep7));
  __m256i odd = _mm256_add_epi16(_mm256_mulhrs_epi16(s.odd7, w),
                                 _mm256_mulhrs_epi16(_mm256_srli_epi16(d, 8), keep7));
  if (HELD) {
    even = _mm256_min_epu16(even, s.full);
    odd = _mm256_min_epu16(odd, s.full);
  }
  return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

// Eight pixels under a solid colour.
template <bool OPAQUE, bool HELD>
AVX2_FN void solid8(uint32_t* dst, const uint8_t* mask, const Solid& s) {
  auto* p = reinterpret_cast<__m256i*>(dst);
  if (OPAQUE) {
    uint64_t m8;
    std::memcpy(&m8, mask, 8);
    if (m8 == ~uint64_t{0}) {
      _mm256_storeu_si256(p, s.fill);
      return;
    }
  }
  _mm256_storeu_si256(p, solid_over8<HELD>(_mm256_loadu_si256(p), mask, s));
}

// The same, and the group's coverage zeroed.
template <bool OPAQUE, bool HELD>
AVX2_FN void solid_group(uint32_t* dst, uint8_t* mask, const Solid& s) {
  solid8<OPAQUE, HELD>(dst, mask, s);
  std::memset(mask, 0, 8);
}

// Which of the four groups of eight bytes at `mask` hold nothing, one bit each.
AVX2_FN uint64_t empty4(const uint8_t* mask) {
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask));
  return static_cast<uint64_t>(
      _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(m, _mm256_setzero_si256()))));
}

// The same for the sixteen groups at `mask`. Each group's compare is
// narrowed to a byte; the packs work within 128-bit halves, which leaves
// the groups two to a dword as 0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15
// until one permute puts them back in order.
[[gnu::always_inline]] AVX2_FN uint64_t empty16(const uint8_t* mask) {
  const __m256i zero = _mm256_setzero_si256();
  auto* v = reinterpret_cast<const __m256i*>(mask);
  const __m256i a = _mm256_cmpeq_epi64(_mm256_loadu_si256(v), zero);
  const __m256i b = _mm256_cmpeq_epi64(_mm256_loadu_si256(v + 1), zero);
  const __m256i c = _mm256_cmpeq_epi64(_mm256_loadu_si256(v + 2), zero);
  const __m256i d = _mm256_cmpeq_epi64(_mm256_loadu_si256(v + 3), zero);
  const __m256i pairs = _mm256_permutevar8x32_epi32(
      _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d)),
      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const __m128i bytes =
      _mm_packs_epi16(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(bytes)));
}

// One bit for each of the `groups` (at most 64) groups of eight bytes at
// `mask` that hold something, found without a branch per group.
[[gnu::always_inline]] AVX2_FN uint64_t used_groups(const uint8_t* mask, int groups) {
  uint64_t empty = 0;
  int g = 0;
  for (; g + 16 <= groups; g += 16) empty |= empty16(mask + g * 8) << g;
  if (g + 8 <= groups) {
    empty |= (empty4(mask + g * 8) | empty4(mask + g * 8 + 32) << 4) << g;
    g += 8;
  }
  if (g + 4 <= groups) {
    empty |= empty4(mask + g * 8) << g;
    g += 4;
  }
  // The last few groups, overlapping those already seen.
  if (g < groups && groups >= 4) {
    empty |= empty4(mask + (groups - 4) * 8) << (groups - 4);
    g = groups;
  }
  for (; g < groups; ++g) {
    uint64_t m8;
    std::memcpy(&m8, mask + g * 8, 8);
    empty |= uint64_t{m8 == 0} << g;
  }
  return ~empty & (groups == 64 ? ~uint64_t{0} : (uint64_t{1} << groups) - 1);
}

// A row of one to four groups, composited group by group without a
// test, each after the one before, with no loop to set up: a thin stroke
// crossing the row once gives it a group or two.
template <bool OPAQUE, bool HELD>
AVX2_FN void short_row(uint32_t* dst, uint8_t* mask, int groups, const Solid& s) {
  solid_group<OPAQUE, HELD>(dst, mask, s);
  if (groups >= 2) {
    solid_group<OPAQUE, HELD>(dst + 8, mask + 8, s);
    if (groups >= 3) {
      solid_group<OPAQUE, HELD>(dst + 16, mask + 16, s);
      if (groups >= 4) solid_group<OPAQUE, HELD>(dst + 24, mask + 24, s);
    }
  }
}

// The groups of a row `used` marks, each zeroed after.
template <bool OPAQUE, bool HELD>
AVX2_FN void used_row(uint32_t* dst, uint8_t* mask, uint64_t used, const Solid& s) {
  // The group's pixels one address from the bit's: the first pixel's
  // address held as it is, not worked out again from the row's.
  asm("" : "+r"(dst));
  for (; used != 0; used &= used - 1) {
    const size_t at = static_cast<unsigned>(std::countr_zero(used)) * 8u;
    solid8<OPAQUE, HELD>(dst + at, mask + at, s);
    std::memset(mask + at, 0, 8);
  }
}

// A row of more groups, mostly empty where a stroke crosses it more than
// once: only its groups that hold something, found sixteen at a time
// where the block's bytes reach past the row's last group (the bits past
// it are dropped), else as `used_groups` finds them.
template <bool OPAQUE, bool HELD>
AVX2_FN void long_row(uint32_t* dst, uint8_t* mask, int groups, const uint8_t* end,
                      const Solid& s) {
  // Most rows are at most 64 groups.
  if (groups <= 64 && ((groups + 15) & ~15) * 8 <= end - mask) [[likely]] {
    uint64_t empty = empty16(mask);
    for (int k = 16; k < groups; k += 16) empty |= empty16(mask + k * 8) << k;
    used_row<OPAQUE, HELD>(dst, mask, ~empty & (~uint64_t{0} >> (64 - groups)), s);
    return;
  }
  for (int g = 0; g < groups; g += 64) {
    const int n = std::min(groups - g, 64);
    uint8_t* const at = mask + g * 8;
    uint64_t used;
    if (((n + 15) & ~15) * 8 <= end - at) {
      uint64_t empty = empty16(at);
      for (int k = 16; k < n; k += 16) empty |= empty16(at + k * 8) << k;
      used = ~empty & (~uint64_t{0} >> (64 - n));
    } else {
      used = used_groups(at, n);
    }
    used_row<OPAQUE, HELD>(dst + g * 8, at, used, s);
  }
}

// A row cut by the block's limit: its whole groups before it that hold
// something, then the pixels left before it one by one; every written
// byte zeroed.
template <bool OPAQUE, bool HELD>
AVX2_FN void cut_row(uint32_t* dst, uint8_t* mask, int n, int written, uint32_t src,
                     const Solid& s) {
  const int whole = std::max(n, 0) >> 3;
  for (int g = 0; g < whole; g += 64)
    used_row<OPAQUE, HELD>(dst + g * 8, mask + g * 8,
                           used_groups(mask + g * 8, std::min(whole - g, 64)), s);
  if (n > whole * 8) solid_span_sse41(dst + whole * 8, mask + whole * 8, n - whole * 8, src);
  std::memset(mask, 0, static_cast<size_t>(written));
}

// Asks for the cache line of the word `at` words from `p`. The address
// may be anything (past the target, or an unwritten row's, far out): it
// is only worked out, never read.
AVX2_FN void prefetch_word(const uint32_t* p, ptrdiff_t at) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) +
                                             static_cast<uintptr_t>(at) * sizeof(uint32_t)),
               _MM_HINT_T0);
}

template <bool OPAQUE, bool HELD>
AVX2_FN void solid_block_rows(uint32_t* dst, ptrdiff_t dst_stride, const MaskRows& m,
                              uint32_t src) {
  const Solid s = solid_of(src);
  // The rows' bounds as locals: the mask's bytes, stored through, could
  // otherwise be any of them.
  uint8_t* mask = m.mask;
  const ptrdiff_t stride = m.stride;
  const int* const lo = m.lo;
  const int* const hi = m.hi;
  const int rows = m.rows, limit = m.limit;
  const uint8_t* const end = mask + rows * stride;
  for (int r = 0; r < rows; ++r, mask += stride, dst += dst_stride) {
    // The target's pixels two rows on are asked for now: a row's work is
    // too short for them to come in time when it is asked for at the row.
    // The rows past the last have bounds to read too, without a test.
    prefetch_word(dst, 2 * dst_stride + lo[r + 2]);
    prefetch_word(dst, 2 * dst_stride + hi[r + 2]);
    const int x0 = lo[r], last = hi[r];
    if (x0 > last) continue;
    // Whole groups from the first written column; the bytes past the last
    // are 0 up to the stride.
    const int groups = ((last - x0) >> 3) + 1;
    if (x0 + groups * 8 > limit) [[unlikely]]
      cut_row<OPAQUE, HELD>(dst + x0, mask + x0, limit - x0, last + 1 - x0, src, s);
    else if (groups <= 4)
      short_row<OPAQUE, HELD>(dst + x0, mask + x0, groups, s);
    else
      long_row<OPAQUE, HELD>(dst + x0, mask + x0, groups, end, s);
  }
}

// Thin strokes give long rows of mostly empty coverage: which groups of
// eight hold coverage is found for up to 64 groups at a time, one bit
// each, without a branch; the groups are then taken bit by bit, so that a
// branch is mispredicted about once per run of bits, not at every group.
template <bool OPAQUE, bool HELD>
AVX2_FN void solid_span_rows(uint32_t* dst, const uint8_t* mask, int n, uint32_t src) {
  const Solid s = solid_of(src);
  int i = 0;
  while (i + 8 <= n) {
    const int groups = std::min((n - i) >> 3, 64);
    for (uint64_t used = used_groups(mask + i, groups); used != 0; used &= used - 1) {
      const int at = i + std::countr_zero(used) * 8;
      solid8<OPAQUE, HELD>(dst + at, mask + at, s);
    }
    i += groups * 8;
  }
  if (i < n) solid_span_sse41(dst + i, mask + i, n - i, src);
}

}  // namespace

// The solid kernels take their groups bit by bit with BMI's bit
// instructions, which every CPU with AVX2 has (the kernels are picked
// only where both are).
__attribute__((target("avx2,bmi"))) void solid_block_avx2(uint32_t* dst, ptrdiff_t dst_stride,
                                                          const MaskRows& m, uint32_t src) {
  if ((src >> 24) == 255)
    solid_block_rows<true, false>(dst, dst_stride, m, src);
  else if (premultiplied(src))
    solid_block_rows<false, false>(dst, dst_stride, m, src);
  else
    solid_block_rows<false, true>(dst, dst_stride, m, src);
}

__attribute__((target("avx2,bmi"))) void solid_span_avx2(uint32_t* dst, const uint8_t* mask, int n,
                                                         uint32_t src) {
  if ((src >> 24) == 255)
    solid_span_rows<true, false>(dst, mask, n, src);
  else if (premultiplied(src))
    solid_span_rows<false, false>(dst, mask, n, src);
  else
    solid_span_rows<false, true>(dst, mask, n, src);
}

__attribute__((target("avx2"))) void source_span_avx2(uint32_t* dst, const uint8_t* mask, int n,
                                                      const uint32_t* src) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t m8;
    std::memcpy(&m8, mask + i, 8);
    if (m8 == 0) continue;
    source8(dst + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), m8);
  }
  if (i < n) source_span_sse41(dst + i, mask + i, n - i, src + i);
}

__attribute__((target("avx2"))) void to_rgba_avx2(uint8_t* pixels, size_t n) {
  const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1,
                                        0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(pixels + i * 4);
    _mm256_storeu_si256(p, _mm256_shuffle_epi8(_mm256_loadu_si256(p), swap));
  }
  to_rgba_sse41(pixels + i * 4, n - i);
}

}  // namespace vec::raster
