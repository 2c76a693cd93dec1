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
// frame's map back reuses its storage.
class ComputedLayout {
 public:
  ComputedLayout();

  std::optional<Rect> get(NodeId node) const;
  // Stores the rectangle, replacing any earlier one for the node.
  void insert(NodeId node, Rect rect);
  // Empties the map, keeping its storage unless it is far larger than the last
  // frame needed (then it is trimmed to about twice that).
  void limpiar();

  size_t size() const { return count_; }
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
  struct Slot {
    NodeId key = EMPTY;
    Rect rect;
  };
  static constexpr NodeId EMPTY = 0;  // never a node id: the tree's generation is never 0

  size_t slot_of(NodeId node) const;
  void rebuild(size_t slots);

  std::vector<Slot> slots_;
  size_t count_ = 0;
  uint64_t seed_;
  uint64_t source_version_ = 0;
  NodeId source_root_ = 0;
};

}  // namespace layout_bridge
