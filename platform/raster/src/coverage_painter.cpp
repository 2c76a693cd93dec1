#include "coverage_painter.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ring_cells.hpp"
#include "span.hpp"

namespace vec::raster {
namespace {

// Per thread, so that its buffers outlive the band and the frame.
Outliner& thread_outliner() {
  thread_local Outliner outliner;
  return outliner;
}

// Device pixels to brush space through the draw's transform `t` and its
// brush transform `bt`: none unless both are finite and invertible, as the
// whole is.
std::optional<Affine> device_to(const Affine& t, const Affine& bt) {
  if (!usable(t) || !usable(bt)) return std::nullopt;
  const auto inv = (t * bt).inverse();
  if (!inv || !usable(*inv)) return std::nullopt;
  return inv;
}

// Asks for the pixels of columns x0..x1 of row y ahead of their use: a
// draw's rows lie a stride apart, which the processor does not foresee,
// and a short row is over before a miss is served. Kept inline: built as
// a call of its own, GCC 12 left the requests out of it.
template <class P>
[[gnu::always_inline]] inline void prefetch_row(const P& px, int y, int x0, int x1) {
  const uint32_t* row = px.row(y);
  for (int x = x0; x < x1; x += 16) __builtin_prefetch(row + x, 1);
  __builtin_prefetch(row + x1 - 1, 1);
}

// A draw this piece outlines for itself alone: every draw where the
// outlines are not shared (one piece), and otherwise one within the
// piece, a quick one, or one found being outlined by another piece. Its
// edges are used while still in cache, then written over by the next
// such draw's, the list keeping its length as room.
struct LocalOutline {
  std::vector<Edge> edges;  // from the draw outlined last: its edges, then room
  size_t count = 0;         // how many are its edges
  OutlineForm form;
};

}  // namespace

std::optional<GradientRows> CoveragePainter::own_gradient(const DrawCmd& c, const Affine& t) const {
  const auto& dd = enc_.draw_data;
  const size_t at = c.draw_data;
  const auto& ramp = std::get<RampPatch>(enc_.resources.patches[static_cast<size_t>(c.ramp)]);
  const auto stops = sanitize_stops(
      std::span(enc_.resources.color_stops).subspan(ramp.stops.begin, ramp.stops.size()));
  if (stops.empty()) return std::nullopt;
  const uint32_t kind = c.tag & 0xff;
  const size_t geo_words = kind == draw_tag::RADIAL ? 6 : 4;
  float geo[6] = {};
  for (size_t k = 0; k < geo_words; ++k)
    if (!std::isfinite(geo[k] = word_float(dd[at + k]))) return std::nullopt;
  const auto to_brush = device_to(t, affine_words(dd, at + geo_words));
  if (!to_brush) return std::nullopt;
  const ColorTable& table = p_.tables->get(stops, ramp.extend);
  const Point p0{geo[0], geo[1]}, p1{geo[2], geo[3]};
  if (kind == draw_tag::SWEEP)
    return GradientRows(GradientRows::Kind::Sweep, *to_brush, p0, geo[2], geo[3], table,
                        ramp.extend);
  if (kind == draw_tag::LINEAR) return GradientRows::linear(*to_brush, p0, p1, table, ramp.extend);
  const float r0 = std::max(0.0f, geo[2]), r1 = std::max(0.0f, geo[5]);
  if (dd[at] == dd[at + 3] && dd[at + 1] == dd[at + 4])
    return GradientRows(GradientRows::Kind::Concentric, *to_brush, p0, r0, r1, table, ramp.extend);
  return GradientRows::two_point(*to_brush, p0, r0, {geo[3], geo[4]}, r1, table, ramp.extend);
}

std::optional<ImageRows> CoveragePainter::own_image(const DrawCmd& c, const Affine& t) const {
  const ImagePixels* px = p_.images[static_cast<size_t>(c.image)];
  if (!px) return std::nullopt;
  const auto& dd = enc_.draw_data;
  const size_t at = c.draw_data;
  const auto alpha = static_cast<uint32_t>(unit(word_float(dd[at])) * 255.0f + 0.5f);
  if (alpha == 0) return std::nullopt;
  const auto to_image = device_to(t, affine_words(dd, at + 2));
  if (!to_image) return std::nullopt;
  const uint32_t modes = dd[at + 1];
  const Extend ex = static_cast<Extend>(std::min<uint32_t>(modes & 0xff, 2));
  const Extend ey = static_cast<Extend>(std::min<uint32_t>((modes >> 8) & 0xff, 2));
  const uint32_t q = (modes >> 16) & 0xff;
  const ImageQuality quality = q == 0   ? ImageQuality::Low
                               : q == 2 ? ImageQuality::High
                                        : ImageQuality::Medium;
  return ImageRows(*px, *to_image, ex, ey, quality, alpha);
}

CoveragePainter::Pixels CoveragePainter::group_pixels() const {
  Pixels px;
  cairo_surface_t* s = cairo_get_group_target(cr_);
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
    return px;
  cairo_surface_flush(s);
  double ox, oy;
  cairo_surface_get_device_offset(s, &ox, &oy);
  px.surface = s;
  px.base = cairo_image_surface_get_data(s);
  px.stride = cairo_image_surface_get_stride(s);
  px.ox = static_cast<int>(ox), px.oy = static_cast<int>(oy);
  px.area = {-px.ox, -px.oy, -px.ox + cairo_image_surface_get_width(s),
             -px.oy + cairo_image_surface_get_height(s)};
  return px;
}

// Stores `word` over `box`, asking for each row eight rows ahead.
void CoveragePainter::store_rows(const Pixels& px, const PixelBox& box, uint32_t word) {
  constexpr int AHEAD = 8;
  if (box.empty()) return;
  const int n = box.x1 - box.x0, h = box.y1 - box.y0;
  const ptrdiff_t stride = px.stride / 4;
  uint32_t* row = px.row(box.y0) + box.x0;
  auto ask = [n](const uint32_t* p) {
    for (int x = 0; x < n; x += 16) __builtin_prefetch(p + x, 1);
    __builtin_prefetch(p + n - 1, 1);
  };
  for (int k = 0; k < std::min(h, AHEAD); ++k) ask(row + k * stride);
#if defined(__SSE2__)
  // Short rows (small rectangles, the commonest) in groups of four words
  // without a call: the first and last eight (or four), which overlap
  // where the row is shorter.
  if (n >= 4 && n <= 16) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(word));
    auto put = [&](uint32_t* p) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    for (int k = 0; k < h; ++k, row += stride) {
      if (k + AHEAD < h) ask(row + AHEAD * stride);
      put(row);
      put(row + n - 4);
      if (n > 8) {
        put(row + 4);
        put(row + n - 8);
      }
    }
    return;
  }
#endif
  for (int k = 0; k < h; ++k, row += stride) {
    if (k + AHEAD < h) ask(row + AHEAD * stride);
    fill_words(row, static_cast<size_t>(n), word);
  }
}

const SharedOutline& CoveragePainter::outline(const DrawCmd& c) {
  if (current_ != &c) {
    current_ = &c;
    if (rect_outline(c)) return current_outline_;
    if (strip_outline(c)) return current_outline_;
    const uint32_t slot = p_.outlines
                              ? p_.outlines->slot[static_cast<size_t>(&c - p_.list.cmds.data())]
                              : Outlines::NO_SLOT;
    if (slot != Outlines::NO_SLOT && fit(c.box, band_) != BoxFit::Within)
      shared_outline(c, slot, current_outline_);
    else
      outline_now(c, current_outline_);
  }
  return current_outline_;
}

// A fill of a rectangle is painted from its box alone: its form, found
// from its corners, and no edges. A clip reads its edges, so is outlined.
bool CoveragePainter::rect_outline(const DrawCmd& c) {
  if ((c.style >= 0 && enc_.styles[static_cast<size_t>(c.style)].is_stroke()) ||
      (c.tag & 0xff) == draw_tag::BEGIN_CLIP || !outlined(c))
    return false;
  const std::optional<OutlineForm> f = rect_form(geometry_of(enc_, c));
  if (!f) return false;
  rect_form_ = *f;
  current_outline_ = {&rect_form_, {}, {}};
  return true;
}
// A clip of a short path that reaches past the piece's rows is outlined
// for those rows alone: its curves elsewhere become chords outside them,
// and the edges that reach the rows are those of the whole outline, in the
// same order, so its coverage and samples there are the same. Deep
// nesting opens every clip again in every strip of rows: kept whole, the
// outlines of a million circles would not fit, and made whole, they would
// cost their whole length in every row.
bool CoveragePainter::strip_outline(const DrawCmd& c) {
  if (!short_clip(c) || (c.box.y0 >= band_.y0 && c.box.y1 <= band_.y1) || c.box.empty())
    return false;
  thread_local LocalOutline o;
  const PixelBox rows{p_.target.x0, band_.y0, p_.target.x1, band_.y1};
  o.form = thread_outliner().outline(geometry_of(enc_, c), rows, o.edges, &o.count);
  // Cut down to four sides, it might read as a rectangle the whole is not.
  if (o.count <= 4) return false;
  current_outline_ = {&o.form, std::span(o.edges.data(), o.count), {}};
  return true;
}

// The draw's shared outline, made now if no piece has made it yet. A
// piece that finds it being made outlines it again for itself rather
// than wait: the same edges, and no thread stalls on one that may have
// been descheduled.
void CoveragePainter::shared_outline(const DrawCmd& c, size_t i, SharedOutline& out) {
  Outlines& o = *p_.outlines;
  const uint32_t made = o.made;
  std::atomic<uint32_t>& state = o.state[i];
  // A state of `made` is an outline made this render, `made - 1` one being
  // made, anything else one from an earlier render.
  uint32_t st = state.load(std::memory_order_acquire);
  if (st != made) {
    if (st == made - 1 || !state.compare_exchange_strong(st, made - 1, std::memory_order_acquire)) {
      // Another piece is making it, unless the failed exchange found it
      // finished in the meantime. A path of very many elements is waited
      // for: made again by every piece, its edges would take memory in
      // proportion to the threads, and time besides.
      if (st != made) {
        if (c.tags_end - c.tags_begin <= WAIT_TAGS) return outline_now(c, out);
        while ((st = state.load(std::memory_order_acquire)) == made - 1)
          state.wait(made - 1, std::memory_order_acquire);
        // Its maker ran out of memory: this piece tries for itself.
        if (st != made) return outline_now(c, out);
      }
    } else {
      try {
        make_outline(c, i);
      } catch (...) {
        // The render fails; no piece waits for this outline meanwhile.
        state.store(0, std::memory_order_release);
        state.notify_all();
        throw;
      }
      state.store(made, std::memory_order_release);
      if (c.tags_end - c.tags_begin > WAIT_TAGS) state.notify_all();
    }
  }
  out.form = &o.forms[i];
  out.edges = o.edges[i];
  out.stretches = o.stretches[i];
}

void CoveragePainter::make_outline(const DrawCmd& c, size_t i) {
  Outlines& o = *p_.outlines;
  std::unique_lock<std::mutex> lock;
  Outliner* outliner = &thread_outliner();
  if (c.tags_end - c.tags_begin > WAIT_TAGS) {
    lock = std::unique_lock(o.long_paths_mu);
    outliner = &o.long_paths;
  }
  // Filled as a local and put back: the lists' headers sit side by
  // side, and other pieces read their neighbours'. The outliner writes
  // over what the list held from the last render.
  std::vector<Edge> edges = std::move(o.edges[i]);
  o.forms[i] = outlined(c) ? outliner->outline(geometry_of(enc_, c), p_.target, edges)
                           : (edges.clear(), OutlineForm{});
  // Bounds for the stretches of a long thin stroke's segments, so that
  // each piece skips those that miss it: worth their making where the
  // stroke crosses more bands than two. Made in place: a list of the
  // length an earlier render left keeps its header unwritten.
  std::vector<Edge>& stretches = o.stretches[i];
  const auto band_h = static_cast<int>(p_.list.band_height);
  if (o.forms[i].thin_half_width > 0 && (c.box.y1 - 1) / band_h - c.box.y0 / band_h >= 2)
    stretch_bounds(edges, stretches);
  else if (!stretches.empty())
    stretches.clear();
  o.edges[i] = std::move(edges);
}

void CoveragePainter::outline_now(const DrawCmd& c, SharedOutline& out) {
  thread_local LocalOutline o;
  // Written over, its length kept past the edges where they are fewer.
  if (outlined(c)) {
    thread_outliner().outline(geometry_of(enc_, c), p_.target, o.edges, &o.count, o.form);
  } else {
    o.form = {};
    o.count = 0;
  }
  out.form = &o.form;
  out.edges = std::span(o.edges.data(), o.count);
  out.stretches = {};
}

void CoveragePainter::draw_solid(const DrawCmd& c, const IBox& box) {
  if (const uint32_t run = p_.run_of[static_cast<size_t>(&c - p_.list.cmds.data())];
      run != NO_RUN) {
    absorb(c, box, run);
    return;
  }
  const uint32_t color = solid_color(enc_, c);
  if ((color >> 24) == 0) return;
  const Pixels& px = pixels();
  if (!px.surface) return;
  const PixelBox area = overlap(box, px.area);
  if (area.empty()) return;
  // An opaque rectangle on pixel edges: its rows are stores of the colour.
  const SharedOutline& o = outline(c);
  if (o.form->rect && (color >> 24) == 255)
    if (const auto whole = whole_pixels(o.form->box)) {
      store_rows(px, overlap(area, *whole), color);
      px_written_ = true;
      return;
    }
  // The first row's pixel at column 0 and the row stride, by value.
  uint32_t* const first = px.row(area.y0);
  const ptrdiff_t words = px.stride / 4, y0 = area.y0;
  px_written_ = true;
  // A thin stroke's rows are a few groups each: they go to the
  // compositor as one block. A stroke within the piece has no segments
  // to look for, one within its columns only rows to look at.
  if (const float hw = o.form->thin_half_width; hw > 0) {
    const SolidBlockFn block = span_kernels().solid_block;
    thin_.cover_block(
        o.edges, o.stretches, hw, area,
        [=](int y, int x, const MaskRows& m) {
          block(first + (y - y0) * words + x, words, m, color);
        },
        px.area.x1, fit(c.box, area));
    return;
  }
  const SolidSpanFn solid = span_kernels().solid;
  cover(
      c, area,
      [=](int y, int x0, int x1, const uint8_t* mask) {
        solid(first + (y - y0) * words + x0, mask + x0, x1 - x0, color);
      },
      px.area.x1);
}

// A draw of a run: its coverage only multiplies the transmittance, and
// the pixels take the run's colour when it ends.
void CoveragePainter::absorb(const DrawCmd& c, const IBox& box, uint32_t run) {
  const uint32_t w = absorb_weight(word_float(enc_.draw_data[c.draw_data + 3]));
  // What a draw composited alone leaves out, as premultiplied_word rounds it.
  if ((w >> 8) == 0) return;
  const Pixels& px = pixels();
  if (!px.surface) return;
  const PixelBox area = overlap(box, px.area);
  if (area.empty()) return;
  if (run_ == NO_RUN) {
    run_ = run;
    run_px_ = px;
    // The run's box, and past its last column the room whole groups of
    // coverage may reach, up to a group beyond it.
    const IBox& b = p_.run_box[run];
    through_.open({std::max(b.x0, px.area.x0), std::max(b.y0, px.area.y0),
                   std::min(px.area.x1, b.x1 + 16), std::min(b.y1, px.area.y1)},
                  run_color(word_float(enc_.draw_data[c.draw_data]),
                            word_float(enc_.draw_data[c.draw_data + 1]),
                            word_float(enc_.draw_data[c.draw_data + 2])));
  }
  // An opaque rectangle on pixel edges hides what the run drew there
  // before: its rows are stores of the colour.
  const SharedOutline& o = outline(c);
  if (o.form->rect && (w >> 8) == 255)
    if (const auto whole = whole_pixels(o.form->box)) {
      const PixelBox b = overlap(area, *whole);
      if (b.empty()) return;
      store_rows(px, b, solid_color(enc_, c));
      through_.clear(b);
      return;
    }
  through_.mark(area);
  if (const float hw = o.form->thin_half_width; hw > 0) {
    // A stroke of one segment (a short curve flattened to one chord, a
    // rule) has no capsules to take the largest of: no mask.
    if (o.edges.size() == 1 &&
        thin_.absorb_one(o.edges[0], hw, area, through_.rows(area.y0, area.x0, w), px.area.x1))
      return;
    thin_.cover_block(
        o.edges, o.stretches, hw, area,
        [&](int y, int x, const MaskRows& m) { through_.absorb(y, x, m, w); }, px.area.x1,
        fit(c.box, area));
    return;
  }
  cover(
      c, area,
      [&](int y, int x0, int x1, const uint8_t* mask) { through_.absorb(y, x0, x1, mask, w); },
      px.area.x1);
}
void CoveragePainter::close_run() {
  if (run_ == NO_RUN) return;
  const Pixels px = run_px_;
  through_.close([&](int y) { return px.row(y); });
  px_written_ = true;
  run_ = NO_RUN;
}

// Gradients, straight through the coverage spans onto the pixels. False
// when the pixels cannot be reached so.
bool CoveragePainter::draw_own_gradient(const DrawCmd& c, const Affine& t, const IBox& box) {
  const Pixels& px = pixels();
  if (!px.surface) return false;
  const auto index = static_cast<size_t>(&c - p_.list.cmds.data());
  if (p_.gradient_slot[index] < 0) return false;
  const auto slot = static_cast<size_t>(p_.gradient_slot[index]);
  std::call_once(p_.gradient_once[slot], [&] { p_.gradients[slot] = own_gradient(c, t); });
  const std::optional<GradientRows>& rows = p_.gradients[slot];
  if (!rows) return true;
  const PixelBox area = overlap(box, px.area);
  if (area.empty()) return true;
  if (rows->padded_ring()) {
    static const RingSpanFn ring_span = ring_span_kernel();
    // A path filled non-zero (the common case) is composited as its
    // cells are read back.
    const SharedOutline& o = outline(c);
    if (ring_span == ring_span_avx2 && o.form->thin_half_width == 0 && !o.form->rect &&
        o.form->rule == Fill::NonZero &&
        path_cov_.cover_cells(
            o.edges, area,
            [&](Coverage& cov) {
              ring_cells_avx2(cov, *rows, px.row(area.y0) + area.x0, px.stride / 4);
            },
            o.form->convex)) {
      px_written_ = true;
      return true;
    }
    cover(c, area, [&](int y, int x0, int x1, const uint8_t* mask) {
      if (y + 2 < area.y1) prefetch_row(px, y + 2, x0, x1);
      ring_span(rows->ring(y), x0, x1 - x0, mask + x0, px.row(y) + x0);
    });
    px_written_ = true;
    return true;
  }
  composite_rows(c, px, area, *rows);
  return true;
}

// Images drawn here, the same way.
bool CoveragePainter::draw_own_image(const DrawCmd& c, const Affine& t, const IBox& box) {
  const Pixels& px = pixels();
  if (!px.surface) return false;
  const std::optional<ImageRows> rows = own_image(c, t);
  if (!rows) return true;
  const PixelBox area = overlap(box, px.area);
  if (!area.empty()) composite_rows(c, px, area, *rows);
  return true;
}

// The brush's `rows` composited source-over through the draw's coverage
// spans over `area`, where the pixels are `px`.
template <class Rows>
void CoveragePainter::composite_rows(const DrawCmd& c, const Pixels& px, const PixelBox& area,
                                     const Rows& rows) {
  if (brush_row_.size() < static_cast<size_t>(area.x1 - area.x0))
    brush_row_.resize(static_cast<size_t>(area.x1 - area.x0));
  const SourceSpanFn source = span_kernels().source;
  cover(c, area, [&](int y, int x0, int x1, const uint8_t* mask) {
    // The row two below takes about the same columns.
    if (y + 2 < area.y1) prefetch_row(px, y + 2, x0, x1);
    rows.row(y, x0, x1, brush_row_.data());
    source(px.row(y) + x0, mask + x0, x1 - x0, brush_row_.data());
  });
  px_written_ = true;
}
}  // namespace vec::raster
