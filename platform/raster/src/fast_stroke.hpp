// Solid strokes with round joins and caps, drawn without the drawing
// library: such a stroke is every point within half the line width of the
// flattened path, so a pixel's coverage follows from its distance to the
// nearest segment. Thin strokes of this kind are most of a board frame.
#pragma once

#include <cairo.h>

#include <vector>

#include "draw_list.hpp"
#include "vector/encoding.hpp"

namespace vec::raster {

// The line width in pixels when the draw can take this path (a solid colour,
// round joins and caps, a transform without shear or uneven scale); none otherwise.
std::optional<double> fast_stroke_width(const Encoding& enc, const DrawCmd& c, const Affine& t);

// Composites the stroke (premultiplied colour `rgba`, straight alpha in
// rgba[3]) over `target` within `box` (scene pixels). `scratch` must be all
// zeros; it is left so.
void fast_stroke(cairo_surface_t* target, const Encoding& enc, const DrawCmd& c, const Affine& t, double width,
                 const float rgba[4], const IBox& box, std::vector<float>& scratch);

}  // namespace vec::raster
