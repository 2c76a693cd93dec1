/*
 * Resolves node transforms about an origin point, and builds and checks rounded rectangles inset
 * from a node's edges with radii clamped to fit.
 */
#include "quorvel-compositor/render/geometria.hpp"

#include <cmath>

namespace quorvel_compositor {

std::optional<vec::Affine> resolve_node_transform(
    const std::optional<vec::Affine>& transform,
    const std::optional<std::array<double, 2>>& translate_fraction,
    const std::optional<TransformOrigin>& origin, float x, float y, float width, float height) {
  if (!transform && !translate_fraction) return std::nullopt;
  vec::Affine m = transform.value_or(vec::Affine::identity());
  if (translate_fraction) {
    // A fraction is a share of the node's own size: [0.5, 0] on a 200-wide node adds 100 to the
    // translation.
    m.e += (*translate_fraction)[0] * width;
    m.f += (*translate_fraction)[1] * height;
  }
  const TransformOrigin o = origin.value_or(TransformOrigin{});
  const vec::Point p{double(x) + o.offset_x + double(width) * o.fraction_x,
                     double(y) + o.offset_y + double(height) * o.fraction_y};
  // translate(p) × M × translate(−p): the linear part stays, the origin is held.
  const vec::Point moved = m.apply_linear(p);
  // Example: a scale of 2 about p = (50, 50) moves p to (100, 100), so −50 is added to e and f and
  // p stays put.
  m.e += p.x - moved.x;
  m.f += p.y - moved.y;
  return m;
}

vec::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                            const std::optional<CornerRadii>& radii, double inset) {
  const vec::Rect r = vec::Rect{x0 + inset, y0 + inset, x1 - inset, y1 - inset}.abs();
  const double w = r.width(), h = r.height();
  const double half = (w < h ? w : h) / 2;
  const CornerRadii given = radii.value_or(CornerRadii{radius, radius, radius, radius});
  std::array<double, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    double v = given[i] - inset;
    // Written so that NaN passes through both limits unchanged.
    if (v < 0) v = 0;
    // Radii lose the inset and are capped at half the shorter side: an inset 40×20 rectangle with
    // radius 15 and inset 2 gives 13, then 10.
    if (v > half) v = half;
    out[i] = v;
  }
  return {r, vec::RoundedRectRadii(out[0], out[1], out[2], out[3])};
}

bool rrect_finito(const vec::RoundedRect& rr) {
  const auto& r = rr.rect;
  const auto& q = rr.radii;
  for (double v : {r.x0, r.y0, r.x1, r.y1, q.top_left, q.top_right, q.bottom_right, q.bottom_left})
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace quorvel_compositor
