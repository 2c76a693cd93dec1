// Strokes of flattened paths as filled area: outlines of runs of segments,
// and polygons for sharp joins and for caps, all wound the same way, so that
// their non-zero union is the stroke.
#pragma once

#include <vector>

#include "coverage.hpp"
#include "flatten.hpp"
#include "vector/brush.hpp"

namespace vec::raster {

struct StrokeShape {
  double width = 1;  // in the path's own space, before `linear`
  Join join = Join::Round;
  Cap start_cap = Cap::Round, end_cap = Cap::Round;
  double miter_limit = 4;
  // The path transform's linear part: the pen is a circle of `width` in
  // path space and so an ellipse on the target when it does not scale
  // evenly.
  Affine linear;
  double tolerance = 0.1;  // target pixels
};

// Appends the outline edges of the stroke of every contour of `path`
// (target pixels) to `out`; their non-zero coverage is the stroke.
void stroke(const Polylines& path, const StrokeShape& shape, std::vector<Edge>& out);

}  // namespace vec::raster
