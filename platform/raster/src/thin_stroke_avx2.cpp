// The thin-stroke row kernel for AVX2, eight pixels at a time.
#include <immintrin.h>

#include <algorithm>
#include <bit>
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

// One capsule's values, eight lanes.
struct Lanes {
  __m256 ax, ux, uy, len, hw, k1, k2, inv_a, inv_2ab, far_fixed;
};

// The coverage bytes of eight pixels whose centres are `centre`, on rows
// whose centres less the start are `vpy` (`py_uy` times uy).
template <bool FAR_FIXED>
__attribute__((target("avx2"))) inline __m128i cover8(const Lanes& c, __m256 centre, __m256 vpy,
                                                      __m256 py_uy) {
  const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
  const __m256 px = _mm256_sub_ps(centre, c.ax);
  const __m256 t =
      _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(px, c.ux), py_uy), zero), c.len);
  const __m256 qx = _mm256_sub_ps(px, _mm256_mul_ps(t, c.ux));
  const __m256 qy = _mm256_sub_ps(vpy, _mm256_mul_ps(t, c.uy));
  const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(qx, qx), _mm256_mul_ps(qy, qy)));
  const __m256 s1 = _mm256_sub_ps(c.hw, d);
  const __m256 p1 =
      _mm256_or_ps(profile8(_mm256_andnot_ps(sign, s1), c.k1, c.k2, c.inv_a, c.inv_2ab),
                   _mm256_and_ps(s1, sign));
  const __m256 far =
      FAR_FIXED ? c.far_fixed : profile8(_mm256_add_ps(c.hw, d), c.k1, c.k2, c.inv_a, c.inv_2ab);
  // Past full coverage the conversion gives 255 or more, which the packing
  // saturates to 255 as taking the smaller with 1 first would.
  const __m256 cov = _mm256_add_ps(p1, far);
  const __m256i v = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(cov, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_packus_epi16(w, w);
}

// For each two rows i and j of eight, the lanes that give row i's value
// over four lanes and row j's over the other four.
struct PairLanes {
  alignas(32) int lanes[64][8];
};
constexpr PairLanes make_pair_lanes() {
  PairLanes p{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int l = 0; l < 8; ++l) p.lanes[i * 8 + j][l] = l < 4 ? i : j;
  return p;
}
constexpr PairLanes PAIR_LANES = make_pair_lanes();

// The values of rows `i` and `j` of the eight at `v`, each over four lanes.
__attribute__((target("avx2"))) inline __m256 pair_of(const float* v, __m256i lanes) {
  return _mm256_permutevar8x32_ps(_mm256_load_ps(v), lanes);
}

// The rows of one capsule; `FAR_FIXED` when the band's far side gives every
// pixel the same area (Capsule::far_side).
//
// Rows' windows are found as row_window finds them, eight rows at a time:
// a few pixels where the segment's box alone would give the rows of a
// slanting segment several more. Rows of up to four pixels go in pairs,
// one vector for both.
template <bool FAR_FIXED>
__attribute__((target("avx2"), always_inline)) inline void capsule_rows_avx2_for(
    const CapsuleRun& run, int k, const RowTarget& t) {
  const __m256 half = _mm256_set1_ps(0.5f), eight = _mm256_set1_ps(8.0f);
  const Lanes c{_mm256_set1_ps(run.ax[k]),      _mm256_set1_ps(run.ux[k]),
                _mm256_set1_ps(run.uy[k]),      _mm256_set1_ps(run.len[k]),
                _mm256_set1_ps(run.hw),         _mm256_set1_ps(run.k1[k]),
                _mm256_set1_ps(run.k2[k]),      _mm256_set1_ps(run.inv_a[k]),
                _mm256_set1_ps(run.inv_2ab[k]), _mm256_set1_ps(run.far_side[k])};
  const __m256 uy = c.uy;
  const __m256 ay = _mm256_set1_ps(run.ay[k]);
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 iota_f = _mm256_cvtepi32_ps(iota);
  const __m256 quads_f = _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3);
  // Locals, so that the mask's stores are not taken to change them.
  const int y0 = run.y0[k], y1 = run.y1[k], bx0 = t.bx0, by0 = t.by0;
  const ptrdiff_t stride = t.stride;
  uint8_t* const mask = t.mask + y0 * stride;
  int *const lo = t.lo + y0, *const hi = t.hi + y0;
  const __m256 slope = _mm256_set1_ps(run.slope[k]), across = _mm256_set1_ps(run.across[k]);
  const __m256 tilt = _mm256_set1_ps(run.tilt[k]);
  const __m256 back = _mm256_set1_ps(run.back[k]), ahead = _mm256_set1_ps(run.ahead[k]);
  const __m256 box_lo = _mm256_set1_ps(run.box_lo[k]), box_hi = _mm256_set1_ps(run.box_hi[k]);
  const __m256 col = _mm256_set1_ps(run.col[k]);
  const __m256i last_col = _mm256_set1_epi32(t.last_col), none = _mm256_set1_epi32(-1);
  const __m256i three = _mm256_set1_epi32(3), seven = _mm256_set1_epi32(7);
  const __m256i no_lo = _mm256_set1_epi32(0x7fffffff);

  // Eight rows at a time: their windows, then their pixels.
  for (int y = y0; y <= y1; y += 8) {
    const int r0 = y - y0;
    const __m256i row = _mm256_add_epi32(_mm256_set1_epi32(y), iota);
    const __m256i target_row = _mm256_add_epi32(row, _mm256_set1_epi32(by0));
    // Row centres less the start, as each row's own arithmetic gives them.
    const __m256 py8 = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(target_row), half), ay);
    const __m256 mid = _mm256_mul_ps(py8, slope), back_off = _mm256_mul_ps(py8, tilt);
    const __m256 wl = _mm256_max_ps(_mm256_max_ps(_mm256_sub_ps(mid, across), box_lo),
                                    _mm256_sub_ps(back, back_off));
    const __m256 wh = _mm256_min_ps(_mm256_min_ps(_mm256_add_ps(mid, across), box_hi),
                                    _mm256_sub_ps(ahead, back_off));
    // Rows the bounds miss have wl > wh; the rest lie within the box's
    // bounds, so that they convert.
    const __m256i xs = _mm256_max_epi32(
        _mm256_cvttps_epi32(_mm256_ceil_ps(_mm256_add_ps(_mm256_min_ps(wl, box_hi), col))),
        _mm256_setzero_si256());
    const __m256i xe = _mm256_min_epi32(
        _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_add_ps(_mm256_max_ps(wh, box_lo), col))),
        last_col);
    const __m256i empty =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(xs, xe),
                                        _mm256_castps_si256(_mm256_cmp_ps(wl, wh, _CMP_GT_OQ))),
                        _mm256_cmpgt_epi32(row, _mm256_set1_epi32(y1)));
    // A row of up to four pixels takes four lanes, a wider one whole
    // groups of eight from its first column.
    const __m256i span = _mm256_sub_epi32(xe, xs);
    const __m256i narrow = _mm256_cmpgt_epi32(_mm256_set1_epi32(4), span);
    const __m256i last =
        _mm256_add_epi32(xs, _mm256_blendv_epi8(_mm256_or_si256(span, seven), three, narrow));
    const __m256i groups = _mm256_andnot_si256(
        empty, _mm256_add_epi32(_mm256_srli_epi32(span, 3), _mm256_set1_epi32(1)));
    auto* lo8 = reinterpret_cast<__m256i*>(lo + r0);
    auto* hi8 = reinterpret_cast<__m256i*>(hi + r0);
    _mm256_storeu_si256(
        lo8, _mm256_min_epi32(_mm256_loadu_si256(lo8), _mm256_blendv_epi8(xs, no_lo, empty)));
    _mm256_storeu_si256(
        hi8, _mm256_max_epi32(_mm256_loadu_si256(hi8), _mm256_blendv_epi8(last, none, empty)));
    const __m256 py_uy8 = _mm256_mul_ps(py8, uy);
    const __m256 cx8 =
        _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(xs, _mm256_set1_epi32(bx0))), half);
    // Each row's first byte from the sweep's first row.
    const __m256i start =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(row, _mm256_set1_epi32(y0)),
                                            _mm256_set1_epi32(static_cast<int>(stride))),
                         xs);
    alignas(32) int start_a[8], groups_a[8];
    alignas(32) float py_a[8], py_uy_a[8], cx_a[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(start_a), start);
    _mm256_store_si256(reinterpret_cast<__m256i*>(groups_a), groups);
    _mm256_store_ps(py_a, py8);
    _mm256_store_ps(py_uy_a, py_uy8);
    _mm256_store_ps(cx_a, cx8);
    // Narrow rows, one bit each (empty ones have no groups).
    // Narrow and wide rows, one bit each (rows missed and rows past the
    // last are neither).
    const int used = ~_mm256_movemask_ps(_mm256_castsi256_ps(empty)) & 0xff;
    int narrow_bits = used & _mm256_movemask_ps(_mm256_castsi256_ps(narrow));
    int wide_bits = used & ~narrow_bits;
    // Narrow rows go two at a time, four lanes each, and the last one left
    // takes both halves, never eight lanes: the lanes past a window may reach
    // past the box, where the capsule can give something that no row's
    // written columns would take back.
    while (narrow_bits != 0) {
      const int i = std::countr_zero(static_cast<unsigned>(narrow_bits));
      narrow_bits &= narrow_bits - 1;
      const int j = narrow_bits != 0 ? std::countr_zero(static_cast<unsigned>(narrow_bits)) : i;
      narrow_bits &= narrow_bits - 1;
      const __m256i lanes =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(PAIR_LANES.lanes[i * 8 + j]));
      const __m128i bytes = cover8<FAR_FIXED>(c, _mm256_add_ps(pair_of(cx_a, lanes), quads_f),
                                              pair_of(py_a, lanes), pair_of(py_uy_a, lanes));
      uint8_t* const a = mask + start_a[i];
      uint8_t* const b = mask + start_a[j];
      int wa, wb;
      std::memcpy(&wa, a, 4);
      std::memcpy(&wb, b, 4);
      const __m128i merged = _mm_max_epu8(bytes, _mm_insert_epi32(_mm_cvtsi32_si128(wa), wb, 1));
      wa = _mm_cvtsi128_si32(merged);
      wb = _mm_extract_epi32(merged, 1);
      std::memcpy(a, &wa, 4);
      std::memcpy(b, &wb, 4);
    }
    for (; wide_bits != 0; wide_bits &= wide_bits - 1) {
      const int r = std::countr_zero(static_cast<unsigned>(wide_bits));
      const __m256 vpy = _mm256_broadcast_ss(py_a + r);
      const __m256 py_uy = _mm256_broadcast_ss(py_uy_a + r);
      // Column centres: whole numbers and halves, exact.
      __m256 centre = _mm256_add_ps(_mm256_broadcast_ss(cx_a + r), iota_f);
      uint8_t* out = mask + start_a[r];
      uint8_t* const end = out + groups_a[r] * 8;
      for (; out < end; out += 8, centre = _mm256_add_ps(centre, eight)) {
        const __m128i bytes = cover8<FAR_FIXED>(c, centre, vpy, py_uy);
        long long old_bytes;
        std::memcpy(&old_bytes, out, 8);
        const long long m = _mm_cvtsi128_si64(_mm_max_epu8(bytes, _mm_cvtsi64_si128(old_bytes)));
        std::memcpy(out, &m, 8);
      }
    }
  }
}

}  // namespace

__attribute__((target("avx2"))) void capsule_rows_avx2(const CapsuleRun& run, int n,
                                                       const RowTarget& t) {
  for (int k = 0; k < n; ++k) {
    if (run.y0[k] > run.y1[k]) continue;
    if (run.far_side[k] >= 0)
      capsule_rows_avx2_for<true>(run, k, t);
    else
      capsule_rows_avx2_for<false>(run, k, t);
  }
}

}  // namespace vec::raster
