// Span kernels for SSE4.1, four pixels at a time in 16-bit lanes.
#include <immintrin.h>

#include <cstring>

#include "span.hpp"

namespace vec::raster {

#define SSE41_FN __attribute__((target("sse4.1"))) static inline

namespace {

// Two pixels `d` (16-bit lanes) under two pixels `s7` (16-bit lanes, each
// channel times 128) with coverage weights `w`: mulhrs of v * 128 and w is
// v * w / 256 rounded.
SSE41_FN __m128i over2(__m128i d, __m128i s7, __m128i w) {
  // Picks bytes 6-7 and 14-14 of the scaled source, each pixel's alpha lane, and copies it into
  // all four lanes of that pixel.
  const __m128i alpha = _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m128i sm = _mm_mulhrs_epi16(s7, w);
  // k = 255 - alpha * w / 256, then k + (k >> 7) weighs the target, as over_pixel does: k = 255
  // gives 256.
  __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shuffle_epi8(sm, alpha));
  keep = _mm_add_epi16(keep, _mm_srli_epi16(keep, 7));
  // The target is shifted left by 7, so mulhrs gives d * keep / 256 rounded; the sums are held at
  // 255 only by the pack in over4.
  return _mm_add_epi16(sm, _mm_mulhrs_epi16(_mm_slli_epi16(d, 7), keep));
}

SSE41_FN __m128i over4(__m128i d, __m128i s7_lo, __m128i s7_hi, uint32_t m4) {
  // Four coverage bytes widened to 16-bit lanes; w = m + (m >> 7), so 255 becomes 256 and 128
  // becomes 129.
  __m128i w = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(m4)));
  w = _mm_add_epi16(w, _mm_srli_epi16(w, 7));
  // Spreads pixel 0's weight over its four channel lanes and pixel 1's over the next four; w_hi
  // does pixels 2 and 3.
  const __m128i w_lo =
      _mm_shuffle_epi8(w, _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3));
  const __m128i w_hi =
      _mm_shuffle_epi8(w, _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7));
  const __m128i lo = over2(_mm_cvtepu8_epi16(d), s7_lo, w_lo);
  const __m128i hi = over2(_mm_unpackhi_epi8(d, _mm_setzero_si128()), s7_hi, w_hi);
  // The unsigned saturating pack holds each channel at 255.
  return _mm_packus_epi16(lo, hi);
}

}  // namespace

__attribute__((target("sse4.1"))) void solid_span_sse41(uint32_t* dst, const uint8_t* mask, int n,
                                                        uint32_t src) {
  // All four pixels share one colour, so one widened, times-128 copy serves both halves of over4.
  const __m128i s16 = _mm_slli_epi16(_mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(src))), 7);
  const __m128i fill = _mm_set1_epi32(static_cast<int>(src));
  const bool opaque = (src >> 24) == 255;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t m4;
    std::memcpy(&m4, mask + i, 4);
    if (m4 == 0) continue;
    auto* p = reinterpret_cast<__m128i*>(dst + i);
    // Full coverage of an opaque colour yields the colour itself: the weight is 256 and the
    // target's weight falls to 0.
    if (m4 == 0xffffffffu && opaque) {
      _mm_storeu_si128(p, fill);
      continue;
    }
    _mm_storeu_si128(p, over4(_mm_loadu_si128(p), s16, s16, m4));
  }
  // The last one to three pixels go to the portable kernel, whose arithmetic this one matches.
  if (i < n) solid_span_portable(dst + i, mask + i, n - i, src);
}

__attribute__((target("sse4.1"))) void source_span_sse41(uint32_t* dst, const uint8_t* mask, int n,
                                                         const uint32_t* src) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t m4;
    std::memcpy(&m4, mask + i, 4);
    if (m4 == 0) continue;
    auto* p = reinterpret_cast<__m128i*>(dst + i);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(p, over4(_mm_loadu_si128(p), _mm_slli_epi16(_mm_cvtepu8_epi16(s), 7),
                              _mm_slli_epi16(_mm_unpackhi_epi8(s, _mm_setzero_si128()), 7), m4));
  }
  if (i < n) source_span_portable(dst + i, mask + i, n - i, src + i);
}

__attribute__((target("sse4.1"))) void to_rgba_sse41(uint8_t* pixels, size_t n) {
  // Swaps bytes 0 and 2 of each word, so in-memory B, G, R, A becomes R, G, B, A.
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(pixels + i * 4);
    _mm_storeu_si128(p, _mm_shuffle_epi8(_mm_loadu_si128(p), swap));
  }
  to_rgba_portable(pixels + i * 4, n - i);
}

}  // namespace vec::raster
