// Thin-stroke segment set-up for AVX2: the same operations in the same
// order as prepare_portable, so the same values. What comes from double
// precision is found four segments to a vector, the rest eight.
#include <immintrin.h>

#include <algorithm>
#include <climits>

#include "edge_lanes.hpp"
#include "thin_stroke.hpp"

// Built as is for AVX2, and once more for CPUs with AVX-512VL
// (thin_setup_avx512vl.cpp), whose same 256-bit operations have 32 vector
// registers to keep their values in.
#ifndef THIN_AVX2_TARGET
#define THIN_AVX2_TARGET "avx2"
#define THIN_AVX2_NAME(f) f##_avx2
#endif

namespace vec::raster {

namespace {

// A mask of four double lanes as four float lanes.
__attribute__((target(THIN_AVX2_TARGET))) inline __m128 lanes(__m256d m) {
  return _mm256_castps256_ps128(
      _mm256_permutevar8x32_ps(_mm256_castpd_ps(m), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// What the four segments `at` gives from `first` give in double
// precision, a lane each (the last segment repeated past `n`).
struct Four {
  __m128 ax, ay, ux, uy, len, dx;
  __m256d top, bottom;  // the smaller and the larger end's y
};

template <class At>
__attribute__((target(THIN_AVX2_TARGET), always_inline)) inline Four four(const At& at, int first,
                                                                          int n) {
  const auto [ax, ay, bx, by] = edge_lanes(at, first, n - 1);

  const __m256d dx = _mm256_sub_pd(bx, ax), dy = _mm256_sub_pd(by, ay);
  const __m256d len = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)));
  const __m128 some = lanes(_mm256_cmp_pd(len, _mm256_setzero_pd(), _CMP_GT_OQ));
  return {_mm256_cvtpd_ps(ax),
          _mm256_cvtpd_ps(ay),
          _mm_blendv_ps(_mm_set1_ps(1.0f), _mm256_cvtpd_ps(_mm256_div_pd(dx, len)), some),
          _mm_and_ps(_mm256_cvtpd_ps(_mm256_div_pd(dy, len)), some),
          _mm_and_ps(_mm256_cvtpd_ps(len), some),
          _mm256_cvtpd_ps(dx),
          _mm256_min_pd(by, ay),
          _mm256_max_pd(by, ay)};
}

// Notes the rows that four segments' reach touches from `at`, given their
// k2, and gives the reach; `lo` and `hi` take each segment's first and last
// row, INT_MAX and -1 for one with none.
__attribute__((target(THIN_AVX2_TARGET), always_inline)) inline __m128 rows(
    const Four& f, __m128 k2, float hw, const PixelBox& box, CapsuleRun& run, int at, __m128i& lo,
    __m128i& hi) {
  const __m256d half = _mm256_set1_pd(0.5);
  const __m128i box_y0 = _mm_set1_epi32(box.y0), box_last = _mm_set1_epi32(box.y1 - 1);
  const __m256d reach = _mm256_add_pd(
      _mm256_add_pd(_mm256_cvtps_pd(_mm_set1_ps(hw)), _mm256_cvtps_pd(k2)), _mm256_set1_pd(1e-3));
  const __m256d ylo = _mm256_sub_pd(f.top, reach);
  const __m256d yhi = _mm256_add_pd(f.bottom, reach);
  const __m128i y0 = _mm_max_epi32(
      box_y0, _mm256_cvttpd_epi32(_mm256_round_pd(_mm256_sub_pd(ylo, half), _MM_FROUND_CEIL)));
  const __m128i y1 = _mm_min_epi32(
      box_last, _mm256_cvttpd_epi32(_mm256_round_pd(_mm256_sub_pd(yhi, half), _MM_FROUND_FLOOR)));
  const __m128i first = _mm_sub_epi32(y0, box_y0), last = _mm_sub_epi32(y1, box_y0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(run.y0 + at), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(run.y1 + at), last);
  const __m128i none = _mm_cmpgt_epi32(first, last);
  lo = _mm_blendv_epi8(first, _mm_set1_epi32(INT_MAX), none);
  hi = _mm_or_si128(last, none);
  return _mm256_cvtpd_ps(reach);
}

__attribute__((target(THIN_AVX2_TARGET))) inline __m256 both(__m128 lo, __m128 hi) {
  return _mm256_set_m128(hi, lo);
}

}  // namespace

__attribute__((target(THIN_AVX2_TARGET))) RunRows THIN_AVX2_NAME(prepare)(const Edge* segments,
                                                                          const uint32_t* index,
                                                                          int n, float hw,
                                                                          const PixelBox& box,
                                                                          CapsuleRun& run) {
  run.hw = hw;
  const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
  const __m256 half_f = _mm256_set1_ps(0.5f), margin = _mm256_set1_ps(THIN_MARGIN);
  const __m256 unbounded = _mm256_set1_ps(THIN_UNBOUNDED);
  // Lanes past `n` repeat the last segment; a run of up to four takes its
  // first four again.
  // Mostly the segments follow one another, and are found without their
  // indices.
  Four a, b;
  if (index[n - 1] - index[0] == static_cast<uint32_t>(n - 1)) {
    const Edge* const from = segments + index[0];
    auto next = [from](int i) -> const Edge& { return from[i]; };
    a = four(next, 0, n);
    b = n > 4 ? four(next, 4, n) : a;
  } else {
    auto indexed = [segments, index](int i) -> const Edge& { return segments[index[i]]; };
    a = four(indexed, 0, n);
    b = n > 4 ? four(indexed, 4, n) : a;
  }
  const __m256 ax = both(a.ax, b.ax), ux = both(a.ux, b.ux), uy = both(a.uy, b.uy);
  const __m256 len = both(a.len, b.len);

  const __m256 aux = _mm256_andnot_ps(sign, ux), auy = _mm256_andnot_ps(sign, uy);
  const __m256 A = _mm256_max_ps(auy, aux), B = _mm256_min_ps(auy, aux);
  __m256 k1 = _mm256_mul_ps(half_f, _mm256_sub_ps(A, B));
  const __m256 k2 = _mm256_mul_ps(half_f, _mm256_add_ps(A, B));
  const __m256 inv_a = _mm256_div_ps(_mm256_set1_ps(1.0f), A);
  const __m256 inv_2ab = _mm256_and_ps(_mm256_div_ps(half_f, _mm256_mul_ps(A, B)),
                                       _mm256_cmp_ps(B, _mm256_set1_ps(1e-4f), _CMP_GT_OQ));
  k1 = _mm256_blendv_ps(k1, k2, _mm256_cmp_ps(inv_2ab, zero, _CMP_EQ_OQ));
  const __m256 e = _mm256_max_ps(zero, _mm256_sub_ps(k2, k1));
  const __m256 far = _mm256_blendv_ps(
      _mm256_set1_ps(-1.0f),
      _mm256_sub_ps(_mm256_mul_ps(k2, inv_a), _mm256_mul_ps(_mm256_mul_ps(e, e), inv_2ab)),
      _mm256_cmp_ps(_mm256_set1_ps(hw), k2, _CMP_GE_OQ));
  _mm256_storeu_ps(run.ax, ax);
  _mm256_storeu_ps(run.ay, both(a.ay, b.ay));
  _mm256_storeu_ps(run.ux, ux);
  _mm256_storeu_ps(run.uy, uy);
  _mm256_storeu_ps(run.len, len);
  _mm256_storeu_ps(run.k1, k1);
  _mm256_storeu_ps(run.k2, k2);
  _mm256_storeu_ps(run.inv_a, inv_a);
  _mm256_storeu_ps(run.inv_2ab, inv_2ab);
  _mm256_storeu_ps(run.far_side, far);

  // The rows the reach touches, from double precision again.
  __m128i lo, hi;
  const __m128 reach_a = rows(a, _mm256_castps256_ps128(k2), hw, box, run, 0, lo, hi);
  __m128 reach_b = reach_a;
  if (n > 4) {
    __m128i lo_b, hi_b;
    reach_b = rows(b, _mm256_extractf128_ps(k2, 1), hw, box, run, 4, lo_b, hi_b);
    lo = _mm_min_epi32(lo, lo_b);
    hi = _mm_max_epi32(hi, hi_b);
  }
  lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, 0x4e));
  hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, 0x4e));
  lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, 0xb1));
  hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, 0xb1));

  // The rows' windows.
  const __m256 R = _mm256_add_ps(_mm256_add_ps(both(reach_a, reach_b), margin), margin);
  const __m256 fdx = both(a.dx, b.dx);
  const __m256 near_axis = _mm256_set1_ps(THIN_NEAR_AXIS);
  const __m256 crosses = _mm256_cmp_ps(auy, near_axis, _CMP_GE_OQ),
               runs = _mm256_cmp_ps(aux, near_axis, _CMP_GE_OQ);
  const __m256 b0 = _mm256_div_ps(_mm256_xor_ps(R, sign), ux),
               b1 = _mm256_div_ps(_mm256_add_ps(len, R), ux);
  _mm256_storeu_ps(run.slope, _mm256_and_ps(crosses, _mm256_div_ps(ux, uy)));
  _mm256_storeu_ps(run.across, _mm256_blendv_ps(unbounded, _mm256_div_ps(R, auy), crosses));
  _mm256_storeu_ps(run.tilt, _mm256_and_ps(runs, _mm256_div_ps(uy, ux)));
  _mm256_storeu_ps(run.back,
                   _mm256_blendv_ps(_mm256_or_ps(unbounded, sign), _mm256_min_ps(b0, b1), runs));
  _mm256_storeu_ps(run.ahead, _mm256_blendv_ps(unbounded, _mm256_max_ps(b0, b1), runs));
  _mm256_storeu_ps(run.box_lo, _mm256_sub_ps(_mm256_min_ps(fdx, zero), R));
  _mm256_storeu_ps(run.box_hi, _mm256_add_ps(_mm256_max_ps(fdx, zero), R));
  _mm256_storeu_ps(run.col, _mm256_sub_ps(_mm256_sub_ps(ax, half_f),
                                          _mm256_set1_ps(static_cast<float>(box.x0))));
  return {_mm_cvtsi128_si32(lo), _mm_cvtsi128_si32(hi)};
}

}  // namespace vec::raster
