#include <cmath>

#include "compute.hpp"

namespace layout::detail {

namespace {

// The same amount reached along different paths of float arithmetic can
// differ in its last bits; counting those as different questions would make
// every level of a deep tree ask its child anew, which grows exponentially.
bool close(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.f, std::fabs(a)); }
bool close(const OptF& a, const OptF& b) {
  return a.has_value() == b.has_value() && (!a || close(*a, *b));
}
bool close(const AvailableSpace& a, const AvailableSpace& b) {
  return a.kind == b.kind && (!a.is_definite() || close(a.value, b.value));
}
template <class T>
bool close(const Size<T>& a, const Size<T>& b) {
  return close(a.width, b.width) && close(a.height, b.height);
}

bool same_query(const LayoutInput& a, const LayoutInput& b) {
  return a.sizing_mode == b.sizing_mode && a.margins_escape == b.margins_escape &&
         a.definite == b.definite && close(a.known, b.known) &&
         close(a.parent_size, b.parent_size) && close(a.available, b.available);
}

// Drops what cannot change the answer, so that equal questions look equal:
// the parent's size matters only to percentages of the node's own box, the
// space offered on an axis only while that axis's size is unknown, and the
// definiteness flag only for a known size. (Without this, each level of a
// deep tree asks its child a few differently worded versions of the same
// question, and the work grows exponentially with the depth.)
LayoutInput canonical(const Impl& t, uint32_t node, const LayoutInput& raw) {
  LayoutInput in = raw;
  if (!t.resolved[node].percentages) in.parent_size = {};
  if (in.known.width) {
    in.available.width = AvailableSpace::definite(0);
  } else {
    in.definite.width = true;
  }
  if (in.known.height) {
    in.available.height = AvailableSpace::definite(0);
  } else {
    in.definite.height = true;
  }
  return in;
}

}  // namespace

void hide_subtree(Impl& t, uint32_t node) {
  Node& n = t.nodes[node];
  n.unrounded = {};
  n.relaid = true;
  t.caches[node].clear();
  for (NodeId c : n.children) hide_subtree(t, index_of(c));
}

LayoutOutput compute_node(Impl& t, uint32_t node, const LayoutInput& raw) {
  const LayoutInput in = canonical(t, node, raw);
  Cache& cache = t.caches[node];
  // A full layout also answers a sizing query with the same inputs; a sizing
  // result cannot stand in for a layout, whose children must be placed.
  if (cache.layout_input && same_query(*cache.layout_input, in)) return cache.layout_output;
  if (in.run_mode == RunMode::ComputeSize) {
    for (size_t i = 0; i < cache.filled; ++i)
      if (same_query(cache.size_inputs[i], in)) return cache.size_outputs[i];
  }

  Node& n = t.nodes[node];
  const Style& style = t.styles[node];
  // Whatever the mode, the node's algorithm may now place its children anew.
  n.relaid = true;
  LayoutOutput out;
  if (style.display == Display::None) {
    if (in.run_mode == RunMode::PerformLayout) hide_subtree(t, node);
  } else if (n.children.empty() && style.display != Display::Grid) {
    // (A grid without items still has its tracks.)
    out = compute_leaf(t, node, in);
  } else {
    switch (style.display) {
      case Display::Flex:
        out = compute_flexbox(t, node, in);
        break;
      case Display::Block:
        out = compute_block(t, node, in);
        break;
      case Display::Grid:
        out = compute_grid(t, node, in);
        break;
      case Display::None:
        break;
    }
  }

  Cache& c = t.caches[node];
  if (in.run_mode == RunMode::PerformLayout) {
    c.layout_input = in;
    c.layout_output = out;
  } else {
    c.size_inputs[c.next_slot] = in;
    c.size_outputs[c.next_slot] = out;
    c.next_slot = uint8_t((c.next_slot + 1) % Cache::SIZE_SLOTS);
    if (c.filled < Cache::SIZE_SLOTS) ++c.filled;
  }
  return out;
}

}  // namespace layout::detail
