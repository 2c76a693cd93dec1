// Owning handles for the drawing library's objects: each is released by
// its own destroy function when its holder goes, whatever path leaves.
#pragma once

#include <cairo.h>

#include <memory>

namespace vec::raster {

template <auto Destroy>
struct Release {
  template <class T>
  void operator()(T* p) const {
    Destroy(p);
  }
};

using CairoSurface = std::unique_ptr<cairo_surface_t, Release<cairo_surface_destroy>>;
using CairoContext = std::unique_ptr<cairo_t, Release<cairo_destroy>>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, Release<cairo_pattern_destroy>>;
using CairoFontFace = std::unique_ptr<cairo_font_face_t, Release<cairo_font_face_destroy>>;
using CairoFontOptions = std::unique_ptr<cairo_font_options_t, Release<cairo_font_options_destroy>>;

}  // namespace vec::raster
