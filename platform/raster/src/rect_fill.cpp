#include "rect_fill.hpp"

#include <algorithm>
#include <cmath>

namespace vec::raster {

std::optional<Rect> rect_region(std::span<const Edge> edges) {
  if (edges.size() != 4) return std::nullopt;
  Rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Edge& e : edges) {
    r.x0 = std::min({r.x0, e.a.x, e.b.x}), r.x1 = std::max({r.x1, e.a.x, e.b.x});
    r.y0 = std::min({r.y0, e.a.y, e.b.y}), r.y1 = std::max({r.y1, e.a.y, e.b.y});
  }
  if (!(r.x0 < r.x1 && r.y0 < r.y1)) return std::nullopt;
  // One edge on each side: four sides of a loop are then the rectangle's
  // outline once round, which encloses it with a winding of one.
  int sides = 0;
  for (const Edge& e : edges) {
    const bool vertical = e.a.x == e.b.x && (e.a.x == r.x0 || e.a.x == r.x1) &&
                          std::min(e.a.y, e.b.y) == r.y0 && std::max(e.a.y, e.b.y) == r.y1;
    const bool horizontal = e.a.y == e.b.y && (e.a.y == r.y0 || e.a.y == r.y1) &&
                            std::min(e.a.x, e.b.x) == r.x0 && std::max(e.a.x, e.b.x) == r.x1;
    if (!vertical && !horizontal) return std::nullopt;
    sides |= vertical ? (e.a.x == r.x0 ? 1 : 2) : (e.a.y == r.y0 ? 4 : 8);
  }
  if (sides != 15) return std::nullopt;
  return r;
}

std::optional<PixelBox> whole_pixels(const Rect& r) {
  constexpr double LIMIT = 1 << 30;
  const double sides[4] = {r.x0, r.y0, r.x1, r.y1};
  int whole[4];
  for (int k = 0; k < 4; ++k) {
    // Within the limit, a side on a pixel edge is the one its truncation gives back.
    if (!(std::abs(sides[k]) < LIMIT)) return std::nullopt;
    whole[k] = static_cast<int>(sides[k]);
    if (whole[k] != sides[k]) return std::nullopt;
  }
  return PixelBox{whole[0], whole[1], whole[2], whole[3]};
}

}  // namespace vec::raster
