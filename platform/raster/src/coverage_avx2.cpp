// A non-zero coverage row resolved with AVX2: the same sums as the
// portable row, eight cells to a register, and the stretches of constant
// coverage written without a library call.
#include "coverage_avx2.hpp"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace vec::raster {

namespace {

#define COVERAGE_AVX2 __attribute__((target("avx2"))) static inline

// Bytes `x0` up to `x1` (> x0) set to `b`, in whole stores of 32: what they
// write past x1 is written again by the row's later chunks, or lies past
// its runs (the mask has room for it).
COVERAGE_AVX2 void fill_bytes(uint8_t* mask, int x0, int x1, uint8_t b) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(b));
  for (int x = x0; x < x1; x += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(mask + x), v);
}

}  // namespace

// gcc would turn the loop that clears the row's few words of chunk bits
// into a call to memset, which costs more than the loop. clang has no
// such attribute.
#if defined(__clang__)
#define ROW_KERNEL __attribute__((target("avx2")))
#else
#define ROW_KERNEL __attribute__((target("avx2"), optimize("no-tree-loop-distribute-patterns")))
#endif

ROW_KERNEL int non_zero_row_avx2(const CoverageRow& row, CellRun* runs) {
  uint8_t* const mask = row.mask;
  const int w = row.w, last_cell = w + 1, c_hi = row.c_hi;
  int run_start = -1, n = 0;
  const uint32_t sum = walk_row<true>(
      row,
      [&](int x0) {
        if (run_start < 0) run_start = x0;
      },
      [&](int x0, int x1, uint8_t b) __attribute__((target("avx2"))) {
        if (b == 0) {
          if (run_start >= 0) runs[n++] = {run_start, std::min(x0, w)};
          run_start = -1;
        } else {
          fill_bytes(mask, x0, std::min(x1, last_cell + 1), b);
          if (run_start < 0) run_start = x0;
        }
      });
  // Past the last chunk touched the coverage stays: an edge clipped off the
  // box's right side leaves the row covered up to the box's end.
  int end = std::min((c_hi + 1) << Coverage::CHUNK_SHIFT, w);
  const uint8_t rest = coverage_byte(sum, Fill::NonZero);
  if (rest != 0 && end < w) {
    fill_bytes(mask, end, w, rest);
    if (run_start < 0) run_start = end;
    end = w;
  }
  if (run_start >= 0 && run_start < end) runs[n++] = {run_start, end};
  return n;
}

}  // namespace vec::raster
