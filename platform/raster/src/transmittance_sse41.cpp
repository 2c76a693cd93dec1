// Transmittance kernels for SSE4.1: eight pixels' transmittance at a
// time, and four pixels composited at a time in 16-bit lanes.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "transmittance.hpp"

namespace vec::raster {

#define SSE41_FN __attribute__((target("sse4.1"))) static inline

namespace {

// Eight transmittances `t` through coverage `m` (bytes, the upper eight
// of each 16-bit lane: m 256) of weight `w16`, as absorb_pixel does: m 257
// is m in both bytes.
SSE41_FN __m128i absorb8(__m128i t, __m128i m, __m128i w16) {
  const __m128i k = _mm_mulhi_epu16(_mm_unpacklo_epi8(m, m), w16);
  return _mm_sub_epi16(t, _mm_mulhi_epu16(t, k));
}

// Two pixels `d64` (16-bit lanes, channels times 64) towards the colour
// `c` by the opacities `o15` (each pixel's in its four lanes), as
// run_pixel does.
SSE41_FN __m128i toward(__m128i d64, __m128i c, __m128i o15) {
  const __m128i v = _mm_add_epi16(d64, _mm_mulhrs_epi16(_mm_sub_epi16(c, d64), o15));
  return _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
}

}  // namespace

__attribute__((target("sse4.1"))) void absorb_span_sse41(uint16_t* t, const uint8_t* mask, int n,
                                                         uint32_t w) {
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(w));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i));
    auto* p = reinterpret_cast<__m128i*>(t + i);
    _mm_storeu_si128(p, absorb8(_mm_loadu_si128(p), m, w16));
  }
  if (i + 4 <= n) {
    uint32_t m4;
    std::memcpy(&m4, mask + i, 4);
    auto* p = reinterpret_cast<__m128i*>(t + i);
    _mm_storel_epi64(p, absorb8(_mm_loadl_epi64(p), _mm_cvtsi32_si128(static_cast<int>(m4)), w16));
    i += 4;
  }
  if (i < n) absorb_span_portable(t + i, mask + i, n - i, w);
}

__attribute__((target("sse4.1"))) void absorb_block_sse41(uint16_t* t, ptrdiff_t t_stride,
                                                          const MaskRows& m, uint32_t w) {
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(w));
  const __m128i zero = _mm_setzero_si128();
  // Locals, so that the stores below are not taken to change them.
  uint8_t* mask = m.mask;
  const ptrdiff_t stride = m.stride;
  const int* const lo = m.lo;
  const int* const hi = m.hi;
  const int rows = m.rows, limit = m.limit;
  for (int r = 0; r < rows; ++r, mask += stride, t += t_stride) {
    const int x0 = lo[r], last = hi[r];
    if (x0 > last) continue;
    uint8_t* mp = mask + x0;
    uint16_t* tp = t + x0;
    const int end = x0 + ((last + 8 - x0) & ~7);
    // Whole groups, each zeroed as it is read: every group of most rows,
    // those before the limit of a row it cuts at the target's right edge.
    const int groups = (end <= limit ? end - x0 : std::max(limit - x0, 0)) >> 3;
    for (int g = groups; g > 0; --g, mp += 8, tp += 8) {
      const __m128i mv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mp));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(mp), zero);
      auto* p = reinterpret_cast<__m128i*>(tp);
      _mm_storeu_si128(p, absorb8(_mm_loadu_si128(p), mv, w16));
    }
    if (end <= limit) continue;
    // The rest of a cut row, pixel by pixel.
    const int at = x0 + (groups << 3);
    for (int x = 0; x <= last - at; ++x) {
      if (x < limit - at) tp[x] = absorb_pixel(tp[x], mp[x], w);
      mp[x] = 0;
    }
  }
}

__attribute__((target("sse4.1"))) void run_composite_sse41(uint32_t* dst, uint16_t* t, int n,
                                                           uint64_t c64) {
  const __m128i c = _mm_set1_epi64x(static_cast<long long>(c64));
  const __m128i zero = _mm_setzero_si128();
  const __m128i open = _mm_set1_epi16(static_cast<short>(OPEN));
  const __m128i lo_px = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3);
  const __m128i hi_px = _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    auto* tp = reinterpret_cast<__m128i*>(t + i);
    const __m128i tv = _mm_loadl_epi64(tp);
    // Pixels no draw covered keep their value.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi16(tv, open)) & 0xff) == 0xff) continue;
    _mm_storel_epi64(tp, open);
    const __m128i o = _mm_srli_epi16(_mm_sub_epi16(zero, tv), 1);
    auto* p = reinterpret_cast<__m128i*>(dst + i);
    const __m128i d = _mm_loadu_si128(p);
    const __m128i lo =
        toward(_mm_slli_epi16(_mm_cvtepu8_epi16(d), 6), c, _mm_shuffle_epi8(o, lo_px));
    const __m128i hi =
        toward(_mm_slli_epi16(_mm_unpackhi_epi8(d, zero), 6), c, _mm_shuffle_epi8(o, hi_px));
    _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
  }
  if (i < n) run_composite_portable(dst + i, t + i, n - i, c64);
}

}  // namespace vec::raster
