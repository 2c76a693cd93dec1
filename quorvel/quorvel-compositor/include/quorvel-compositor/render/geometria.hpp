// Node geometry shared by painting and hit testing: the local transform a
// node declares and the rounded rectangle of its box.
#pragma once

#include <array>
#include <optional>

#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/view.hpp"
#include "vector/geometry.hpp"

namespace quorvel_compositor {

// The node's transform in its parent's coordinates, to be post-multiplied
// onto the current transform: `transform` (identity when only the fraction
// is set) with (fx × width, fy × height) added to its translation, applied
// about the origin point (the box centre unless `origin` says otherwise).
// None when neither a transform nor a fraction translation is set.
std::optional<vec::Affine> resolve_node_transform(
    const std::optional<vec::Affine>& transform,
    const std::optional<std::array<double, 2>>& translate_fraction,
    const std::optional<TransformOrigin>& origin, float x, float y, float width, float height);

// The same for a node with its laid-out rectangle.
template <class Node>
std::optional<vec::Affine> resolve_node_transform(const Node& n, const layout_bridge::Rect& r) {
  const auto& rare = n.raro();
  return resolve_node_transform(rare.transform, rare.translate_fraction, rare.transform_origin, r.x,
                                r.y, r.w, r.h);
}

// The rounded rectangle of the box (x0, y0)..(x1, y1) moved in by `inset`
// on every side and normalised; radii are the per-corner ones or `radius`,
// each less the inset, at least 0 and at most half the shorter side. A NaN
// radius stays NaN, so that callers can refuse to draw it.
vec::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                            const std::optional<CornerRadii>& radii, double inset);

// Whether every coordinate and radius is finite.
bool rrect_finito(const vec::RoundedRect& rr);

}  // namespace quorvel_compositor
