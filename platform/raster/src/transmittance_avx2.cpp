// Transmittance kernels for AVX2: sixteen pixels' transmittance at a
// time, and eight pixels composited at a time in 16-bit lanes.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "transmittance.hpp"

namespace vec::raster {

#define AVX2_FN __attribute__((target("avx2"))) static inline

namespace {

// Sixteen or eight transmittances `t` through coverage `m` (bytes, in
// the upper byte of each 16-bit lane) of weight `w16`, as absorb_pixel
// does: m 257 is m in both bytes.
AVX2_FN __m256i absorb16(__m256i t, __m256i m2, __m256i w16) {
  return _mm256_sub_epi16(t, _mm256_mulhi_epu16(t, _mm256_mulhi_epu16(m2, w16)));
}
AVX2_FN __m128i absorb8(__m128i t, __m128i m, __m128i w16) {
  const __m128i k = _mm_mulhi_epu16(_mm_unpacklo_epi8(m, m), w16);
  return _mm_sub_epi16(t, _mm_mulhi_epu16(t, k));
}

// Two pixels in each 128-bit half `d64` (16-bit lanes, channels times 64)
// towards the colour `c` by the opacities `o15` (each pixel's in its four
// lanes), as run_pixel does.
AVX2_FN __m256i toward(__m256i d64, __m256i c, __m256i o15) {
  const __m256i v = _mm256_add_epi16(d64, _mm256_mulhrs_epi16(_mm256_sub_epi16(c, d64), o15));
  return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(32)), 6);
}

}  // namespace

__attribute__((target("avx2"))) void absorb_span_avx2(uint16_t* t, const uint8_t* mask, int n,
                                                      uint32_t w) {
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(w));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
    const __m256i m2 = _mm256_cvtepu8_epi16(m);
    auto* p = reinterpret_cast<__m256i*>(t + i);
    // m 257: m in both bytes of each lane.
    _mm256_storeu_si256(
        p, absorb16(_mm256_loadu_si256(p), _mm256_or_si256(m2, _mm256_slli_epi16(m2, 8)), w16));
  }
  if (i < n) absorb_span_sse41(t + i, mask + i, n - i, w);
}

__attribute__((target("avx2"))) void absorb_block_avx2(uint16_t* t, ptrdiff_t t_stride,
                                                       const MaskRows& m, uint32_t w) {
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(w));
  const __m128i zero = _mm_setzero_si128();
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), one = _mm256_set1_epi32(1);
  // Locals, so that the stores below are not taken to change them.
  uint8_t* const mask = m.mask;
  const ptrdiff_t stride = m.stride;
  const int* const lo = m.lo;
  const int* const hi = m.hi;
  const int rows = m.rows, limit = m.limit;
  const __m256i limit8 = _mm256_set1_epi32(limit), rows8 = _mm256_set1_epi32(rows);
  const __m256i mask_stride = _mm256_set1_epi32(static_cast<int>(stride));
  const __m256i t_stride8 = _mm256_set1_epi32(static_cast<int>(t_stride));
  // Eight rows at a time: their spans in vectors, then their groups.
  for (int r0 = 0; r0 < rows; r0 += 8) {
    const __m256i row = _mm256_add_epi32(_mm256_set1_epi32(r0), iota);
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + r0));
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + r0));
    // Rows past the last hold nothing.
    const __m256i used =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(x0, last), _mm256_cmpgt_epi32(rows8, row));
    // Whole groups from the first column: span | 7 is the last column of
    // the last group, less x0.
    const __m256i groups = _mm256_add_epi32(_mm256_srli_epi32(_mm256_sub_epi32(last, x0), 3), one);
    const __m256i end = _mm256_add_epi32(x0, _mm256_slli_epi32(groups, 3));
    const __m256i cut = _mm256_and_si256(used, _mm256_cmpgt_epi32(end, limit8));
    alignas(32) int mask_at[8], t_at[8], groups_a[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(mask_at),
                       _mm256_add_epi32(_mm256_mullo_epi32(row, mask_stride), x0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(t_at),
                       _mm256_add_epi32(_mm256_mullo_epi32(row, t_stride8), x0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(groups_a), groups);
    const int used_bits = _mm256_movemask_ps(_mm256_castsi256_ps(used));
    const int cut_bits = _mm256_movemask_ps(_mm256_castsi256_ps(cut));
    // Rows of one group, most of a thin stroke's, two rows to a vector;
    // the last one left alone.
    const int single_bits =
        used_bits & ~cut_bits &
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(groups, one)));
    for (int bits = single_bits; bits != 0;) {
      const int i = std::countr_zero(static_cast<unsigned>(bits));
      bits &= bits - 1;
      uint8_t* const ma = mask + mask_at[i];
      uint16_t* const ta = t + t_at[i];
      if (bits == 0) {
        const __m128i mv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ma));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(ma), zero);
        auto* p = reinterpret_cast<__m128i*>(ta);
        _mm_storeu_si128(p, absorb8(_mm_loadu_si128(p), mv, _mm256_castsi256_si128(w16)));
        break;
      }
      const int j = std::countr_zero(static_cast<unsigned>(bits));
      bits &= bits - 1;
      uint8_t* const mb = mask + mask_at[j];
      uint16_t* const tb = t + t_at[j];
      long long a8, b8;
      std::memcpy(&a8, ma, 8);
      std::memcpy(&b8, mb, 8);
      std::memset(ma, 0, 8);
      std::memset(mb, 0, 8);
      const __m256i m2 = _mm256_cvtepu8_epi16(_mm_set_epi64x(b8, a8));
      const __m256i tv = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ta))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(tb)), 1);
      const __m256i out = absorb16(tv, _mm256_or_si256(m2, _mm256_slli_epi16(m2, 8)), w16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ta), _mm256_castsi256_si128(out));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tb), _mm256_extracti128_si256(out, 1));
    }
    // Wider rows, each group zeroed as it is read, two groups at a time.
    for (int bits = used_bits & ~cut_bits & ~single_bits; bits != 0; bits &= bits - 1) {
      const int r = std::countr_zero(static_cast<unsigned>(bits));
      uint8_t* mp = mask + mask_at[r];
      uint16_t* tp = t + t_at[r];
      int g = groups_a[r];
      for (; g >= 2; g -= 2, mp += 16, tp += 16) {
        const __m256i m2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<__m128i*>(mp)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mp), zero);
        auto* p = reinterpret_cast<__m256i*>(tp);
        _mm256_storeu_si256(
            p, absorb16(_mm256_loadu_si256(p), _mm256_or_si256(m2, _mm256_slli_epi16(m2, 8)), w16));
      }
      if (g != 0) {
        const __m128i mv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mp));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(mp), zero);
        auto* p = reinterpret_cast<__m128i*>(tp);
        _mm_storeu_si128(p, absorb8(_mm_loadu_si128(p), mv, _mm256_castsi256_si128(w16)));
      }
    }
    // Rows cut at the target's right edge: their groups before the limit,
    // then the rest pixel by pixel.
    for (int bits = cut_bits; bits != 0; bits &= bits - 1) {
      const int r = std::countr_zero(static_cast<unsigned>(bits));
      const int first = lo[r0 + r];
      uint8_t* mp = mask + mask_at[r];
      uint16_t* tp = t + t_at[r];
      const int whole = std::max(limit - first, 0) >> 3;
      for (int g = whole; g > 0; --g, mp += 8, tp += 8) {
        const __m128i mv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mp));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(mp), zero);
        auto* p = reinterpret_cast<__m128i*>(tp);
        _mm_storeu_si128(p, absorb8(_mm_loadu_si128(p), mv, _mm256_castsi256_si128(w16)));
      }
      const int at = first + (whole << 3);
      for (int x = 0; x <= hi[r0 + r] - at; ++x) {
        if (x < limit - at) tp[x] = absorb_pixel(tp[x], mp[x], w);
        mp[x] = 0;
      }
    }
  }
}

__attribute__((target("avx2"))) void run_composite_avx2(uint32_t* dst, uint16_t* t, int n,
                                                        uint64_t c64) {
  const __m256i c = _mm256_set1_epi64x(static_cast<long long>(c64));
  const __m256i zero = _mm256_setzero_si256();
  const __m128i open = _mm_set1_epi16(static_cast<short>(OPEN));
  // unpacklo/hi in each 128-bit half give pixels 0, 1, 4, 5 and 2, 3, 6, 7.
  const __m256i lo_px = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 8, 9, 8, 9,
                                         8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11);
  const __m256i hi_px = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 12, 13, 12,
                                         13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* tp = reinterpret_cast<__m128i*>(t + i);
    const __m128i tv = _mm_loadu_si128(tp);
    // Pixels no draw covered keep their value.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(tv, open)) == 0xffff) continue;
    _mm_storeu_si128(tp, open);
    const __m128i o = _mm_srli_epi16(_mm_sub_epi16(_mm_setzero_si128(), tv), 1);
    const __m256i o2 = _mm256_broadcastsi128_si256(o);
    auto* p = reinterpret_cast<__m256i*>(dst + i);
    const __m256i d = _mm256_loadu_si256(p);
    const __m256i lo = toward(_mm256_slli_epi16(_mm256_unpacklo_epi8(d, zero), 6), c,
                              _mm256_shuffle_epi8(o2, lo_px));
    const __m256i hi = toward(_mm256_slli_epi16(_mm256_unpackhi_epi8(d, zero), 6), c,
                              _mm256_shuffle_epi8(o2, hi_px));
    _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
  }
  if (i < n) run_composite_sse41(dst + i, t + i, n - i, c64);
}

}  // namespace vec::raster
