// Whole-pixel layout. Edges are rounded in absolute coordinates, so boxes that
// touch before rounding still touch after it and no gaps open between siblings.

#include <cmath>

#include "compute.h"

namespace layout::detail {

void round_layout(Impl& t, uint32_t node, float parent_abs_x, float parent_abs_y, float parent_rounded_x,
                  float parent_rounded_y) {
  Node& n = t.nodes[node];
  const Layout& u = n.unrounded;
  float abs_x = parent_abs_x + u.location.x;
  float abs_y = parent_abs_y + u.location.y;
  float left = std::round(abs_x);
  float top = std::round(abs_y);
  float right = std::round(abs_x + u.size.width);
  float bottom = std::round(abs_y + u.size.height);
  n.rounded.location = {left - parent_rounded_x, top - parent_rounded_y};
  n.rounded.size = {right - left, bottom - top};
  for (NodeId c : n.children) round_layout(t, index_of(c), abs_x, abs_y, left, top);
}

}  // namespace layout::detail
