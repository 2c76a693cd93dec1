#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "layout/tree.hpp"

namespace layout_bridge {

using NodeId = layout::NodeId;

// An absolute rectangle in layout units: top-left corner from the layout's
// origin, width and height.
struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Node id → absolute rectangle, one per computation. An open-addressing table
// with a seeded hash (random seed per map), so that handing the previous
// frame's map back reuses its storage. The entries themselves are kept in the
// order they were first inserted, which for a flattened tree is preorder, so
// a walk over the tree in preorder can find each rectangle by its position.
class ComputedLayout {
 public:
  ComputedLayout();

  std::optional<Rect> get(NodeId node) const;
  // The same, trying first the entry inserted `position`-th (from 0): for a
  // node list in the flattened tree's preorder, its index in the list. A
  // wrong guess costs one comparison more than get.
  std::optional<Rect> get_at(NodeId node, size_t position) const {
    if (position < entries_.size() && entries_[position].key == node)
      return entries_[position].rect;
    return get(node);
  }
  // Stores the rectangle, replacing any earlier one for the node.
  void insert(NodeId node, Rect rect);
  // Empties the map, keeping its storage unless it is far larger than the last
  // frame needed (then it is trimmed to about twice that).
  void limpiar();

  size_t size() const { return entries_.size(); }
  // Entries the storage holds before it must grow.
  size_t capacity() const;
  void reserve(size_t entries);
  uint64_t seed() const { return seed_; }

  // Whether the map holds exactly what flattening `root` of a tree at layout
  // version `version` gave, untouched since; any insert or limpiar forgets it.
  bool holds(uint64_t version, NodeId root) const {
    return source_version_ != 0 && source_version_ == version && source_root_ == root;
  }
  void set_source(uint64_t version, NodeId root) {
    source_version_ = version;
    source_root_ = root;
  }

 private:
  struct Entry {
    NodeId key;
    Rect rect;
  };
  struct Slot {
    NodeId key = EMPTY;
    size_t entry = 0;  // index in entries_
  };
  static constexpr NodeId EMPTY = 0;  // never a node id: the tree's generation is never 0

  size_t slot_of(NodeId node) const;
  void rebuild(size_t slots);

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;  // in insertion order
  uint64_t seed_;
  uint64_t source_version_ = 0;
  NodeId source_root_ = 0;
};

}  // namespace layout_bridge
