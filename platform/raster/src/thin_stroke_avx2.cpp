// The thin-stroke row kernel for AVX2, eight pixels at a time.
#include <immintrin.h>

#include <algorithm>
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
__attribute__((target("avx2"))) inline void capsule_rows_avx2_for(const CapsuleRun& run, int k,
                                                                  const RowTarget& t) {
  const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
  const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 k255 = _mm256_set1_ps(255.0f), eight = _mm256_set1_ps(8.0f);
  const __m256 ax = _mm256_set1_ps(run.ax[k]), ux = _mm256_set1_ps(run.ux[k]);
  const __m256 uy = _mm256_set1_ps(run.uy[k]);
  const __m256 len = _mm256_set1_ps(run.len[k]), hw = _mm256_set1_ps(run.hw);
  const __m256 k1 = _mm256_set1_ps(run.k1[k]), k2 = _mm256_set1_ps(run.k2[k]);
  const __m256 inv_a = _mm256_set1_ps(run.inv_a[k]), inv_2ab = _mm256_set1_ps(run.inv_2ab[k]);
  const __m256 far_fixed = _mm256_set1_ps(run.far_side[k]);
  const __m256 ay = _mm256_set1_ps(run.ay[k]);
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 iota_f = _mm256_cvtepi32_ps(iota);
  // Locals, so that the mask's stores are not taken to change them.
  const int y0 = run.y0[k], y1 = run.y1[k], bx0 = t.bx0, by0 = t.by0;
  const ptrdiff_t stride = t.stride;
  uint8_t* const mask = t.mask + y0 * stride;
  int *const lo = t.lo + y0, *const hi = t.hi + y0;
  const __m256 u0 = _mm256_set1_ps(run.u0[k]), reach = _mm256_set1_ps(run.reach[k]);
  const __m256 slope = _mm256_set1_ps(run.slope[k]);
  const __m256 lo_add = _mm256_set1_ps(run.lo_add[k]), hi_add = _mm256_set1_ps(run.hi_add[k]);
  const __m256 x_lo = _mm256_set1_ps(run.x_lo[k]), x_hi = _mm256_set1_ps(run.x_hi[k]);
  const __m256 col_lo = _mm256_set1_ps(run.col_lo[k]), col_hi = _mm256_set1_ps(run.col_hi[k]);
  const __m256i last_col = _mm256_set1_epi32(t.last_col), none = _mm256_set1_epi32(-1);
  const __m256i seven = _mm256_set1_epi32(7), no_lo = _mm256_set1_epi32(0x7fffffff);
  // Eight rows at a time: their windows (as row_window finds them), then
  // their groups.
  for (int y = y0; y <= y1; y += 8) {
    const int r0 = y - y0;
    const __m256i row = _mm256_add_epi32(_mm256_set1_epi32(y), iota);
    const __m256i target_row = _mm256_add_epi32(row, _mm256_set1_epi32(by0));
    const __m256 u =
        _mm256_add_ps(u0, _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(r0), iota)));
    const __m256 p = _mm256_mul_ps(_mm256_sub_ps(u, reach), slope);
    const __m256 q = _mm256_mul_ps(_mm256_add_ps(u, reach), slope);
    // Both ends within the segment's own extent, so that they convert.
    const __m256 wl = _mm256_add_ps(
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_min_ps(p, q), lo_add), x_lo), x_hi),
        col_lo);
    const __m256 wh = _mm256_add_ps(
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_max_ps(p, q), hi_add), x_lo), x_hi),
        col_hi);
    const __m256i xs =
        _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_ceil_ps(wl)), _mm256_setzero_si256());
    const __m256i xe = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_floor_ps(wh)), last_col);
    const __m256i empty =
        _mm256_or_si256(_mm256_cmpgt_epi32(xs, xe), _mm256_cmpgt_epi32(row, _mm256_set1_epi32(y1)));
    // Whole groups from the first column: the last column written is
    // xs + 8 * groups - 1.
    const __m256i last = _mm256_add_epi32(xs, _mm256_or_si256(_mm256_sub_epi32(xe, xs), seven));
    const __m256i groups = _mm256_andnot_si256(
        empty,
        _mm256_add_epi32(_mm256_srli_epi32(_mm256_sub_epi32(xe, xs), 3), _mm256_set1_epi32(1)));
    auto* lo8 = reinterpret_cast<__m256i*>(lo + r0);
    auto* hi8 = reinterpret_cast<__m256i*>(hi + r0);
    _mm256_storeu_si256(
        lo8, _mm256_min_epi32(_mm256_loadu_si256(lo8), _mm256_blendv_epi8(xs, no_lo, empty)));
    _mm256_storeu_si256(
        hi8, _mm256_max_epi32(_mm256_loadu_si256(hi8), _mm256_blendv_epi8(last, none, empty)));
    // Row centres less the start, as each row's own arithmetic gives them.
    const __m256 py8 = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(target_row), half), ay);
    const __m256 py_uy8 = _mm256_mul_ps(py8, uy);
    const __m256 cx8 =
        _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(xs, _mm256_set1_epi32(bx0))), half);
    // Each row's bytes from its first to past its last group, from the
    // sweep's first row (an empty row's end is its start).
    const __m256i start =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(row, _mm256_set1_epi32(y0)),
                                            _mm256_set1_epi32(static_cast<int>(stride))),
                         xs);
    alignas(32) int start_a[8], end_a[8];
    alignas(32) float py_a[8], py_uy_a[8], cx_a[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(start_a), start);
    _mm256_store_si256(reinterpret_cast<__m256i*>(end_a),
                       _mm256_add_epi32(start, _mm256_slli_epi32(groups, 3)));
    _mm256_store_ps(py_a, py8);
    _mm256_store_ps(py_uy_a, py_uy8);
    _mm256_store_ps(cx_a, cx8);
    const int rows = std::min(8, y1 - y + 1);
    for (int r = 0; r < rows; ++r) {
      const __m256 vpy = _mm256_broadcast_ss(py_a + r);
      const __m256 py_uy = _mm256_broadcast_ss(py_uy_a + r);
      // Column centres: whole numbers and halves, exact.
      __m256 centre = _mm256_add_ps(_mm256_broadcast_ss(cx_a + r), iota_f);
      uint8_t* out = mask + start_a[r];
      uint8_t* const end = mask + end_a[r];
      for (; out < end; out += 8, centre = _mm256_add_ps(centre, eight)) {
        const __m256 px = _mm256_sub_ps(centre, ax);
        const __m256 t =
            _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(px, ux), py_uy), zero), len);
        const __m256 qx = _mm256_sub_ps(px, _mm256_mul_ps(t, ux));
        const __m256 qy = _mm256_sub_ps(vpy, _mm256_mul_ps(t, uy));
        const __m256 d =
            _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(qx, qx), _mm256_mul_ps(qy, qy)));
        const __m256 s1 = _mm256_sub_ps(hw, d);
        const __m256 p1 = _mm256_or_ps(profile8(_mm256_andnot_ps(sign, s1), k1, k2, inv_a, inv_2ab),
                                       _mm256_and_ps(s1, sign));
        const __m256 far =
            FAR_FIXED ? far_fixed : profile8(_mm256_add_ps(hw, d), k1, k2, inv_a, inv_2ab);
        const __m256 cov = _mm256_min_ps(_mm256_add_ps(p1, far), one);
        const __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(cov, k255), half));
        // Eight lanes down to eight bytes.
        const __m128i w =
            _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        long long old_bytes;
        std::memcpy(&old_bytes, out, 8);
        const __m128i merged = _mm_max_epu8(_mm_packus_epi16(w, w), _mm_cvtsi64_si128(old_bytes));
        const long long m = _mm_cvtsi128_si64(merged);
        std::memcpy(out, &m, 8);
      }
    }
  }
}

}  // namespace

__attribute__((target("avx2"))) void capsule_rows_avx2(const CapsuleRun& run, int k,
                                                       const RowTarget& t) {
  if (run.far_side[k] >= 0)
    capsule_rows_avx2_for<true>(run, k, t);
  else
    capsule_rows_avx2_for<false>(run, k, t);
}

}  // namespace vec::raster
