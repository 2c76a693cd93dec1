// The thin-stroke row kernel for AVX2, eight pixels at a time.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "thin_stroke.hpp"
#include "transmittance.hpp"

// Built as is for AVX2, and once more for CPUs with AVX-512VL
// (thin_stroke_avx512vl.cpp), whose same 256-bit operations have 32
// vector registers to keep their values in.
#ifndef THIN_AVX2_TARGET
#define THIN_AVX2_TARGET "avx2"
#define THIN_AVX2_NAME(f) f##_avx2
#define THIN_AVX512VL 0
#endif

namespace vec::raster {

namespace {

// The band profile of Capsule, eight lanes.
__attribute__((target(THIN_AVX2_TARGET))) inline __m256 profile8(__m256 s, __m256 k1, __m256 k2,
                                                                 __m256 inv_a, __m256 inv_2ab) {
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
__attribute__((target(THIN_AVX2_TARGET))) inline __m128i cover8(const Lanes& c, __m256 centre,
                                                                __m256 vpy, __m256 py_uy) {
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
#if THIN_AVX512VL
  // The same bytes in two instructions: nothing below 0, then the unsigned
  // narrowing saturates the rest.
  return _mm256_maskz_cvtusepi32_epi8(0xff, _mm256_max_epi32(v, _mm256_setzero_si256()));
#else
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_packus_epi16(w, w);
#endif
}

// For each two rows i and j of eight, at i + 8j, the lanes that give row
// i's value over four lanes and row j's over the other four.
struct PairLanes {
  alignas(32) int lanes[64][8];
};
constexpr PairLanes make_pair_lanes() {
  PairLanes p{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int l = 0; l < 8; ++l) p.lanes[i + 8 * j][l] = l < 4 ? i : j;
  return p;
}
constexpr PairLanes PAIR_LANES = make_pair_lanes();

// For each set of narrow rows of eight, a bit each, the pairs they go in,
// taken in order and the last one left with itself: rows i and j, and the
// byte offset of their lanes in PAIR_LANES, so that a pair takes no
// arithmetic to find.
struct NarrowPair {
  uint16_t lanes;
  uint8_t i, j;
};
struct NarrowPairs {
  NarrowPair pairs[256][4];
  uint8_t count[256];
};
constexpr NarrowPairs make_narrow_pairs() {
  NarrowPairs p{};
  for (int bits = 0; bits < 256; ++bits) {
    int rows[8], n = 0;
    for (int r = 0; r < 8; ++r)
      if (bits >> r & 1) rows[n++] = r;
    for (int q = 0; 2 * q < n; ++q) {
      const int i = rows[2 * q], j = 2 * q + 1 < n ? rows[2 * q + 1] : i;
      p.pairs[bits][q] = {static_cast<uint16_t>(sizeof(PAIR_LANES.lanes[0]) * (i + 8 * j)),
                          static_cast<uint8_t>(i), static_cast<uint8_t>(j)};
    }
    p.count[bits] = static_cast<uint8_t>((n + 1) / 2);
  }
  return p;
}
constexpr NarrowPairs NARROW_PAIRS = make_narrow_pairs();

// The values of rows `i` and `j` of the eight at `v`, each over four lanes.
__attribute__((target(THIN_AVX2_TARGET))) inline __m256 pair_of(const float* v, __m256i lanes) {
  return _mm256_permutevar8x32_ps(_mm256_load_ps(v), lanes);
}

// The windows of eight rows of one segment, as its pixel loops take them.
struct RowStep {
  alignas(32) int start[8];    // each row's first byte from `rows`
  alignas(32) int more[8];     // bytes past its first group
  alignas(32) float py[8];     // row centres less the start
  alignas(32) float py_uy[8];  // the same times uy
  alignas(32) float cx[8];     // the first pixel's centre
  uint8_t* rows;               // the first row's bytes
  // Narrow rows, wide ones of one group and of more, a bit each, and rows
  // that reach the limit (straight into the transmittance: none of the
  // others).
  int narrow, wide, longer, cut;
};

// What every window of a call shares.
struct Shared {
  __m256i row_off;  // each of eight rows' first byte from the first's
  __m256i rows;     // 0 to 7
  __m256i last_col;
  __m256 first_centre;  // the centre of the box's first column
};

// Finds the windows of rows `y` to `y + 7` of segment `k` (from the box's
// first row) as row_window finds them, notes them in the rows' written
// columns and readies them for the pixel loops: a few pixels where the
// segment's box alone would give the rows of a slanting segment several
// more. A row of up to four pixels takes four lanes, a wider one whole
// groups of eight from its first column.
//
// The windows of a run's segments are found before any of their pixels, so
// that neither has to keep the other's values in registers.
//
// Into the mask (`MASK`), the windows are noted in the rows' written
// columns; straight into the transmittance, rows whose groups reach column
// `limit` are told apart instead, and `out.rows` is left to the caller.
template <bool MASK = true>
__attribute__((target(THIN_AVX2_TARGET), always_inline)) inline void find_windows(
    const CapsuleRun& run, int k, int y, const RowTarget& t, const Shared& sh, RowStep& out,
    int limit = 0) {
  const __m256 half = _mm256_set1_ps(0.5f);
  // The rows in the target, and their centres less the start as each row's
  // own arithmetic gives them.
  const __m256i row = _mm256_add_epi32(_mm256_set1_epi32(t.by0 + y), sh.rows);
  const __m256 py8 =
      _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(row), half), _mm256_set1_ps(run.ay[k]));
  const __m256 mid = _mm256_mul_ps(py8, _mm256_set1_ps(run.slope[k]));
  const __m256 back_off = _mm256_mul_ps(py8, _mm256_set1_ps(run.tilt[k]));
  const __m256 across = _mm256_set1_ps(run.across[k]);
  const __m256 box_lo = _mm256_set1_ps(run.box_lo[k]), box_hi = _mm256_set1_ps(run.box_hi[k]);
  const __m256 col = _mm256_set1_ps(run.col[k]);
  const __m256 wl = _mm256_max_ps(_mm256_max_ps(_mm256_sub_ps(mid, across), box_lo),
                                  _mm256_sub_ps(_mm256_set1_ps(run.back[k]), back_off));
  const __m256 wh = _mm256_min_ps(_mm256_min_ps(_mm256_add_ps(mid, across), box_hi),
                                  _mm256_sub_ps(_mm256_set1_ps(run.ahead[k]), back_off));
  // Rows the bounds miss have wl > wh; the rest lie within the box's
  // bounds, so that they convert.
  const __m256i xs = _mm256_max_epi32(
      _mm256_cvttps_epi32(_mm256_ceil_ps(_mm256_add_ps(_mm256_min_ps(wl, box_hi), col))),
      _mm256_setzero_si256());
  const __m256i xe = _mm256_min_epi32(
      _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_add_ps(_mm256_max_ps(wh, box_lo), col))),
      sh.last_col);
  const __m256i empty =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(xs, xe),
                                      _mm256_castps_si256(_mm256_cmp_ps(wl, wh, _CMP_GT_OQ))),
                      _mm256_cmpgt_epi32(row, _mm256_set1_epi32(t.by0 + run.y1[k])));
  const __m256i span = _mm256_sub_epi32(xe, xs);
  // Negative for narrow rows.
  const __m256i narrow = _mm256_sub_epi32(span, _mm256_set1_epi32(4));
  const __m256i last = _mm256_add_epi32(
      xs, _mm256_castps_si256(_mm256_blendv_ps(
              _mm256_castsi256_ps(_mm256_or_si256(span, _mm256_set1_epi32(7))),
              _mm256_castsi256_ps(_mm256_set1_epi32(3)), _mm256_castsi256_ps(narrow))));
  if constexpr (MASK) {
    // Rows left alone take INT_MAX and -1, which change nothing.
    auto* lo8 = reinterpret_cast<__m256i*>(t.lo + y);
    auto* hi8 = reinterpret_cast<__m256i*>(t.hi + y);
    _mm256_storeu_si256(lo8, _mm256_min_epi32(_mm256_loadu_si256(lo8),
                                              _mm256_or_si256(xs, _mm256_srli_epi32(empty, 1))));
    _mm256_storeu_si256(hi8,
                        _mm256_max_epi32(_mm256_loadu_si256(hi8), _mm256_or_si256(last, empty)));
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.start), _mm256_add_epi32(sh.row_off, xs));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.more),
                     _mm256_and_si256(span, _mm256_set1_epi32(~7)));
  _mm256_store_ps(out.py, py8);
  _mm256_store_ps(out.py_uy, _mm256_mul_ps(py8, _mm256_set1_ps(run.uy[k])));
  // Whole numbers and halves, exact.
  _mm256_store_ps(out.cx, _mm256_add_ps(_mm256_cvtepi32_ps(xs), sh.first_centre));
  if constexpr (MASK) out.rows = t.mask + static_cast<ptrdiff_t>(y) * t.stride;
  // Rows missed and rows past the last are neither narrow nor wide.
  int used = ~_mm256_movemask_ps(_mm256_castsi256_ps(empty)) & 0xff;
  if constexpr (!MASK) {
    out.cut = used & _mm256_movemask_ps(_mm256_castsi256_ps(
                         _mm256_cmpgt_epi32(last, _mm256_set1_epi32(limit - 1))));
    used &= ~out.cut;
  }
  const int narrow_bits = _mm256_movemask_ps(_mm256_castsi256_ps(narrow));
  const int longer_bits =
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(span, _mm256_set1_epi32(7))));
  out.narrow = used & narrow_bits;
  out.wide = used & ~(narrow_bits | longer_bits);
  out.longer = used & longer_bits;
}

// Hands one capsule's coverage over eight rows' windows to `out` as it is
// found: `out.pair(a, b, bytes)` for the four lanes of each of two narrow
// rows from their first pixels `a` and `b` (a row left alone is both),
// `out.group(at, bytes)` for eight lanes from pixel `at`, a row's first
// pixel lying at its start from `base`.
// `FAR_FIXED` when the band's far side gives every pixel the same area
// (Capsule::far_side).
template <bool FAR_FIXED, class Out, class Pixel>
__attribute__((target(THIN_AVX2_TARGET), always_inline)) inline void each_group(const Lanes& c,
                                                                                const RowStep& s,
                                                                                Pixel* base,
                                                                                const Out out) {
  const __m256 iota_f = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 quads_f = _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3);
  // Narrow rows go two at a time, four lanes each, and the last one left
  // takes both halves, never eight lanes: the lanes past a window may reach
  // past the box, where the capsule can give something that no row's
  // written columns would take back.
  const NarrowPair* pair = NARROW_PAIRS.pairs[s.narrow];
  for (const NarrowPair* const end = pair + NARROW_PAIRS.count[s.narrow]; pair != end; ++pair) {
    const unsigned i = pair->i, j = pair->j;
    const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(
        reinterpret_cast<const char*>(PAIR_LANES.lanes) + pair->lanes));
    const __m128i bytes = cover8<FAR_FIXED>(c, _mm256_add_ps(pair_of(s.cx, lanes), quads_f),
                                            pair_of(s.py, lanes), pair_of(s.py_uy, lanes));
    out.pair(base + s.start[i], base + s.start[j], bytes);
  }
  // Wide rows of one group, the many, in one loop without a loop per row,
  // then those of more.
  for (int wide_bits = s.wide; wide_bits != 0; wide_bits &= wide_bits - 1) {
    const int r = std::countr_zero(static_cast<unsigned>(wide_bits));
    // Column centres: whole numbers and halves, exact.
    const __m128i bytes =
        cover8<FAR_FIXED>(c, _mm256_add_ps(_mm256_broadcast_ss(s.cx + r), iota_f),
                          _mm256_broadcast_ss(s.py + r), _mm256_broadcast_ss(s.py_uy + r));
    out.group(base + s.start[r], bytes);
  }
  for (int longer = s.longer; longer != 0; longer &= longer - 1) {
    const int r = std::countr_zero(static_cast<unsigned>(longer));
    const __m256 vpy = _mm256_broadcast_ss(s.py + r);
    const __m256 py_uy = _mm256_broadcast_ss(s.py_uy + r);
    __m256 centre = _mm256_add_ps(_mm256_broadcast_ss(s.cx + r), iota_f);
    Pixel* at = base + s.start[r];
    Pixel* const end = at + s.more[r] + 8;
    do {
      out.group(at, cover8<FAR_FIXED>(c, centre, vpy, py_uy));
      at += 8;
      centre = _mm256_add_ps(centre, _mm256_set1_ps(8.0f));
    } while (at < end);
  }
}

// Coverage merged into the mask by the larger.
struct IntoMask {
  __attribute__((target(THIN_AVX2_TARGET), always_inline)) static void pair(uint8_t* a, uint8_t* b,
                                                                            __m128i bytes) {
    int wa, wb;
    std::memcpy(&wa, a, 4);
    std::memcpy(&wb, b, 4);
    const __m128i merged = _mm_max_epu8(bytes, _mm_insert_epi32(_mm_cvtsi32_si128(wa), wb, 1));
    wa = _mm_cvtsi128_si32(merged);
    wb = _mm_extract_epi32(merged, 1);
    std::memcpy(a, &wa, 4);
    std::memcpy(b, &wb, 4);
  }
  __attribute__((target(THIN_AVX2_TARGET), always_inline)) static void group(uint8_t* at,
                                                                             __m128i bytes) {
    long long old_bytes;
    std::memcpy(&old_bytes, at, 8);
    const long long m = _mm_cvtsi128_si64(_mm_max_epu8(bytes, _mm_cvtsi64_si128(old_bytes)));
    std::memcpy(at, &m, 8);
  }
};

// Merges the coverage of one capsule over eight rows' windows into the
// mask.
template <bool FAR_FIXED>
__attribute__((target(THIN_AVX2_TARGET), always_inline)) inline void cover_rows(const Lanes& c,
                                                                                const RowStep& s) {
  each_group<FAR_FIXED>(c, s, s.rows, IntoMask{});
}

// The rows of one capsule, whose first eight rows' windows are `first`.
template <bool FAR_FIXED>
__attribute__((target(THIN_AVX2_TARGET), always_inline)) inline void capsule_rows_for(
    const CapsuleRun& run, int k, const RowTarget& t, const Shared& sh, const RowStep& first) {
  // Built in place: from a function or a constructor, GCC 12 keeps these
  // in memory through the pixel loops.
  const Lanes c{_mm256_set1_ps(run.ax[k]),      _mm256_set1_ps(run.ux[k]),
                _mm256_set1_ps(run.uy[k]),      _mm256_set1_ps(run.len[k]),
                _mm256_set1_ps(run.hw),         _mm256_set1_ps(run.k1[k]),
                _mm256_set1_ps(run.k2[k]),      _mm256_set1_ps(run.inv_a[k]),
                _mm256_set1_ps(run.inv_2ab[k]), _mm256_set1_ps(run.far_side[k])};
  // One base register for all of the step's values, rather than the
  // stack's with the segment's offset added to every row's index.
  const RowStep* step = &first;
  asm("" : "+r"(step) : : "memory");
  cover_rows<FAR_FIXED>(c, *step);
  for (int y = run.y0[k] + 8; y <= run.y1[k]; y += 8) {
    RowStep next;
    find_windows(run, k, y, t, sh, next);
    cover_rows<FAR_FIXED>(c, next);
  }
}

// Eight transmittances `t` through the coverage bytes `m` (the low eight)
// of a draw of weight `w16`, as absorb_pixel does: m in both bytes of a
// lane is m 257.
__attribute__((target(THIN_AVX2_TARGET))) inline __m128i absorb8(__m128i t, __m128i m,
                                                                 __m128i w16) {
  const __m128i k = _mm_mulhi_epu16(_mm_unpacklo_epi8(m, m), w16);
  return _mm_sub_epi16(t, _mm_mulhi_epu16(t, k));
}

// Coverage that multiplies the transmittance straight, for a draw of
// weight `w16`.
struct IntoTransmittance {
  __m128i w16;
  // A row left alone is both halves: both are worked out from the same
  // transmittance, so storing either gives the same.
  __attribute__((target(THIN_AVX2_TARGET), always_inline)) void pair(uint16_t* a, uint16_t* b,
                                                                     __m128i bytes) const {
    const __m128i old = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
    const __m128i out = absorb8(old, bytes, w16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a), out);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm_unpackhi_epi64(out, out));
  }
  __attribute__((target(THIN_AVX2_TARGET), always_inline)) void group(uint16_t* at,
                                                                      __m128i bytes) const {
    auto* const p = reinterpret_cast<__m128i*>(at);
    _mm_storeu_si128(p, absorb8(_mm_loadu_si128(p), bytes, w16));
  }
};

// Multiplies the transmittance rows from `t` (the step's first row, at
// column 0) by one capsule's coverage over eight rows' windows: the pixels
// cover_rows would merge into an empty mask, and absorb_block then take.
template <bool FAR_FIXED>
__attribute__((target(THIN_AVX2_TARGET), always_inline)) inline void absorb_rows(
    const Lanes& c, const RowStep& s, uint16_t* t, ptrdiff_t stride, int limit, __m128i w16) {
  each_group<FAR_FIXED>(c, s, t, IntoTransmittance{w16});
  const __m256 iota_f = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  // Rows that reach the limit: their pixels before it one by one (a narrow
  // row's four lanes reach it, so the next four lie past it).
  for (int cut = s.cut; cut != 0; cut &= cut - 1) {
    const int r = std::countr_zero(static_cast<unsigned>(cut));
    const __m256 vpy = _mm256_broadcast_ss(s.py + r);
    const __m256 py_uy = _mm256_broadcast_ss(s.py_uy + r);
    __m256 centre = _mm256_add_ps(_mm256_broadcast_ss(s.cx + r), iota_f);
    const int first = s.start[r] - static_cast<int>(r * stride);
    const int n = std::min(s.more[r] + 8, limit - first);
    uint16_t* const out = t + s.start[r];
    for (int g = 0; g < n; g += 8, centre = _mm256_add_ps(centre, _mm256_set1_ps(8.0f))) {
      alignas(16) uint8_t bytes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes), cover8<FAR_FIXED>(c, centre, vpy, py_uy));
      const uint32_t w = static_cast<uint16_t>(_mm_cvtsi128_si32(w16));
      for (int x = g; x < std::min(n, g + 8); ++x) out[x] = absorb_pixel(out[x], bytes[x - g], w);
    }
  }
}

template <bool FAR_FIXED>
__attribute__((target(THIN_AVX2_TARGET), always_inline)) inline void capsule_absorb_for(
    const CapsuleRun& run, const RowTarget& t, const AbsorbRows& a, const Shared& sh) {
  const Lanes c{_mm256_set1_ps(run.ax[0]),      _mm256_set1_ps(run.ux[0]),
                _mm256_set1_ps(run.uy[0]),      _mm256_set1_ps(run.len[0]),
                _mm256_set1_ps(run.hw),         _mm256_set1_ps(run.k1[0]),
                _mm256_set1_ps(run.k2[0]),      _mm256_set1_ps(run.inv_a[0]),
                _mm256_set1_ps(run.inv_2ab[0]), _mm256_set1_ps(run.far_side[0])};
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(a.w));
  for (int y = run.y0[0]; y <= run.y1[0]; y += 8) {
    RowStep s;
    find_windows<false>(run, 0, y, t, sh, s, a.limit);
    absorb_rows<FAR_FIXED>(c, s, a.t + static_cast<ptrdiff_t>(y) * a.stride, a.stride, a.limit,
                           w16);
  }
}

}  // namespace

__attribute__((target(THIN_AVX2_TARGET))) void THIN_AVX2_NAME(capsule_absorb)(const CapsuleRun& run,
                                                                              const RowTarget& t,
                                                                              const AbsorbRows& a) {
  if (run.y0[0] > run.y1[0]) return;
  const __m256i rows = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const Shared sh{_mm256_mullo_epi32(rows, _mm256_set1_epi32(static_cast<int>(a.stride))), rows,
                  _mm256_set1_epi32(t.last_col), _mm256_set1_ps(static_cast<float>(t.bx0) + 0.5f)};
  if (run.far_side[0] >= 0)
    capsule_absorb_for<true>(run, t, a, sh);
  else
    capsule_absorb_for<false>(run, t, a, sh);
}

__attribute__((target(THIN_AVX2_TARGET))) void THIN_AVX2_NAME(capsule_rows)(const CapsuleRun& run,
                                                                            int n,
                                                                            const RowTarget& t) {
  const __m256i rows = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const Shared sh{_mm256_mullo_epi32(rows, _mm256_set1_epi32(static_cast<int>(t.stride))), rows,
                  _mm256_set1_epi32(t.last_col), _mm256_set1_ps(static_cast<float>(t.bx0) + 0.5f)};
  RowStep first[CapsuleRun::N];
  for (int k = 0; k < n; ++k)
    if (run.y0[k] <= run.y1[k]) find_windows(run, k, run.y0[k], t, sh, first[k]);
  for (int k = 0; k < n; ++k) {
    if (run.y0[k] > run.y1[k]) continue;
    if (run.far_side[k] >= 0)
      capsule_rows_for<true>(run, k, t, sh, first[k]);
    else
      capsule_rows_for<false>(run, k, t, sh, first[k]);
  }
}

}  // namespace vec::raster
