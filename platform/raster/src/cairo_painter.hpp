// The drawing library's part of a band's painting: the brushes our own
// path cannot reach pixels for, blurred rounded rectangles, glyph runs,
// and layers as its groups, painted back through their clips' coverage.
#pragma once

#include <cairo.h>

#include <optional>
#include <vector>

#include "cairo_handles.hpp"
#include "clip_layer.hpp"
#include "coverage_painter.hpp"
#include "prepared.hpp"

namespace vec::raster {

class CairoPainter {
 public:
  CairoPainter(cairo_t* cr, const Prepared& p, CoveragePainter& own)
      : cr_(cr), p_(p), enc_(*p.enc), own_(own) {}

  // A gradient or image draw whose pixels our own path cannot reach: the
  // same brush, sampled by us, through the drawing library.
  void draw_brush(const DrawCmd& c, const Affine& t, const IBox& box);
  void draw_blur(const DrawCmd& c, const IBox& box);
  void draw_glyphs(const DrawCmd& c, const IBox& box);

  // A layer's pixels over `box`, where the draws up to its close land.
  void push_layer(const IBox& box);
  // Paints the layer `l`, the innermost open one, back into its parent's
  // pixels through its clip, as `clips` holds it.
  void pop_layer(const Layer& l, const ClipState& clips);
  // Keeps what the drawing library draws itself within `box` (none: the
  // surface), as a layer drawn straight onto its backdrop needs.
  void bound(std::optional<IBox> box) { bound_ = box; }

 private:
  bool set_source(cairo_t* cr, const DrawCmd& c, const Affine& t, const IBox& box);
  CairoSurface coverage_surface(const DrawCmd& c, const IBox& box, float alpha);

  cairo_t* cr_;
  const Prepared& p_;
  const Encoding& enc_;
  // Clips `cr` to bound_, if any.
  void clip_to_bound(cairo_t* cr) const;

  CoveragePainter& own_;
  std::vector<cairo_glyph_t> glyphs_;
  std::optional<IBox> bound_;
};

}  // namespace vec::raster
