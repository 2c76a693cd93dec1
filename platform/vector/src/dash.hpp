// Dashing of a path into its "on" pieces, done when a dashed stroke is encoded.
#pragma once

#include <cmath>
#include <optional>
#include <span>

#include "vector/geometry.hpp"

namespace vec {

// The side of the largest target a scene is drawn into (the rasteriser's
// limit), in device pixels.
inline constexpr double MAX_DASH_TARGET = 16384;

// The dashed pieces of `path`, each an open polyline (curves are flattened).
// None when the pattern cannot dash: negative or non-finite entries, or a
// total length of zero; the stroke is then drawn solid. Only the parts of
// the path that `to_device` maps within `keep` (device space) are dashed:
// the pattern's phase is carried across the rest without making pieces.
// The number of pieces made is bounded, so a tiny pattern on a long path
// cannot run away.
std::optional<BezPath> dash_path(const BezPath& path, std::span<const double> pattern,
                                 double offset, const Affine& to_device = Affine(),
                                 const Rect& keep = Rect{-INFINITY, -INFINITY, INFINITY, INFINITY});

}  // namespace vec
