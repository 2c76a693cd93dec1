// A draw's path, filled or stroked, as coverage rows over a pixel box: the
// step between the encoding and the span compositors.
#pragma once

#include <cstdint>
#include <span>

#include "coverage.hpp"
#include "flatten.hpp"
#include "vector/encoding.hpp"

namespace vec::raster {

struct PathGeometry {
  std::span<const uint8_t> tags;   // the path's element tags
  std::span<const uint32_t> data;  // their point words
  Affine transform;
  const Style* style = nullptr;  // null: non-zero fill
};

// How far past its path a stroke of `style` under `t` reaches, in pixels.
double stroke_reach(const Style& style, const Affine& t);

class PathCoverage {
 public:
  // Computes the coverage of `g` within `box` and calls `emit(y, x0, x1,
  // mask)` for each touched row (see Coverage::resolve). `target` is the
  // whole picture: geometry is cut to it (with a margin) before anything
  // else, so a path far outside costs little and never upsets the
  // arithmetic, and the result inside `box` does not depend on `box`.
  template <class Emit>
  void cover(const PathGeometry& g, const PixelBox& box, const PixelBox& target, Emit&& emit) {
    if (box.empty() || !build(g, box, target)) return;
    cov_.resolve(rule_, emit);
  }

 private:
  bool build(const PathGeometry& g, const PixelBox& box, const PixelBox& target);

  Polylines flat_, cut_;
  Coverage cov_;
  Fill rule_ = Fill::NonZero;
};

}  // namespace vec::raster
