// The flattening for CPUs with AVX2 (see flatten_curves.hpp). The
// libraries' own headers come first, so that only this file's functions
// are built for AVX2.
#include <smmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

#include "flatten.hpp"
#include "vector/encoding.hpp"

// The code works on pairs of doubles: with the compiler's own wider
// vectors its functions would realign the stack at every call.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,prefer-vector-width=128")
#endif

#define FLATTEN_CURVES_AVX2 1

#include "flatten_curves.hpp"

namespace vec::raster {

bool flatten_avx2(std::span<const uint8_t> tags, std::span<const uint32_t> data, const Affine& t,
                  double tolerance, const Rect& keep, Polylines& out, Rect* hull) {
  return polylines_of(tags, data, t, tolerance, keep, out, hull);
}

bool flatten_marked_avx2(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                         const Affine& t, double tolerance, const Rect& keep, Polylines& out,
                         Rect* hull) {
  return polylines_of<true>(tags, data, t, tolerance, keep, out, hull);
}

bool flatten_segments_avx2(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                           const Affine& t, double tolerance, const Rect& keep,
                           std::vector<Edge>& out, Rect* hull) {
  return segments_of(tags, data, t, tolerance, keep, out, hull);
}

bool flatten_segments_over_avx2(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                                const Affine& t, double tolerance, const Rect& keep,
                                std::vector<Edge>& out, Rect* hull, size_t* count) {
  return segments_of<true>(tags, data, t, tolerance, keep, out, hull, count);
}

}  // namespace vec::raster

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
