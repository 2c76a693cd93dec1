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

// Eight pixels `d` under eight `s` with the coverage bytes `m8`. The
// 16-bit halves hold pixels 0, 1, 4, 5 (`lo`, as unpacklo in each 128-bit
// half gives them) and 2, 3, 6, 7 (`hi`), which packus puts back in order.
AVX2_FN __m256i over8(__m256i d, __m256i s_lo, __m256i s_hi, uint64_t m8) {
  const __m256i mv = _mm256_set1_epi64x(static_cast<long long>(m8));
  const __m256i m_lo = _mm256_shuffle_epi8(
      mv, _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 4, -1, 4, -1, 4,
                           -1, 4, -1, 5, -1, 5, -1, 5, -1, 5, -1));
  const __m256i m_hi = _mm256_shuffle_epi8(
      mv, _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1, 6, -1, 6, -1, 6,
                           -1, 6, -1, 7, -1, 7, -1, 7, -1, 7, -1));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = over4(_mm256_unpacklo_epi8(d, zero), s_lo, m_lo);
  const __m256i hi = over4(_mm256_unpackhi_epi8(d, zero), s_hi, m_hi);
  return _mm256_packus_epi16(lo, hi);
}

// Eight pixels under a solid colour `s16` (`fill` as words).
AVX2_FN void solid8(uint32_t* dst, const uint8_t* mask, __m256i s16, __m256i fill, bool opaque) {
  uint64_t m8;
  std::memcpy(&m8, mask, 8);
  auto* p = reinterpret_cast<__m256i*>(dst);
  if (m8 == ~uint64_t{0} && opaque)
    _mm256_storeu_si256(p, fill);
  else
    _mm256_storeu_si256(p, over8(_mm256_loadu_si256(p), s16, s16, m8));
}

}  // namespace

__attribute__((target("avx2"))) void solid_span_avx2(uint32_t* dst, const uint8_t* mask, int n,
                                                     uint32_t src) {
  const __m256i s16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(src)));  // either half
  const __m256i fill = _mm256_set1_epi32(static_cast<int>(src));
  const bool opaque = (src >> 24) == 255;
  int i = 0;
  // Thin strokes give long rows of mostly empty coverage: 32 bytes of it
  // are passed over at one test, and only the groups of eight that hold
  // something are composited.
  for (; i + 32 <= n; i += 32) {
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
    uint32_t used =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(m, _mm256_setzero_si256())));
    for (int at = i; used != 0; used >>= 8, at += 8)
      if (used & 0xff) solid8(dst + at, mask + at, s16, fill, opaque);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t m8;
    std::memcpy(&m8, mask + i, 8);
    if (m8 != 0) solid8(dst + i, mask + i, s16, fill, opaque);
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
    const __m256i zero = _mm256_setzero_si256();
    _mm256_storeu_si256(p, over8(_mm256_loadu_si256(p), _mm256_unpacklo_epi8(s, zero),
                                 _mm256_unpackhi_epi8(s, zero), m8));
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
