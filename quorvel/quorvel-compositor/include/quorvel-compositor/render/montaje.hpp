// Mounting: a view tree becomes a flat preorder list of nodes, which
// painting, hit testing, animation and accessibility walk by index, and a
// node tree in the layout engine. Text leaves and leaves of fixed content
// size are registered for the layout's measure callback.
//
// A subtree is always the index range from a node to its `subtree_end`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fatal/fatal.hpp"
#include "layout-bridge/layout_tree.hpp"
#include "layout-bridge/seed.hpp"
#include "quorvel-compositor/view.hpp"

namespace vec {
class Scene;
}

namespace quorvel_compositor {

using NodeId = layout_bridge::NodeId;

// What the measure callback needs of a text leaf: its text spec without the
// colour and the coloured runs.
struct TextMeasure {
  std::optional<uint64_t> max_lines;
  std::string text;
  std::string features;
  std::string variations;
  std::optional<std::string> family;
  std::optional<std::vector<quorvel_text::TextSpan>> spans;
  float size = 16;
  float line_height = 1.2f;
  float weight = 400;
  float letter_spacing = 0;
  float word_spacing = 0;
  float width = 100;
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;
  bool break_anywhere = false;
  uint8_t align = 1;

  static TextMeasure of(const TextSpec& t);
  // Takes every field of `t`, reusing the strings' storage.
  void assign(const TextSpec& t);
};

// A builder taken out of a memo view before mounting.
template <class Msg>
struct MemoBuilderRecord {
  MemoBuilder<Msg> builder;
  uint64_t key = 0;
  uint64_t hash = 0;
  layout::Style style;  // the memo view's
};

namespace detail {

// One preorder walk over a view tree: appends each view's child count to
// `counts` and takes the builder out of each memo view into `memos` (memo
// views' children included), either of them when given. A memo view counts
// as a leaf and its children not at all, as mounting sets them aside.
template <class Msg>
void shape_walk(View<Msg>& v, std::vector<size_t>* counts,
                std::vector<MemoBuilderRecord<Msg>>* memos) {
  std::vector<View<Msg>*> stack{&v};
  while (!stack.empty()) {
    View<Msg>& at = *stack.back();
    stack.pop_back();
    std::vector<View<Msg>>& children = at.children();
    const size_t n = children.size();
    if (at.rare() && at.rare()->memo) [[unlikely]] {
      MemoNode<Msg>& memo = *at.rare()->memo;
      if (memos && memo.builder) {
        memos->push_back({std::move(memo.builder), memo.key, memo.hash, at.style()});
        memo.builder.reset();
      }
      if (counts) counts->push_back(0);
      // Builders below are still taken, in a walk as deep as memos nest.
      if (memos)
        for (View<Msg>& c : children) shape_walk(c, nullptr, memos);
      continue;
    }
    if (counts) counts->push_back(n);
    View<Msg>* const first = children.data();
    for (size_t k = n; k-- > 0;) stack.push_back(first + k);
  }
}

}  // namespace detail

// Hash of node ids for the per-node maps, seeded afresh for every map.
struct NodeIdHash {
  uint64_t seed;
  NodeIdHash();
  size_t operator()(NodeId id) const noexcept { return layout_bridge::hash_node_id(id, seed); }
};

// Values for some nodes of one layout tree, found by the node's slot in the
// tree (the low half of its id), so that a lookup is an index and not a hash.
// Clearing keeps the storage: a frame like the last allocates nothing.
template <class T>
class NodeTable {
 public:
  void insert_or_assign(NodeId id, T value) {
    const size_t slot = slot_of(id);
    if (slot >= by_slot_.size()) by_slot_.resize(slot + 1, 0);
    uint32_t& at = by_slot_[slot];
    if (at != 0 && entries_[at - 1].first == id) {
      entries_[at - 1].second = std::move(value);
      return;
    }
    if (count_ < entries_.size()) {
      entries_[count_] = {id, std::move(value)};
    } else {
      entries_.emplace_back(id, std::move(value));
    }
    at = static_cast<uint32_t>(++count_);
  }
  // The entry of `id`, made when there is none: a default value, or the
  // leftover of an entry cleared before, which the caller overwrites whole.
  T& slot(NodeId id) {
    const size_t at_slot = slot_of(id);
    if (at_slot >= by_slot_.size()) by_slot_.resize(at_slot + 1, 0);
    uint32_t& at = by_slot_[at_slot];
    if (at != 0 && entries_[at - 1].first == id) return entries_[at - 1].second;
    if (count_ < entries_.size()) {
      entries_[count_].first = id;
    } else {
      entries_.emplace_back(id, T{});
    }
    at = static_cast<uint32_t>(++count_);
    return entries_[count_ - 1].second;
  }
  const T* find(NodeId id) const {
    const size_t slot = slot_of(id);
    if (slot >= by_slot_.size()) return nullptr;
    const uint32_t at = by_slot_[slot];
    return at != 0 && entries_[at - 1].first == id ? &entries_[at - 1].second : nullptr;
  }
  bool contains(NodeId id) const { return find(id) != nullptr; }
  // The value of a node that has one.
  const T& at(NodeId id) const {
    const T* v = find(id);
    if (!v) fatal::fatal("node table", "no entry for this node");
    return *v;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() {
    for (size_t i = 0; i < count_; ++i) by_slot_[slot_of(entries_[i].first)] = 0;
    count_ = 0;
  }

 private:
  static size_t slot_of(NodeId id) { return static_cast<size_t>(id & 0xffff'ffffu); }

  std::vector<uint32_t> by_slot_;              // entry index + 1 per slot, 0 for none
  std::vector<std::pair<NodeId, T>> entries_;  // the first `count_` are in use
  size_t count_ = 0;
};

using TextMeasureMap = NodeTable<TextMeasure>;
using IntrinsicMap = NodeTable<IntrinsicSize>;

// The rare part of a node mounted from a view without one.
template <class Msg>
const ViewRare<Msg>& default_rare() {
  static const ViewRare<Msg>* const DEFAULT =
      new ViewRare<Msg>();  // never destroyed: nodes may outlive statics
  return *DEFAULT;
}

// One node of the mounted list.
//
// The text and the semantics are the view's records, handed over: a node
// without them carries two null pointers, and the fields every walk over the
// list reads (hit testing, painting) fill about two cache lines.
template <class Msg>
struct MountedNode {
  BoxedOptional<TextSpec> text;
  BoxedOptional<SemanticsSpec> semantics;
  NodeId node_id = 0;
  // One past the node's last descendant.
  size_t subtree_end = 0;
  // The view's rare part, moved along with the node (its layout builder and
  // memo released); none when the view had none. Read it through `raro()`.
  std::unique_ptr<ViewRare<Msg>> rare;
  std::optional<Msg> on_click;
  bool over_layer = false;
  bool clip_children = false;
  bool has_layout_builder = false;
  std::optional<Color> hover_background;
  std::optional<Color> background;
  std::optional<float> opacity;
  double corner_radius = 0;
  PaintCallback painter;
  std::optional<uint64_t> memo_key;
  // Written by the exit animations; none at mount.
  std::shared_ptr<const vec::Scene> underlay;

  // Whether making a node from a view cannot throw (the message type's move decides).
  static constexpr bool NOTHROW_FROM_VIEW =
      std::is_nothrow_move_constructible_v<std::optional<Msg>> &&
      std::is_nothrow_move_constructible_v<BoxedOptional<TextSpec>> &&
      std::is_nothrow_move_constructible_v<BoxedOptional<SemanticsSpec>> &&
      std::is_nothrow_move_constructible_v<PaintCallback>;

  MountedNode() = default;
  // The node of a view whose rare part (`rare`, builder and memo already
  // released) was taken out of it: every field moved or copied in one pass.
  MountedNode(View<Msg>& v, std::unique_ptr<ViewRare<Msg>> rare_part, bool builder,
              std::optional<uint64_t> memo) noexcept(NOTHROW_FROM_VIEW)
      : text(v.take_text()),
        semantics(v.take_semantics()),
        rare(std::move(rare_part)),
        on_click(std::move(v.on_click())),
        over_layer(v.over_layer()),
        clip_children(v.clip_children()),
        has_layout_builder(builder),
        hover_background(v.hover_background()),
        background(v.background()),
        opacity(v.opacity()),
        corner_radius(v.corner_radius()),
        painter(std::move(v.painter())),
        memo_key(memo) {}
  MountedNode(MountedNode&&) noexcept = default;
  MountedNode& operator=(MountedNode&&) noexcept = default;
  MountedNode(const MountedNode&) = delete;
  MountedNode& operator=(const MountedNode&) = delete;

  // The rare properties, with every default when the view had none.
  const ViewRare<Msg>& raro() const { return rare ? *rare : default_rare<Msg>(); }

  // A copy of every field; callbacks are shared, not copied.
  MountedNode clone() const {
    MountedNode c;
    c.text = text;
    c.opacity = opacity;
    c.semantics = semantics;
    c.corner_radius = corner_radius;
    c.painter = painter;
    c.background = background;
    c.hover_background = hover_background;
    c.on_click = on_click;
    c.over_layer = over_layer;
    c.clip_children = clip_children;
    if (rare) c.rare = std::make_unique<ViewRare<Msg>>(*rare);
    c.has_layout_builder = has_layout_builder;
    c.memo_key = memo_key;
    c.underlay = underlay;
    c.node_id = node_id;
    c.subtree_end = subtree_end;
    return c;
  }
};

// A mounted tree.
template <class Msg>
struct Mounted {
  std::vector<MountedNode<Msg>> nodes;  // preorder
  TextMeasureMap measures;              // one per measured text leaf
  IntrinsicMap intrinsic;               // one per leaf with an intrinsic size
  NodeId root = 0;
};

namespace detail {

inline void fail_layout(const char* label, const layout_bridge::LayoutError& e) {
  fatal::fatal(label, e.display());
}

// Stores `style` for a node kept from the previous frame; a style holding the
// same values (floats by their bits) stays in place so the engine keeps the
// node's cached layout.
void restyle(layout_bridge::LayoutTree& tree, NodeId id, layout::Style&& style);

}  // namespace detail

namespace detail {

// One view on the mount's stack: its children, taken out of it, are mounted
// one by one before the view's own layout node is made.
template <class Msg>
struct MountFrame {
  View<Msg>* view;
  std::vector<View<Msg>> children;
  size_t count = 0;        // children.size(), kept at hand
  size_t next = 0;         // the next child to mount
  size_t index = 0;        // the node's preorder index
  size_t first_child = 0;  // where its children's ids start on the id stack
  std::optional<IntrinsicSize> intrinsic_size;
};

// Puts the node of `v` (children not yet mounted) at index `next` of `nodes`
// and pushes its frame. Entries from `next` on are left over from an earlier
// frame: the one at `next` is replaced where it lies, so its memory is read
// and written once, or the node is appended when there is none.
template <class Msg, class OnOpen>
void open_mount_frame(View<Msg>& v, std::vector<MountedNode<Msg>>& nodes, size_t& next,
                      std::vector<MountFrame<Msg>>& stack, size_t first_child, OnOpen& on_open) {
  MountFrame<Msg>& f = stack.emplace_back();
  f.view = &v;
  f.index = next++;
  f.first_child = first_child;
  std::unique_ptr<ViewRare<Msg>> rare = std::move(v.rare());
  bool has_builder = false;
  std::optional<uint64_t> memo_key;
  if (rare) {
    f.intrinsic_size = rare->intrinsic_size;
    has_builder = static_cast<bool>(rare->layout_builder);
    rare->layout_builder.reset();
    if (rare->memo) {
      memo_key = rare->memo->key;
      rare->memo.reset();
    }
  }
  // A memo's own children are set aside: its subtree is spliced in after layout.
  if (!memo_key) {
    f.children = std::move(v.children());
    f.count = f.children.size();
  }
  if (f.index == nodes.size()) {
    nodes.emplace_back(v, std::move(rare), has_builder, memo_key);
  } else if constexpr (MountedNode<Msg>::NOTHROW_FROM_VIEW) {
    MountedNode<Msg>* at = &nodes[f.index];
    std::destroy_at(at);
    std::construct_at(at, v, std::move(rare), has_builder, memo_key);
  } else {
    nodes[f.index] = MountedNode<Msg>(v, std::move(rare), has_builder, memo_key);
  }
  on_open(nodes[f.index], f.count == 0);
}

// The walk behind mount_recursive, putting nodes from index `next` on (see
// open_mount_frame); `next` ends one past the subtree's last node.
// `on_open(node, leaf)` sees each node, in preorder, as soon as it is made
// (while its memory is at hand).
template <class Msg, class OnOpen>
NodeId mount_walk(layout_bridge::LayoutTree& tree, View<Msg>&& v,
                  std::vector<MountedNode<Msg>>& nodes, size_t& next, TextMeasureMap& measures,
                  IntrinsicMap& intrinsic, const std::vector<NodeId>* previous_ids,
                  std::vector<NodeId>& child_ids, OnOpen&& on_open);

}  // namespace detail

// Mounts `v` and its subtree at the end of `nodes` and returns its layout
// node. With `previous_ids` (layout ids by preorder index, from a frame of
// the same shape) the layout nodes are reused; otherwise they are created.
// `child_ids` is scratch for the children's ids. The walk keeps its own
// stack, so the depth of the view tree does not reach the call stack.
template <class Msg>
NodeId mount_recursive(layout_bridge::LayoutTree& tree, View<Msg>&& v,
                       std::vector<MountedNode<Msg>>& nodes, TextMeasureMap& measures,
                       IntrinsicMap& intrinsic, const std::vector<NodeId>* previous_ids,
                       std::vector<NodeId>& child_ids) {
  size_t next = nodes.size();
  return detail::mount_walk(tree, std::move(v), nodes, next, measures, intrinsic, previous_ids,
                            child_ids, [](const MountedNode<Msg>&, bool) {});
}

namespace detail {

template <class Msg, class OnOpen>
NodeId mount_walk(layout_bridge::LayoutTree& tree, View<Msg>&& v,
                  std::vector<MountedNode<Msg>>& nodes, size_t& next, TextMeasureMap& measures,
                  IntrinsicMap& intrinsic, const std::vector<NodeId>* previous_ids,
                  std::vector<NodeId>& child_ids, OnOpen&& on_open) {
  std::vector<detail::MountFrame<Msg>> stack;
  detail::open_mount_frame(v, nodes, next, stack, child_ids.size(), on_open);
  for (;;) {
    detail::MountFrame<Msg>& f = stack.back();
    if (f.next < f.count) {
      // The child lives in `f.children`'s storage, which stays put while the stack grows.
      View<Msg>& c = f.children[f.next++];
      detail::open_mount_frame(c, nodes, next, stack, child_ids.size(), on_open);
      continue;
    }
    const size_t i = f.index;
    const size_t h = f.first_child;
    const bool leaf = child_ids.size() == h;
    f.children.clear();

    NodeId id;
    if (previous_ids) {
      if (i >= previous_ids->size())
        fatal::fatal("layout retenido", "no previous layout node for this index");
      id = (*previous_ids)[i];
      detail::restyle(tree, id, std::move(f.view->style()));
    } else {
      auto made = leaf ? tree.leaf(std::move(f.view->style()))
                       : tree.node(std::move(f.view->style()),
                                   std::span<const NodeId>(child_ids).subspan(h));
      if (!made) detail::fail_layout(leaf ? "layout leaf" : "layout node", made.error());
      id = *made;
    }
    child_ids.resize(h);

    MountedNode<Msg>& n = nodes[i];
    n.node_id = id;
    n.subtree_end = next;
    if (leaf) {
      if (f.intrinsic_size) intrinsic.insert_or_assign(id, *f.intrinsic_size);
      if (n.text && !n.text->runs) measures.slot(id).assign(*n.text);
    } else if (n.rare) {
      // Only leaves have a content size of their own.
      n.rare->intrinsic_size.reset();
    }
    stack.pop_back();
    if (stack.empty()) return id;
    child_ids.push_back(id);
  }
}

// The walk of a frame whose tree has the shape of the last one: the node at
// preorder index i keeps layout node `ids[i]`, so each node is finished as it
// is made (a leaf's measure inputs registered) and only its `subtree_end`
// and its style wait for its descendants. Nodes are put from index
// `next` on, as open_mount_frame puts them; the views stay where they are and
// a view's children are released once they are mounted. `on_open(node,
// leaf)` sees each node as it is made; `restyle_node(id, style)`
// stores the view's style for layout node `id`.
template <class Msg, class OnOpen, class Restyle>
NodeId remount_walk(View<Msg>&& v, std::vector<MountedNode<Msg>>& nodes, size_t& next,
                    TextMeasureMap& measures, IntrinsicMap& intrinsic,
                    const std::vector<NodeId>& ids, OnOpen&& on_open, Restyle&& restyle_node) {
  struct Open {
    View<Msg>* view;
    size_t index;  // the node's preorder index
    size_t next;   // the next child to mount
    size_t count;  // the children to mount
  };
  std::vector<Open> stack;
  // Makes the node of `view`; true when it has children to mount.
  auto open = [&](View<Msg>& view) {
    const size_t i = next++;
    if (i >= ids.size()) fatal::fatal("layout retenido", "no previous layout node for this index");
    std::unique_ptr<ViewRare<Msg>> rare = std::move(view.rare());
    bool has_builder = false;
    std::optional<uint64_t> memo_key;
    std::optional<IntrinsicSize> size;
    if (rare) {
      size = rare->intrinsic_size;
      has_builder = static_cast<bool>(rare->layout_builder);
      rare->layout_builder.reset();
      if (rare->memo) {
        memo_key = rare->memo->key;
        rare->memo.reset();
      }
    }
    // A memo's own children are set aside: its subtree is spliced in after layout.
    const size_t count = memo_key ? 0 : view.children().size();
    if (i == nodes.size()) {
      nodes.emplace_back(view, std::move(rare), has_builder, memo_key);
    } else if constexpr (MountedNode<Msg>::NOTHROW_FROM_VIEW) {
      MountedNode<Msg>* at = &nodes[i];
      std::destroy_at(at);
      std::construct_at(at, view, std::move(rare), has_builder, memo_key);
    } else {
      nodes[i] = MountedNode<Msg>(view, std::move(rare), has_builder, memo_key);
    }
    MountedNode<Msg>& n = nodes[i];
    const NodeId id = ids[i];
    n.node_id = id;
    on_open(static_cast<const MountedNode<Msg>&>(n), count == 0);
    if (count == 0) {
      restyle_node(id, std::move(view.style()));
      n.subtree_end = next;
      if (size) intrinsic.insert_or_assign(id, *size);
      if (n.text && !n.text->runs) measures.slot(id).assign(*n.text);
      return false;
    }
    // Only leaves have a content size of their own.
    if (n.rare) n.rare->intrinsic_size.reset();
    stack.push_back({&view, i, 0, count});
    return true;
  };
  const size_t first = next;
  if (open(v)) {
    for (;;) {
      Open& f = stack.back();
      if (f.next < f.count) {
        // The child lives in its parent's list, which stays put until the parent closes.
        View<Msg>& c = f.view->children()[f.next++];
        open(c);
        continue;
      }
      // Styles are compared after the children's, in the order the layout
      // tree made its nodes in and keeps their records in.
      MountedNode<Msg>& n = nodes[f.index];
      n.subtree_end = next;
      restyle_node(n.node_id, std::move(f.view->style()));
      f.view->children().clear();
      stack.pop_back();
      if (stack.empty()) break;
    }
  }
  return nodes[first].node_id;
}

}  // namespace detail

// Mounts `v` afresh into `tree` (which the caller cleared or supplies).
template <class Msg>
Mounted<Msg> mount(layout_bridge::LayoutTree& tree, View<Msg>&& v) {
  Mounted<Msg> m;
  std::vector<NodeId> child_ids;
  m.root =
      mount_recursive(tree, std::move(v), m.nodes, m.measures, m.intrinsic, nullptr, child_ids);
  return m;
}

// Adds the tree's views to `counts.first` and the views that have a rare
// part to `counts.second`.
template <class Msg>
void censo_rec(const View<Msg>& v, std::pair<size_t, size_t>& counts) {
  std::vector<const View<Msg>*> stack{&v};
  while (!stack.empty()) {
    const View<Msg>* at = stack.back();
    stack.pop_back();
    counts.first += 1;
    if (at->rare()) counts.second += 1;
    for (const View<Msg>& c : at->children()) stack.push_back(&c);
  }
}

}  // namespace quorvel_compositor
