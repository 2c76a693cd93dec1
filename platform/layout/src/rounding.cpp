// Whole-pixel layout. Edges are rounded in absolute coordinates, so boxes that
// touch before rounding still touch after it and no gaps open between siblings.

#include <cmath>
#include <cstdint>

#include "compute.hpp"

namespace layout::detail {

// Rounds half away from zero like std::round, without its library call. Floats
// of magnitude 2^23 and more are whole already; NaN fails the test and stays
// NaN, so the integer conversion only ever sees values it can hold.
float round_half_away(float v) {
  if (!(std::fabs(v) < 8388608.f)) return v;
  float t = float(int32_t(v));
  if (std::fabs(v - t) >= 0.5f) t += v < 0 ? -1.f : 1.f;
  return t;
}

void round_layout(Impl& t, uint32_t node, float parent_abs_x, float parent_abs_y,
                  float parent_rounded_x, float parent_rounded_y) {
  Node& n = t.nodes[node];
  const Layout& u = n.unrounded;
  float abs_x = parent_abs_x + u.location.x;
  float abs_y = parent_abs_y + u.location.y;
  float left = round_half_away(abs_x);
  float top = round_half_away(abs_y);
  float right = round_half_away(abs_x + u.size.width);
  float bottom = round_half_away(abs_y + u.size.height);
  n.rounded.location = {left - parent_rounded_x, top - parent_rounded_y};
  n.rounded.size = {right - left, bottom - top};
  for (NodeId c : n.children) round_layout(t, index_of(c), abs_x, abs_y, left, top);
}

}  // namespace layout::detail
