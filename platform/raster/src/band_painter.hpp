// Paints one piece of a band: replays its draws in order and hands each to
// the path that paints it, our own coverage path or the drawing library,
// keeping the stack of open layers between them.
#pragma once

#include <cairo.h>

#include <cstddef>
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
// base). The index of that draw in the list; none when no draw does.
std::optional<uint32_t> opaque_cover(const Binner::Draws& draws, const Prepared& p,
                                     const IBox& piece);

class BandPainter {
 public:
  BandPainter(cairo_t* cr, const Prepared& p, IBox band)
      : p_(p), enc_(*p.enc), band_(band), own_(cr, p, band), cairo_(cr, p, own_) {
    clips_.start(band);
    layers_.clear();
    rects_.clear();
  }

  // Replays the band's own draws: every one meets the band, and a layer's
  // close comes with its open. False, the pixels left half drawn, when the
  // open layers come to hold more than `held` bytes: the piece is to be
  // drawn again in smaller ones.
  bool paint(const Binner::Draws& draws, size_t held = SIZE_MAX);

 private:
  void draw_path(const DrawCmd& c, const IBox& box);
  void open_layer(const DrawCmd& c, const IBox& box);
  void close_layer();
  // An open layer as the stack keeps it: a deep nest holds a million, on
  // every thread, so an entry is its draw and what the draw cannot tell.
  struct OpenLayer {
    uint32_t draw;
    bool direct, rect, recorded;
  };
  // The stack, its entries' draws and flags apart, in five bytes an entry
  // rather than eight.
  class OpenLayers {
   public:
    bool empty() const { return draws_.empty(); }
    OpenLayer back() const {
      const unsigned f = flags_.back();
      return {draws_.back(), (f & DIRECT) != 0, (f & RECT) != 0, (f & RECORDED) != 0};
    }
    void push_back(const OpenLayer& o) {
      draws_.push_back(o.draw);
      flags_.push_back(static_cast<uint8_t>((o.direct ? DIRECT : 0) | (o.rect ? RECT : 0) |
                                            (o.recorded ? RECORDED : 0)));
    }
    void pop_back() {
      draws_.pop_back();
      flags_.pop_back();
    }
    void clear() {
      draws_.clear();
      flags_.clear();
    }

   private:
    static constexpr unsigned DIRECT = 1, RECT = 2, RECORDED = 4;
    std::vector<uint32_t> draws_;
    std::vector<uint8_t> flags_;
  };
  // The layer `o` as it was opened.
  Layer layer(const OpenLayer& o) const;
  // Keeps every draw within the innermost layer, where that layer is
  // drawn straight onto its backdrop.
  void bound_draws();

  const Prepared& p_;
  const Encoding& enc_;
  IBox band_;
  CoveragePainter own_;
  CairoPainter cairo_;
  OpenLayers& layers_ = per_thread<OpenLayers>();
  std::vector<Rect>& rects_ = per_thread<std::vector<Rect>>();  // of those with `rect`, in order
  ClipState& clips_ = per_thread<ClipState>();
  std::vector<uint8_t>& own_cover_ = per_thread<std::vector<uint8_t>>();

  // Per thread, so that their room outlives the piece and the frame.
  template <class T>
  static T& per_thread() {
    thread_local T kept;
    return kept;
  }
};

}  // namespace vec::raster
