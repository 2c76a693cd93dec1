// A padded ring composited straight through a shape's coverage, for AVX2:
// its words are worked out only for the groups the coverage touches, and
// composited from the registers they are made in.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "coverage_avx2.hpp"
#include "gradient_rows_avx2.hpp"
#include "over_avx2.hpp"
#include "ring_cells.hpp"

namespace vec::raster {

#define AVX2_FN __attribute__((target("avx2"))) static inline

namespace {

// Pixels x..x+7 of a row under the ring with the coverage bytes `m8`, those
// from `w` on left alone (neither read nor written). Kept inline in the row
// walk, where it is most of the work, though the span kernel calls it too.
template <bool ON_AXIS>
__attribute__((always_inline)) AVX2_FN void ring_group(const Ring8& r, int x_off, int x, int w,
                                                       uint64_t m8, uint32_t* dst) {
  if (m8 == 0) return;
  const __m256i s = ring8<ON_AXIS>(r, ring8_centres(x_off + x));
  if (x + 8 <= w) {
    source8(dst + x, s, m8);
    return;
  }
  const __m256i lanes =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(w - x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  auto* p = reinterpret_cast<int*>(dst + x);
  _mm256_maskstore_epi32(p, lanes, over8_words(_mm256_maskload_epi32(p, lanes), s, m8));
}

// Columns x0 up to x1 (at most w) of one coverage byte `b` (not 0), from a
// whole group: the groups before the last need no lane test, and inside a
// shape they mostly hold full coverage. x1 - x0 is a multiple of eight or
// x1 is w: a last group of fewer columns is written whole up to w.
template <bool ON_AXIS>
AVX2_FN void ring_stretch(const Ring8& r, int x_off, int x0, int x1, int w, uint8_t b,
                          uint32_t* dst) {
  const uint64_t m8 = uint64_t{b} * 0x0101010101010101u;
  __m256 c = ring8_centres(x_off + x0);
  int x = x0;
  if (b == 255) {
    for (; x + 8 <= x1; x += 8, c = _mm256_add_ps(c, _mm256_set1_ps(8.0f))) {
      auto* p = reinterpret_cast<__m256i*>(dst + x);
      _mm256_storeu_si256(p, covered8(_mm256_loadu_si256(p), ring8<ON_AXIS>(r, c)));
    }
  } else {
    for (; x + 8 <= x1; x += 8, c = _mm256_add_ps(c, _mm256_set1_ps(8.0f)))
      source8(dst + x, ring8<ON_AXIS>(r, c), m8);
  }
  if (x < x1) ring_group<ON_AXIS>(r, x_off, x, w, m8, dst);
}

// The row is read back as non_zero_row_avx2 reads it, and every group of
// its runs composited as ring_span_avx2 composites it, straight from the
// registers: no mask bytes, no runs, no source row.
template <bool ON_AXIS>
AVX2_FN void ring_row(const CoverageRow& row, const Ring8& r, int x_off, uint32_t* dst) {
  const int w = row.w, c_hi = row.c_hi;
  const uint32_t sum = walk_row<false>(
      row,
      [&](int x0, uint64_t m8) __attribute__((target("avx2"))) {
        if (x0 < w) ring_group<ON_AXIS>(r, x_off, x0, w, m8, dst);
      },
      [&](int x0, int x1, uint8_t b) __attribute__((target("avx2"))) {
        if (b != 0) ring_stretch<ON_AXIS>(r, x_off, x0, std::min(x1, w), w, b, dst);
      });
  // Past the last chunk touched the coverage stays up to the box's end.
  const int end = (c_hi + 1) << Coverage::CHUNK_SHIFT;
  if (const uint8_t rest = coverage_byte(sum, Fill::NonZero); rest != 0 && end < w)
    ring_stretch<ON_AXIS>(r, x_off, end, w, w, rest, dst);
}

}  // namespace

__attribute__((target("avx2"))) void ring_span_avx2(const PaddedRing& g, int x0, int n,
                                                    const uint8_t* mask, uint32_t* dst) {
  const Ring8 r = ring8_of(g);
  __m256 c = ring8_centres(x0);
  int i = 0;
  for (; i + 8 <= n; i += 8, c = _mm256_add_ps(c, _mm256_set1_ps(8.0f))) {
    uint64_t m8;
    std::memcpy(&m8, mask + i, 8);
    if (m8 == 0) continue;
    source8(dst + i, ring8(r, c), m8);
  }
  if (i == n) return;
  // The last few columns as a group whose other lanes have no coverage.
  uint64_t m8 = 0;
  std::memcpy(&m8, mask + i, static_cast<size_t>(n - i));
  ring_group<false>(r, x0, i, n, m8, dst);
}

__attribute__((target("avx2"))) void ring_cells_avx2(Coverage& cov, const GradientRows& rows,
                                                     uint32_t* dst, ptrdiff_t stride) {
  const PixelBox& box = cov.box();
  const int h = box.y1 - box.y0;
  Ring8 r{};
  bool first = true;
  for (int k = 0; k < h; ++k) {
    CoverageRow row;
    if (!cov.take_row(k, row)) continue;
    const PaddedRing g = rows.ring(box.y0 + k);
    if (first) {
      r = ring8_of(g);
      first = false;
    } else {
      // Only the row's offset from the centre changes.
      r.rx = _mm256_set1_ps(g.rx);
      r.ry = _mm256_set1_ps(g.ry);
      r.ry2 = _mm256_set1_ps(g.ry * g.ry);
    }
    // The row two below takes about the same columns.
    if (k + 2 < h) {
      const uint32_t* ahead = dst + (k + 2) * stride;
      const int x0 = row.c_lo << Coverage::CHUNK_SHIFT;
      const int x1 = std::min(row.w, (row.c_hi + 1) << Coverage::CHUNK_SHIFT);
      for (int x = x0; x < x1; x += 16) __builtin_prefetch(ahead + x, 1);
      __builtin_prefetch(ahead + x1 - 1, 1);
    }
    if (ring_on_axis(g))
      ring_row<true>(row, r, box.x0, dst + k * stride);
    else
      ring_row<false>(row, r, box.x0, dst + k * stride);
  }
}

}  // namespace vec::raster
