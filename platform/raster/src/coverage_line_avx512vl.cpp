// Coverage::line for CPUs with AVX-512VL: the AVX2 build's operations
// (see coverage_line.hpp), with the 32 vector registers that keep its
// constants and four rows' values out of the stack, and the same cells.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "coverage.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,avx512bw,avx512dq")
#endif

#define COVERAGE_LINE_AVX2 1
#define COVERAGE_LINE_AVX512 1

#include "coverage_line.hpp"

namespace vec::raster {

void lines_avx512vl(const CoverageCells& cells, std::span<const Edge> edges) {
  for (const Edge& e : edges) walk_line(cells, e.a, e.b);
}

}  // namespace vec::raster

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
