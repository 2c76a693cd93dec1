// Anti-aliased coverage of a set of edges over a pixel box, computed
// exactly from the signed area each edge sweeps in every pixel cell. The
// edges of a draw go in one at a time in any order; the fill rule is
// applied when the rows are read back.
#pragma once

#include <cstdint>
#include <vector>

#include "vector/brush.hpp"
#include "vector/geometry.hpp"

namespace vec::raster {

// Half-open pixel rectangle in target coordinates.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

class Coverage {
 public:
  // Starts a draw over `box` (non-empty). Edges may reach anywhere; what
  // lies left of the box still counts for the winding inside it.
  void begin(const PixelBox& box);
  // One directed edge in target pixels. Every row piece is computed from
  // the edge's own end points, so a pixel's value never depends on which
  // rows the box holds.
  void line(Point a, Point b);
  const PixelBox& box() const { return box_; }

  // Reads the coverage back row by row, leaving the buffers clear for the
  // next draw. `emit(y, x0, x1, mask)` receives each row's touched run in
  // target columns; `mask[x]` (indexed by target column) holds 0..255.
  template <class Emit>
  void resolve(Fill rule, Emit&& emit) {
    for (int r = 0; r < box_.y1 - box_.y0; ++r) {
      int lo = 0, hi = 0;
      if (!resolve_row(r, rule, lo, hi)) continue;
      emit(box_.y0 + r, box_.x0 + lo, box_.x0 + hi, mask_.data() - box_.x0);
    }
  }

 private:
  void piece(int row, double xa, double xb, double d);
  void cells(float* acc, int row, float xa, float xb, float d);
  bool resolve_row(int row, Fill rule, int& lo, int& hi);

  PixelBox box_;
  int w_ = 0;
  std::vector<float> acc_;  // (w_ + 2) cells per row, all zero between draws
  std::vector<int> lo_, hi_;
  std::vector<uint8_t> mask_;
};

}  // namespace vec::raster
