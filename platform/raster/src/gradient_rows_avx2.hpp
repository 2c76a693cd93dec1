// Eight pixels of a padded concentric gradient in AVX2 registers, in the
// same float steps as the portable kernel: shared by the row kernel and the
// compositor that paints the gradient straight through coverage.
#pragma once

#include <immintrin.h>

#include <cmath>

#include "gradient_rows.hpp"

namespace vec::raster {

struct Ring8 {
  __m256 ma, mb, rx, ry, ry2, from, inv;  // ry2: ry * ry
  const int* lut;
};

__attribute__((target("avx2"))) inline Ring8 ring8_of(const PaddedRing& g) {
  return {_mm256_set1_ps(g.ma),        _mm256_set1_ps(g.mb),
          _mm256_set1_ps(g.rx),        _mm256_set1_ps(g.ry),
          _mm256_set1_ps(g.ry * g.ry), _mm256_set1_ps(g.from),
          _mm256_set1_ps(g.inv),       reinterpret_cast<const int*>(g.lut)};
}

// True when the row's brush offsets are the columns' own (ma 1, mb 0, as
// under a translation): then ma c is c and mb c + ry is ry (up to the sign
// of a zero, which squaring drops), so `ring8<true>` gives the same words
// in fewer steps.
inline bool ring_on_axis(const PaddedRing& g) { return g.ma == 1 && g.mb == 0; }

// The columns whose centres are c, c + 1, ..., c + 7 for column x.
__attribute__((target("avx2"))) inline __m256 ring8_centres(int x) {
  return _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(
                           _mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                       _mm256_set1_ps(0.5f));
}

// The words of the eight columns whose centres are `c`.
template <bool ON_AXIS = false>
__attribute__((target("avx2"))) inline __m256i ring8(const Ring8& g, __m256 c) {
  __m256 d;
  if constexpr (ON_AXIS) {
    const __m256 bx = _mm256_add_ps(c, g.rx);
    d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(bx, bx), g.ry2));
  } else {
    const __m256 bx = _mm256_add_ps(_mm256_mul_ps(g.ma, c), g.rx);
    const __m256 by = _mm256_add_ps(_mm256_mul_ps(g.mb, c), g.ry);
    d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(bx, bx), _mm256_mul_ps(by, by)));
  }
  const __m256 t = _mm256_mul_ps(_mm256_sub_ps(d, g.from), g.inv);
  // max takes its second operand for NaN, and NaN fails the comparison.
  const __m256 u =
      _mm256_and_ps(_mm256_cmp_ps(t, _mm256_set1_ps(INFINITY), _CMP_LT_OQ),
                    _mm256_min_ps(_mm256_max_ps(t, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)));
  const __m256i idx = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(u, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
  return _mm256_i32gather_epi32(g.lut, idx, 4);
}

}  // namespace vec::raster
