// The gradients drawn here rather than by the drawing library (sweeps, and
// radials whose circles share a centre), evaluated for any run of pixels
// of a row: the bands paint them straight through their coverage spans,
// and only where the shape covers something.
#pragma once

#include <cstdint>

#include "effects.hpp"
#include "vector/geometry.hpp"

namespace vec::raster {

class GradientRows {
 public:
  enum class Kind : uint8_t { Concentric, Sweep };

  // `device_to_brush` maps pixel centres into gradient space. A concentric
  // gradient has colour ramp(t) at distance r0 + t (r1 - r0) from `center`;
  // a sweep at angle from + t (to - from), in radians.
  GradientRows(Kind kind, const Affine& device_to_brush, Point center, float from, float to,
               const RampLut& ramp, Extend extend);

  // Premultiplied native words of columns x0..x1 of row y into out[0..x1-x0).
  void row(int y, int x0, int x1, uint32_t* out) const;

 private:
  Kind kind_;
  Affine to_brush_;
  Point center_;
  double from_, inv_span_;
  Extend extend_;
  uint32_t packed_[256];
};

}  // namespace vec::raster
