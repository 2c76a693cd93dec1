#include "coverage.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cpu_avx2.hpp"

namespace vec::raster {

namespace {

// The nearest whole number, as the processor rounds (ties to even).
[[gnu::always_inline]] inline int32_t nearest(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return static_cast<int32_t>(std::nearbyint(v));
#endif
}

// A height within a row, from its top, in fixed point: the rows' ends are
// exact, so an edge's pieces add up to its whole height and two edges that
// meet inside a row share the height of their meeting point.
[[gnu::always_inline]] inline int32_t row_height(double y, int row) {
  return nearest((y - row) * Coverage::FULL);
}

}  // namespace

Coverage::Coverage() : vectors_ok_(cpu_has_avx2()), vectors_(vectors_ok_) {}

void Coverage::begin(const PixelBox& box) {
  box_ = box;
  w_ = box.x1 - box.x0;
  const int h = box.y1 - box.y0;
  words_ = ((w_ + 1) >> CHUNK_SHIFT) / 64 + 1;
  const size_t need = static_cast<size_t>(w_ + 2) * static_cast<size_t>(h);
  if (acc_.size() < need) acc_.resize(need, 0);
  const size_t need_bits = static_cast<size_t>(words_) * static_cast<size_t>(h);
  if (bits_.size() < need_bits) bits_.resize(need_bits, 0);
  lo_.assign(static_cast<size_t>(h), words_ << 6);
  hi_.assign(static_cast<size_t>(h), -1);
  // The vector read-back writes whole stores of 32 bytes past a row's end.
  if (mask_.size() < static_cast<size_t>(w_) + 34) mask_.resize(static_cast<size_t>(w_) + 34);
  const size_t chunks = static_cast<size_t>(words_) * 64;
  if (runs_.size() < chunks / 2 + 2) runs_.resize(chunks / 2 + 2);
}

// Spreads a row piece from column xa at its top to xb at its bottom, of
// signed height `d`, over the cells of the row, so that the running sum
// along the row is the coverage. Everything is worked out from the
// piece's own columns in the picture: through cell c the sum is `d` times
// the share of the piece's area left of the cell's right side, rounded
// once, and each cell gets the difference from the cell before. Cells
// left of the box add up in its first cell, and those past its last
// column touch no pixel, so a pixel's coverage is the same in whatever
// box it is worked.
template <bool CLIP>
[[gnu::always_inline]] inline void Coverage::cells(int row, double xa, double xb, int32_t d) {
  uint32_t* const acc = acc_.data() + static_cast<size_t>(row) * static_cast<size_t>(w_ + 2);
  const Touched t = touched(row);
  const int bx = box_.x0;
  const double x0 = std::min(xa, xb), x1 = std::max(xa, xb);
  if constexpr (CLIP) {
    if (!(x1 > bx)) {  // wholly left of the box (NaN never reaches here)
      acc[0] += static_cast<uint32_t>(d);
      touch(t, 0, 0);
      return;
    }
    if (!(x0 < bx + w_)) return;
  }
  // The first and last cells the piece touches, floor and ceiling; far
  // beyond the box a stand-in that keeps to the int range and is never
  // reached by the cells visited.
  int x0i, x1i;
  if (!CLIP || x0 >= bx - 1) {
    const int f = static_cast<int>(x0);
    x0i = f - (x0 < f);
  } else {
    x0i = bx - 2;
  }
  if (!CLIP || x1 <= bx + w_ + 2) {
    const int c = static_cast<int>(x1);
    x1i = c + (c < x1);
  } else {
    x1i = bx + w_ + 4;
  }
  if (x1i <= x0i + 1) {
    // Within one cell and the next: the share left of the first cell's
    // right side is that side less the piece's middle.
    const int32_t first = nearest(d * ((x0i + 1) - 0.5 * (xa + xb)));
    // Here x1 > bx, so the first cell is the box's at least.
    const int c = x0i - bx;
    acc[c] += static_cast<uint32_t>(first);
    acc[c + 1] += static_cast<uint32_t>(d - first);
    touch(t, c, c + 1);
    return;
  }
  // The running share through each cell: a parabola in the first and the
  // last, a straight line between. One expression for each, whatever part
  // of the piece the box holds.
  const double ds = d / (x1 - x0);
  auto through = [&](int c) -> int32_t {
    if (c == x0i) {
      const double u = (x0i + 1) - x0;
      return nearest(0.5 * ds * u * u);
    }
    if (c < x1i - 1) return nearest(ds * ((c + 0.5) - x0));
    if (c == x1i - 1) {
      const double f = x1 - (x1i - 1);
      return nearest(d - 0.5 * ds * f * f);
    }
    return d;
  };
  int c = x0i, last = x1i;
  int32_t before = 0;
  if constexpr (CLIP) {
    if (c < bx) {
      c = bx;
      before = through(c);
      acc[0] += static_cast<uint32_t>(before);
      ++c;
    }
    last = std::min(last, bx + w_);
  }
  touch(t, std::max(x0i, bx) - bx, last - bx);
  for (; c <= last; ++c) {
    const int32_t now = through(c);
    acc[c - bx] += static_cast<uint32_t>(now - before);
    before = now;
  }
}

void Coverage::line(Point a, Point b) {
  if (!(a.y != b.y)) return;  // horizontal edges sweep no area; NaN is refused too
  int32_t dir = 1;
  if (a.y > b.y) {
    std::swap(a, b);
    dir = -1;
  }
  if (b.y <= box_.y0 || a.y >= box_.y1) return;
  const double dxdy = (b.x - a.x) / (b.y - a.y);
  // a.y < box_.y1 and b.y > box_.y0 here, so both stay in the int range.
  int y_first = box_.y0, y_last = box_.y1;
  if (a.y > box_.y0) {
    const int t = static_cast<int>(a.y);
    y_first = t - (a.y < t);  // the floor, either sign
  }
  if (b.y < box_.y1) {
    const int t = static_cast<int>(b.y);
    y_last = t + (t < b.y);  // the ceiling
  }
  // Most edges lie strictly within the box's columns: their pieces need no
  // cutting at its sides.
  const bool within = std::min(a.x, b.x) > box_.x0 && std::max(a.x, b.x) < box_.x0 + w_;
  // Each row's piece starts where the last one ended: past the first row
  // the top is the row's own (y > a.y), and below the last the bottom is
  // the next row's top (y + 1 < b.y).
  double ya = std::max<double>(a.y, y_first);
  double xa = ya == a.y ? a.x : a.x + (ya - a.y) * dxdy;
  auto rows = [&]<bool CLIP>() {
    for (int y = y_first; y < y_last; ++y) {
      const double yb = std::min<double>(b.y, y + 1);
      const double xb = yb == b.y ? b.x : a.x + (yb - a.y) * dxdy;
      const int32_t top = ya > y ? row_height(ya, y) : 0;
      const int32_t bottom = yb < y + 1 ? row_height(yb, y) : static_cast<int32_t>(FULL);
      if (bottom != top) cells<CLIP>(y - box_.y0, xa, xb, (bottom - top) * dir);
      ya = yb;
      xa = xb;
    }
  };
  if (within)
    rows.template operator()<false>();
  else
    rows.template operator()<true>();
}

}  // namespace vec::raster
