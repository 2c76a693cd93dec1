// Pixel work that the drawing library has no operator for: brushes as
// surfaces, blurred rounded rectangles, and layer compositing with mix modes combined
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

// A surface of `format` over `box` whose rows `fill_row(y, row)` writes,
// `y` in scene pixels and `row[i]` the pixel of scene column box.x0 + i.
// A surface that cannot be made is returned as it is, in its error state.
template <class Pixel, class FillRow>
CairoSurface surface_of_rows(cairo_format_t format, const IBox& box, FillRow&& fill_row) {
  CairoSurface owner(cairo_image_surface_create(format, box.x1 - box.x0, box.y1 - box.y0));
  cairo_surface_t* s = owner.get();
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return owner;
  cairo_surface_flush(s);
  uint8_t* base = cairo_image_surface_get_data(s);
  const ptrdiff_t stride = cairo_image_surface_get_stride(s);
  for (int y = box.y0; y < box.y1; ++y)
    fill_row(y, reinterpret_cast<Pixel*>(base + (y - box.y0) * stride));
  cairo_surface_mark_dirty(s);
  return owner;
}

// An ARGB32 surface over `box` (scene pixels) holding the words that
// `rows.row(y, x0, x1, out)` gives (a gradient's or an image's).
template <class Rows>
CairoSurface rows_surface(const IBox& box, const Rows& rows) {
  return surface_of_rows<uint32_t>(CAIRO_FORMAT_ARGB32, box,
                                   [&](int y, uint32_t* row) { rows.row(y, box.x0, box.x1, row); });
}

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
