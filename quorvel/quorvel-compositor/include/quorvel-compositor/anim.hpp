// Implicit animations. Views are rebuilt from the model on every full frame,
// so animation state lives in registries owned by the window and reconciled
// against each new tree:
// - `AnimRegistry` animates the background, corner radius, opacity and
//   transform of keyed nodes when their declared values change, plays enter
//   animations, and keeps periodic snapshots of nodes that may leave a fading
//   ghost when they disappear or their content changes;
// - `SizeAnimRegistry` animates the fixed width and height of keyed views
//   before layout.
//
// Time is always handed in: every step of one frame is evaluated at the one
// instant the caller passes, so that all animated nodes move in step.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/geometry.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "vector/geometry.hpp"
#include "vector/scene.hpp"

namespace quorvel_compositor {

using Instant = std::chrono::steady_clock::time_point;

// Progress of a transition that started at `start`: elapsed time over
// `duration`, limited to 1; a duration of 0 (or less) is 1 at once. A clock
// read before `start` counts as no time elapsed.
float linear_progress(Instant start, Duration duration, Instant now);
// `easing` of the linear progress; 1 at once for a duration of 0. A null
// easing is linear.
float eased_progress(Instant start, Duration duration, Easing easing, Instant now);
// Whether at least `duration` has elapsed since `start`.
bool transition_done(Instant start, Duration duration, Instant now);

// The four animated paint properties of a node.
struct AnimValues {
  std::optional<vec::Affine> transform;
  std::optional<float> opacity;
  double radius = 0;
  std::optional<Color> color;
  friend bool operator==(const AnimValues&, const AnimValues&) = default;
};

// One running or settled transition of a node's paint properties.
struct AnimEntry {
  std::optional<vec::Affine> from_transform;
  std::optional<float> from_opacity;
  double from_radius = 0;
  std::optional<Color> from_color;
  std::optional<vec::Affine> to_transform;
  std::optional<float> to_opacity;
  double to_radius = 0;
  std::optional<Color> to_color;
  Instant start;
  Duration duration{};
  Easing easing = nullptr;

  AnimValues value(Instant now) const;
  bool done(Instant now) const;
};

// The latest snapshot of a node that may leave a ghost: its subtree painted
// in window coordinates.
struct LiveExit {
  std::optional<vec::Affine> exit_transform;
  std::shared_ptr<const vec::Scene> scene;
  Instant taken;
  Duration duration{};
  Easing easing = nullptr;
  float pivot_x = 0, pivot_y = 0;  // the node's centre
  bool ghost_under = false;
  bool ghost_hold = false;
};

// The picture of a node that left (or whose content changed), fading and
// moving towards its exit transform.
struct Ghost {
  std::optional<vec::Affine> target;
  std::shared_ptr<const vec::Scene> scene;
  Instant start;
  Duration duration{};
  Easing easing = nullptr;
  float pivot_x = 0, pivot_y = 0;
  bool ghost_under = false;
  bool ghost_hold = false;

  // The snapshot's transform: from the identity towards the target about the
  // pivot; none without a target.
  std::optional<vec::Affine> xf(Instant now) const;
  // 1 until done and 0 after with `ghost_hold`, else fading linearly with the eased progress.
  float alpha(Instant now) const;
  bool done(Instant now) const;
};

// A node whose snapshot is due: its index, its subtree's end and its key.
struct LiveExitNode {
  size_t index = 0;
  size_t subtree_end = 0;
  uint64_t key = 0;
  friend bool operator==(const LiveExitNode&, const LiveExitNode&) = default;
};

namespace detail {

// A map from keys to values that iterates in insertion order, so that
// whatever is drawn from it comes out in the same order on every run.
// Removal leaves a hole that later insertions do not fill; holes are
// compacted once they outnumber the live entries.
template <class T>
class InsertionMap {
 public:
  T* find(uint64_t key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &slots_[it->second]->second;
  }
  const T* find(uint64_t key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &slots_[it->second]->second;
  }
  // Inserts at the end; an entry with the key is removed first.
  T& insert_last(uint64_t key, T value) {
    erase(key);
    index_.emplace(key, slots_.size());
    return slots_.emplace_back(std::in_place, key, std::move(value))->second;
  }
  bool erase(uint64_t key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    slots_[it->second].reset();
    index_.erase(it);
    if (slots_.size() > 2 * index_.size() + 8) compact();
    return true;
  }
  // Removes every entry for which `pred(key, value)` holds, in order.
  template <class P>
  void erase_if(P&& pred) {
    bool any = false;
    for (auto& s : slots_)
      if (s && pred(s->first, s->second)) {
        index_.erase(s->first);
        s.reset();
        any = true;
      }
    if (any && slots_.size() > 2 * index_.size() + 8) compact();
  }
  // Calls `f(key, value)` for every entry in insertion order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& s : slots_)
      if (s) f(s->first, s->second);
  }
  size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  void clear() {
    slots_.clear();
    index_.clear();
  }

 private:
  void compact() {
    std::vector<std::optional<std::pair<uint64_t, T>>> kept;
    kept.reserve(index_.size());
    for (auto& s : slots_)
      if (s) {
        index_[s->first] = kept.size();
        kept.push_back(std::move(s));
      }
    slots_ = std::move(kept);
  }

  std::vector<std::optional<std::pair<uint64_t, T>>> slots_;
  std::unordered_map<uint64_t, size_t, NodeIdHash> index_;
};

}  // namespace detail

class AnimRegistry {
 public:
  // How long a node's snapshot stays fresh.
  static constexpr Duration REFRESH = std::chrono::milliseconds(120);

  AnimRegistry() = default;

  // Rewrites the animated properties of every node with animation settings
  // to their value at `now`, starts, retargets and restarts transitions,
  // turns the snapshots of vanished nodes into ghosts and drops finished
  // ghosts. Returns whether anything is still moving (a transition not done,
  // or any ghost left).
  template <class Msg>
  bool reconcile(std::vector<MountedNode<Msg>>& nodes, Instant now);

  // Gives every crossfading node whose key has an under-drawn, visible ghost
  // that ghost as its under-layer scene.
  template <class Msg>
  void prepare_underlays(std::vector<MountedNode<Msg>>& nodes, Instant now);

  // The nodes, in list order, that may leave a ghost and whose snapshot is due.
  template <class Msg>
  std::vector<LiveExitNode> live_exit_nodes(const std::vector<MountedNode<Msg>>& nodes,
                                            Instant now) const;

  // Stores the snapshot of `key` (replacing the previous one) with the exit
  // settings of `spec`, taken at `now`.
  void store_live_exit_en(uint64_t key, vec::Scene scene, float pivot_x, float pivot_y,
                          const AnimSpec& spec, Instant now);
  void store_live_exit(uint64_t key, vec::Scene scene, float pivot_x, float pivot_y,
                       const AnimSpec& spec);
  // Whether a new snapshot of `key` is due: none held at all, none for the
  // key, or the key's at least 120 ms old.
  bool toca_refrescar(uint64_t key, Instant now) const;

  // Draws the ghosts that are not under-layers, in the order they started,
  // each in a layer clipped to the window. Returns whether any ghost exists.
  bool replay_ghosts(vec::Scene& scene, Instant now, float width, float height) const;

  // Releases every ghost and every live snapshot.
  void clear_exits();

  const AnimEntry* entry(uint64_t key) const;
  const LiveExit* live_exit(uint64_t key) const {
    const LiveSlot* s = live_.find(key);
    return s ? &s->live : nullptr;
  }
  const Ghost* ghost(uint64_t key) const { return ghosts_.find(key); }
  size_t ghost_count() const { return ghosts_.size(); }
  const std::vector<uint64_t>& underlay_keys() const { return underlay_keys_; }

  // Per-frame counts of the last reconcile, saturating.
  uint16_t content_changes() const { return content_changes_; }
  uint16_t crossfade_ghosts() const { return crossfade_ghosts_; }
  uint16_t new_tokens() const { return new_tokens_; }

 private:
  struct Slot {
    AnimEntry entry;
    std::shared_ptr<const void> token;  // the last content token seen
    bool has_token = false;
    uint64_t seen = 0;        // the frame the key was last present
    uint64_t exit_frame = 0;  // the frame it was last present with exit set
  };
  struct LiveSlot {
    LiveExit live;
    uint64_t seen = 0;  // the frame its node was last present with exit or crossfade set
  };

  void begin_frame();
  // One animated node: its declared values in, the values to draw out.
  AnimValues step(const AnimSpec& spec, const AnimValues& declared, Instant now, bool& running);
  void end_frame(Instant now);
  // The under-layer scene for a crossfading node with `key`, or null.
  std::shared_ptr<const vec::Scene> underlay_for(uint64_t key, Instant now);
  void start_ghost(uint64_t key, const LiveExit& live, Instant now);

  std::vector<uint64_t> underlay_keys_;
  std::unordered_map<uint64_t, Slot, NodeIdHash> entries_;
  detail::InsertionMap<LiveSlot> live_;
  detail::InsertionMap<Ghost> ghosts_;
  uint64_t frame_ = 0;
  uint16_t content_changes_ = 0;
  uint16_t crossfade_ghosts_ = 0;
  uint16_t new_tokens_ = 0;
};

template <class Msg>
bool AnimRegistry::reconcile(std::vector<MountedNode<Msg>>& nodes, Instant now) {
  begin_frame();
  bool running = false;
  for (MountedNode<Msg>& n : nodes) {
    if (!n.rare || !n.rare->animation) continue;
    ViewRare<Msg>& r = *n.rare;
    AnimValues v =
        step(*r.animation, {r.transform, n.opacity, n.corner_radius, n.background}, now, running);
    r.transform = v.transform;
    n.opacity = v.opacity;
    n.corner_radius = v.radius;
    n.background = v.color;
  }
  end_frame(now);
  return running || !ghosts_.empty();
}

template <class Msg>
void AnimRegistry::prepare_underlays(std::vector<MountedNode<Msg>>& nodes, Instant now) {
  underlay_keys_.clear();
  if (ghosts_.empty()) return;
  for (MountedNode<Msg>& n : nodes) {
    if (!n.rare || !n.rare->animation || !n.rare->animation->crossfade) continue;
    if (auto s = underlay_for(n.rare->animation->key, now)) n.underlay = std::move(s);
  }
}

template <class Msg>
std::vector<LiveExitNode> AnimRegistry::live_exit_nodes(const std::vector<MountedNode<Msg>>& nodes,
                                                        Instant now) const {
  std::vector<LiveExitNode> out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MountedNode<Msg>& n = nodes[i];
    if (!n.rare || !n.rare->animation) continue;
    const AnimSpec& a = *n.rare->animation;
    if ((a.crossfade || a.exit) && toca_refrescar(a.key, now))
      out.push_back({i, n.subtree_end, a.key});
  }
  return out;
}

// ---- size animations

struct SizeAnimEntry {
  layout::Size<float> from, to;
  Easing easing = nullptr;
  Instant start;
  Duration duration{};

  layout::Size<float> value(Instant now) const;
  bool done(Instant now) const;
};

class SizeAnimRegistry {
 public:
  SizeAnimRegistry() = default;

  bool is_animating(uint64_t key, Instant now) const;
  void clear() { entries_.clear(); }
  const SizeAnimEntry* entry(uint64_t key) const;

 private:
  template <class Msg>
  friend bool reconcile_size_anim(View<Msg>& root, SizeAnimRegistry& reg, Instant now);

  // One animated view: its declared size in, the size to lay out with out.
  layout::Size<float> step(const SizeAnimSpec& spec, layout::Size<float> declared, Instant now,
                           bool& running);
  void begin_frame() { ++frame_; }
  // Drops the entries of keys not met since `begin_frame`.
  void end_frame();

  struct Slot {
    SizeAnimEntry entry;
    uint64_t seen = 0;
  };
  std::unordered_map<uint64_t, Slot, NodeIdHash> entries_;
  uint64_t frame_ = 0;
};

// Animates the fixed pixel width and height of every view (depth first,
// children in order) whose size animation has a duration, writing the
// current size back into the view. Returns whether a size is still moving.
template <class Msg>
bool reconcile_size_anim(View<Msg>& root, SizeAnimRegistry& reg, Instant now) {
  using Kind = layout::Length::Kind;
  reg.begin_frame();
  bool running = false;
  // An explicit stack: view trees can be far deeper than the thread's stack allows.
  std::vector<View<Msg>*> stack{&root};
  while (!stack.empty()) {
    View<Msg>& v = *stack.back();
    stack.pop_back();
    const ViewRare<Msg>* r = v.rare().get();
    auto& size = v.style().size;
    if (r && r->size_animation && r->size_animation->duration && size.width.kind == Kind::Px &&
        size.height.kind == Kind::Px) {
      layout::Size<float> s =
          reg.step(*r->size_animation, {size.width.value, size.height.value}, now, running);
      size = {px(s.width), px(s.height)};
    }
    auto& kids = v.children();
    for (size_t i = kids.size(); i-- > 0;) stack.push_back(&kids[i]);
  }
  reg.end_frame();
  return running;
}

}  // namespace quorvel_compositor
