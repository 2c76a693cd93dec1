#include "compute.h"

namespace layout::detail {

namespace {

bool same_query(const LayoutInput& a, const LayoutInput& b) {
  return a.sizing_mode == b.sizing_mode && a.known == b.known && a.parent_size == b.parent_size &&
         a.available == b.available && a.margins_escape == b.margins_escape &&
         a.definite == b.definite;
}

}  // namespace

void hide_subtree(Impl& t, uint32_t node) {
  Node& n = t.nodes[node];
  n.unrounded = {};
  t.caches[node].clear();
  for (NodeId c : n.children) hide_subtree(t, index_of(c));
}

LayoutOutput compute_node(Impl& t, uint32_t node, const LayoutInput& in) {
  Cache& cache = t.caches[node];
  // A full layout also answers a sizing query with the same inputs; a sizing
  // result cannot stand in for a layout, whose children must be placed.
  if (cache.layout_input && same_query(*cache.layout_input, in)) return cache.layout_output;
  if (in.run_mode == RunMode::ComputeSize) {
    for (size_t i = 0; i < Cache::SIZE_SLOTS; ++i)
      if (cache.size_inputs[i] && same_query(*cache.size_inputs[i], in)) return cache.size_outputs[i];
  }

  const Node& n = t.nodes[node];
  const Style& style = t.styles[node];
  LayoutOutput out;
  if (style.display == Display::None) {
    if (in.run_mode == RunMode::PerformLayout) hide_subtree(t, node);
  } else if (n.children.empty()) {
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
  }
  return out;
}

}  // namespace layout::detail
