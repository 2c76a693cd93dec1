// Finding the segments of a thin stroke that reach a box, for AVX2: four
// segments' bounds tested in one comparison, and the near ones' indices
// written eight at a time from a table. The same segments as walk_portable
// takes, in the same order.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "edge_lanes.hpp"
#include "thin_stroke.hpp"

namespace vec::raster {

namespace {

// For each set of eight segments, a bit each, the positions of those set,
// in order, a byte each.
struct Positions {
  alignas(8) uint8_t at[256][8];
};
constexpr Positions make_positions() {
  Positions p{};
  for (int bits = 0; bits < 256; ++bits)
    for (int i = 0, n = 0; i < 8; ++i)
      if (bits >> i & 1) p.at[bits][n++] = static_cast<uint8_t>(i);
  return p;
}
constexpr Positions POSITIONS = make_positions();

// The bounds a walk tests against, a coordinate each over four lanes.
struct Reach {
  __m256d lo_x, lo_y, hi_x, hi_y;
};

// Which of the `n` (1 to 4) edges from `e` meet `r`, a bit each: as
// segment_meets tests them, the larger and smaller end of each coordinate
// found in the same order. With `ROWS`, `r` is unbounded across, and only
// the rows are tested (the columns' lanes are never worked out).
template <bool ROWS>
__attribute__((target("avx2"), always_inline)) inline uint32_t meet4(const Edge* e, int n,
                                                                     const Reach& r) {
  const auto [ax, ay, bx, by] = edge_lanes([e](int i) -> const Edge& { return e[i]; }, 0, n - 1);
  __m256d in = _mm256_and_pd(_mm256_cmp_pd(_mm256_max_pd(ay, by), r.lo_y, _CMP_GE_OQ),
                             _mm256_cmp_pd(_mm256_min_pd(ay, by), r.hi_y, _CMP_LE_OQ));
  if constexpr (!ROWS)
    in = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(_mm256_max_pd(ax, bx), r.lo_x, _CMP_GE_OQ),
                                     _mm256_cmp_pd(_mm256_min_pd(ax, bx), r.hi_x, _CMP_LE_OQ)),
                       in);
  return static_cast<uint32_t>(_mm256_movemask_pd(in)) & ((1u << n) - 1);
}

// Notes those of the `n` (1 to 8) segments from `first` that meet `r`.
template <bool ROWS>
__attribute__((target("avx2"), always_inline)) inline size_t take8(const Edge* segments,
                                                                   uint32_t first, int n,
                                                                   const Reach& r, uint32_t* out) {
  const Edge* const e = segments + first;
  // A whole stretch with no lanes to repeat.
  uint32_t bits;
  if (n == 8)
    bits = meet4<ROWS>(e, 4, r) | meet4<ROWS>(e + 4, 4, r) << 4;
  else if (n > 4)
    bits = meet4<ROWS>(e, 4, r) | meet4<ROWS>(e + 4, n - 4, r) << 4;
  else
    bits = meet4<ROWS>(e, n, r);
  const __m128i at = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(POSITIONS.at[bits]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_add_epi32(_mm256_cvtepu8_epi32(at), _mm256_set1_epi32(first)));
  return static_cast<size_t>(std::popcount(bits));
}

// Which of the `n` (1 to 4) stretch bounds from `s` meet `r`, a bit each,
// and in `inside` those that lie within it, all of whose segments meet it
// (with `ROWS`, as meet4 tests them).
template <bool ROWS>
__attribute__((target("avx2"), always_inline)) inline uint32_t stretches4(const Edge* s, int n,
                                                                          const Reach& r,
                                                                          uint32_t& inside) {
  // A stretch's bounds are an edge from its smaller to its larger corner.
  const auto [x0, y0, x1, y1] = edge_lanes([s](int i) -> const Edge& { return s[i]; }, 0, n - 1);
  const uint32_t lanes = (1u << n) - 1;
  __m256d meets =
      _mm256_and_pd(_mm256_cmp_pd(y1, r.lo_y, _CMP_GE_OQ), _mm256_cmp_pd(y0, r.hi_y, _CMP_LE_OQ));
  __m256d within =
      _mm256_and_pd(_mm256_cmp_pd(y0, r.lo_y, _CMP_GE_OQ), _mm256_cmp_pd(y1, r.hi_y, _CMP_LE_OQ));
  if constexpr (!ROWS) {
    meets = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(x1, r.lo_x, _CMP_GE_OQ), _mm256_cmp_pd(x0, r.hi_x, _CMP_LE_OQ)),
        meets);
    within = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(x0, r.lo_x, _CMP_GE_OQ), _mm256_cmp_pd(x1, r.hi_x, _CMP_LE_OQ)),
        within);
  }
  inside = static_cast<uint32_t>(_mm256_movemask_pd(within)) & lanes;
  return static_cast<uint32_t>(_mm256_movemask_pd(meets)) & lanes;
}

template <bool ROWS>
__attribute__((target("avx2"), always_inline)) inline size_t walk(std::span<const Edge> segments,
                                                                  std::span<const Edge> stretches,
                                                                  const Reach& r, uint32_t* out) {
  const Edge* const first = segments.data();
  const auto count = static_cast<uint32_t>(segments.size());
  size_t n = 0;
  if (stretches.empty()) {
    for (uint32_t at = 0; at < count; at += THIN_STRETCH)
      n += take8<ROWS>(first, at, static_cast<int>(std::min<uint32_t>(THIN_STRETCH, count - at)), r,
                       out + n);
    return n;
  }
  // A stretch's bounds run from its least corner to its greatest: four
  // stretches tested at once, each that meets the box walked, and each
  // within it taken whole.
  const auto n_stretches = static_cast<uint32_t>(stretches.size());
  const __m256i order = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (uint32_t k = 0; k < n_stretches; k += 4) {
    const int four = static_cast<int>(std::min<uint32_t>(4, n_stretches - k));
    uint32_t inside;
    for (uint32_t bits = stretches4<ROWS>(stretches.data() + k, four, r, inside); bits != 0;
         bits &= bits - 1) {
      const uint32_t s = static_cast<uint32_t>(std::countr_zero(bits));
      const uint32_t at = (k + s) * THIN_STRETCH, m = std::min<uint32_t>(THIN_STRETCH, count - at);
      if (inside >> s & 1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n),
                            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(at)), order));
        n += m;
      } else {
        n += take8<ROWS>(first, at, static_cast<int>(m), r, out + n);
      }
    }
  }
  return n;
}

}  // namespace

__attribute__((target("avx2"))) size_t walk_avx2(std::span<const Edge> segments,
                                                 std::span<const Edge> stretches, const Point& lo,
                                                 const Point& hi, uint32_t* out) {
  const Reach r{_mm256_set1_pd(lo.x), _mm256_set1_pd(lo.y), _mm256_set1_pd(hi.x),
                _mm256_set1_pd(hi.y)};
  // Bounds that hold every column test the rows alone.
  if (lo.x == -HUGE_VAL && hi.x == HUGE_VAL) return walk<true>(segments, stretches, r, out);
  return walk<false>(segments, stretches, r, out);
}

__attribute__((target("avx2"))) void stretch_bounds_avx2(std::span<const Edge> segments,
                                                         Edge* out) {
  const __m256d none_lo = _mm256_set1_pd(HUGE_VAL), none_hi = _mm256_set1_pd(-HUGE_VAL);
  for (size_t at = 0; at < segments.size(); at += THIN_STRETCH, ++out) {
    const size_t end = std::min(at + THIN_STRETCH, segments.size());
    // Both ends of each segment at once.
    __m256d lo = none_lo, hi = none_hi;
    if (end - at == THIN_STRETCH) {
      // A whole stretch in two chains.
      const Edge* const e = &segments[at];
      __m256d lo2 = none_lo, hi2 = none_hi;
      for (int k = 0; k < THIN_STRETCH; k += 2) {
        const __m256d v = _mm256_loadu_pd(&e[k].a.x), w = _mm256_loadu_pd(&e[k + 1].a.x);
        lo = _mm256_min_pd(v, lo);
        hi = _mm256_max_pd(v, hi);
        lo2 = _mm256_min_pd(w, lo2);
        hi2 = _mm256_max_pd(w, hi2);
      }
      lo = _mm256_min_pd(lo2, lo);
      hi = _mm256_max_pd(hi2, hi);
    } else {
      for (size_t k = at; k < end; ++k) {
        const __m256d e = _mm256_loadu_pd(&segments[k].a.x);
        lo = _mm256_min_pd(e, lo);
        hi = _mm256_max_pd(e, hi);
      }
    }
    _mm_storeu_pd(&out->a.x, _mm_min_pd(_mm256_extractf128_pd(lo, 1), _mm256_castpd256_pd128(lo)));
    _mm_storeu_pd(&out->b.x, _mm_max_pd(_mm256_extractf128_pd(hi, 1), _mm256_castpd256_pd128(hi)));
  }
}

}  // namespace vec::raster
