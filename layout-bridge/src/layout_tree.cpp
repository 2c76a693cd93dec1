#include "layout-bridge/layout_tree.hpp"

#include <fmt/format.h>

namespace layout_bridge {

std::string LayoutError::display() const { return "layout: " + message; }
std::string LayoutError::debug() const { return fmt::format("Engine({:?})", message); }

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
  auto done = tree_.compute_layout(
      root, {AvailableSpace::definite(width), AvailableSpace::definite(height)}, measure);
  if (!done) return std::unexpected(LayoutError::engine(done.error()));
  ComputedLayout out = previous ? std::move(*previous) : ComputedLayout();
  out.limpiar();
  if (auto r = flatten(tree_, root, 0, 0, out); !r) return std::unexpected(r.error());
  return out;
}

std::expected<void, LayoutError> flatten(const layout::Tree& tree, NodeId node, float parent_x,
                                         float parent_y, ComputedLayout& out) {
  auto l = tree.layout(node);
  if (!l) return std::unexpected(LayoutError::engine(l.error()));
  float x = parent_x + l->location.x;
  float y = parent_y + l->location.y;
  out.insert(node, {x, y, l->size.width, l->size.height});
  auto children = tree.children(node);
  if (!children) return std::unexpected(LayoutError::engine(children.error()));
  for (NodeId child : *children) {
    if (auto r = flatten(tree, child, x, y, out); !r) return r;
  }
  return {};
}

}  // namespace layout_bridge
