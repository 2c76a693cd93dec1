/*
 * Wraps the engine tree: node creation and engine failures become LayoutError values, and
 * compute_impl runs the engine's layout, then flattens it into a ComputedLayout of absolute
 * rectangles. A map handed back from the last computation is returned as it is when its source
 * mark matches the current layout version and root; otherwise it is emptied, sized for the tree's
 * node count and refilled in preorder by flatten.
 */
#include "layout-bridge/layout_tree.hpp"

#include <fmt/format.h>

#include <vector>

namespace layout_bridge {

std::string LayoutError::display() const { return "layout: " + message; }
// The {:?} form quotes and escapes the message, so the debug text always starts with Engine(".
std::string LayoutError::debug() const { return fmt::format("Engine({:?})", message); }

// Rounding is switched on before any node exists, so every computed layout comes out in whole
// pixels.
LayoutTree::LayoutTree() : tree_(16) { tree_.set_rounding(true); }

std::expected<NodeId, LayoutError> LayoutTree::leaf(layout::Style style) {
  auto r = tree_.new_leaf(std::move(style));
  if (!r) return std::unexpected(LayoutError::engine(r.error()));
  return *r;
}

std::expected<NodeId, LayoutError> LayoutTree::node(layout::Style style,
                                                    std::span<const NodeId> children) {
  auto r = tree_.new_with_children(std::move(style), children);
  if (!r) return std::unexpected(LayoutError::engine(r.error()));
  return *r;
}

void LayoutTree::clear() { tree_.clear(); }

std::expected<ComputedLayout, LayoutError> LayoutTree::compute(NodeId root, float width,
                                                               float height) {
  return compute_impl(root, width, height, std::nullopt, std::nullopt);
}

std::expected<ComputedLayout, LayoutError> LayoutTree::compute_impl(
    NodeId root, float width, float height, std::optional<layout::MeasureFunction> measure,
    std::optional<ComputedLayout> previous) {
  using layout::AvailableSpace;
  // Both axes are offered as definite space; compute passes no measure function, so leaves are
  // sized by their style alone.
  auto done = tree_.compute_layout(
      root, {AvailableSpace::definite(width), AvailableSpace::definite(height)}, measure);
  if (!done) return std::unexpected(LayoutError::engine(done.error()));
  // A map that holds this very layout already is handed back as it is:
  // emptying and filling it again would give the same entries.
  const uint64_t version = tree_.layout_version();
  // The version is read after compute_layout, so a map marked during an earlier layout of a
  // since-changed tree no longer matches and is refilled.
  if (previous && previous->holds(version, root)) return std::move(*previous);
  ComputedLayout out = previous ? std::move(*previous) : ComputedLayout();
  // limpiar keeps the map's seed and, unless far oversized, its slot table, and also clears its
  // source mark.
  out.limpiar();
  // Sized for the whole tree's node count, so flattening this root does not have to grow the table
  // midway.
  out.reserve(tree_.node_count());
  // On a failed flatten the partly filled map is dropped and only the error is returned.
  if (auto r = flatten(tree_, root, 0, 0, out); !r) return std::unexpected(r.error());
  // Marked only after a complete flatten, since each insert during it cleared the mark.
  out.set_source(version, root);
  return out;
}

std::expected<void, LayoutError> flatten(const layout::Tree& tree, NodeId node, float parent_x,
                                         float parent_y, ComputedLayout& out) {
  // Preorder with a stack of its own: the tree's depth does not reach the call stack.
  struct Pending {
    NodeId node;
    float parent_x, parent_y;
  };
  // Each pending node carries its parent's absolute corner, so absolute positions accumulate in
  // one pass.
  std::vector<Pending> stack{{node, parent_x, parent_y}};
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    auto l = tree.layout(at.node);
    if (!l) return std::unexpected(LayoutError::engine(l.error()));
    // Engine locations are relative to the parent: a parent corner of (100, 50) plus a location of
    // (10, 5) gives (110, 55).
    const float x = at.parent_x + l->location.x;
    const float y = at.parent_y + l->location.y;
    out.insert(at.node, {x, y, l->size.width, l->size.height});
    auto children = tree.children(at.node);
    if (!children) return std::unexpected(LayoutError::engine(children.error()));
    // Children are pushed last to first, so the first child is popped next and the inserts follow
    // preorder, which get_at positions rely on.
    for (size_t k = children->size(); k-- > 0;) stack.push_back({(*children)[k], x, y});
  }
  return {};
}

}  // namespace layout_bridge
