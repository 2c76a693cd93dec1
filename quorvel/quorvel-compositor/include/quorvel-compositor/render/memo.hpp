// Memoised subtrees: a part of the view tree given as a key, a dependency
// hash and a builder. The builder is called, and the subtree mounted and laid
// out in a layout tree of its own, only when the hash or the space given to
// the memo node changes; otherwise the subtree of an earlier frame is reused.
// After the main layout the cached nodes are copied into the main list right
// after their memo node, so later passes see one ordinary preorder list.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layout-bridge/computed_layout.hpp"
#include "layout-bridge/layout_tree.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/render/montaje.hpp"

namespace quorvel_compositor {

// One cached subtree. Index 0 of `nodes` is the wrapper root, which is not spliced.
template <class Msg>
struct MemoEntry {
  layout_bridge::LayoutTree layout;
  std::vector<MountedNode<Msg>> nodes;
  std::vector<layout_bridge::Rect> rects;  // relative to the wrapper root
  uint64_t hash = 0;
  float width = 0, height = 0;  // the size it was laid out in
};

template <class Msg>
struct MemoRegistry {
  std::unordered_map<uint64_t, MemoEntry<Msg>, NodeIdHash> entries;
  std::unordered_set<uint64_t, NodeIdHash> seen;  // keys met this frame
};

// Spliced nodes are no nodes of the main layout tree: they get ids counting
// down from the largest value, fresh for every splice.
inline constexpr NodeId FIRST_SYNTHETIC_ID = std::numeric_limits<NodeId>::max();

// Takes the builder out of every memo view (memo views' children included),
// in preorder.
template <class Msg>
void take_memo_builders(View<Msg>& v, std::vector<MemoBuilderRecord<Msg>>& out) {
  detail::shape_walk(v, nullptr, &out);
}

namespace detail {

template <class Msg>
void rebuild_memo(MemoEntry<Msg>& e, MemoBuilderRecord<Msg>& rec, float w, float h,
                  quorvel_text::Typesetter& ts) {
  View<Msg> wrapper = View<Msg>().style(rec.style).child(rec.builder());
  e.nodes.clear();
  e.rects.clear();
  e.layout.clear();
  Mounted<Msg> m = mount(e.layout, std::move(wrapper));
  auto computed = e.layout.compute_with_measure_reciclando(
      m.root, w, h, MeasureLeaf::text_only(ts, m), std::nullopt);
  if (!computed) fatal::fatal("layout memo", computed.error().display());
  const layout_bridge::Rect origin = computed->get(m.root).value_or(layout_bridge::Rect{});
  e.rects.reserve(m.nodes.size());
  for (const MountedNode<Msg>& n : m.nodes) {
    auto r = computed->get(n.node_id);
    e.rects.push_back(r ? layout_bridge::Rect{r->x - origin.x, r->y - origin.y, r->w, r->h}
                        : layout_bridge::Rect{});
  }
  e.nodes = std::move(m.nodes);
  e.width = w;
  e.height = h;
  e.hash = rec.hash;
}

}  // namespace detail

// Builds or reuses each recorded memo and splices its nodes into the main
// list after its memo node, entering their rectangles into `layout`; entries
// whose key was not recorded this frame are released.
template <class Msg>
void splice_memos(std::vector<MountedNode<Msg>>& nodes, layout_bridge::ComputedLayout& layout,
                  std::vector<MemoBuilderRecord<Msg>>& records, MemoRegistry<Msg>& registry,
                  quorvel_text::Typesetter& ts) {
  registry.seen.clear();
  NodeId next_id = FIRST_SYNTHETIC_ID;
  std::vector<MountedNode<Msg>> clones;
  for (MemoBuilderRecord<Msg>& rec : records) {
    registry.seen.insert(rec.key);
    size_t m = 0;
    while (m < nodes.size() && nodes[m].memo_key != rec.key) ++m;
    if (m == nodes.size()) continue;
    const std::optional<layout_bridge::Rect> at = layout.get(nodes[m].node_id);
    if (!at) continue;

    auto found = registry.entries.find(rec.key);
    const bool reuse = found != registry.entries.end() && found->second.hash == rec.hash &&
                       found->second.width == at->w && found->second.height == at->h;
    if (!reuse) {
      MemoEntry<Msg> e;
      if (found != registry.entries.end()) {
        e = std::move(found->second);
        registry.entries.erase(found);
      }
      detail::rebuild_memo(e, rec, at->w, at->h, ts);
      found = registry.entries.insert_or_assign(rec.key, std::move(e)).first;
    }

    const MemoEntry<Msg>& e = found->second;
    const size_t k = e.nodes.size() - 1;
    if (k == 0) continue;
    clones.clear();
    clones.reserve(k);
    for (size_t j = 1; j <= k; ++j) {
      MountedNode<Msg>& c = clones.emplace_back(e.nodes[j].clone());
      c.subtree_end = e.nodes[j].subtree_end + m;
      c.node_id = next_id--;
      const layout_bridge::Rect& r = e.rects[j];
      layout.insert(c.node_id, {at->x + r.x, at->y + r.y, r.w, r.h});
    }
    for (MountedNode<Msg>& n : nodes)
      if (n.subtree_end > m) n.subtree_end += k;
    nodes.insert(nodes.begin() + std::ptrdiff_t(m + 1), std::make_move_iterator(clones.begin()),
                 std::make_move_iterator(clones.end()));
  }
  std::erase_if(registry.entries,
                [&](const auto& kv) { return !registry.seen.contains(kv.first); });
}

}  // namespace quorvel_compositor
