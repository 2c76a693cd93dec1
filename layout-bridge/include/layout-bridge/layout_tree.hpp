#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "layout-bridge/computed_layout.hpp"
#include "layout/tree.hpp"

namespace layout_bridge {

struct LayoutError {
  enum class Kind : uint8_t { Engine };
  Kind kind = Kind::Engine;
  std::string message;  // the engine's message

  static LayoutError engine(const layout::Error& e) { return {Kind::Engine, e.display()}; }
  // "layout: <message>"
  std::string display() const;
  // Engine("<message>")
  std::string debug() const;
};

// What the measurement callback is given and returns, per leaf.
using KnownDimensions = layout::MeasureFunction::Known;
using AvailableSpace = layout::MeasureFunction::Available;

// The toolkit's layout tree: the engine's tree with pixel rounding on.
class LayoutTree {
 public:
  LayoutTree();

  std::expected<NodeId, LayoutError> leaf(layout::Style style);
  std::expected<NodeId, LayoutError> node(layout::Style style, std::span<const NodeId> children);
  void clear();
  // Room for `nodes` nodes in all.
  void reserve(size_t nodes) { tree_.reserve(nodes); }

  // Every leaf measures 0 by 0 apart from its style.
  std::expected<ComputedLayout, LayoutError> compute(NodeId root, float width, float height);

  // `measure(known, available, node) -> layout::Size<float>` sizes the leaves;
  // `previous` is the map of the last computation, whose storage is reused.
  template <class Measure>
  std::expected<ComputedLayout, LayoutError> compute_with_measure_reciclando(
      NodeId root, float width, float height, Measure&& measure,
      std::optional<ComputedLayout> previous) {
    auto call = [&](const KnownDimensions& k, const AvailableSpace& a,
                    NodeId n) -> layout::Size<float> { return measure(k, a, n); };
    return compute_impl(root, width, height, layout::MeasureFunction(call), std::move(previous));
  }

  // The engine tree itself, for incremental mounting (styles, dirty marking).
  layout::Tree& engine() { return tree_; }
  const layout::Tree& engine() const { return tree_; }

 private:
  std::expected<ComputedLayout, LayoutError> compute_impl(
      NodeId root, float width, float height, std::optional<layout::MeasureFunction> measure,
      std::optional<ComputedLayout> previous);
  layout::Tree tree_;
};

// Stores the absolute rectangle of `node` and of every node under it (preorder),
// `parent_x`, `parent_y` being the absolute position of the node's parent.
std::expected<void, LayoutError> flatten(const layout::Tree& tree, NodeId node, float parent_x,
                                         float parent_y, ComputedLayout& out);

}  // namespace layout_bridge
