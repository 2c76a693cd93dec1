// Where two clips meet within one pixel, their coverages alone cannot say
// how much of the pixel both keep: a circle clipped by itself keeps its
// own coverage, two half planes crossing at right angles the product of
// theirs. Such pixels are told apart by a grid of samples of each shape.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "coverage.hpp"
#include "vector/brush.hpp"

namespace vec::raster {

inline constexpr int CLIP_SAMPLES = 16;
// Per sample row of a pixel, a bit per sample column: which of its 16 x 16
// samples lie inside a shape.
using PixelSamples = std::array<uint16_t, CLIP_SAMPLES>;

// The samples of the pixels `xs` (increasing columns) of row `y` inside the
// fill of `edges` under `rule`, one entry of `out` per column.
void sample_pixels(std::span<const Edge> edges, Fill rule, int y, std::span<const int> xs,
                   PixelSamples* out);

// The coverage of a pixel inside two shapes at once, from the coverage of
// each (both strictly between 0 and 255) and their samples `sa` and `sb`:
// where within the pixel one shape holds the other, the inner one's own
// coverage; otherwise the first one's scaled by the share of its samples
// the second keeps.
uint8_t both_coverage(uint8_t a, const PixelSamples& sa, uint8_t b, const PixelSamples& sb);

}  // namespace vec::raster
