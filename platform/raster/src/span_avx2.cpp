// Span kernels for AVX2, eight pixels at a time in 16-bit lanes.
#include <immintrin.h>

#include <cstring>

#include "span.hpp"

namespace vec::raster {

#define AVX2_FN __attribute__((target("avx2"))) static inline

namespace {

// (x + 128) * 257 >> 16 is div255 for every x up to 255 * 255, in two steps.
AVX2_FN __m256i div255_epi16(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Four pixels `d` (16-bit lanes) under four pixels `s` with coverage `m`.
AVX2_FN __m256i over4(__m256i d, __m256i s, __m256i m) {
  const __m256i alpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6,
                                         7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i sm = div255_epi16(_mm256_mullo_epi16(s, m));
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(sm, alpha));
  return _mm256_add_epi16(sm, div255_epi16(_mm256_mullo_epi16(d, keep)));
}

AVX2_FN __m256i over8(__m256i d, __m256i s_lo, __m256i s_hi, uint64_t m8) {
  const __m128i mv = _mm_cvtsi64_si128(static_cast<long long>(m8));
  const __m256i m_lo = _mm256_cvtepu8_epi16(
      _mm_shuffle_epi8(mv, _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)));
  const __m256i m_hi = _mm256_cvtepu8_epi16(
      _mm_shuffle_epi8(mv, _mm_setr_epi8(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7)));
  const __m256i lo = over4(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(d)), s_lo, m_lo);
  const __m256i hi = over4(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(d, 1)), s_hi, m_hi);
  // packus works within 128-bit halves: put the pixels back in order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xd8);
}

}  // namespace

__attribute__((target("avx2"))) void solid_span_avx2(uint32_t* dst, const uint8_t* mask, int n,
                                                     uint32_t src) {
  const __m256i s16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(src)));
  const __m256i fill = _mm256_set1_epi32(static_cast<int>(src));
  const bool opaque = (src >> 24) == 255;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t m8;
    std::memcpy(&m8, mask + i, 8);
    if (m8 == 0) continue;
    auto* p = reinterpret_cast<__m256i*>(dst + i);
    if (m8 == ~uint64_t{0} && opaque) {
      _mm256_storeu_si256(p, fill);
      continue;
    }
    _mm256_storeu_si256(p, over8(_mm256_loadu_si256(p), s16, s16, m8));
  }
  if (i < n) solid_span_sse41(dst + i, mask + i, n - i, src);
}

__attribute__((target("avx2"))) void source_span_avx2(uint32_t* dst, const uint8_t* mask, int n,
                                                      const uint32_t* src) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t m8;
    std::memcpy(&m8, mask + i, 8);
    if (m8 == 0) continue;
    auto* p = reinterpret_cast<__m256i*>(dst + i);
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(
        p, over8(_mm256_loadu_si256(p), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(s)),
                 _mm256_cvtepu8_epi16(_mm256_extracti128_si256(s, 1)), m8));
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
