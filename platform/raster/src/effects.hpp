// Pixel work that the drawing library has no operator for: sweep gradients,
// blurred rounded rectangles, and layer compositing with mix modes combined
// with compose operators or used as luminance masks.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cairo_handles.hpp"
#include "draw_list.hpp"
#include "gradient_rows.hpp"
#include "vector/brush.hpp"

namespace vec::raster {

// An ARGB32 surface over `box` (scene pixels) holding the gradient `rows` gives.
CairoSurface gradient_surface(const IBox& box, const GradientRows& rows);

// An ARGB32 surface over `box` sampling the premultiplied image surface
// `image` with its own extend mode on each axis (nearest or bilinear).
CairoSurface image_extend_surface(const IBox& box, const Affine& device_to_image,
                                  cairo_surface_t* image, Extend x_extend, Extend y_extend,
                                  bool nearest);

// An A8 surface over `box` with the coverage of the rounded rectangle
// `rect` (local coordinates, radius `radius`) blurred by `std_dev`.
CairoSurface blurred_rrect_mask(const IBox& box, const Affine& device_to_local, const Rect& rect,
                                double radius, double std_dev);

enum class LayerKind : uint8_t { Blend, Luminance };

// Composites `src` (the layer's pixels) onto `dst` where `coverage` (A8, the
// clip) allows, with the layer alpha, mix and compose. All three surfaces
// are image surfaces whose device offsets place them in scene pixels.
void composite_layer(cairo_surface_t* src, cairo_surface_t* coverage, cairo_surface_t* dst,
                     float alpha, Mix mix, Compose compose, LayerKind kind);

}  // namespace vec::raster
