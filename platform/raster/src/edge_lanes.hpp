// Four edges' end points spread over the lanes of AVX2 vectors, a
// coordinate to a vector, for the code that tests or sets up four segments
// at once.
#pragma once

#include <immintrin.h>

#include <algorithm>

#include "coverage.hpp"

namespace vec::raster {

struct EdgeLanes {
  __m256d ax, ay, bx, by;
};

// The edges at(first) to at(first + 3), the one at `last` repeated past it.
template <class At>
__attribute__((target("avx2"), always_inline)) inline EdgeLanes edge_lanes(const At& at, int first,
                                                                           int last) {
  const __m256d e0 = _mm256_loadu_pd(&at(first).a.x);
  const __m256d e1 = _mm256_loadu_pd(&at(std::min(first + 1, last)).a.x);
  const __m256d e2 = _mm256_loadu_pd(&at(std::min(first + 2, last)).a.x);
  const __m256d e3 = _mm256_loadu_pd(&at(std::min(first + 3, last)).a.x);
  const __m256d t0 = _mm256_unpacklo_pd(e0, e1), t1 = _mm256_unpackhi_pd(e0, e1);
  const __m256d t2 = _mm256_unpacklo_pd(e2, e3), t3 = _mm256_unpackhi_pd(e2, e3);
  return {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
          _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
}

}  // namespace vec::raster
