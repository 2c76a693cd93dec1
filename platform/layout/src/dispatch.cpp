#include <bit>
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
         a.definite == b.definite && a.sized_at_width == b.sized_at_width &&
         close(a.known, b.known) && close(a.parent_size, b.parent_size) &&
         close(a.available, b.available);
}

bool flex_row(const Style& s) {
  return s.display == Display::Flex &&
         (s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse);
}

// Where a row is laid out at another width than the one its height was
// found at, the items it stretches may keep the vertical margins they had
// at that width (see stretched_cross), and so may those of a
// percentage-wide, growing or shrinking row inside it, which was
// narrower then; elsewhere the width it was sized at changes nothing.
bool holds_sized_margins(const Impl& t, uint32_t node) {
  for (NodeId id : t.nodes[node].children) {
    const Style& cs = t.styles[index_of(id)];
    if (cs.margin.top.kind == Length::Kind::Percent ||
        cs.margin.bottom.kind == Length::Kind::Percent)
      return true;
    if ((cs.size.width.kind == Length::Kind::Percent || cs.flex_grow > 0 || cs.flex_shrink > 0) &&
        flex_row(cs) && holds_sized_margins(t, index_of(id)))
      return true;
  }
  return false;
}

// A block passes the width it was sized at on to the rows it holds, which
// filled it then.
bool passes_sized_width(const Impl& t, uint32_t node) {
  for (NodeId id : t.nodes[node].children) {
    const Style& cs = t.styles[index_of(id)];
    if (in_flow(cs) && flex_row(cs) && cs.size.width.kind != Length::Kind::Px &&
        holds_sized_margins(t, index_of(id)))
      return true;
  }
  return false;
}

bool keeps_sized_width(const Impl& t, uint32_t node, const LayoutInput& in) {
  if (!in.known.width || *in.known.width == in.sized_at_width) return false;
  const Style& s = t.styles[node];
  if (s.display == Display::Block) return passes_sized_width(t, node);
  return flex_row(s) && holds_sized_margins(t, node);
}

// Drops what cannot change the answer, so that equal questions look equal:
// the parent's size matters only to percentages of the node's own box, the
// space offered on an axis only while that axis's size is unknown, and the
// definiteness flag only for a known size. (Without this, each level of a
// deep tree asks its child a few differently worded versions of the same
// question, and the work grows exponentially with the depth.) An unknown
// height is the content's whatever height is offered (percentages resolve
// against the parent's size, a wrapping column breaks at its own limits), so
// the offer is dropped too: each ancestor offering its own gave a box one
// more question per level, which overran the cache of nested
// baseline-aligned containers, asked for sizes and baselines alike.
LayoutInput canonical(const Impl& t, uint32_t node, const LayoutInput& raw) {
  LayoutInput in = raw;
  if (!t.resolved[node].percentages) in.parent_size = {};
  if (in.sized_at_width >= 0 && !keeps_sized_width(t, node, in)) in.sized_at_width = -1;
  if (in.known.width) {
    in.available.width = AvailableSpace::definite(0);
  } else {
    in.definite.width = true;
  }
  if (in.known.height) {
    in.available.height = AvailableSpace::definite(0);
  } else {
    in.definite.height = true;
    in.available.height = AvailableSpace::max_content();
  }
  return in;
}

}  // namespace

void hide_subtree(Impl& t, uint32_t node) {
  Node& n = t.nodes[node];
  n.unrounded = {};
  n.relaid = true;
  Cache& c = t.caches[node];
  // The parent may hold entries that rest on what this node answered.
  if (!c.empty()) c.lost = true;
  begin_afresh(t, node);
  for (NodeId k : n.children) hide_subtree(t, index_of(k));
}

void begin_afresh(Impl& t, uint32_t node) {
  t.caches[node].clear();
  // Nothing rests on the children's answers any more.
  for (NodeId k : t.nodes[node].children) t.caches[index_of(k)].lost = false;
}

namespace {

bool same_output(const LayoutOutput& a, const LayoutOutput& b) {
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  return bits(a.size.width) == bits(b.size.width) && bits(a.size.height) == bits(b.size.height) &&
         bits(a.top_escape.positive) == bits(b.top_escape.positive) &&
         bits(a.top_escape.negative) == bits(b.top_escape.negative) &&
         bits(a.bottom_escape.positive) == bits(b.bottom_escape.positive) &&
         bits(a.bottom_escape.negative) == bits(b.bottom_escape.negative) &&
         bits(a.first_baseline) == bits(b.first_baseline);
}

// Decides whether a Suspect node's entries stand: each child that is not
// Valid is asked its recorded questions again (its sizing questions first,
// its layout last, the order its parent asks them in) and must give the
// recorded answers. The node becomes Valid, or Stale when they differ or the
// record is incomplete.
void confirm(Impl& t, uint32_t node) {
  bool same = true;
  for (NodeId id : t.nodes[node].children) {
    const uint32_t child = index_of(id);
    const Cache& c = t.caches[child];
    if (c.state == Cache::State::Valid) continue;
    if (c.lost || c.empty()) {
      same = false;
      break;
    }
    const Cache record = c;
    if (c.state == Cache::State::Stale) begin_afresh(t, child);
    for (size_t k = 0; same && k < record.filled; ++k)
      same = same_output(compute_node(t, child, record.size_inputs[k]), record.size_outputs[k]);
    if (same && record.layout_input)
      same = same_output(compute_node(t, child, *record.layout_input), record.layout_output);
    if (!same) break;
  }
  if (same) {
    t.caches[node].state = Cache::State::Valid;
    // Children were laid out again, so rounding must look below this node.
    t.nodes[node].relaid = true;
  } else {
    t.caches[node].state = Cache::State::Stale;
  }
}

}  // namespace

LayoutOutput compute_node(Impl& t, uint32_t node, const LayoutInput& raw) {
  const LayoutInput in = canonical(t, node, raw);
  Cache& cache = t.caches[node];
  if (cache.state == Cache::State::Suspect) confirm(t, node);
  if (cache.state == Cache::State::Stale) begin_afresh(t, node);
  // A full layout also answers a sizing query with the same inputs; a sizing
  // result cannot stand in for a layout, whose children must be placed.
  if (cache.layout_input && same_query(*cache.layout_input, in)) return cache.layout_output;
  // (A baseline query needs an answer that holds the baseline.)
  if (in.run_mode != RunMode::PerformLayout) {
    for (size_t i = 0; i < cache.filled; ++i)
      if (same_query(cache.size_inputs[i], in) &&
          (in.run_mode == RunMode::ComputeSize ||
           cache.size_inputs[i].run_mode == RunMode::ComputeBaseline))
        return cache.size_outputs[i];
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

  // A scroll container's baseline stays within its border box (CSS Align
  // §9.1).
  if (!std::isnan(out.first_baseline) &&
      (style.overflow_x != Overflow::Visible || style.overflow_y != Overflow::Visible))
    out.first_baseline = std::clamp(out.first_baseline, 0.f, out.size.height);
  Cache& c = t.caches[node];
  if (in.run_mode == RunMode::PerformLayout) {
    // (Any entry here was for other inputs, or the lookup would have found it.)
    if (c.layout_input) c.lost = true;
    c.layout_input = in;
    c.layout_output = out;
  } else {
    if (c.filled == Cache::SIZE_SLOTS) c.lost = true;
    c.size_inputs[c.next_slot] = in;
    c.size_outputs[c.next_slot] = out;
    c.next_slot = uint8_t(c.next_slot + 1 == Cache::SIZE_SLOTS ? 0 : c.next_slot + 1);
    if (c.filled < Cache::SIZE_SLOTS) ++c.filled;
  }
  return out;
}

}  // namespace layout::detail
