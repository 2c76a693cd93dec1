/*
 * Drives implicit transitions for keyed view nodes. Between begin_frame and end_frame,
 * AnimRegistry::step is called once per keyed node; it keeps an AnimEntry per key that eases
 * transform, opacity, corner radius and colour toward the declared values and retargets mid-flight
 * when they change. Exiting nodes leave scene snapshots through store_live_exit. Once a snapshot's
 * node goes unseen for a frame, or its crossfade content changes, the snapshot becomes a Ghost
 * that fades and transforms out, drawn beneath its node by underlay_for or over the scene by
 * replay_ghosts. SizeAnimRegistry does the same for fixed widths and heights, dropping keys not
 * stepped in a frame.
 */
#include "quorvel-compositor/anim.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace quorvel_compositor {

namespace {

float linear(float t) { return t; }

// A clock reading before the start counts as no time elapsed rather than negative progress.
Duration elapsed(Instant start, Instant now) {
  return now > start ? std::chrono::duration_cast<Duration>(now - start) : Duration::zero();
}

double seconds(Duration d) { return static_cast<double>(d.count()) / 1e9; }

vec::Affine lerp(const vec::Affine& a, const vec::Affine& b, float e) {
  auto mix = [e](double x, double y) { return x + (y - x) * e; };
  return {mix(a.a, b.a), mix(a.b, b.b), mix(a.c, b.c), mix(a.d, b.d), mix(a.e, b.e), mix(a.f, b.f)};
}

// The square every under-layer is clipped to: large enough for any window.
constexpr double UNBOUNDED = 1e6;

}  // namespace

// Elapsed share of the duration, capped at 1; a zero or negative duration is complete at once. For
// example, 50 ms into 200 ms gives 0.25.
float linear_progress(Instant start, Duration duration, Instant now) {
  if (duration <= Duration::zero()) return 1;
  const float t =
      static_cast<float>(seconds(elapsed(start, now))) / static_cast<float>(seconds(duration));
  return t < 1 ? t : 1;
}

float eased_progress(Instant start, Duration duration, Easing easing, Instant now) {
  if (duration <= Duration::zero()) return 1;
  const float t = linear_progress(start, duration, now);
  return easing ? easing(t) : t;
}

// A zero duration is done at any time, which is how settled entries report that nothing is
// running.
bool transition_done(Instant start, Duration duration, Instant now) {
  return elapsed(start, now) >= duration;
}

// ---- AnimEntry

AnimValues AnimEntry::value(Instant now) const {
  const float e = eased_progress(start, duration, easing, now);
  AnimValues v;
  // Colour interpolates only when both ends are known; otherwise it jumps straight to the target,
  // which may be none.
  if (from_color && to_color) {
    const Color& f = *from_color;
    const Color& t = *to_color;
    v.color = Color{f.r + (t.r - f.r) * e, f.g + (t.g - f.g) * e, f.b + (t.b - f.b) * e,
                    f.a + (t.a - f.a) * e};
  } else {
    v.color = to_color;
  }
  // A missing opacity counts as 1 on either end, so fading in from 0 toward no opacity ends fully
  // opaque.
  if (from_opacity)
    v.opacity = *from_opacity + (to_opacity.value_or(1) - *from_opacity) * e;
  else if (to_opacity)
    v.opacity = 1 + (*to_opacity - 1) * e;
  // A missing transform counts as identity; the result stays empty only when both ends lack one.
  if (from_transform || to_transform)
    v.transform = lerp(from_transform.value_or(vec::Affine::identity()),
                       to_transform.value_or(vec::Affine::identity()), e);
  v.radius = from_radius + (to_radius - from_radius) * e;
  return v;
}

bool AnimEntry::done(Instant now) const { return transition_done(start, duration, now); }

// ---- Ghost

std::optional<vec::Affine> Ghost::xf(Instant now) const {
  if (!target) return std::nullopt;
  const float e = eased_progress(start, duration, easing, now);
  // The transform moves from identity toward the exit target and is applied about the pivot:
  // translate to the pivot, transform, then translate back.
  const vec::Affine toward = lerp(vec::Affine::identity(), *target, e);
  return vec::Affine::translate(pivot_x, pivot_y) * toward *
         vec::Affine::translate(-static_cast<double>(pivot_x), -static_cast<double>(pivot_y));
}

float Ghost::alpha(Instant now) const {
  // A held ghost stays fully opaque for its whole duration and then vanishes; any other ghost
  // fades out as the eased progress rises.
  if (ghost_hold) return done(now) ? 0.0f : 1.0f;
  return 1 - eased_progress(start, duration, easing, now);
}

bool Ghost::done(Instant now) const { return transition_done(start, duration, now); }

// ---- AnimRegistry

namespace {

// Saturating counter: it stops at the maximum instead of wrapping to zero.
void count(uint16_t& c) {
  if (c != UINT16_MAX) ++c;
}

// An entry already at rest on the given values; its zero duration makes done() true at once.
AnimEntry settled(const AnimValues& v, Instant now) {
  AnimEntry e;
  e.from_transform = e.to_transform = v.transform;
  e.from_opacity = e.to_opacity = v.opacity;
  e.from_radius = e.to_radius = v.radius;
  e.from_color = e.to_color = v.color;
  e.start = now;
  e.duration = Duration::zero();
  e.easing = linear;
  return e;
}

void set_target(AnimEntry& e, const AnimValues& to, const AnimSpec& spec, Instant now) {
  e.to_transform = to.transform;
  e.to_opacity = to.opacity;
  e.to_radius = to.radius;
  e.to_color = to.color;
  e.start = now;
  e.duration = spec.duration;
  e.easing = spec.easing;
}

// The values a node appears from when it enters or its content restarts.
void set_origin(AnimEntry& e, const AnimSpec& spec, const AnimValues& node,
                std::optional<float> opacity) {
  // The enter transform, when given, replaces the node's own as the starting point. Opacity comes
  // from the caller, so entering and restarting can both start from 0.
  e.from_transform = spec.enter_transform ? spec.enter_transform : node.transform;
  e.from_opacity = opacity;
  e.from_radius = node.radius;
  e.from_color = node.color;
}

// Targets are compared by their bits, as styles are: a NaN equals itself, so
// a NaN target settles instead of being retargeted every frame.
bool same_bits(float a, float b) {
  // Two zeros of different sign count as different targets here.
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}
bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
bool same_bits(const Color& x, const Color& y) {
  return same_bits(x.r, y.r) && same_bits(x.g, y.g) && same_bits(x.b, y.b) && same_bits(x.a, y.a);
}
bool same_bits(const vec::Affine& x, const vec::Affine& y) {
  const auto p = x.coeffs(), q = y.coeffs();
  for (size_t i = 0; i < p.size(); ++i)
    if (!same_bits(p[i], q[i])) return false;
  return true;
}
template <class T>
bool same_bits(const std::optional<T>& x, const std::optional<T>& y) {
  return x.has_value() == y.has_value() && (!x || same_bits(*x, *y));
}

bool same_target(const AnimEntry& e, const AnimValues& v) {
  return same_bits(e.to_radius, v.radius) && same_bits(e.to_color, v.color) &&
         same_bits(e.to_opacity, v.opacity) && same_bits(e.to_transform, v.transform);
}

}  // namespace

// The new counter value marks which keys get stepped this frame, and the per-frame statistics
// start again from zero.
void AnimRegistry::begin_frame() {
  ++frame_;
  content_changes_ = crossfade_ghosts_ = new_tokens_ = 0;
}

AnimValues AnimRegistry::step(const AnimSpec& spec, const AnimValues& declared, Instant now,
                              bool& running) {
  // try_emplace makes a default slot for an unknown key; fresh tells whether it did.
  auto [it, fresh] = entries_.try_emplace(spec.key);
  Slot& slot = it->second;
  slot.seen = frame_;

  bool restart = false;
  if (spec.exit) {
    // Recording the frame lets end_frame drop a ghost whose node is present again.
    slot.exit_frame = frame_;
  } else if (spec.crossfade) {
    if (!slot.has_token) {
      slot.token = spec.content_token;
      slot.has_token = true;
      count(new_tokens_);
    } else if (slot.token != spec.content_token) {
      slot.token = spec.content_token;
      count(content_changes_);
      restart = true;
      if (const LiveSlot* held = live_.find(spec.key)) {
        // Copied before erasing, since held points into the map slot that erase removes.
        const LiveExit taken = held->live;
        live_.erase(spec.key);
        start_ghost(spec.key, taken, now);
        count(crossfade_ghosts_);
      }
    }
  }
  // Marking the snapshot present keeps end_frame from ghosting it; after a crossfade erase there
  // is none left to mark.
  if (spec.exit || spec.crossfade)
    if (LiveSlot* held = live_.find(spec.key)) held->seen = frame_;

  AnimEntry& e = slot.entry;
  if (fresh) {
    // A fresh entering node starts from its origin at opacity 0 and eases to the declared values;
    // any other new node starts at rest on them.
    if (spec.enter) {
      set_origin(e, spec, declared, 0.0f);
      set_target(e, declared, spec, now);
    } else {
      e = settled(declared, now);
    }
  }
  if (restart) {
    set_origin(e, spec, declared, spec.fade_on_change ? std::optional<float>(0) : declared.opacity);
    set_target(e, declared, spec, now);
  } else if (!same_target(e, declared)) {
    const AnimValues current = e.value(now);
    e.from_transform = current.transform;
    e.from_opacity = current.opacity;
    e.from_radius = current.radius;
    e.from_color = current.color;
    set_target(e, declared, spec, now);
  }

  // Once finished, returns the targets exactly and leaves running untouched, so the caller can
  // tell whether another frame is needed.
  if (e.done(now)) return {e.to_transform, e.to_opacity, e.to_radius, e.to_color};
  running = true;
  return e.value(now);
}

void AnimRegistry::start_ghost(uint64_t key, const LiveExit& live, Instant now) {
  ghosts_.insert_last(key, Ghost{live.exit_transform, live.scene, now, live.duration, live.easing,
                                 live.pivot_x, live.pivot_y, live.ghost_under, live.ghost_hold});
}

void AnimRegistry::end_frame(Instant now) {
  // Keys not stepped this frame belong to nodes that are gone, and their entries are dropped.
  std::erase_if(entries_, [this](const auto& kv) { return kv.second.seen != frame_; });
  // Snapshots of nodes gone (or no longer flagged) become ghosts, in the
  // order the snapshots were first stored.
  live_.for_each([&](uint64_t key, const LiveSlot& l) {
    if (l.seen != frame_) start_ghost(key, l.live, now);
  });
  live_.erase_if([this](uint64_t, const LiveSlot& l) { return l.seen != frame_; });
  // A node with exit set that is present again has no ghost.
  if (!ghosts_.empty())
    ghosts_.erase_if([this](uint64_t key, const Ghost&) {
      auto it = entries_.find(key);
      return it != entries_.end() && it->second.exit_frame == frame_;
    });
  // Finished ghosts are removed last, including ones started in this same call.
  ghosts_.erase_if([now](uint64_t, const Ghost& g) { return g.done(now); });
}

std::shared_ptr<const vec::Scene> AnimRegistry::underlay_for(uint64_t key, Instant now) {
  const Ghost* g = ghosts_.find(key);
  // Only a ghost meant to go under its node, with a snapshot and some opacity left, gets an
  // underlay.
  if (!g || !g->ghost_under || !g->scene) return nullptr;
  const float a = g->alpha(now);
  if (!(a > 0)) return nullptr;
  auto s = std::make_shared<vec::Scene>();
  // The layer clip spans ±1e6, so it never crops the ghost.
  const vec::Rect clip{-UNBOUNDED, -UNBOUNDED, UNBOUNDED, UNBOUNDED};
  s->push_layer(vec::BlendMode(), std::min(1.0f, a), vec::Affine::identity(), clip);
  s->append(*g->scene, g->xf(now));
  s->pop_layer();
  // Recording the key keeps replay_ghosts from drawing the same ghost again on top.
  underlay_keys_.push_back(key);
  return s;
}

bool AnimRegistry::replay_ghosts(vec::Scene& scene, Instant now, float width, float height) const {
  ghosts_.for_each([&](uint64_t key, const Ghost& g) {
    if (std::find(underlay_keys_.begin(), underlay_keys_.end(), key) != underlay_keys_.end())
      return;
    // A held ghost past its duration draws nothing.
    if (g.ghost_hold && g.done(now)) return;
    const float a = g.alpha(now);
    if (!(a > 0) || !g.scene) return;
    // Each ghost gets its own layer at its alpha, clipped to the given width and height.
    const vec::Rect clip{0, 0, width, height};
    scene.push_layer(vec::BlendMode(), a < 1 ? a : 1, vec::Affine::identity(), clip);
    scene.append(*g.scene, g.xf(now));
    scene.pop_layer();
  });
  // Reports whether any ghost is still held, so the caller can keep requesting frames.
  return !ghosts_.empty();
}

void AnimRegistry::store_live_exit_en(uint64_t key, vec::Scene scene, float pivot_x, float pivot_y,
                                      const AnimSpec& spec, Instant now) {
  // The snapshot time is stored as the taken instant that toca_refrescar measures from.
  LiveExit l{spec.exit_transform,
             std::make_shared<const vec::Scene>(std::move(scene)),
             now,
             spec.duration,
             spec.easing,
             pivot_x,
             pivot_y,
             spec.ghost_under,
             spec.ghost_hold};
  // A refreshed snapshot keeps its place in the order; a new one counts as
  // present until the next reconcile looks.
  if (LiveSlot* held = live_.find(key))
    held->live = std::move(l);
  else
    live_.insert_last(key, LiveSlot{std::move(l), frame_});
}

void AnimRegistry::store_live_exit(uint64_t key, vec::Scene scene, float pivot_x, float pivot_y,
                                   const AnimSpec& spec) {
  store_live_exit_en(key, std::move(scene), pivot_x, pivot_y, spec,
                     std::chrono::steady_clock::now());
}

// True when the key has no snapshot yet or its snapshot is at least REFRESH old.
bool AnimRegistry::toca_refrescar(uint64_t key, Instant now) const {
  const LiveSlot* l = live_.find(key);
  return !l || elapsed(l->live.taken, now) >= REFRESH;
}

// Drops every stored snapshot and ghost at once, together with the underlay record.
void AnimRegistry::clear_exits() {
  live_.clear();
  ghosts_.clear();
  underlay_keys_.clear();
}

const AnimEntry* AnimRegistry::entry(uint64_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second.entry;
}

// ---- size animations

layout::Size<float> SizeAnimEntry::value(Instant now) const {
  // Returns the target exactly once done, instead of a value computed from the easing.
  if (done(now)) return to;
  const float e = eased_progress(start, duration, easing, now);
  return {from.width + (to.width - from.width) * e, from.height + (to.height - from.height) * e};
}

bool SizeAnimEntry::done(Instant now) const { return transition_done(start, duration, now); }

bool SizeAnimRegistry::is_animating(uint64_t key, Instant now) const {
  const SizeAnimEntry* e = entry(key);
  return e && !e->done(now);
}

const SizeAnimEntry* SizeAnimRegistry::entry(uint64_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second.entry;
}

layout::Size<float> SizeAnimRegistry::step(const SizeAnimSpec& spec, layout::Size<float> declared,
                                           Instant now, bool& running) {
  auto [it, fresh] = entries_.try_emplace(spec.key);
  Slot& slot = it->second;
  slot.seen = frame_;
  SizeAnimEntry& e = slot.entry;
  if (fresh) {
    // A new key rests at its declared size with zero duration.
    e = {declared, declared, linear, now, Duration::zero()};
  } else if (!same_bits(e.to.width, declared.width) || !same_bits(e.to.height, declared.height)) {
    // Retargets from the size shown now. For example, width 100→200 over 300 ms: 150 ms in,
    // ease_out_cubic gives 0.875 and a width of 187.5. Without a duration the change is instant.
    e = {e.value(now), declared, spec.easing, now, spec.duration.value_or(Duration::zero())};
  }
  if (e.done(now)) return e.to;
  running = true;
  return e.value(now);
}

void SizeAnimRegistry::end_frame() {
  // Entries whose key was not stepped in the current frame are dropped.
  std::erase_if(entries_, [this](const auto& kv) { return kv.second.seen != frame_; });
}

}  // namespace quorvel_compositor
