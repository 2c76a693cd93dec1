// Thin-stroke segment set-up for AVX2, four segments at a time: the same
// operations in the same order as prepare_portable, so the same values.
#include <immintrin.h>

#include <algorithm>

#include "thin_stroke.hpp"

namespace vec::raster {

namespace {

// A mask of four double lanes as four float lanes.
__attribute__((target("avx2"))) inline __m128 lanes(__m256d m) {
  return _mm256_castps256_ps128(
      _mm256_permutevar8x32_ps(_mm256_castpd_ps(m), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

}  // namespace

__attribute__((target("avx2"))) void prepare_avx2(const Edge* segments, int n, float hw,
                                                  const PixelBox& box, CapsuleRun& run) {
  run.hw = hw;
  const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f), half_f = _mm_set1_ps(0.5f);
  const __m128 hw4 = _mm_set1_ps(hw), margin = _mm_set1_ps(THIN_MARGIN);
  const __m128 unbounded = _mm_set1_ps(THIN_UNBOUNDED);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m128i box_y0 = _mm_set1_epi32(box.y0), box_last = _mm_set1_epi32(box.y1 - 1);
  for (int i = 0; i < n; i += 4) {
    // Four segments' ends, a lane each (the last repeated past `n`).
    const __m256d e0 = _mm256_loadu_pd(&segments[i].a.x);
    const __m256d e1 = _mm256_loadu_pd(&segments[std::min(i + 1, n - 1)].a.x);
    const __m256d e2 = _mm256_loadu_pd(&segments[std::min(i + 2, n - 1)].a.x);
    const __m256d e3 = _mm256_loadu_pd(&segments[std::min(i + 3, n - 1)].a.x);
    const __m256d t0 = _mm256_unpacklo_pd(e0, e1), t1 = _mm256_unpackhi_pd(e0, e1);
    const __m256d t2 = _mm256_unpacklo_pd(e2, e3), t3 = _mm256_unpackhi_pd(e2, e3);
    const __m256d ax = _mm256_permute2f128_pd(t0, t2, 0x20),
                  bx = _mm256_permute2f128_pd(t0, t2, 0x31);
    const __m256d ay = _mm256_permute2f128_pd(t1, t3, 0x20),
                  by = _mm256_permute2f128_pd(t1, t3, 0x31);

    const __m256d dx = _mm256_sub_pd(bx, ax), dy = _mm256_sub_pd(by, ay);
    const __m256d len = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)));
    const __m128 some = lanes(_mm256_cmp_pd(len, _mm256_setzero_pd(), _CMP_GT_OQ));
    const __m128 ux =
        _mm_blendv_ps(_mm_set1_ps(1.0f), _mm256_cvtpd_ps(_mm256_div_pd(dx, len)), some);
    const __m128 uy = _mm_and_ps(_mm256_cvtpd_ps(_mm256_div_pd(dy, len)), some);
    const __m128 len_f = _mm_and_ps(_mm256_cvtpd_ps(len), some);
    const __m128 aux = _mm_andnot_ps(sign, ux), auy = _mm_andnot_ps(sign, uy);
    const __m128 A = _mm_max_ps(auy, aux), B = _mm_min_ps(auy, aux);
    __m128 k1 = _mm_mul_ps(half_f, _mm_sub_ps(A, B));
    const __m128 k2 = _mm_mul_ps(half_f, _mm_add_ps(A, B));
    const __m128 inv_a = _mm_div_ps(_mm_set1_ps(1.0f), A);
    const __m128 inv_2ab =
        _mm_and_ps(_mm_div_ps(half_f, _mm_mul_ps(A, B)), _mm_cmpgt_ps(B, _mm_set1_ps(1e-4f)));
    k1 = _mm_blendv_ps(k1, k2, _mm_cmpeq_ps(inv_2ab, zero));
    const __m128 e = _mm_max_ps(zero, _mm_sub_ps(k2, k1));
    const __m128 far =
        _mm_blendv_ps(_mm_set1_ps(-1.0f),
                      _mm_sub_ps(_mm_mul_ps(k2, inv_a), _mm_mul_ps(_mm_mul_ps(e, e), inv_2ab)),
                      _mm_cmpge_ps(hw4, k2));
    _mm_storeu_ps(run.ax + i, _mm256_cvtpd_ps(ax));
    _mm_storeu_ps(run.ay + i, _mm256_cvtpd_ps(ay));
    _mm_storeu_ps(run.ux + i, ux);
    _mm_storeu_ps(run.uy + i, uy);
    _mm_storeu_ps(run.len + i, len_f);
    _mm_storeu_ps(run.k1 + i, k1);
    _mm_storeu_ps(run.k2 + i, k2);
    _mm_storeu_ps(run.inv_a + i, inv_a);
    _mm_storeu_ps(run.inv_2ab + i, inv_2ab);
    _mm_storeu_ps(run.far_side + i, far);

    // The rows the reach touches.
    const __m256d reach = _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(hw4), _mm256_cvtps_pd(k2)),
                                        _mm256_set1_pd(1e-3));
    const __m256d ylo = _mm256_sub_pd(_mm256_min_pd(by, ay), reach);
    const __m256d yhi = _mm256_add_pd(_mm256_max_pd(by, ay), reach);
    const __m128i y0 = _mm_max_epi32(
        box_y0, _mm256_cvttpd_epi32(_mm256_round_pd(_mm256_sub_pd(ylo, half), _MM_FROUND_CEIL)));
    const __m128i y1 = _mm_min_epi32(
        box_last, _mm256_cvttpd_epi32(_mm256_round_pd(_mm256_sub_pd(yhi, half), _MM_FROUND_FLOOR)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run.y0 + i), _mm_sub_epi32(y0, box_y0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run.y1 + i), _mm_sub_epi32(y1, box_y0));

    // The rows' windows.
    const __m128 R = _mm_add_ps(_mm_add_ps(_mm256_cvtpd_ps(reach), margin), margin);
    const __m128 fdx = _mm256_cvtpd_ps(dx);
    const __m128 near_axis = _mm_set1_ps(THIN_NEAR_AXIS);
    const __m128 crosses = _mm_cmpge_ps(auy, near_axis), runs = _mm_cmpge_ps(aux, near_axis);
    const __m128 b0 = _mm_div_ps(_mm_xor_ps(R, sign), ux),
                 b1 = _mm_div_ps(_mm_add_ps(len_f, R), ux);
    _mm_storeu_ps(run.slope + i, _mm_and_ps(crosses, _mm_div_ps(ux, uy)));
    _mm_storeu_ps(run.across + i, _mm_blendv_ps(unbounded, _mm_div_ps(R, auy), crosses));
    _mm_storeu_ps(run.tilt + i, _mm_and_ps(runs, _mm_div_ps(uy, ux)));
    _mm_storeu_ps(run.back + i,
                  _mm_blendv_ps(_mm_or_ps(unbounded, sign), _mm_min_ps(b0, b1), runs));
    _mm_storeu_ps(run.ahead + i, _mm_blendv_ps(unbounded, _mm_max_ps(b0, b1), runs));
    _mm_storeu_ps(run.box_lo + i, _mm_sub_ps(_mm_min_ps(fdx, zero), R));
    _mm_storeu_ps(run.box_hi + i, _mm_add_ps(_mm_max_ps(fdx, zero), R));
    _mm_storeu_ps(run.col + i, _mm_sub_ps(_mm_sub_ps(_mm256_cvtpd_ps(ax), half_f),
                                          _mm_set1_ps(static_cast<float>(box.x0))));
  }
}

}  // namespace vec::raster
