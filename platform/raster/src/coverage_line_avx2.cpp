// Coverage::line for CPUs with AVX2 (see coverage_line.hpp). The
// libraries' own headers come first, so that only this file's functions
// are built for AVX2.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "coverage.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define COVERAGE_LINE_AVX2 1

#include "coverage_line.hpp"

namespace vec::raster {

void lines_avx2(const CoverageCells& cells, std::span<const Edge> edges) {
  for (const Edge& e : edges) walk_line(cells, e.a, e.b);
}

}  // namespace vec::raster

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
