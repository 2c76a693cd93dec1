// Padded concentric gradient rows for AVX2, eight pixels at a time, in the
// same float steps as the portable kernel.
#include "gradient_rows_avx2.hpp"

namespace vec::raster {

__attribute__((target("avx2"))) void padded_ring_avx2(const PaddedRing& g, int x0, int n,
                                                      uint32_t* out) {
  const Ring8 r = ring8_of(g);
  __m256 c = ring8_centres(x0);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), ring8(r, c));
    c = _mm256_add_ps(c, _mm256_set1_ps(8.0f));
  }
  if (i < n) padded_ring_sse2(g, x0 + i, n - i, out + i);
}

}  // namespace vec::raster
