// Fills of one axis-aligned rectangle, the commonest shape of all: their
// coverage is the product of the rectangle's overlap with each pixel's
// column and row, made row by row without any edge accumulation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "coverage.hpp"

namespace vec::raster {

// The rectangle the edges enclose when they are the four sides of one
// axis-aligned rectangle.
std::optional<Rect> rect_region(std::span<const Edge> edges);

// The pixels of `r` when its sides lie on pixel edges: it covers them
// wholly and nothing else, so an opaque fill of it is a plain store of its
// colour. None otherwise.
std::optional<PixelBox> whole_pixels(const Rect& r);

class RectFill {
 public:
  // The coverage of `r` within `box`, as Coverage::resolve gives it. Rows
  // come in whole groups of four pixels where the target has the room
  // (columns below `room_x1`; those past the rectangle hold 0), so that
  // the compositor has no pixels left over.
  template <class Emit>
  void cover(const Rect& r, const PixelBox& box, Emit&& emit, int room_x1 = 0) {
    // Columns and rows the rectangle meets, within the box.
    const int x0 = std::max(box.x0, lower(r.x0, box.x0)),
              x1 = std::min(box.x1, upper(r.x1, box.x1));
    const int y0 = std::max(box.y0, lower(r.y0, box.y0)),
              y1 = std::min(box.y1, upper(r.y1, box.y1));
    if (x0 >= x1 || y0 >= y1) return;
    const size_t n = static_cast<size_t>(x1 - x0);
    const int x_end = std::max(x1, std::min(x0 + ((x1 - x0 + 3) & ~3), room_x1));
    const size_t padded = static_cast<size_t>(x_end - x0);
    if (cols_.size() < padded) cols_.resize(padded), row_.resize(padded), full_.resize(padded);
    for (size_t i = n; i < padded; ++i) row_[i] = full_[i] = 0;
    // Columns wholly inside overlap it by exactly 1: only those at its
    // sides are worked out (a deep stack of clips fills rows one at a time).
    auto inner = [&r](int x) { return x >= r.x0 && x + 1.0 <= r.x1; };
    auto column = [&](int x) {
      const double c = overlap(r.x0, r.x1, x);
      cols_[static_cast<size_t>(x - x0)] = c;
      full_[static_cast<size_t>(x - x0)] = static_cast<uint8_t>(c * 255 + 0.5);
    };
    int in0 = x0, in1 = x1;
    for (; in0 < x1 && !inner(in0); ++in0) column(in0);
    for (; in1 > in0 && !inner(in1 - 1); --in1) column(in1 - 1);
    const auto side0 = static_cast<size_t>(in0 - x0), side1 = static_cast<size_t>(in1 - x0);
    std::fill(full_.begin() + static_cast<ptrdiff_t>(side0),
              full_.begin() + static_cast<ptrdiff_t>(side1), uint8_t{255});
    for (int y = y0; y < y1; ++y) {
      const double o = overlap(r.y0, r.y1, y);
      if (o >= 1) {
        emit(y, x0, x_end, full_.data() - x0);
        continue;
      }
      auto at = [&](size_t i) { row_[i] = static_cast<uint8_t>(o * cols_[i] * 255 + 0.5); };
      for (size_t i = 0; i < side0; ++i) at(i);
      // o * 1 is o: the inner columns share one value.
      std::fill(row_.begin() + static_cast<ptrdiff_t>(side0),
                row_.begin() + static_cast<ptrdiff_t>(side1), static_cast<uint8_t>(o * 255 + 0.5));
      for (size_t i = side1; i < n; ++i) at(i);
      emit(y, x0, x_end, row_.data() - x0);
    }
  }

 private:
  // How much of pixel p's span [p, p + 1) lies within [lo, hi].
  static double overlap(double lo, double hi, int p) {
    return std::max(0.0, std::min(hi, p + 1.0) - std::max(lo, static_cast<double>(p)));
  }
  // The first pixel that [v, ...) may meet and the end of those [..., v)
  // may meet, kept near the box so that far coordinates stay in range.
  static int lower(double v, int near) {
    return v <= near ? near : static_cast<int>(std::floor(std::min(v, near + 1e9)));
  }
  static int upper(double v, int near) {
    return v >= near ? near : static_cast<int>(std::ceil(std::max(v, near - 1e9)));
  }

  std::vector<double> cols_;
  std::vector<uint8_t> row_, full_;
};

}  // namespace vec::raster
