/*
 * Keeps the splashes of expanding discs. trigger appends one, prune drops the finished ones and
 * reports whether any remain, and draw paints a single splash clipped to its node's rounded box.
 */
#include "quorvel-compositor/ripple.hpp"

#include <algorithm>
#include <cmath>

#include "quorvel-compositor/render/geometria.hpp"

namespace quorvel_compositor {

void RippleRegistry::trigger(uint64_t key, float x, float y, Color color, Duration duration,
                             Instant start) {
  splashes_.push_back({start, duration, ease_out_cubic, key, color, x, y});
}

bool RippleRegistry::prune(Instant now) {
  std::erase_if(splashes_, [now](const Splash& s) { return s.done(now); });
  return !splashes_.empty();
}

void RippleRegistry::draw(vec::Scene& scene, const Splash& s, const layout_bridge::Rect& r,
                          double corner_radius, const std::optional<CornerRadii>& radii,
                          Instant now) const {
  const double cx = r.x + static_cast<double>(s.x), cy = r.y + static_cast<double>(s.y);
  const double x0 = r.x, y0 = r.y, x1 = x0 + r.w, y1 = y0 + r.h;
  // The farthest corner from the centre, so the disc ends covering the box.
  const double reach = std::max({std::hypot(cx - x0, cy - y0), std::hypot(cx - x1, cy - y0),
                                 std::hypot(cx - x0, cy - y1), std::hypot(cx - x1, cy - y1)});
  // Raw progress drives the eased radius and a linear fade. At p 0.5 with ease_out_cubic, the
  // radius is 0.875 × reach and alpha is half the colour's.
  const float p = s.raw(now);
  const double radius = static_cast<double>(s.easing ? s.easing(p) : p) * reach;
  // A zero or NaN radius or alpha draws nothing.
  if (!(radius > 0)) return;
  const float alpha = (1 - p) * s.color.a;
  if (!(alpha > 0)) return;
  // Coordinates are already absolute, so the clip and the fill both use the identity transform.
  const vec::RoundedRect box = node_rrect(x0, y0, x1, y1, corner_radius, radii, 0);
  scene.push_layer(vec::BlendMode(), 1, vec::Affine::identity(), box);
  scene.fill(vec::Fill::NonZero, vec::Affine::identity(), s.color.with_alpha(alpha), std::nullopt,
             vec::Circle{{cx, cy}, radius});
  scene.pop_layer();
}

}  // namespace quorvel_compositor
