/*
 * Animates keyed elements from their previous rectangle to their new one. step records each key's
 * rectangle every frame, starts a tween when a known key's rectangle changes, and writes an
 * interpolated transform while that tween runs. end_frame then drops keys and tweens not stepped
 * in the current frame_.
 */
#include "quorvel-compositor/hero.hpp"

#include <algorithm>

namespace quorvel_compositor {

namespace {
constexpr float MIN_EXTENT = 1e-6f;
}

vec::Affine back_transform(const layout_bridge::Rect& to, const layout_bridge::Rect& from) {
  // Scale is from's size over to's size, with MIN_EXTENT guarding a zero extent; e.g. to 100×50 at
  // 0,0 and from 50×25 at 10,10 give sx = sy = 0.5, tx = −15, ty = −2.5.
  const double sx = static_cast<double>(from.w) / std::max(to.w, MIN_EXTENT);
  const double sy = static_cast<double>(from.h) / std::max(to.h, MIN_EXTENT);
  const double tx = (from.x + from.w / 2.0) - (to.x + to.w / 2.0);
  const double ty = (from.y + from.h / 2.0) - (to.y + to.h / 2.0);
  return {sx, 0, 0, sy, tx, ty};
}

HeroRegistry::Motion HeroRegistry::step(const HeroSpec& spec, const layout_bridge::Rect& r,
                                        Instant now, vec::Affine& xf) {
  auto [last, first] = last_.try_emplace(spec.key);
  const Duration duration = *spec.duration;
  // A first sighting never animates, and a change during a running tween keeps its original start
  // rectangle; spec.duration must hold a value.
  if (!first && !(last->second.rect == r) && !tweens_.contains(spec.key))
    tweens_.emplace(spec.key, Tween{last->second.rect, spec.easing, now, duration});
  last->second = {r, frame_};

  auto t = tweens_.find(spec.key);
  if (t == tweens_.end()) return Motion::None;
  // A duration of 0 reaches the target at once, like every other animation.
  const float p = linear_progress(t->second.start, t->second.duration, now);
  if (p >= 1) {
    tweens_.erase(t);
    return Motion::Ended;
  }
  const float e = t->second.easing ? t->second.easing(p) : p;
  const vec::Affine b = back_transform(r, t->second.from);
  auto mix = [e](double from, double to) { return from + (to - from) * e; };
  // Blends from the back transform at e = 0 toward identity at e = 1; xf is written only when
  // Moving is returned.
  xf = {mix(b.a, 1), mix(b.b, 0), mix(b.c, 0), mix(b.d, 1), mix(b.e, 0), mix(b.f, 0)};
  return Motion::Moving;
}

void HeroRegistry::end_frame() {
  std::erase_if(last_, [this](const auto& kv) { return kv.second.seen != frame_; });
  std::erase_if(tweens_, [this](const auto& kv) {
    auto it = last_.find(kv.first);
    return it == last_.end() || it->second.seen != frame_;
  });
}

const Tween* HeroRegistry::tween(uint64_t key) const {
  auto it = tweens_.find(key);
  return it == tweens_.end() ? nullptr : &it->second;
}

}  // namespace quorvel_compositor
