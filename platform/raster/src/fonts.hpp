// Font faces for glyph runs, made with FreeType from the run's font blob
// and handed to the drawing library. Faces are built on the rendering thread
// before the bands start; the bands only use them.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>
#include <vector>

#include "cairo_handles.hpp"
#include "vector/brush.hpp"

namespace vec::raster {

struct FontFace {
  cairo_font_face_t* face = nullptr;  // null when the blob holds no usable face; the cache owns it
  uint32_t num_glyphs = 0;
};

class FontCache {
 public:
  // The face of `font` at the given normalised variation coordinates.
  FontFace get(const FontData& font, std::span<const int16_t> coords);
  // Called after each render: when the cache has grown, faces unused by that
  // render are released.
  void end_render();

 private:
  struct Entry {
    uint64_t blob_id;
    uint32_t index;
    std::vector<int16_t> coords;
    CairoFontFace owner;
    FontFace face;
    bool used;
  };
  std::vector<Entry> entries_;
};

}  // namespace vec::raster
