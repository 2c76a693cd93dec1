// Paints one piece of a band: replays its draws in order and hands each to
// the path that paints it, our own coverage path or the drawing library,
// keeping the stack of open layers between them.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cairo_painter.hpp"
#include "clip_layer.hpp"
#include "coverage_painter.hpp"
#include "prepared.hpp"

namespace vec::raster {

// Where a piece's draws begin to show: at the last that, outside every
// layer, fills a rectangle on pixel edges over the whole piece with an
// opaque colour. It hides the base colour and every draw before it (a
// window's background hides the one its root view painted, and both the
// base). None when no draw does.
std::optional<size_t> opaque_cover(std::span<const uint32_t> draws, const Prepared& p,
                                   const IBox& piece);

class BandPainter {
 public:
  BandPainter(cairo_t* cr, const Prepared& p, IBox band)
      : p_(p), enc_(*p.enc), band_(band), own_(cr, p, band), cairo_(cr, p, own_) {}

  // Replays the band's own draws: every one meets the band, and a layer's
  // close comes with its open.
  void paint(std::span<const uint32_t> draws);

 private:
  void draw_path(const DrawCmd& c, const IBox& box);
  void open_layer(const DrawCmd& c, const IBox& box);
  void close_layer();

  const Prepared& p_;
  const Encoding& enc_;
  IBox band_;
  CoveragePainter own_;
  CairoPainter cairo_;
  std::vector<Layer> layers_;
};

}  // namespace vec::raster
