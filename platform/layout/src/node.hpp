#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "layout/tree.hpp"

namespace layout::detail {

inline constexpr uint32_t NO_PARENT = UINT32_MAX;

// ComputeBaseline: a sizing query that also finds the first baseline, laying
// the content out as a full layout would without placing any child (its
// answers are cached with the sizing ones).
enum class RunMode : uint8_t { PerformLayout, ComputeSize, ComputeBaseline };
// InherentSize: the node's own size properties apply. ContentSize: only the
// known dimensions and the content count (used for intrinsic contributions).
enum class SizingMode : uint8_t { InherentSize, ContentSize };

struct LayoutInput {
  RunMode run_mode = RunMode::PerformLayout;
  SizingMode sizing_mode = SizingMode::InherentSize;
  Size<std::optional<float>> known;        // border-box sizes already decided by the parent
  Size<std::optional<float>> parent_size;  // what percentages resolve against
  Size<AvailableSpace> available;          // space for the margin box
  // A block box in block flow: its children's vertical margins may collapse
  // through its top and bottom edges (CSS 2 §8.3.1).
  bool margins_escape = false;
  // Whether each known size counts as definite for the percentages of the
  // node's children; a size that only content decided does not (CSS Sizing §4).
  Size<bool> definite{true, true};
  // The border-box width at which the parent found the node's height, where
  // it then lays the node out at another width (a wrapping column stretching
  // an item it sized at its fit-content width); negative otherwise.
  float sized_at_width = -1;
  friend bool operator==(const LayoutInput&, const LayoutInput&) = default;
};

// Adjoining vertical margins: the largest positive and the most negative one.
struct MarginSet {
  float positive = 0;
  float negative = 0;
  void add(float m) {
    positive = std::max(positive, m);
    negative = std::min(negative, m);
  }
  void add(const MarginSet& m) {
    positive = std::max(positive, m.positive);
    negative = std::min(negative, m.negative);
  }
  float value() const { return positive + negative; }
};

struct LayoutOutput {
  LayoutOutput() = default;
  LayoutOutput(Size<float> s) : size(s) {}  // NOLINT: a size alone is the common result
  Size<float> size;                         // border box
  // Children's margins that collapsed through this box's top and bottom edges
  // (only with LayoutInput::margins_escape), to be joined with its own.
  MarginSet top_escape, bottom_escape;
  // The first baseline from the top of the border box, found by full layouts
  // and baseline queries only; NaN where the box has none.
  float first_baseline = std::numeric_limits<float>::quiet_NaN();
};

// Results of earlier computations with identical inputs. One slot for the last
// full layout (its children's stored layouts belong to it) and a few for sizing
// queries, replaced round robin.
//
// A change below a node need not change the node's results: marking a node
// dirty makes its entries a record of what it was asked and answered
// (Stale), and its ancestors' entries Suspect. A Suspect node's entries stand
// once every child whose entries are not Valid gives the recorded answers to
// the recorded questions again; only then does the change stop there instead
// of laying out every ancestor again.
struct Cache {
  static constexpr size_t SIZE_SLOTS = 6;
  enum class State : uint8_t { Valid, Suspect, Stale };
  // The slot bookkeeping comes first, next to the layout entry: most lookups
  // during a fresh layout find a nearly empty cache, and should learn that
  // from one cache line instead of reading every slot.
  uint8_t next_slot = 0;
  uint8_t filled = 0;  // sizing slots in use, always the first ones (they fill in order)
  State state = State::Valid;
  // An entry the parent's entries may rest on was replaced or dropped since
  // the parent's entries were begun: the record is incomplete.
  bool lost = false;
  std::optional<LayoutInput> layout_input;
  LayoutOutput layout_output;
  std::array<LayoutInput, SIZE_SLOTS> size_inputs;
  std::array<LayoutOutput, SIZE_SLOTS> size_outputs;

  // Empties the entries; they answer (nothing) again. `lost` is the caller's.
  void clear() {
    layout_input.reset();
    next_slot = 0;
    filled = 0;
    state = State::Valid;
  }
  bool empty() const { return !layout_input && filled == 0; }
};

inline uint32_t index_of(NodeId id) { return uint32_t(id & 0xffffffffu); }

// The box properties of a style without percentages, resolved once when the
// style is set; layout then skips resolving them again and again.
struct ResolvedStyle {
  bool percentages = true;  // some box property depends on the parent: resolve per call
  Edges<float> margin, padding, border;
  Size<float> pb;
  Size<std::optional<float>> size, min, max;
};
ResolvedStyle resolve_style(const Style& s);

// The parts of a node that every pass walks. Styles and caches live in arrays
// of their own, so that walks over the tree stay within little memory.
struct Node {
  std::vector<NodeId> children;  // index in the low 32 bits
  uint32_t parent = NO_PARENT;
  // The node's algorithm ran since the node was last rounded, so its
  // children's unrounded layouts may have changed.
  bool relaid = true;
  Layout unrounded;
  Layout rounded;
  // What the last rounding of the node started from: its parent's absolute
  // position, unrounded and rounded (bit patterns, so that NaN compares equal
  // to itself).
  std::array<uint32_t, 4> rounded_from{};
};

}  // namespace layout::detail

namespace layout {

struct Tree::Impl {
  std::vector<detail::Node> nodes;
  std::vector<Style> styles;
  std::vector<detail::ResolvedStyle> resolved;
  std::vector<detail::Cache> caches;
  uint32_t generation = 1;
  bool rounding = true;
  // Moves to a fresh value of a process-wide counter whenever a layout()
  // result may read differently: a rounded or unrounded result changed, a
  // node was added, the tree was cleared, rounding was switched.
  uint64_t layout_version = 0;
  // Moves whenever a child list changes (a node is added, the tree cleared):
  // the depth check of a layout is needed again only then.
  uint64_t structure_version = 0;
  uint64_t depth_checked_version = UINT64_MAX;
  uint32_t depth_checked_root = detail::NO_PARENT;
  void layout_changed();
  // Valid only during compute_layout.
  std::optional<MeasureFunction> measure;
  std::optional<BaselineFunction> baseline;

  NodeId key(uint32_t index) const { return (uint64_t(generation) << 32) | index; }
  std::optional<uint32_t> index(NodeId id) const {
    if ((id >> 32) != generation) return std::nullopt;
    uint32_t i = uint32_t(id & 0xffffffffu);
    if (i >= nodes.size()) return std::nullopt;
    return i;
  }
};

}  // namespace layout
