// The press ripple: an expanding, fading disc of colour from the press
// point, clipped to the node's rounded box. A splash follows its node: its
// centre is recomputed from the node's current rectangle every frame.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/anim.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "vector/scene.hpp"

namespace quorvel_compositor {

struct Splash {
  Instant start;
  Duration duration{};
  Easing easing = nullptr;
  uint64_t key = 0;  // the ripple key of its node
  Color color;
  float x = 0, y = 0;  // press point relative to the node's top-left corner

  // Linear progress: 1 for a duration of 0, else elapsed over duration, at most 1.
  float raw(Instant now) const { return linear_progress(start, duration, now); }
  bool done(Instant now) const { return transition_done(start, duration, now); }
};

class RippleRegistry {
 public:
  RippleRegistry() = default;

  // Starts a splash at (x, y) relative to the node with ripple `key`;
  // several may run at once, also on one node.
  void trigger(uint64_t key, float x, float y, Color color, Duration duration, Instant start);

  // Drops finished splashes and draws the others, oldest first, each over
  // the first ripple-enabled node with its key that has a non-empty
  // rectangle. Returns whether any splash remains.
  template <class Msg>
  bool paint(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
             const layout_bridge::ComputedLayout& layout, Instant now);

  const std::vector<Splash>& splashes() const { return splashes_; }

 private:
  // Removes finished splashes; whether any remains.
  bool prune(Instant now);
  void draw(vec::Scene& scene, const Splash& s, const layout_bridge::Rect& r, double corner_radius,
            const std::optional<CornerRadii>& radii, Instant now) const;

  std::vector<Splash> splashes_;
};

template <class Msg>
bool RippleRegistry::paint(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
                           const layout_bridge::ComputedLayout& layout, Instant now) {
  if (!prune(now)) return false;
  for (const Splash& s : splashes_) {
    for (const MountedNode<Msg>& n : nodes) {
      if (!n.rare || !n.rare->ripple || !n.rare->ripple->duration || n.rare->ripple->key != s.key)
        continue;
      const auto r = layout.get(n.node_id);
      if (!r || !(r->w > 0) || !(r->h > 0)) continue;
      draw(scene, s, *r, n.corner_radius, n.rare->corner_radii, now);
      break;
    }
  }
  return true;
}

}  // namespace quorvel_compositor
