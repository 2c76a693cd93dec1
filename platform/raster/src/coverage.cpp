/*
 * Sets up a Coverage draw's buffers and hands its edges to the line walk picked for this CPU: the
 * constructor takes the last of line_kernels(), begin sizes the buffers for the box, then line and
 * lines add edges to the cells.
 */
#include "coverage.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coverage_line.hpp"
#include "cpu_avx2.hpp"

namespace vec::raster {

void lines_portable(const CoverageCells& cells, std::span<const Edge> edges) {
  for (const Edge& e : edges) walk_line(cells, e.a, e.b);
}

std::span<const LinesFn> line_kernels() {
  // Built once, on first call, and shared by every Coverage.
  static const auto KERNELS = [] {
    std::vector<LinesFn> k{lines_portable};
    if (cpu_has_avx2()) k.push_back(lines_avx2);
    if (cpu_has_avx512vl()) k.push_back(lines_avx512vl);
    return k;
  }();
  return KERNELS;
}

Coverage::Coverage()
    : vectors_ok_(cpu_has_avx2()), vectors_(vectors_ok_), lines_(line_kernels().back()) {}

void Coverage::begin(const PixelBox& box) {
  box_ = box;
  w_ = box.x1 - box.x0;
  const int h = box.y1 - box.y0;
  // Enough words to hold the chunk of the last cell, w_ + 1: for w_ 100 that is chunk 12, so one
  // word.
  words_ = ((w_ + 1) >> CHUNK_SHIFT) / 64 + 1;
  // Pieces with AVX2 add nothing to up to eight cells past the last row's.
  const size_t need = static_cast<size_t>(w_ + 2) * static_cast<size_t>(h) + 8;
  // Buffers only grow; the cells they keep are already zero, since resolve clears them.
  if (acc_.size() < need) acc_.resize(need, 0);
  const size_t need_bits = static_cast<size_t>(words_) * static_cast<size_t>(h);
  if (bits_.size() < need_bits) bits_.resize(need_bits, 0);
  // The vector read-back writes whole stores of 32 bytes past a row's end.
  if (mask_.size() < static_cast<size_t>(w_) + 34) mask_.resize(static_cast<size_t>(w_) + 34);
  const size_t chunks = static_cast<size_t>(words_) * 64;
  // One run per two chunks, and two, as non_zero_row_avx2 needs.
  if (runs_.size() < chunks / 2 + 2) runs_.resize(chunks / 2 + 2);
}

void Coverage::line(Point a, Point b) { walk_line(cells(), a, b); }

void Coverage::lines(std::span<const Edge> edges) { lines_(cells(), edges); }

}  // namespace vec::raster
