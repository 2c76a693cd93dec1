// Image masks: when the range painter closes a node's mask layer, the mask
// image (and any extra masks with their compose operators) is drawn into a
// mask layer over the node's content, as CSS masking describes it.
#pragma once

#include <optional>
#include <span>

#include "quorvel-compositor/registros.hpp"
#include "quorvel-compositor/view.hpp"
#include "vector/geometry.hpp"
#include "vector/scene.hpp"

namespace quorvel_compositor {

// Most tiles one mask image draws, whatever its tile size and box.
inline constexpr size_t MAX_TESELAS_MASCARA = 4096;

// Draws the mask over the content layer the painter opened for the node
// (which must be the innermost open layer, and stays open): `rect` is the
// node's box, `transform` the one current when the content layer opened.
void paint_mask_close(vec::Scene& scene, const vec::Image& mask, std::span<const ExtraMask> masks,
                      const vec::Rect& rect, const vec::Affine& transform,
                      const std::optional<MaskPlacement>& placement);

// Draws one mask image into the open layer, placed over `origin` (stretched
// over it without a placement; else sized, positioned and tiled).
void draw_mask_layer(vec::Scene& scene, const vec::Image& image, const vec::Rect& origin,
                     const vec::Affine& transform, const std::optional<MaskPlacement>& placement);

}  // namespace quorvel_compositor
