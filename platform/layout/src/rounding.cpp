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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The four edges of a box at once: the same steps as `snap`, lane by lane,
// with the sign taken out of the whole numbers and put back after the shift.
// A box with an edge out of that range, or NaN, goes edge by edge.
[[gnu::always_inline]] inline void snap_four(const float in[4], float out[4]) {
#ifdef __SSE2__
  const __m128 v = _mm_loadu_ps(in);
  const __m128 sign = _mm_set1_ps(-0.f);
  const __m128 magnitude = _mm_andnot_ps(sign, v);
  if (_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(131072.f))) == 0xf) {
    const __m128 steps = _mm_mul_ps(v, _mm_set1_ps(64.f));
    const __m128 half = _mm_or_ps(_mm_set1_ps(0.5f), _mm_and_ps(steps, sign));
    const __m128i q = _mm_cvttps_epi32(_mm_add_ps(steps, half));
    const __m128i negative = _mm_srai_epi32(q, 31);
    const __m128i whole = _mm_sub_epi32(_mm_xor_si128(q, negative), negative);
    const __m128i pixels = _mm_srai_epi32(_mm_add_epi32(whole, _mm_set1_epi32(32)), 6);
    const __m128i signed_pixels = _mm_sub_epi32(_mm_xor_si128(pixels, negative), negative);
    _mm_storeu_ps(out, _mm_cvtepi32_ps(signed_pixels));
    return;
  }
#endif
  for (int k = 0; k < 4; ++k) out[k] = snap(in[k]);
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
  // Depth first with a stack of its own. A child is pushed only when it needs
  // rounding: its parent's algorithm ran (so its own unrounded layout may be
  // new), its own algorithm ran, or its parent's position moved.
  struct Pending {
    uint32_t node;
    float abs_x, abs_y, rounded_x, rounded_y;
  };
  // Kept from call to call, so a relayout allocates nothing here.
  thread_local std::vector<Pending> stack;
  stack.clear();
  stack.push_back({node, parent_abs_x, parent_abs_y, parent_rounded_x, parent_rounded_y});
  bool changed = false;
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    Node& n = t.nodes[p.node];
    const Layout& u = n.unrounded;
    float abs_x = p.abs_x + u.location.x;
    float abs_y = p.abs_y + u.location.y;
    const float edges[4] = {abs_x, abs_y, abs_x + u.size.width, abs_y + u.size.height};
    float snapped[4];
    snap_four(edges, snapped);
    const float left = snapped[0], top = snapped[1], right = snapped[2], bottom = snapped[3];
    const Layout rounded{{left - p.rounded_x, top - p.rounded_y}, {right - left, bottom - top}};
    if (!same_bits(rounded, n.rounded)) {
      n.rounded = rounded;
      changed = true;
    }
    n.rounded_from = {std::bit_cast<uint32_t>(p.abs_x), std::bit_cast<uint32_t>(p.abs_y),
                      std::bit_cast<uint32_t>(p.rounded_x), std::bit_cast<uint32_t>(p.rounded_y)};
    const bool moved = n.relaid;
    n.relaid = false;
    const std::array<uint32_t, 4> from{std::bit_cast<uint32_t>(abs_x),
                                       std::bit_cast<uint32_t>(abs_y),
                                       std::bit_cast<uint32_t>(left), std::bit_cast<uint32_t>(top)};
    for (size_t k = n.children.size(); k-- > 0;) {
      const uint32_t c = index_of(n.children[k]);
      const Node& child = t.nodes[c];
      if (!moved && !child.relaid && child.rounded_from == from) continue;
      stack.push_back({c, abs_x, abs_y, left, top});
    }
  }
  if (changed) t.layout_changed();
}

}  // namespace layout::detail
