#include "coverage.hpp"

#include <algorithm>
#include <cmath>

#include "cpu_avx2.hpp"

namespace vec::raster {

Coverage::Coverage() : vectors_ok_(cpu_has_avx2()), vectors_(vectors_ok_) {}

void Coverage::begin(const PixelBox& box) {
  box_ = box;
  w_ = box.x1 - box.x0;
  const int h = box.y1 - box.y0;
  words_ = ((w_ + 1) >> CHUNK_SHIFT) / 64 + 1;
  const size_t need = static_cast<size_t>(w_ + 2) * static_cast<size_t>(h);
  if (acc_.size() < need) acc_.resize(need, 0.0f);
  const size_t need_bits = static_cast<size_t>(words_) * static_cast<size_t>(h);
  if (bits_.size() < need_bits) bits_.resize(need_bits, 0);
  lo_.assign(static_cast<size_t>(h), words_ << 6);
  hi_.assign(static_cast<size_t>(h), -1);
  // The vector read-back writes whole stores of 32 bytes past a row's end.
  if (mask_.size() < static_cast<size_t>(w_) + 34) mask_.resize(static_cast<size_t>(w_) + 34);
  const size_t chunks = static_cast<size_t>(words_) * 64;
  if (runs_.size() < chunks / 2 + 2) runs_.resize(chunks / 2 + 2);
}

// Spreads the piece's signed height `d` over the cells it crosses so that
// the running sum along the row is the coverage: each cell gets the area
// left of the piece within it, the next cells the rest.
[[gnu::always_inline]] inline void Coverage::cells(float* acc, const Touched& t, float xa, float xb,
                                                   float d) {
  // Both ends lie within 0..w here: truncation is the floor.
  const float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
  const int x0i = static_cast<int>(x0);
  const float x0f = static_cast<float>(x0i);
  const int x1t = static_cast<int>(x1);
  const int x1i = x1t + (static_cast<float>(x1t) < x1);
  if (x1i <= x0i + 1) {
    const float xm = 0.5f * (xa + xb) - x0f;
    acc[x0i] += d - d * xm;
    acc[x0i + 1] += d * xm;
    touch(t, x0i, x0i + 1);
    return;
  }
  touch(t, x0i, x1i);
  const float s = 1.0f / (x1 - x0);
  const float f0 = x0 - x0f;
  const float a0 = 0.5f * s * (1 - f0) * (1 - f0);
  const float f1 = x1 - static_cast<float>(x1i) + 1;
  const float am = 0.5f * s * f1 * f1;
  acc[x0i] += d * a0;
  if (x1i == x0i + 2) {
    acc[x0i + 1] += d * (1 - a0 - am);
  } else {
    const float a1 = s * (1.5f - f0);
    acc[x0i + 1] += d * (a1 - a0);
    const float ds = d * s;
    for (int x = x0i + 2; x < x1i - 1; ++x) acc[x] += ds;
    const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
    acc[x1i - 1] += d * (1 - a2 - am);
  }
  acc[x1i] += d * am;
}

void Coverage::line(Point a, Point b) {
  if (!(a.y != b.y)) return;  // horizontal edges sweep no area; NaN is refused too
  double dir = 1;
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
  const double x_off = box_.x0;
  // Most edges lie strictly within the box's columns: their pieces need no
  // cutting at its sides.
  const bool within = std::min(a.x, b.x) > x_off && std::max(a.x, b.x) < x_off + w_;
  const size_t stride = static_cast<size_t>(w_ + 2);
  float* acc = acc_.data() + static_cast<size_t>(y_first - box_.y0) * stride;
  // Each row's piece starts where the last one ended: past the first row
  // the top is the row's own (y > a.y), and below the last the bottom is
  // the next row's top (y + 1 < b.y).
  double ya = std::max<double>(a.y, y_first);
  double xa = ya == a.y ? a.x : a.x + (ya - a.y) * dxdy;
  if (within) {
    float fa = static_cast<float>(xa - x_off);
    Touched t = touched(y_first - box_.y0);
    const int words = words_;
    for (int y = y_first; y < y_last; ++y, acc += stride, t.bits += words, ++t.lo, ++t.hi) {
      const double yb = std::min<double>(b.y, y + 1);
      const double xb = yb == b.y ? b.x : a.x + (yb - a.y) * dxdy;
      const float fb = static_cast<float>(xb - x_off);
      cells(acc, t, fa, fb, static_cast<float>((yb - ya) * dir));
      ya = yb;
      fa = fb;
    }
    return;
  }
  for (int y = y_first; y < y_last; ++y) {
    const double yb = std::min<double>(b.y, y + 1);
    const double xb = yb == b.y ? b.x : a.x + (yb - a.y) * dxdy;
    piece(y - box_.y0, xa - x_off, xb - x_off, (yb - ya) * dir);
    ya = yb;
    xa = xb;
  }
}

// One edge piece within a row, clipped to the box's columns: what lies
// left of the box becomes cover of its first column, what lies right of it
// touches no pixel of the box.
void Coverage::piece(int row, double xa, double xb, double d) {
  const double w = w_;
  float* acc = acc_.data() + static_cast<size_t>(row) * static_cast<size_t>(w_ + 2);
  const Touched at = touched(row);
  if (xa <= 0 && xb <= 0) {
    acc[0] += static_cast<float>(d);
    touch(at, 0, 0);
    return;
  }
  if (xa >= w && xb >= w) return;
  if (xa < 0 || xb < 0) {
    // Split where the piece crosses the box's left side.
    const double t = xa / (xa - xb);  // fraction from xa to x = 0
    const double d_left = xa < 0 ? d * t : d * (1 - t);
    acc[0] += static_cast<float>(d_left);
    touch(at, 0, 0);
    d -= d_left;
    (xa < 0 ? xa : xb) = 0;
  }
  if (xa > w || xb > w) {
    const double t = (w - xa) / (xb - xa);  // fraction from xa to x = w
    d = xa > w ? d * (1 - t) : d * t;
    (xa > w ? xa : xb) = w;
  }
  cells(acc, at, static_cast<float>(xa), static_cast<float>(xb), static_cast<float>(d));
}

}  // namespace vec::raster
