// Hero transitions: a keyed node moves smoothly from where its key was laid
// out in the previous frame to where it is laid out now, whether it moved
// within one tree or between two trees that share the key. The registry
// moves nothing itself: it writes a transform into the node, which painting
// and hit testing apply about the node's centre.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/anim.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "vector/geometry.hpp"

namespace quorvel_compositor {

// One running transition.
struct Tween {
  layout_bridge::Rect from;  // where the key was before the change
  Easing easing = nullptr;
  Instant start;
  Duration duration{};
};

// The transform that, applied about the centre of `to`, maps it onto `from`.
vec::Affine back_transform(const layout_bridge::Rect& to, const layout_bridge::Rect& from);

class HeroRegistry {
 public:
  HeroRegistry() = default;

  // Starts a transition for every hero whose rectangle changed since the
  // last frame and writes the transform of every running one into its
  // node. Returns whether a transition was applied this frame.
  template <class Msg>
  bool reconcile(std::vector<MountedNode<Msg>>& nodes, const layout_bridge::ComputedLayout& layout,
                 Instant now);

  const Tween* tween(uint64_t key) const;

 private:
  enum class Motion : uint8_t { None, Moving, Ended };
  // One hero laid out at `r`; `xf` receives the transform while moving.
  Motion step(const HeroSpec& spec, const layout_bridge::Rect& r, Instant now, vec::Affine& xf);
  void end_frame();

  struct Last {
    layout_bridge::Rect rect;
    uint64_t seen = 0;
  };
  std::unordered_map<uint64_t, Last, NodeIdHash> last_;
  std::unordered_map<uint64_t, Tween, NodeIdHash> tweens_;
  uint64_t frame_ = 0;
};

template <class Msg>
bool HeroRegistry::reconcile(std::vector<MountedNode<Msg>>& nodes,
                             const layout_bridge::ComputedLayout& layout, Instant now) {
  ++frame_;
  bool applied = false;
  for (MountedNode<Msg>& n : nodes) {
    if (!n.rare || !n.rare->hero || !n.rare->hero->duration) continue;
    const auto r = layout.get(n.node_id);
    if (!r) continue;
    vec::Affine xf;
    switch (step(*n.rare->hero, *r, now, xf)) {
      case Motion::None:
        break;
      case Motion::Moving:
        n.rare->transform = xf;
        applied = true;
        break;
      case Motion::Ended:
        n.rare->transform.reset();
        break;
    }
  }
  end_frame();
  return applied;
}

}  // namespace quorvel_compositor
