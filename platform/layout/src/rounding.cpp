// Whole-pixel layout. Edges are rounded in absolute coordinates, so boxes that
// touch before rounding still touch after it and no gaps open between siblings.
//
// A subtree is rounded again only where something it depends on moved: a
// node whose parent's algorithm did not run kept its unrounded layout, and
// when it also starts from the same parent position as last time, its
// rounded layout and that of everything under it (unless its own algorithm
// ran) are what they were.

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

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

namespace {

// An edge goes to the nearest 1/64 px step first, the unit browsers lay out
// in, so that the float error of sums never moves it across half a pixel.
// (In whole numbers of steps where they fit, halves away from zero both times.)
[[gnu::always_inline]] inline float snap(float v) {
  if (!(std::fabs(v) < 131072.f)) return round_half_away(v);
  float steps = v * 64.f;
  int32_t q = int32_t(steps + (steps < 0 ? -0.5f : 0.5f));
  return float(q >= 0 ? (q + 32) >> 6 : -((32 - q) >> 6));
}

bool same_bits(const Layout& a, const Layout& b) {
  return std::bit_cast<uint32_t>(a.location.x) == std::bit_cast<uint32_t>(b.location.x) &&
         std::bit_cast<uint32_t>(a.location.y) == std::bit_cast<uint32_t>(b.location.y) &&
         std::bit_cast<uint32_t>(a.size.width) == std::bit_cast<uint32_t>(b.size.width) &&
         std::bit_cast<uint32_t>(a.size.height) == std::bit_cast<uint32_t>(b.size.height);
}

}  // namespace

void round_layout(Impl& t, uint32_t node, float parent_abs_x, float parent_abs_y,
                  float parent_rounded_x, float parent_rounded_y) {
  // Depth first with a stack of its own; `moved`: the parent's algorithm ran,
  // so the node's own unrounded layout may be new.
  struct Pending {
    uint32_t node;
    bool moved;
    float abs_x, abs_y, rounded_x, rounded_y;
  };
  std::vector<Pending> stack{
      {node, true, parent_abs_x, parent_abs_y, parent_rounded_x, parent_rounded_y}};
  bool changed = false;
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    Node& n = t.nodes[p.node];
    const std::array<uint32_t, 4> from{
        std::bit_cast<uint32_t>(p.abs_x), std::bit_cast<uint32_t>(p.abs_y),
        std::bit_cast<uint32_t>(p.rounded_x), std::bit_cast<uint32_t>(p.rounded_y)};
    if (!p.moved && !n.relaid && n.rounded_from == from) continue;
    const Layout& u = n.unrounded;
    float abs_x = p.abs_x + u.location.x;
    float abs_y = p.abs_y + u.location.y;
    float left = snap(abs_x);
    float top = snap(abs_y);
    float right = snap(abs_x + u.size.width);
    float bottom = snap(abs_y + u.size.height);
    const Layout rounded{{left - p.rounded_x, top - p.rounded_y}, {right - left, bottom - top}};
    if (!same_bits(rounded, n.rounded)) {
      n.rounded = rounded;
      changed = true;
    }
    n.rounded_from = from;
    const bool moved = n.relaid;
    n.relaid = false;
    for (size_t k = n.children.size(); k-- > 0;)
      stack.push_back({index_of(n.children[k]), moved, abs_x, abs_y, left, top});
  }
  if (changed) t.layout_changed();
}

}  // namespace layout::detail
