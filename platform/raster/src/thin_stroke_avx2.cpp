// The thin-stroke row kernel for AVX2, eight pixels at a time.
#include <immintrin.h>

#include <cstring>

#include "thin_stroke.hpp"

namespace vec::raster {

namespace {

// The band profile of Capsule, eight lanes.
__attribute__((target("avx2"))) inline __m256 profile8(__m256 s, __m256 k1, __m256 k2, __m256 inv_a,
                                                       __m256 inv_2ab) {
  const __m256 m = _mm256_min_ps(s, k2);
  const __m256 e = _mm256_max_ps(_mm256_sub_ps(m, k1), _mm256_setzero_ps());
  return _mm256_sub_ps(_mm256_mul_ps(m, inv_a), _mm256_mul_ps(_mm256_mul_ps(e, e), inv_2ab));
}

// The rows of one capsule; `FAR_FIXED` when the band's far side gives every
// pixel the same area (Capsule::far_side).
template <bool FAR_FIXED>
__attribute__((target("avx2"))) inline void capsule_rows_avx2_for(const Capsule& c,
                                                                  const RowSweep& s) {
  const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
  const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 k255 = _mm256_set1_ps(255.0f), eight = _mm256_set1_ps(8.0f);
  const __m256 ax = _mm256_set1_ps(c.ax), ux = _mm256_set1_ps(c.ux), uy = _mm256_set1_ps(c.uy);
  const __m256 len = _mm256_set1_ps(c.len), hw = _mm256_set1_ps(c.hw);
  const __m256 k1 = _mm256_set1_ps(c.k1), k2 = _mm256_set1_ps(c.k2);
  const __m256 inv_a = _mm256_set1_ps(c.inv_a), inv_2ab = _mm256_set1_ps(c.inv_2ab);
  const __m256 far_fixed = _mm256_set1_ps(c.far_side);
  const float ay = c.ay;
  // Locals, so that the mask's stores are not taken to change them.
  uint8_t* mask = s.mask;
  int *lo = s.lo, *hi = s.hi;
  const ptrdiff_t stride = s.stride;
  const int y1 = s.y1, bx0 = s.bx0, last_col = s.last_col;
  const double dxdy = s.dxdy, lo_clamp = s.lo_clamp, hi_clamp = s.hi_clamp;
  double lo_at = s.lo_at, hi_at = s.hi_at;
  for (int y = s.y0; y <= y1; ++y, mask += stride, ++lo, ++hi, lo_at -= dxdy, hi_at += dxdy) {
    int xs, groups;
    if (!row_window(lo_at, hi_at, lo_clamp, hi_clamp, last_col, 3, *lo, *hi, xs, groups)) continue;
    const __m256 vpy = _mm256_set1_ps(static_cast<float>(y) + 0.5f - ay);
    const __m256 py_uy = _mm256_mul_ps(vpy, uy);
    // Column centres as floats: whole numbers and halves, exact.
    __m256 centre =
        _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(
                          _mm256_set1_epi32(xs + bx0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                      half);
    uint8_t* out = mask + xs;
    uint8_t* const end = out + groups * 8;
    for (; out < end; out += 8, centre = _mm256_add_ps(centre, eight)) {
      const __m256 px = _mm256_sub_ps(centre, ax);
      const __m256 t =
          _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(px, ux), py_uy), zero), len);
      const __m256 qx = _mm256_sub_ps(px, _mm256_mul_ps(t, ux));
      const __m256 qy = _mm256_sub_ps(vpy, _mm256_mul_ps(t, uy));
      const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(qx, qx), _mm256_mul_ps(qy, qy)));
      const __m256 s1 = _mm256_sub_ps(hw, d);
      const __m256 p1 = _mm256_or_ps(profile8(_mm256_andnot_ps(sign, s1), k1, k2, inv_a, inv_2ab),
                                     _mm256_and_ps(s1, sign));
      const __m256 far =
          FAR_FIXED ? far_fixed : profile8(_mm256_add_ps(hw, d), k1, k2, inv_a, inv_2ab);
      const __m256 cov = _mm256_min_ps(_mm256_add_ps(p1, far), one);
      const __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(cov, k255), half));
      // Eight lanes down to eight bytes.
      const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
      long long old_bytes;
      std::memcpy(&old_bytes, out, 8);
      const __m128i merged = _mm_max_epu8(_mm_packus_epi16(w, w), _mm_cvtsi64_si128(old_bytes));
      const long long m = _mm_cvtsi128_si64(merged);
      std::memcpy(out, &m, 8);
    }
  }
}

}  // namespace

__attribute__((target("avx2"))) void capsule_rows_avx2(const Capsule& c, const RowSweep& rows) {
  if (c.far_side >= 0)
    capsule_rows_avx2_for<true>(c, rows);
  else
    capsule_rows_avx2_for<false>(c, rows);
}

}  // namespace vec::raster
