#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/geometry.hpp"
#include "layout/style.hpp"

namespace layout {

// A node key: slot index in the low 32 bits, the tree's generation in the high
// 32 bits, so that keys from before a clear() are recognised as stale.
using NodeId = uint64_t;

// Layout recurses along the tree; a tree nested deeper than this is refused
// rather than allowed to exhaust the stack.
inline constexpr size_t MAX_LAYOUT_DEPTH = 1024;

// The result of laying out one node: its border-box size and its location
// relative to its parent's border box.
struct Layout {
  Point location;
  Size<float> size;
  friend bool operator==(const Layout&, const Layout&) = default;
};

struct Error {
  enum class Kind : uint8_t { InvalidNode, InvalidChild, ChildHasParent, TooManyNodes, TooDeep };
  Kind kind;
  NodeId node = 0;

  // One line, for diagnostics.
  std::string display() const;
};

// Called for every leaf the engine sizes: the content-box size already known
// on each axis, the content-box space available on each axis, the leaf. Returns
// the content size; padding and border are added by the engine. A height that
// is not known is offered as max-content: it follows the content.
class MeasureFunction {
 public:
  using Known = Size<std::optional<float>>;
  using Available = Size<AvailableSpace>;

  template <class F>
  MeasureFunction(F& f)  // NOLINT: a non-owning reference to any callable
      : object_(&f), call_([](void* o, const Known& k, const Available& a, NodeId n) {
          return (*static_cast<F*>(o))(k, a, n);
        }) {}

  Size<float> operator()(const Known& k, const Available& a, NodeId n) const {
    return call_(object_, k, a, n);
  }

 private:
  void* object_;
  Size<float> (*call_)(void*, const Known&, const Available&, NodeId);
};

// Called for a leaf the engine lays out at its final size: the content-box
// size, the leaf. Returns the first baseline of its content (its first line
// of text) from the top of its content box, or none for content without
// lines, whose baseline is then made from its border box where one is needed.
class BaselineFunction {
 public:
  template <class F>
  BaselineFunction(F& f)  // NOLINT: a non-owning reference to any callable
      : object_(&f), call_([](void* o, Size<float> content, NodeId n) {
          return (*static_cast<F*>(o))(content, n);
        }) {}

  std::optional<float> operator()(Size<float> content, NodeId n) const {
    return call_(object_, content, n);
  }

 private:
  void* object_;
  std::optional<float> (*call_)(void*, Size<float>, NodeId);
};

// A tree of boxes laid out by the CSS rules for flex, block and grid
// containers (display, position, sizes and limits, aspect ratio, margins,
// padding, borders, gaps, flex and grid properties, alignment, overflow as it
// affects minimum sizes). Every node keeps the results of its last queries;
// changing a style or marking a node dirty drops the node's and its
// ancestors' results, so an unchanged subtree costs nothing the next time.
class Tree {
 public:
  Tree();
  explicit Tree(size_t capacity);
  ~Tree();
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;

  std::expected<NodeId, Error> new_leaf(Style style);
  // The children must be nodes of this tree without a parent.
  std::expected<NodeId, Error> new_with_children(Style style, std::span<const NodeId> children);

  // Removes every node; every key handed out so far becomes invalid.
  void clear();
  // Makes room for `nodes` nodes in all, so that building a tree that large
  // does not move the storage again and again.
  void reserve(size_t nodes);

  bool contains(NodeId node) const;
  size_t node_count() const;

  std::expected<const Style*, Error> style(NodeId node) const;
  // Replaces the style and marks the node dirty.
  std::expected<void, Error> set_style(NodeId node, Style style);
  std::expected<std::span<const NodeId>, Error> children(NodeId node) const;
  std::expected<std::optional<NodeId>, Error> parent(NodeId node) const;

  // Drops the cached layout of the node and of every ancestor.
  std::expected<void, Error> mark_dirty(NodeId node);
  std::expected<bool, Error> dirty(NodeId node) const;

  // Lays out the subtree under `root` in the given space. The root is placed as
  // a block-level box of a containing block of that size: an automatic width
  // fills the definite space, an automatic height fits the content. Like a
  // page's root element it starts a formatting context of its own: no margin
  // inside it collapses through its edges.
  // Leaves get baselines only from `baseline`; without it every leaf's is
  // made from its border box.
  std::expected<void, Error> compute_layout(
      NodeId root, Size<AvailableSpace> available,
      std::optional<MeasureFunction> measure = std::nullopt,
      std::optional<BaselineFunction> baseline = std::nullopt);

  // Whole-pixel layout (edges rounded in absolute coordinates) while rounding is
  // on, else the same as unrounded_layout.
  std::expected<Layout, Error> layout(NodeId node) const;
  std::expected<Layout, Error> unrounded_layout(NodeId node) const;

  void set_rounding(bool on);
  bool rounding() const;

  // A value that moves whenever layout() may read differently for some node
  // (a computation changed a result, a node was added, the tree cleared,
  // rounding switched), and that no other tree shows: results read at one
  // version are still the tree's results while it stays.
  uint64_t layout_version() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace layout
