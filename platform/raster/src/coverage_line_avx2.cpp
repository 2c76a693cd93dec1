// Coverage::line for CPUs with AVX2 (see coverage_line.hpp). The
// libraries' own headers come first, so that only this file's functions
// are built for AVX2. coverage_line_avx512vl.cpp builds it again for
// another target.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "coverage.hpp"

#ifndef COVERAGE_LINE_TARGET
#define COVERAGE_LINE_TARGET "avx2"
#define COVERAGE_LINE_NAME lines_avx2
#endif

// The target named in a pragma, through one more expansion.
#define COVERAGE_LINE_PRAGMA(p) _Pragma(#p)
#if defined(__clang__)
#define COVERAGE_LINE_PUSH(t) \
  COVERAGE_LINE_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
COVERAGE_LINE_PUSH(COVERAGE_LINE_TARGET)
#else
#define COVERAGE_LINE_PUSH(t) COVERAGE_LINE_PRAGMA(GCC target(t))
#pragma GCC push_options
COVERAGE_LINE_PUSH(COVERAGE_LINE_TARGET)
#endif

#define COVERAGE_LINE_AVX2 1

#include "coverage_line.hpp"

namespace vec::raster {

void COVERAGE_LINE_NAME(const CoverageCells& cells, std::span<const Edge> edges) {
  for (const Edge& e : edges) walk_line(cells, e.a, e.b);
}

}  // namespace vec::raster

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
