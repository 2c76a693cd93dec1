// Padded concentric gradient rows for AVX2, eight pixels at a time, in the
// same float steps as the portable kernel.
#include <immintrin.h>

#include <cmath>

#include "gradient_rows.hpp"

namespace vec::raster {

__attribute__((target("avx2"))) void padded_ring_avx2(const PaddedRing& g, int x0, int n,
                                                      uint32_t* out) {
  const __m256 ma = _mm256_set1_ps(g.ma), mb = _mm256_set1_ps(g.mb);
  const __m256 rx = _mm256_set1_ps(g.rx), ry = _mm256_set1_ps(g.ry);
  const __m256 from = _mm256_set1_ps(g.from), inv = _mm256_set1_ps(g.inv);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 inf = _mm256_set1_ps(INFINITY);
  const __m256 k255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
  __m256 c = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(
                               _mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                           half);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 bx = _mm256_add_ps(_mm256_mul_ps(ma, c), rx);
    const __m256 by = _mm256_add_ps(_mm256_mul_ps(mb, c), ry);
    const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(bx, bx), _mm256_mul_ps(by, by)));
    const __m256 t = _mm256_mul_ps(_mm256_sub_ps(d, from), inv);
    // max takes its second operand for NaN, and NaN fails the comparison.
    const __m256 u = _mm256_and_ps(_mm256_cmp_ps(t, inf, _CMP_LT_OQ),
                                   _mm256_min_ps(_mm256_max_ps(t, zero), one));
    const __m256i idx = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(u, k255), half));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_i32gather_epi32(reinterpret_cast<const int*>(g.lut), idx, 4));
    c = _mm256_add_ps(c, _mm256_set1_ps(8.0f));
  }
  if (i < n) padded_ring_sse2(g, x0 + i, n - i, out + i);
}

}  // namespace vec::raster
