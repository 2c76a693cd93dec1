#pragma once

// Resolving style lengths against their bases, and min/max clamping, with
// every non-finite input treated as absent so that no NaN reaches the layout.

#include <algorithm>
#include <cmath>
#include <optional>

#include "layout/geometry.hpp"
#include "layout/style.hpp"

namespace layout::detail {

using OptF = std::optional<float>;
using OptSize = Size<OptF>;

inline bool finite(float v) { return std::isfinite(v); }

// Lengths are kept in steps of 1/64 px where a percentage or a share makes a
// fraction: it is cut towards zero to the step below, so that sums of several
// such shares round to the same whole pixels as in browsers, which lay out in
// those steps.
inline float to_step(float v) {
  if (!(std::fabs(v) < 16777216.f / 64.f)) return v;
  return std::trunc(v * 64.f) / 64.f;
}
// A size a ratio carries over from the other one, in the same steps (a
// hair above the exact quotient, so that whole results stay whole).
inline float through_ratio(float v) { return to_step(v + 1.f / 8192.f); }
inline float percent_of(float fraction, float basis) {
  return to_step(basis * (fraction * 100.f) / 100.f);
}

// A size-like length: auto, or a percentage of an unknown base, is absent.
inline OptF resolve(const Length& l, OptF basis) {
  switch (l.kind) {
    case Length::Kind::Px:
      return finite(l.value) ? OptF(l.value) : std::nullopt;
    case Length::Kind::Percent:
      if (!basis || !finite(l.value)) return std::nullopt;
      return percent_of(l.value, *basis);
    case Length::Kind::Auto:
      break;
  }
  return std::nullopt;
}

// Margins: auto and unresolvable percentages count as 0.
inline float resolve_or_zero(const Length& l, OptF basis) {
  return resolve(l, basis).value_or(0.f);
}

// Padding and border cannot be negative.
inline float resolve_non_negative(const Length& l, OptF basis) {
  return std::max(0.f, resolve_or_zero(l, basis));
}

inline OptSize resolve_size(const Size<Length>& s, const OptSize& parent) {
  return {resolve(s.width, parent.width), resolve(s.height, parent.height)};
}

inline Edges<float> resolve_margin(const Edges<Length>& e, OptF width_basis) {
  return {resolve_or_zero(e.left, width_basis), resolve_or_zero(e.right, width_basis),
          resolve_or_zero(e.top, width_basis), resolve_or_zero(e.bottom, width_basis)};
}

// Percentages of padding and border resolve against the containing block's
// width on every side (CSS 2 §8.4).
inline Edges<float> resolve_padding(const Edges<Length>& e, OptF width_basis) {
  return {resolve_non_negative(e.left, width_basis), resolve_non_negative(e.right, width_basis),
          resolve_non_negative(e.top, width_basis), resolve_non_negative(e.bottom, width_basis)};
}

inline OptF opt_or(OptF a, OptF b) { return a ? a : b; }
inline OptSize opt_or(const OptSize& a, const OptSize& b) {
  return {opt_or(a.width, b.width), opt_or(a.height, b.height)};
}

// CSS: max applies first, then min, so a min larger than max wins.
inline float clamp_opt(float v, OptF min, OptF max) {
  if (max && v > *max) v = *max;
  if (min && v < *min) v = *min;
  return v;
}
inline OptF clamp_opt(OptF v, OptF min, OptF max) {
  if (!v) return v;
  return clamp_opt(*v, min, max);
}
inline OptSize clamp_opt(const OptSize& v, const OptSize& min, const OptSize& max) {
  return {clamp_opt(v.width, min.width, max.width), clamp_opt(v.height, min.height, max.height)};
}

inline OptF sub(OptF a, float b) { return a ? OptF(*a - b) : std::nullopt; }
inline OptF add(OptF a, float b) { return a ? OptF(*a + b) : std::nullopt; }

inline OptF aspect_ratio(const Style& s) {
  if (!s.aspect_ratio) return std::nullopt;
  float r = *s.aspect_ratio;
  if (!finite(r) || r <= 0) return std::nullopt;
  return r;
}

inline float non_negative(float v) { return finite(v) && v > 0 ? v : 0.f; }

// An available amount on one axis reduced by `by` (margins, padding).
inline AvailableSpace shrink(AvailableSpace a, float by) {
  if (a.is_definite()) a.value = std::max(0.f, a.value - by);
  return a;
}

// The sizing constraint a known amount gives.
inline AvailableSpace from_opt(OptF known, AvailableSpace fallback) {
  return known ? AvailableSpace::definite(*known) : fallback;
}

// Sanitises a definite amount coming from a caller.
inline AvailableSpace sanitise(AvailableSpace a) {
  if (a.is_definite()) {
    if (std::isnan(a.value)) return AvailableSpace::definite(0);
    if (std::isinf(a.value))
      return a.value > 0 ? AvailableSpace::max_content() : AvailableSpace::definite(0);
    if (a.value < 0) a.value = 0;
  }
  return a;
}

}  // namespace layout::detail
