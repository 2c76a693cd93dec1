// Our own path of a band's painting: the draws' outlines shared between
// the pieces, their coverage rows, and solid colours, gradients and
// images composited straight through them onto the pixels the drawing
// library keeps for the band or its open layer.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "clip_layer.hpp"
#include "path_coverage.hpp"
#include "prepared.hpp"
#include "rect_fill.hpp"
#include "thin_stroke.hpp"
#include "transmittance.hpp"

namespace vec::raster {

class CoveragePainter {
 public:
  CoveragePainter(cairo_t* cr, const Prepared& p, IBox band)
      : cr_(cr), p_(p), enc_(*p.enc), band_(band) {}

  // Fills and strokes of a solid colour: coverage composited straight into
  // the pixels.
  void draw_solid(const DrawCmd& c, const IBox& box);
  // Gradients and images, the brush through the path's coverage. False
  // when the pixels cannot be reached so.
  bool draw_brush(const DrawCmd& c, const Affine& t, const IBox& box) {
    return (c.tag & 0xff) == draw_tag::IMAGE ? draw_own_image(c, t, box)
                                             : draw_own_gradient(c, t, box);
  }

  // Draw i comes next: a run of one colour it is no part of ends here.
  void end_run_before(uint32_t i) {
    if (run_ != NO_RUN && p_.run_of[i] != run_) close_run();
  }
  void close_run();

  // Before the drawing library touches the surface: the pixels written
  // here are made known to it, and looked up afresh afterwards.
  void hand_to_cairo() {
    if (px_written_) cairo_surface_mark_dirty(px_.surface);
    px_written_ = false;
    px_valid_ = false;
  }

  // The pixels draws land on now, for a layer drawn straight onto them;
  // none when they cannot be reached.
  std::optional<PixelRows> target_rows() {
    const Pixels& px = pixels();
    if (!px.surface) return std::nullopt;
    return PixelRows{px.base, px.stride, px.ox, px.oy};
  }
  // Pixels were written through target_rows.
  void wrote_pixels() { px_written_ = true; }
  // Keeps draws within `box` (none: the surface), as a layer drawn
  // straight onto its backdrop needs, just as a group's surface keeps them
  // within its own.
  void bound(std::optional<IBox> box) {
    bound_ = box;
    px_valid_ = false;
  }

  // The draw's outline edges, and the rule they are filled by, looked up
  // once per draw. A draw within the piece meets no other: it is outlined
  // here alone, and nothing of it is shared.
  const SharedOutline& outline(const DrawCmd& c);
  std::span<const Edge> edges(const DrawCmd& c) { return outline(c).edges; }

  // The coverage rows of the draw within `box`, as PathCoverage::cover gives them.
  // Thin strokes may give rows past the box up to `room_x1`, holding 0 there.
  template <class Emit>
  void cover(const DrawCmd& c, const PixelBox& box, Emit&& emit, int room_x1 = 0) {
    const SharedOutline& o = outline(c);
    const OutlineForm& f = *o.form;
    if (f.thin_half_width > 0) {
      thin_.cover(o.edges, o.stretches, f.thin_half_width, box, emit, room_x1);
    } else if (f.rect) {
      rect_.cover(f.box, box, emit, room_x1);
    } else {
      path_cov_.cover(o.edges, f.rule, box, emit, f.convex);
    }
  }

  // The rows of a gradient draw's brush under transform `t`; none when it
  // paints nothing.
  std::optional<GradientRows> own_gradient(const DrawCmd& c, const Affine& t) const;
  // The rows of an image draw's brush under transform `t`; none when it
  // paints nothing.
  std::optional<ImageRows> own_image(const DrawCmd& c, const Affine& t) const;

 private:
  // The pixels of the surface draws land on now (the band, or the open
  // layer's group), addressed in target coordinates.
  struct Pixels {
    cairo_surface_t* surface = nullptr;
    uint8_t* base = nullptr;
    int stride = 0, ox = 0, oy = 0;
    PixelBox area;
    uint32_t* row(int y) const {
      return reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y + oy) * stride) + ox;
    }
  };
  // The pixels draws land on now, looked up once until the surface changes
  // or the drawing library draws on it.
  const Pixels& pixels() {
    if (!px_valid_) {
      px_ = group_pixels();
      if (bound_) px_.area = overlap(px_.area, *bound_);
      px_valid_ = true;
    }
    return px_;
  }
  Pixels group_pixels() const;
  static void store_rows(const Pixels& px, const PixelBox& box, uint32_t word);

  bool rect_outline(const DrawCmd& c);
  bool strip_outline(const DrawCmd& c);
  // These two write `out` field by field: a struct handed back whole is
  // read back from the stack in wider loads than it was stored in, which
  // stall.
  void shared_outline(const DrawCmd& c, size_t i, SharedOutline& out);
  static constexpr uint32_t WAIT_TAGS = 1 << 14;
  void make_outline(const DrawCmd& c, size_t i);
  void outline_now(const DrawCmd& c, SharedOutline& out);

  void absorb(const DrawCmd& c, const IBox& box, uint32_t run);
  bool draw_own_gradient(const DrawCmd& c, const Affine& t, const IBox& box);
  bool draw_own_image(const DrawCmd& c, const Affine& t, const IBox& box);
  template <class Rows>
  void composite_rows(const DrawCmd& c, const Pixels& px, const PixelBox& area, const Rows& rows);

  cairo_t* cr_;
  const Prepared& p_;
  const Encoding& enc_;
  IBox band_;
  std::vector<uint32_t> brush_row_;
  Pixels px_;
  const DrawCmd* current_ = nullptr;  // the draw outline() last looked up
  SharedOutline current_outline_;
  OutlineForm rect_form_;    // the form current_outline_ points to after rect_outline
  bool px_valid_ = false;    // px_ is the current surface's
  bool px_written_ = false;  // written since the drawing library last drew
  std::optional<IBox> bound_;
  // Per thread, so that its buffers outlive the band and the frame.
  template <class T>
  static T& per_thread() {
    thread_local T kept;
    return kept;
  }
  PathCoverage& path_cov_ = per_thread<PathCoverage>();
  ThinStroke& thin_ = per_thread<ThinStroke>();
  RectFill& rect_ = per_thread<RectFill>();
  Transmittance& through_ = per_thread<Transmittance>();
  uint32_t run_ = NO_RUN;  // the run being absorbed
  Pixels run_px_;          // the pixels it lands on
};

}  // namespace vec::raster
