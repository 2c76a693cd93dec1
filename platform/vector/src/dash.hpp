// Dashing of a path into its "on" pieces, done when a dashed stroke is encoded.
#pragma once

#include <optional>
#include <span>

#include "vector/geometry.hpp"

namespace vec {

// The dashed pieces of `path`, each an open polyline (curves are flattened).
// None when the pattern cannot dash: negative or non-finite entries, or a
// total length of zero; the stroke is then drawn solid. The number of
// pieces is bounded, so a tiny pattern on a long path cannot run away.
std::optional<BezPath> dash_path(const BezPath& path, std::span<const double> pattern,
                                 double offset);

}  // namespace vec
