// Incremental mounting: a frame whose view tree has the same shape as the
// last one is mounted into the same layout nodes, so the layout engine keeps
// the cached layout of every subtree whose style and text did not change.
// The storage of the previous frame's mount is recycled.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quorvel-compositor/render/montaje.hpp"

namespace quorvel_compositor {

// What incremental mounting keeps from one frame to the next.
struct RetainedLayout {
  std::vector<NodeId> ids;                    // layout node per preorder index
  std::vector<size_t> shape;                  // child count per view, preorder
  std::vector<std::optional<uint64_t>> sigs;  // measure signature per node
  // The storage of the frame before, reused for the next frame's lists.
  std::vector<size_t> shape_scratch;
  std::vector<std::optional<uint64_t>> sigs_scratch;
  std::vector<NodeId> child_ids;  // the mount's child-id stack
  NodeId root = 0;
};

template <class Msg>
struct IncrementalMount {
  Mounted<Msg> mounted;
  RetainedLayout retained;
  bool recycled = false;  // the previous layout nodes were reused
};

// The inputs of a node's measured size that its style does not hold: 0 for
// a node without measured text, none (re-measure every frame) for rich
// spans, else a hash of every field that shapes the text. A leaf's intrinsic
// size counts too, so a change of it alone re-measures the leaf.
std::optional<uint64_t> measure_sig(const std::optional<TextSpec>& text,
                                    const std::optional<IntrinsicSize>& intrinsic);

template <class Msg>
std::optional<uint64_t> measure_sig_of(const MountedNode<Msg>& n) {
  return measure_sig(n.text, n.rare ? n.rare->intrinsic_size : std::nullopt);
}

// The new lists become `shape` and `sigs`; the replaced ones become the scratch lists.
void intercambiar_retenido(RetainedLayout& r, std::vector<size_t>&& shape,
                           std::vector<std::optional<uint64_t>>&& sigs);

namespace detail {
void mark_dirty(layout_bridge::LayoutTree& tree, NodeId id);
}

// With `memo_builders`, the builder of every memo view is taken out into it
// (as take_memo_builders does) in the same walk that reads the tree's shape.
template <class Msg>
IncrementalMount<Msg> mount_incremental_reciclando(
    layout_bridge::LayoutTree& tree, View<Msg>&& v, std::optional<RetainedLayout> previous,
    std::optional<Mounted<Msg>> previous_mount,
    std::vector<MemoBuilderRecord<Msg>>* memo_builders = nullptr) {
  IncrementalMount<Msg> out;
  const bool had_state = previous.has_value();
  RetainedLayout& r = out.retained;
  if (previous) r = std::move(*previous);

  std::vector<size_t> shape = std::move(r.shape_scratch);
  shape.clear();
  detail::shape_walk(v, &shape, memo_builders);
  // A remount takes one id per node the shape counts: ids that do not cover
  // them belong to another tree, which is mounted afresh, never read past.
  const bool same_shape = had_state && r.shape == shape && r.ids.size() == shape.size();

  Mounted<Msg>& m = out.mounted;
  if (previous_mount) {
    m = std::move(*previous_mount);
    // The previous nodes are released as the new ones take their places
    // (a frame of the same shape needs every one of them), or all at once.
    if (!same_shape) m.nodes.clear();
    m.measures.clear();
    m.intrinsic.clear();
  }

  std::vector<std::optional<uint64_t>> sigs = std::move(r.sigs_scratch);
  sigs.clear();
  r.child_ids.clear();
  if (same_shape) {
    size_t next = 0;
    // Each node's signature is taken and compared as the node is made (a
    // node that will have children keeps no content size of its own, as
    // measure_sig_of sees it).
    sigs.reserve(shape.size());
    const std::optional<uint64_t>* const old_sigs = r.sigs.data();
    const size_t old_count = r.sigs.size();
    m.root = detail::remount_walk(
        std::move(v), m.nodes, next, m.measures, m.intrinsic, r.ids,
        [&](const MountedNode<Msg>& n, bool leaf) {
          const size_t j = sigs.size();
          const bool sized = leaf && n.rare && n.rare->intrinsic_size;
          // A node without text or content size: the constant signature.
          const std::optional<uint64_t> sig =
              !n.text && !sized
                  ? std::optional<uint64_t>(0)
                  : measure_sig(n.text, sized ? n.rare->intrinsic_size : std::nullopt);
          sigs.push_back(sig);
          if (j < old_count && sig && old_sigs[j] && *old_sigs[j] == *sig) return;
          if (j >= r.ids.size())
            fatal::fatal("layout retenido", "no previous layout node for this index");
          detail::mark_dirty(tree, r.ids[j]);
        },
        [&tree](NodeId id, layout::Style&& style) { detail::restyle(tree, id, std::move(style)); });
    m.nodes.erase(m.nodes.begin() + static_cast<std::ptrdiff_t>(next), m.nodes.end());
    out.recycled = true;
  } else {
    tree.clear();
    // One node per entry of the shape: room for all of them at once.
    tree.reserve(shape.size());
    m.nodes.reserve(shape.size());
    m.root =
        mount_recursive(tree, std::move(v), m.nodes, m.measures, m.intrinsic, nullptr, r.child_ids);
    r.ids.clear();
    for (const MountedNode<Msg>& n : m.nodes) {
      r.ids.push_back(n.node_id);
      sigs.push_back(measure_sig_of(n));
    }
    out.recycled = false;
  }
  r.root = m.root;
  intercambiar_retenido(r, std::move(shape), std::move(sigs));

  // A list far larger than this frame needs is cut down to twice its size;
  // a brief dip in size does not reallocate every frame.
  const size_t n = std::max<size_t>(1, m.nodes.size());
  if (m.nodes.capacity() > 4 * n) {
    std::vector<MountedNode<Msg>> smaller;
    smaller.reserve(2 * n);
    for (MountedNode<Msg>& node : m.nodes) smaller.push_back(std::move(node));
    m.nodes = std::move(smaller);
  }
  return out;
}

}  // namespace quorvel_compositor
