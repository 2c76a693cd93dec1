// How an edge's pieces land in a box's coverage cells (see
// Coverage::line), built once portably and once for AVX2
// (coverage_line_avx2.cpp, where COVERAGE_LINE_AVX2 is 1): both give the
// same cells, bit for bit. Everything here has internal linkage, so that
// neither build's code stands in for the other's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if COVERAGE_LINE_AVX2
#include <immintrin.h>
#endif

#include "coverage.hpp"

namespace vec::raster {
namespace {

// The nearest whole number, as the processor rounds (ties to even).
[[gnu::always_inline]] inline int32_t nearest(double v) {
#if COVERAGE_LINE_AVX2
  // (A broadcast rather than a scalar set, whose VEX form valgrind cannot run.)
  return _mm_cvtsd_si32(_mm_set1_pd(v));
#elif defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return static_cast<int32_t>(std::nearbyint(v));
#endif
}

// The floor and the ceiling of v, within the int range.
[[gnu::always_inline]] inline int floor_int(double v) {
#if COVERAGE_LINE_AVX2
  const __m128d x = _mm_set1_pd(v);
  return _mm_cvttsd_si32(_mm_floor_sd(x, x));
#else
  const int f = static_cast<int>(v);
  return f - (v < f);
#endif
}
[[gnu::always_inline]] inline int ceil_int(double v) {
#if COVERAGE_LINE_AVX2
  const __m128d x = _mm_set1_pd(v);
  return _mm_cvttsd_si32(_mm_ceil_sd(x, x));
#else
  const int c = static_cast<int>(v);
  return c + (c < v);
#endif
}

// A height within a row, from its top, in fixed point: the rows' ends are
// exact, so an edge's pieces add up to its whole height and two edges that
// meet inside a row share the height of their meeting point.
[[gnu::always_inline]] inline int32_t row_height(double y, int row) {
  return nearest((y - row) * Coverage::FULL);
}

// A row's cells, and its bits that note the chunks its pieces touch.
struct RowCells {
  uint32_t* acc;
  uint64_t* bits;
};

[[gnu::always_inline]] inline void touch(const RowCells& t, int x0, int x1) {  // x0..x1 inclusive
  constexpr int SHIFT = Coverage::CHUNK_SHIFT;
  const int c0 = x0 >> SHIFT, c1 = x1 >> SHIFT;
  const int n = c1 - c0;
  if ((c0 >> 6) == (c1 >> 6)) {
    t.bits[c0 >> 6] |= ((uint64_t{2} << n) - 1) << (c0 & 63);
  } else {
    for (int c = c0; c <= c1; ++c) t.bits[c >> 6] |= uint64_t{1} << (c & 63);
  }
}

#if COVERAGE_LINE_AVX2
// The cells p[0..n + 1] (n below 7) of a piece within the box, eight at
// once: the running share `first` through the first, the straight line
// through cell k's centre `x0i + k + 0.5` up to the last (n), `last`
// there and `d` past it, each cell given the difference from the one
// before; with n 0, `first` and then `d`. Cells past n + 1 are given
// nothing, which is added all the same.
[[gnu::always_inline]] inline void eight_cells(uint32_t* p, int x0i, int n, double x0, double ds,
                                               int32_t first, int32_t last, int32_t d) {
  const __m256d base = _mm256_set1_pd(x0i + 0.5), from = _mm256_set1_pd(x0), k = _mm256_set1_pd(ds);
  auto shares = [&](__m256d lane) {
    return _mm256_cvtpd_epi32(_mm256_mul_pd(k, _mm256_sub_pd(_mm256_add_pd(base, lane), from)));
  };
  const __m128i lo = shares(_mm256_setr_pd(0, 1, 2, 3)), hi = shares(_mm256_setr_pd(4, 5, 6, 7));
  __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i nv = _mm256_set1_epi32(n);
  s = _mm256_blendv_epi8(s, _mm256_set1_epi32(last), _mm256_cmpeq_epi32(lane, nv));
  s = _mm256_blendv_epi8(s, _mm256_set1_epi32(d), _mm256_cmpgt_epi32(lane, nv));
  s = _mm256_blend_epi32(s, _mm256_set1_epi32(first), 1);
  // Each lane less the one before it (nothing before the first).
  const __m256i before =
      _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
                         _mm256_setzero_si256(), 1);
  __m256i* const cells = reinterpret_cast<__m256i*>(p);
  _mm256_storeu_si256(cells,
                      _mm256_add_epi32(_mm256_loadu_si256(cells), _mm256_sub_epi32(s, before)));
}
#endif

// Spreads a row piece from column xa at its top to xb at its bottom, of
// signed height `d`, over the cells of the row, so that the running sum
// along the row is the coverage. Everything is worked out from the
// piece's own columns in the picture: through cell c the sum is `d` times
// the share of the piece's area left of the cell's right side, rounded
// once, and each cell gets the difference from the cell before. Cells
// left of the box (first column bx, width w) add up in its first cell,
// and those past its last column touch no pixel, so a pixel's coverage is
// the same in whatever box it is worked.
template <bool CLIP>
[[gnu::always_inline]] inline void row_piece(const RowCells& t, int bx, int w, double xa, double xb,
                                             int32_t d) {
  uint32_t* const acc = t.acc;
  const double x0 = std::min(xa, xb), x1 = std::max(xa, xb);
  if constexpr (CLIP) {
    if (!(x1 > bx)) {  // wholly left of the box (NaN never reaches here)
      acc[0] += static_cast<uint32_t>(d);
      touch(t, 0, 0);
      return;
    }
    if (!(x0 < bx + w)) return;
  }
  // The first and last cells the piece touches, floor and ceiling; far
  // beyond the box a stand-in that keeps to the int range and is never
  // reached by the cells visited.
  const int x0i = !CLIP || x0 >= bx - 1 ? floor_int(x0) : bx - 2;
  const int x1i = !CLIP || x1 <= bx + w + 2 ? ceil_int(x1) : bx + w + 4;
  if (x1i <= x0i + 1) {
    // Within one cell and the next: the share left of the first cell's
    // right side is that side less the piece's middle.
    const int32_t first = nearest(d * ((x0i + 1) - 0.5 * (xa + xb)));
    // Here x1 > bx, so the first cell is the box's at least.
    const int c = x0i - bx;
    acc[c] += static_cast<uint32_t>(first);
    acc[c + 1] += static_cast<uint32_t>(d - first);
    touch(t, c, c + 1);
    return;
  }
  // The running share through each cell: a parabola in the first and the
  // last, a straight line between. One expression for each, whatever part
  // of the piece the box holds.
  const double ds = d / (x1 - x0);
  auto first_share = [&] {
    const double u = (x0i + 1) - x0;
    return nearest(0.5 * ds * u * u);
  };
  auto middle_share = [&](double centre) { return nearest(ds * (centre - x0)); };
  auto last_share = [&] {
    const double f = x1 - (x1i - 1);
    return nearest(d - 0.5 * ds * f * f);
  };
  if constexpr (!CLIP) {
    // Within the box, each part of the piece in turn, without asking
    // which part every cell lies in.
    uint32_t* p = acc + (x0i - bx);
    touch(t, x0i - bx, x1i - bx);
    const int n = x1i - x0i - 1;  // the last cell's place in p; the middle ones are before it
#if COVERAGE_LINE_AVX2
    if (n < 7) {
      eight_cells(p, x0i, n, x0, ds, first_share(), last_share(), d);
      return;
    }
#endif
    int32_t before = first_share();
    p[0] += static_cast<uint32_t>(before);
    double centre = x0i + 1.5;
    for (int k = 1; k < n; ++k, centre += 1) {
      const int32_t now = middle_share(centre);
      p[k] += static_cast<uint32_t>(now - before);
      before = now;
    }
    const int32_t end = last_share();
    p[n] += static_cast<uint32_t>(end - before);
    p[n + 1] += static_cast<uint32_t>(d - end);
    return;
  }
  auto through = [&](int c) -> int32_t {
    if (c == x0i) return first_share();
    if (c < x1i - 1) return middle_share(c + 0.5);
    if (c == x1i - 1) return last_share();
    return d;
  };
  int c = x0i, last = x1i;
  int32_t before = 0;
  if (c < bx) {
    c = bx;
    before = through(c);
    acc[0] += static_cast<uint32_t>(before);
    ++c;
  }
  last = std::min(last, bx + w);
  touch(t, std::max(x0i, bx) - bx, last - bx);
  for (; c <= last; ++c) {
    const int32_t now = through(c);
    acc[c - bx] += static_cast<uint32_t>(now - before);
    before = now;
  }
}

#if COVERAGE_LINE_AVX2
// Four rows' pieces of under eight cells each, added to their cells
// without leaving the registers. In each lane (one row) `span` is the
// piece's last column less its first, `firsts` the share through its
// first cell (`ones` where the piece lies within one cell and the next),
// `lasts` the share through its last cell and `d` its height; `x0f` is
// its first column, `x0` its left end and `ds` its height per column, as
// eight_cells has them. Cell k of a row takes its share k less share
// k - 1: the straight line through the middle cells, the last share at
// the last and `d` past it. Only the rows of `live` (a bit for each) are
// added; `rows_acc` and `rows_bits` are the lanes' rows' offsets from the
// first's.
struct ShortRows {
  __m128i x0i, span, d, ones, firsts, lasts;
  __m256d x0f, x0, ds;
};
[[gnu::always_inline]] inline void four_short_rows(const RowCells& t, int bx, int live,
                                                   __m128i rows_acc, __m128i rows_bits,
                                                   const ShortRows& p) {
  const __m128i one = _mm_set1_epi32(1);
  const __m128i n = _mm_sub_epi32(p.span, one);  // the last cell's place
  auto middle = [&](double k) {
    return _mm256_cvtpd_epi32(
        _mm256_mul_pd(p.ds, _mm256_sub_pd(_mm256_add_pd(p.x0f, _mm256_set1_pd(k + 0.5)), p.x0)));
  };
  auto share = [&](int k, __m128i mid) {
    const __m128i kv = _mm_set1_epi32(k);
    return _mm_blendv_epi8(_mm_blendv_epi8(p.d, p.lasts, _mm_cmpeq_epi32(n, kv)), mid,
                           _mm_cmpgt_epi32(n, kv));
  };
  const __m128i s0 = _mm_blendv_epi8(p.firsts, p.ones, _mm_cmplt_epi32(p.span, _mm_set1_epi32(2)));
  const __m128i s1 = share(1, middle(1)), s2 = share(2, middle(2)), s3 = share(3, middle(3)),
                s4 = share(4, middle(4)), s5 = share(5, middle(5));
  // n is at most 6: cell 6 is the last or past it, cell 7 past it.
  const __m128i s6 = _mm_blendv_epi8(p.d, p.lasts, _mm_cmpeq_epi32(n, _mm_set1_epi32(6)));
  // Cells k and k + 4 of every row side by side, then one row to a register.
  auto pair = [&](__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  };
  const __m256i c0 = pair(s0, _mm_sub_epi32(s4, s3)),
                c1 = pair(_mm_sub_epi32(s1, s0), _mm_sub_epi32(s5, s4)),
                c2 = pair(_mm_sub_epi32(s2, s1), _mm_sub_epi32(s6, s5)),
                c3 = pair(_mm_sub_epi32(s3, s2), _mm_sub_epi32(p.d, s6));
  const __m256i t0 = _mm256_unpacklo_epi32(c0, c1), t1 = _mm256_unpackhi_epi32(c0, c1);
  const __m256i t2 = _mm256_unpacklo_epi32(c2, c3), t3 = _mm256_unpackhi_epi32(c2, c3);
  // Each row's first cell, and its first and last chunk as a word and a bit
  // (the same bit twice where they are one chunk).
  const __m128i first = _mm_sub_epi32(p.x0i, _mm_set1_epi32(bx));
  const __m128i chunk0 = _mm_srai_epi32(first, Coverage::CHUNK_SHIFT);
  const __m128i chunk1 =
      _mm_srai_epi32(_mm_add_epi32(first, _mm_max_epi32(p.span, one)), Coverage::CHUNK_SHIFT);
  alignas(16) int32_t cell[4], word0[4], word1[4];
  alignas(32) uint64_t bit0[4], bit1[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(cell), _mm_add_epi32(first, rows_acc));
  _mm_store_si128(reinterpret_cast<__m128i*>(word0),
                  _mm_add_epi32(_mm_srai_epi32(chunk0, 6), rows_bits));
  _mm_store_si128(reinterpret_cast<__m128i*>(word1),
                  _mm_add_epi32(_mm_srai_epi32(chunk1, 6), rows_bits));
  const __m128i low6 = _mm_set1_epi32(63);
  const __m256i bit = _mm256_set1_epi64x(1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bit0),
                     _mm256_sllv_epi64(bit, _mm256_cvtepu32_epi64(_mm_and_si128(chunk0, low6))));
  _mm256_store_si256(reinterpret_cast<__m256i*>(bit1),
                     _mm256_sllv_epi64(bit, _mm256_cvtepu32_epi64(_mm_and_si128(chunk1, low6))));
  auto put = [&](int k, __m256i row) {
    __m256i* const cells = reinterpret_cast<__m256i*>(t.acc + cell[k]);
    _mm256_storeu_si256(cells, _mm256_add_epi32(_mm256_loadu_si256(cells), row));
    t.bits[word0[k]] |= bit0[k];
    t.bits[word1[k]] |= bit1[k];
  };
  if (live & 1) put(0, _mm256_unpacklo_epi64(t0, t2));
  if (live & 2) put(1, _mm256_unpackhi_epi64(t0, t2));
  if (live & 4) put(2, _mm256_unpacklo_epi64(t1, t3));
  if (live & 8) put(3, _mm256_unpackhi_epi64(t1, t3));
}

#if COVERAGE_LINE_AVX512
// Eight rows of an edge within the box's columns at once, one to a lane
// of 512-bit registers, by the operations four_short_rows and the
// four-row walk use for each row: the same cells.
class EightRows {
 public:
  EightRows(const CoverageCells& g, Point a, Point b, int32_t dir, double dxdy)
      : by_(_mm512_set1_pd(b.y)),
        end_x_(_mm512_set1_pd(b.x)),
        ax_(_mm512_set1_pd(a.x)),
        ay_(_mm512_set1_pd(a.y)),
        slope_(_mm512_set1_pd(dxdy)),
        dir_(_mm256_set1_epi32(dir)),
        rows_acc_(_mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                     _mm256_set1_epi32(g.w + 2))),
        rows_bits_(_mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                      _mm256_set1_epi32(g.words))),
        acc_step_(g.w + 2),
        bits_step_(g.words),
        bx_(g.x0) {}

  // Rows y to y + 7 (those before y_last) from (xa, ya) on, when none of
  // them holds a piece of eight cells or more: then t and (xa, ya) move on
  // past them; otherwise false, with nothing done.
  bool rows(RowCells& t, int y, int y_last, double& ya, double& xa) const {
    const __m512d one = _mm512_set1_pd(1), half = _mm512_set1_pd(0.5),
                  full = _mm512_set1_pd(Coverage::FULL);
    const __m512d yk = _mm512_add_pd(_mm512_set1_pd(y), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
    const __m512d yk1 = _mm512_add_pd(yk, one);
    const __m512d yb = _mm512_min_pd(by_, yk1);
    const __m512d xb = _mm512_mask_blend_pd(
        _mm512_cmp_pd_mask(yb, by_, _CMP_EQ_OQ),
        _mm512_add_pd(ax_, _mm512_mul_pd(_mm512_sub_pd(yb, ay_), slope_)), end_x_);
    // Each row starts where the one before it ended.
    const __m512i before = _mm512_setr_epi64(0, 0, 1, 2, 3, 4, 5, 6);
    const __m512d yav = _mm512_mask_permutexvar_pd(_mm512_set1_pd(ya), 0xfe, before, yb);
    const __m512d xav = _mm512_mask_permutexvar_pd(_mm512_set1_pd(xa), 0xfe, before, xb);
    const __m256i top = _mm512_cvtpd_epi32(
        _mm512_mask_blend_pd(_mm512_cmp_pd_mask(yav, yk, _CMP_GT_OQ), _mm512_setzero_pd(),
                             _mm512_mul_pd(_mm512_sub_pd(yav, yk), full)));
    const __m256i bottom = _mm512_cvtpd_epi32(_mm512_mask_blend_pd(
        _mm512_cmp_pd_mask(yb, yk1, _CMP_LT_OQ), full, _mm512_mul_pd(_mm512_sub_pd(yb, yk), full)));
    const __m256i d = _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), dir_);
    const int rows = std::min(8, y_last - y);
    const __mmask8 live = static_cast<__mmask8>(
        _mm256_cmpneq_epi32_mask(d, _mm256_setzero_si256()) & ((1u << rows) - 1));
    const __m512d x0 = _mm512_min_pd(xav, xb), x1 = _mm512_max_pd(xav, xb);
    const __m512d x0f = _mm512_roundscale_pd(x0, _MM_FROUND_TO_NEG_INF);
    const __m256i x0i = _mm512_cvttpd_epi32(x0f);
    const __m256i x1i = _mm512_cvttpd_epi32(_mm512_roundscale_pd(x1, _MM_FROUND_TO_POS_INF));
    const __m256i span = _mm256_sub_epi32(x1i, x0i);
    if (_mm256_mask_cmpgt_epi32_mask(live, span, _mm256_set1_epi32(7)) != 0) return false;
    const __m256i one_i = _mm256_set1_epi32(1);
    const __m512d x0i1 = _mm512_cvtepi32_pd(_mm256_add_epi32(x0i, one_i));
    const __m512d x1i1 = _mm512_cvtepi32_pd(_mm256_sub_epi32(x1i, one_i));
    const __m512d dd = _mm512_cvtepi32_pd(d);
    const __m512d ds = _mm512_div_pd(dd, _mm512_sub_pd(x1, x0));
    const __m512d hds = _mm512_mul_pd(half, ds);
    const __m512d u = _mm512_sub_pd(x0i1, x0), f = _mm512_sub_pd(x1, x1i1);
    const __m256i ones = _mm512_cvtpd_epi32(
        _mm512_mul_pd(dd, _mm512_sub_pd(x0i1, _mm512_mul_pd(half, _mm512_add_pd(xav, xb)))));
    const __m256i firsts = _mm512_cvtpd_epi32(_mm512_mul_pd(_mm512_mul_pd(hds, u), u));
    const __m256i lasts =
        _mm512_cvtpd_epi32(_mm512_sub_pd(dd, _mm512_mul_pd(_mm512_mul_pd(hds, f), f)));
    // The shares through each cell, as four_short_rows has them.
    const __m256i n = _mm256_sub_epi32(span, one_i);
    auto middle = [&](double k) {
      return _mm512_cvtpd_epi32(
          _mm512_mul_pd(ds, _mm512_sub_pd(_mm512_add_pd(x0f, _mm512_set1_pd(k + 0.5)), x0)));
    };
    auto share = [&](int k, __m256i mid) {
      const __m256i kv = _mm256_set1_epi32(k);
      return _mm256_mask_blend_epi32(
          _mm256_cmpgt_epi32_mask(n, kv),
          _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(n, kv), d, lasts), mid);
    };
    const __m256i s0 =
        _mm256_mask_blend_epi32(_mm256_cmplt_epi32_mask(span, _mm256_set1_epi32(2)), firsts, ones);
    const __m256i s1 = share(1, middle(1)), s2 = share(2, middle(2)), s3 = share(3, middle(3)),
                  s4 = share(4, middle(4)), s5 = share(5, middle(5));
    const __m256i s6 =
        _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(n, _mm256_set1_epi32(6)), d, lasts);
    // Cell k's difference in lane r, turned into row r's eight cells.
    const __m256i t0 = _mm256_unpacklo_epi32(s0, _mm256_sub_epi32(s1, s0)),
                  t1 = _mm256_unpackhi_epi32(s0, _mm256_sub_epi32(s1, s0));
    const __m256i t2 = _mm256_unpacklo_epi32(_mm256_sub_epi32(s2, s1), _mm256_sub_epi32(s3, s2)),
                  t3 = _mm256_unpackhi_epi32(_mm256_sub_epi32(s2, s1), _mm256_sub_epi32(s3, s2));
    const __m256i t4 = _mm256_unpacklo_epi32(_mm256_sub_epi32(s4, s3), _mm256_sub_epi32(s5, s4)),
                  t5 = _mm256_unpackhi_epi32(_mm256_sub_epi32(s4, s3), _mm256_sub_epi32(s5, s4));
    const __m256i t6 = _mm256_unpacklo_epi32(_mm256_sub_epi32(s6, s5), _mm256_sub_epi32(d, s6)),
                  t7 = _mm256_unpackhi_epi32(_mm256_sub_epi32(s6, s5), _mm256_sub_epi32(d, s6));
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2),
                  u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3),
                  u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6),
                  u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    // Each row's first cell, and its first and last chunk as a word and a bit.
    const __m256i first = _mm256_sub_epi32(x0i, _mm256_set1_epi32(bx_));
    const __m256i chunk0 = _mm256_srai_epi32(first, Coverage::CHUNK_SHIFT);
    const __m256i chunk1 = _mm256_srai_epi32(_mm256_add_epi32(first, _mm256_max_epi32(span, one_i)),
                                             Coverage::CHUNK_SHIFT);
    alignas(32) int32_t cell[8], word0[8], word1[8];
    alignas(64) uint64_t bit0[8], bit1[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(cell), _mm256_add_epi32(first, rows_acc_));
    _mm256_store_si256(reinterpret_cast<__m256i*>(word0),
                       _mm256_add_epi32(_mm256_srai_epi32(chunk0, 6), rows_bits_));
    _mm256_store_si256(reinterpret_cast<__m256i*>(word1),
                       _mm256_add_epi32(_mm256_srai_epi32(chunk1, 6), rows_bits_));
    const __m256i low6 = _mm256_set1_epi32(63);
    const __m512i bit = _mm512_set1_epi64(1);
    _mm512_store_si512(
        bit0, _mm512_sllv_epi64(bit, _mm512_cvtepu32_epi64(_mm256_and_si256(chunk0, low6))));
    _mm512_store_si512(
        bit1, _mm512_sllv_epi64(bit, _mm512_cvtepu32_epi64(_mm256_and_si256(chunk1, low6))));
    auto put = [&](int k, __m256i row) {
      if (!(live >> k & 1)) return;
      __m256i* const cells = reinterpret_cast<__m256i*>(t.acc + cell[k]);
      _mm256_storeu_si256(cells, _mm256_add_epi32(_mm256_loadu_si256(cells), row));
      t.bits[word0[k]] |= bit0[k];
      t.bits[word1[k]] |= bit1[k];
    };
    put(0, _mm256_permute2x128_si256(u0, u4, 0x20));
    put(1, _mm256_permute2x128_si256(u1, u5, 0x20));
    put(2, _mm256_permute2x128_si256(u2, u6, 0x20));
    put(3, _mm256_permute2x128_si256(u3, u7, 0x20));
    put(4, _mm256_permute2x128_si256(u0, u4, 0x31));
    put(5, _mm256_permute2x128_si256(u1, u5, 0x31));
    put(6, _mm256_permute2x128_si256(u2, u6, 0x31));
    put(7, _mm256_permute2x128_si256(u3, u7, 0x31));
    t.acc += 8 * acc_step_;
    t.bits += 8 * bits_step_;
    const __m512i last = _mm512_set1_epi64(7);
    ya = _mm512_cvtsd_f64(_mm512_permutexvar_pd(last, yb));
    xa = _mm512_cvtsd_f64(_mm512_permutexvar_pd(last, xb));
    return true;
  }

 private:
  __m512d by_, end_x_, ax_, ay_, slope_;
  __m256i dir_, rows_acc_, rows_bits_;
  ptrdiff_t acc_step_, bits_step_;
  int bx_;
};
#endif

// The rows y_first..y_last of an edge from `a` down to `b` within the
// box's columns, the first starting at (xa, ya) (see walk_line), four at
// a time: each row's ends, heights and shares worked out in four lanes by
// the same operations as for one row alone, then spread row by row.
[[gnu::always_inline]] inline void rows_within(const CoverageCells& g, Point a, Point b,
                                               int32_t dir, double dxdy, int y_first, int y_last,
                                               double ya, double xa) {
  const auto r = static_cast<ptrdiff_t>(y_first - g.y0);
  const ptrdiff_t acc_step = g.w + 2, bits_step = g.words;
  RowCells t{g.acc + r * acc_step, g.bits + r * bits_step};
  const int bx = g.x0;
  const __m256d by = _mm256_set1_pd(b.y), end_x = _mm256_set1_pd(b.x), ax = _mm256_set1_pd(a.x),
                ay = _mm256_set1_pd(a.y), slope = _mm256_set1_pd(dxdy);
  const __m256d one = _mm256_set1_pd(1), half = _mm256_set1_pd(0.5),
                full = _mm256_set1_pd(Coverage::FULL), lanes = _mm256_setr_pd(0, 1, 2, 3);
  const __m128i dirv = _mm_set1_epi32(dir), one_i = _mm_set1_epi32(1);
  const __m128i row_k = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i rows_acc = _mm_mullo_epi32(row_k, _mm_set1_epi32(static_cast<int>(acc_step))),
                rows_bits = _mm_mullo_epi32(row_k, _mm_set1_epi32(static_cast<int>(bits_step)));
  // Rows y to y + 3 (those before y_last), from (xa, ya) on; t moves on past them.
  auto four = [&](int y) {
    const __m256d yk = _mm256_add_pd(_mm256_set1_pd(y), lanes), yk1 = _mm256_add_pd(yk, one);
    const __m256d yb = _mm256_min_pd(by, yk1);
    const __m256d xb =
        _mm256_blendv_pd(_mm256_add_pd(ax, _mm256_mul_pd(_mm256_sub_pd(yb, ay), slope)), end_x,
                         _mm256_cmp_pd(yb, by, _CMP_EQ_OQ));
    // Each row starts where the one before it ended.
    const __m256d yav = _mm256_blend_pd(_mm256_permute4x64_pd(yb, 0x90), _mm256_set1_pd(ya), 1);
    const __m256d xav = _mm256_blend_pd(_mm256_permute4x64_pd(xb, 0x90), _mm256_set1_pd(xa), 1);
    const __m128i top = _mm256_cvtpd_epi32(
        _mm256_blendv_pd(_mm256_setzero_pd(), _mm256_mul_pd(_mm256_sub_pd(yav, yk), full),
                         _mm256_cmp_pd(yav, yk, _CMP_GT_OQ)));
    const __m128i bottom = _mm256_cvtpd_epi32(_mm256_blendv_pd(
        full, _mm256_mul_pd(_mm256_sub_pd(yb, yk), full), _mm256_cmp_pd(yb, yk1, _CMP_LT_OQ)));
    const __m128i d = _mm_mullo_epi32(_mm_sub_epi32(bottom, top), dirv);
    const __m256d dd = _mm256_cvtepi32_pd(d);
    const __m256d x0 = _mm256_min_pd(xav, xb), x1 = _mm256_max_pd(xav, xb);
    const __m256d x0f = _mm256_floor_pd(x0);
    const __m128i x0i = _mm256_cvttpd_epi32(x0f);
    const __m128i x1i = _mm256_cvttpd_epi32(_mm256_ceil_pd(x1));
    const __m128i span = _mm_sub_epi32(x1i, x0i);
    const __m256d x0i1 = _mm256_cvtepi32_pd(_mm_add_epi32(x0i, one_i));
    const __m256d x1i1 = _mm256_cvtepi32_pd(_mm_sub_epi32(x1i, one_i));
    // Infinite for a piece straight down, whose one cell does not read it.
    const __m256d ds = _mm256_div_pd(dd, _mm256_sub_pd(x1, x0));
    const __m256d hds = _mm256_mul_pd(half, ds);
    const __m256d u = _mm256_sub_pd(x0i1, x0), f = _mm256_sub_pd(x1, x1i1);
    // The first share of a piece within one cell, and of a longer one.
    const __m128i ones = _mm256_cvtpd_epi32(
        _mm256_mul_pd(dd, _mm256_sub_pd(x0i1, _mm256_mul_pd(half, _mm256_add_pd(xav, xb)))));
    const __m128i firsts = _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_mul_pd(hds, u), u));
    const __m128i lasts =
        _mm256_cvtpd_epi32(_mm256_sub_pd(dd, _mm256_mul_pd(_mm256_mul_pd(hds, f), f)));
    const int rows = std::min(4, y_last - y);
    // Most rows of most edges hold pieces of under eight cells.
    const __m128i counted = _mm_andnot_si128(_mm_cmpeq_epi32(d, _mm_setzero_si128()),
                                             _mm_cmpgt_epi32(_mm_set1_epi32(rows), row_k));
    const __m128i wide = _mm_and_si128(counted, _mm_cmpgt_epi32(span, _mm_set1_epi32(7)));
    if (_mm_testz_si128(wide, wide)) {
      four_short_rows(t, bx, _mm_movemask_ps(_mm_castsi128_ps(counted)), rows_acc, rows_bits,
                      {x0i, span, d, ones, firsts, lasts, x0f, x0, ds});
      t.acc += 4 * acc_step;
      t.bits += 4 * bits_step;
    } else {
      alignas(32) double x0s[4], xas[4], xbs[4], dss[4];
      alignas(16) int32_t x0is[4], spans[4], ds_[4], ones_[4], firsts_[4], lasts_[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(x0is), x0i);
      _mm_store_si128(reinterpret_cast<__m128i*>(spans), span);
      _mm_store_si128(reinterpret_cast<__m128i*>(ds_), d);
      _mm_store_si128(reinterpret_cast<__m128i*>(ones_), ones);
      _mm_store_si128(reinterpret_cast<__m128i*>(firsts_), firsts);
      _mm_store_si128(reinterpret_cast<__m128i*>(lasts_), lasts);
      _mm256_store_pd(x0s, x0);
      _mm256_store_pd(xas, xav);
      _mm256_store_pd(xbs, xb);
      _mm256_store_pd(dss, ds);
      for (int k = 0; k < rows; ++k) {
        const int32_t dk = ds_[k];
        if (dk != 0) {
          const int c = x0is[k] - bx, span_k = spans[k];
          if (span_k <= 1) {
            t.acc[c] += static_cast<uint32_t>(ones_[k]);
            t.acc[c + 1] += static_cast<uint32_t>(dk - ones_[k]);
            touch(t, c, c + 1);
          } else if (span_k < 8) {
            touch(t, c, c + span_k);
            eight_cells(t.acc + c, x0is[k], span_k - 1, x0s[k], dss[k], firsts_[k], lasts_[k], dk);
          } else {
            row_piece<false>(t, bx, g.w, xas[k], xbs[k], dk);
          }
        }
        t.acc += acc_step;
        t.bits += bits_step;
      }
      t.acc += (4 - rows) * acc_step;
      t.bits += (4 - rows) * bits_step;
    }
    ya = _mm256_cvtsd_f64(_mm256_permute4x64_pd(yb, 0xff));
    xa = _mm256_cvtsd_f64(_mm256_permute4x64_pd(xb, 0xff));
  };
  int y = y_first;
#if COVERAGE_LINE_AVX512
  // Eight rows at a time where they all hold short pieces and more than
  // four are left: fewer fill only part of the lanes, which cost twice
  // what four lanes do.
  const EightRows eight{g, a, b, dir, dxdy};
  for (; y + 4 < y_last; y += 8)
    if (!eight.rows(t, y, y_last, ya, xa)) {
      four(y);
      four(y + 4);
    }
#endif
  for (; y < y_last; y += 4) four(y);
}
#endif

// One directed edge in target pixels into the cells of `g`. Every row
// piece is computed from the edge's own end points, so a pixel's value
// never depends on which rows or columns the box holds.
[[gnu::always_inline]] inline void walk_line(const CoverageCells& g, Point a, Point b) {
  if (!(a.y != b.y)) return;  // horizontal edges sweep no area; NaN is refused too
  int32_t dir = 1;
  if (a.y > b.y) {
    std::swap(a, b);
    dir = -1;
  }
  if (b.y <= g.y0 || a.y >= g.y1) return;
  const double dxdy = (b.x - a.x) / (b.y - a.y);
  // a.y < g.y1 and b.y > g.y0 here, so both stay in the int range.
  int y_first = g.y0, y_last = g.y1;
  if (a.y > g.y0) y_first = floor_int(a.y);
  if (b.y < g.y1) y_last = ceil_int(b.y);
  // Most edges lie strictly within the box's columns: their pieces need no
  // cutting at its sides.
  const bool within = std::min(a.x, b.x) > g.x0 && std::max(a.x, b.x) < g.x0 + g.w;
  // Each row's piece starts where the last one ended: past the first row
  // the top is the row's own (y > a.y), and below the last the bottom is
  // the next row's top (y + 1 < b.y).
  double ya = std::max<double>(a.y, y_first);
  double xa = ya == a.y ? a.x : a.x + (ya - a.y) * dxdy;
#if COVERAGE_LINE_AVX2
  if (within) {
    rows_within(g, a, b, dir, dxdy, y_first, y_last, ya, xa);
    return;
  }
#endif
  auto rows = [&]<bool CLIP>() {
    // Each row's cells and bits a stride further on.
    const auto r = static_cast<ptrdiff_t>(y_first - g.y0);
    const ptrdiff_t acc_step = g.w + 2, bits_step = g.words;
    RowCells t{g.acc + r * acc_step, g.bits + r * bits_step};
    for (int y = y_first; y < y_last; ++y) {
      const double yb = std::min<double>(b.y, y + 1);
      const double xb = yb == b.y ? b.x : a.x + (yb - a.y) * dxdy;
      const int32_t top = ya > y ? row_height(ya, y) : 0;
      const int32_t bottom = yb < y + 1 ? row_height(yb, y) : static_cast<int32_t>(Coverage::FULL);
      if (bottom != top) row_piece<CLIP>(t, g.x0, g.w, xa, xb, (bottom - top) * dir);
      ya = yb;
      xa = xb;
      t.acc += acc_step;
      t.bits += bits_step;
    }
  };
  if (within)
    rows.template operator()<false>();
  else
    rows.template operator()<true>();
}

}  // namespace
}  // namespace vec::raster
