// Source-over of eight premultiplied pixels in AVX2 registers, through
// coverage bytes: shared by the span kernels and the compositor that
// paints gradients straight through a shape's coverage.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace vec::raster {

#define OVER_AVX2 __attribute__((target("avx2"))) inline

// Four pixels `d` (16-bit lanes) under four pixels `s7` (16-bit lanes,
// each channel times 128) with coverage weights `w`: mulhrs of v * 128
// and w is v * w / 256 rounded.
OVER_AVX2 __m256i over4(__m256i d, __m256i s7, __m256i w) {
  const __m256i alpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6,
                                         7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i sm = _mm256_mulhrs_epi16(s7, w);
  __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(sm, alpha));
  keep = _mm256_add_epi16(keep, _mm256_srli_epi16(keep, 7));
  return _mm256_add_epi16(sm, _mm256_mulhrs_epi16(_mm256_slli_epi16(d, 7), keep));
}

// Eight pixels `d` under eight `s7` with the coverage bytes `m8`. The
// 16-bit halves hold pixels 0, 1, 4, 5 (`lo`, as unpacklo in each 128-bit
// half gives them) and 2, 3, 6, 7 (`hi`), which packus puts back in order
// (and holds at 255).
OVER_AVX2 __m256i over8(__m256i d, __m256i s7_lo, __m256i s7_hi, uint64_t m8) {
  __m128i m = _mm_cvtepu8_epi16(_mm_cvtsi64_si128(static_cast<long long>(m8)));
  m = _mm_add_epi16(m, _mm_srli_epi16(m, 7));
  const __m256i w = _mm256_broadcastsi128_si256(m);
  const __m256i w_lo =
      _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 8, 9,
                                              8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11));
  const __m256i w_hi = _mm256_shuffle_epi8(
      w, _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 12, 13, 12, 13, 12, 13,
                          12, 13, 14, 15, 14, 15, 14, 15, 14, 15));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = over4(_mm256_unpacklo_epi8(d, zero), s7_lo, w_lo);
  const __m256i hi = over4(_mm256_unpackhi_epi8(d, zero), s7_hi, w_hi);
  return _mm256_packus_epi16(lo, hi);
}

// Eight pixels `d` under eight `s` at full coverage, as `over8` composites
// them: the source's channels are kept whole, so the target's share is
// added to them in bytes, held at 255.
OVER_AVX2 __m256i covered8(__m256i d, __m256i s) {
  // Each pixel's alpha in the 16-bit lanes of its channels, laid out as
  // the unpacks of the target give them (pixels 0, 1, 4, 5 and 2, 3, 6, 7).
  const __m256i alpha_lo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1,
                                            3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m256i alpha_hi =
      _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11,
                       -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  const __m256i full = _mm256_set1_epi16(255);
  __m256i keep_lo = _mm256_sub_epi16(full, _mm256_shuffle_epi8(s, alpha_lo));
  __m256i keep_hi = _mm256_sub_epi16(full, _mm256_shuffle_epi8(s, alpha_hi));
  keep_lo = _mm256_add_epi16(keep_lo, _mm256_srli_epi16(keep_lo, 7));
  keep_hi = _mm256_add_epi16(keep_hi, _mm256_srli_epi16(keep_hi, 7));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i kept = _mm256_packus_epi16(
      _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(d, zero), 7), keep_lo),
      _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(d, zero), 7), keep_hi));
  return _mm256_adds_epu8(s, kept);
}

// Eight pixels `d` under eight source words `s` with the coverage bytes
// `m8`, through `over8`.
OVER_AVX2 __m256i over8_words(__m256i d, __m256i s, uint64_t m8) {
  const __m256i zero = _mm256_setzero_si256();
  return over8(d, _mm256_slli_epi16(_mm256_unpacklo_epi8(s, zero), 7),
               _mm256_slli_epi16(_mm256_unpackhi_epi8(s, zero), 7), m8);
}

// Eight target pixels at `dst` under eight source pixels `s` with the
// coverage bytes `m8` (not all 0).
OVER_AVX2 void source8(uint32_t* dst, __m256i s, uint64_t m8) {
  auto* p = reinterpret_cast<__m256i*>(dst);
  if (m8 == ~uint64_t{0}) {
    _mm256_storeu_si256(p, covered8(_mm256_loadu_si256(p), s));
    return;
  }
  _mm256_storeu_si256(p, over8_words(_mm256_loadu_si256(p), s, m8));
}

#undef OVER_AVX2

}  // namespace vec::raster
