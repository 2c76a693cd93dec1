// A draw's path, filled or stroked, as outline edges made once per frame,
// and those edges as coverage rows over a pixel box: the step between the
// encoding and the span compositors.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

// How a draw's edges are read: filled under `rule`, or, when
// `thin_half_width` is positive, as the segments of a thin stroke.
struct OutlineForm {
  Fill rule = Fill::NonZero;
  float thin_half_width = 0;
  bool rect = false;  // the edges are the four sides of `box`, an axis-aligned rectangle
  Rect box{};
};

// Turns paths into outline edges whose coverage under the returned form is
// the draw. `target` is the whole picture: geometry is cut to it (with a
// margin) before anything else, so a path far outside costs little and
// never upsets the arithmetic, and the edges do not depend on which part of
// the picture is drawn from them.
class Outliner {
 public:
  // Appends the edges of `g` to `out`; nothing when the path draws nothing.
  // Thin strokes with round caps and joins under a transform that keeps
  // the pen round become their segments, one per piece of each contour.
  OutlineForm outline(const PathGeometry& g, const PixelBox& target, std::vector<Edge>& out);

 private:
  Polylines flat_, cut_;
  std::vector<Edge> segments_;
};

class PathCoverage {
 public:
  // Computes the coverage of `edges` within `box` and calls `emit(y, x0,
  // x1, mask)` for each touched row (see Coverage::resolve).
  template <class Emit>
  void cover(std::span<const Edge> edges, Fill rule, const PixelBox& box, Emit&& emit) {
    if (box.empty() || edges.empty()) return;
    cov_.begin(box);
    for (const Edge& e : edges) cov_.line(e.a, e.b);
    cov_.resolve(rule, emit);
  }

 private:
  Coverage cov_;
};

}  // namespace vec::raster
