#include "raster/raster.hpp"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cairo_handles.hpp"
#include "clip_samples.hpp"
#include "draw_list.hpp"
#include "effects.hpp"
#include "fonts.hpp"
#include "gradient_rows.hpp"
#include "image_rows.hpp"
#include "path_coverage.hpp"
#include "pieces.hpp"
#include "pool.hpp"
#include "rect_fill.hpp"
#include "ring_cells.hpp"
#include "span.hpp"
#include "thin_stroke.hpp"
#include "transmittance.hpp"

namespace vec {

std::string RasterError::text() const {
  switch (kind) {
    case Kind::TooLarge:
      return "target size out of range: " + detail;
    case Kind::BufferTooSmall:
      return "output buffer too small: " + detail;
    case Kind::Malformed:
      return "malformed scene encoding: " + detail;
    case Kind::Cairo:
      return "cairo: " + detail;
  }
  return detail;
}

namespace raster {
namespace {

float word_float(uint32_t w) { return std::bit_cast<float>(w); }
float unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

cairo_matrix_t to_cairo(const Affine& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  return m;
}

bool usable(const Affine& t) {
  for (double v : t.coeffs())
    if (!std::isfinite(v)) return false;
  return t.inverse().has_value();
}

Affine affine_words(const std::vector<uint32_t>& dd, size_t at) {
  return {word_float(dd[at]),     word_float(dd[at + 1]), word_float(dd[at + 2]),
          word_float(dd[at + 3]), word_float(dd[at + 4]), word_float(dd[at + 5])};
}

}  // namespace

// The outline edges of every path draw and clip, shared by the pieces of a
// render drawn in several: each draw is outlined by the first piece that
// paints it, as it paints it, so that its edges are used while still in
// cache there, and the other pieces read them. Per draw its form, its
// edges, a long thin stroke's stretch bounds (see stretch_bounds) and its
// state: `made` when outlined this render, `made - 1` while being outlined,
// anything else before. Each is an array of its own, so that a piece
// reading neighbouring draws' finds them in few lines.
struct Outlines {
  std::vector<OutlineForm> forms;
  std::vector<std::vector<Edge>> edges;      // kept between renders for their room
  std::vector<std::vector<Edge>> stretches;  // the same
  std::unique_ptr<std::atomic<uint32_t>[]> state;
  size_t state_room = 0;
  // Even and above 0: earlier renders' states are smaller (or every value
  // again once it wraps, when they are cleared).
  uint32_t made = 0;

  void start(size_t n) {
    forms.resize(n);
    if (edges.size() < n) edges.resize(n);
    if (stretches.size() < n) stretches.resize(n);
    if (state_room < n) {
      state = std::make_unique<std::atomic<uint32_t>[]>(n);
      state_room = n;
    }
    made += 2;
    if (made == 0) {
      for (size_t i = 0; i < state_room; ++i) state[i].store(0, std::memory_order_relaxed);
      made = 2;
    }
  }
};

// A draw's outline as a piece reads it.
struct SharedOutline {
  const OutlineForm* form = nullptr;
  std::span<const Edge> edges;
  std::span<const Edge> stretches;  // none when not made
};

// What the bands share: the decoded draws, their outlines and the faces and
// images they use.
struct Prepared {
  const Encoding* enc = nullptr;
  PixelBox target;
  DrawList list;
  // When null, the one piece outlines each draw in turn as it paints it.
  Outlines* outlines = nullptr;
  std::vector<const ImagePixels*> images;  // per resource patch (null when not an image)
  std::vector<FontFace> faces;             // per glyph run
  // The gradients drawn here, each made once, by the first band that
  // paints it: per draw its slot, or -1.
  std::vector<int32_t> gradient_slot;
  mutable std::unique_ptr<std::once_flag[]> gradient_once;
  mutable std::vector<std::optional<GradientRows>> gradients;
  ColorTables* tables = nullptr;  // their colours, kept between renders
  // Per draw, the run of solid draws of one colour it belongs to (NO_RUN
  // when it is alone): such runs are composited once. Per run, the box
  // its draws meet.
  std::vector<uint32_t> run_of;
  std::vector<IBox> run_box;
};

inline constexpr uint32_t NO_RUN = UINT32_MAX;

namespace {

// Whether the draw is painted through its path's coverage.
bool outlined(const DrawCmd& c) {
  const uint32_t kind = c.tag & 0xff;
  return !c.box.empty() && c.glyph_run < 0 && kind != draw_tag::END_CLIP &&
         kind != draw_tag::BLUR_RECT;
}

// The premultiplied colour of a solid draw.
uint32_t solid_color(const Encoding& enc, const DrawCmd& c) {
  const auto& dd = enc.draw_data;
  return premultiplied_word(word_float(dd[c.draw_data]), word_float(dd[c.draw_data + 1]),
                            word_float(dd[c.draw_data + 2]), word_float(dd[c.draw_data + 3]));
}

// Runs of consecutive draws that are fills or strokes of one colour, at
// any alpha, with nothing between them: decided once over the whole list, so that every
// band composites the same draws together. A run's transmittance covers
// its box: runs that spread wider are drawn draw by draw.
inline constexpr uint64_t MAX_RUN_AREA = uint64_t{1} << 24;

// Found part by part as the decoder hands the draws over: in each part
// its stretches of draws each joining the one before, then those across
// the parts' ends joined, in order.
class RunFinder {
 public:
  void start(size_t parts) {
    n_parts_ = parts;
    if (parts_.size() < parts) parts_.resize(parts);
  }

  void part(const Encoding& enc, const DrawList& list, size_t k, size_t from, size_t to) {
    Part& p = parts_[k];
    p.first = from;
    p.found.clear();
    for (size_t first = from; first < to;) {
      size_t end = first + 1;
      IBox box = list.cmds[first].box;
      for (; end < to && joins(enc, list, end); ++end) grow(box, list.cmds[end].box);
      // A lone draw inside the part makes no run; at its ends it may.
      if (end - first > 1 || first == from || end == to) p.found.push_back({first, end, box});
      first = end;
    }
  }

  void finish(const Encoding& enc, const DrawList& list, std::vector<uint32_t>& run_of,
              std::vector<IBox>& run_box) const {
    run_of.assign(list.cmds.size(), NO_RUN);
    run_box.clear();
    auto close = [&](const Stretch& s) {
      const uint64_t area = uint64_t(s.box.x1 - s.box.x0) * uint64_t(s.box.y1 - s.box.y0);
      if (s.end - s.first > 1 && area <= MAX_RUN_AREA) {
        std::fill(run_of.begin() + static_cast<ptrdiff_t>(s.first),
                  run_of.begin() + static_cast<ptrdiff_t>(s.end),
                  static_cast<uint32_t>(run_box.size()));
        run_box.push_back(s.box);
      }
    };
    std::optional<Stretch> open;
    for (size_t k = 0; k < n_parts_; ++k)
      for (const Stretch& s : parts_[k].found) {
        if (open && s.first == parts_[k].first && joins(enc, list, s.first)) {
          open->end = s.end;
          grow(open->box, s.box);
          continue;
        }
        if (open) close(*open);
        open = s;
      }
    if (open) close(*open);
  }

 private:
  struct Stretch {
    size_t first, end;
    IBox box;
  };
  struct alignas(64) Part {
    size_t first = 0;
    std::vector<Stretch> found;
  };

  // Draws of one colour, whatever their alpha, give the same words.
  static bool solid(const DrawCmd& c) { return (c.tag & 0xff) == draw_tag::COLOR && outlined(c); }
  // Whether draw i goes on with the run of the one before it.
  static bool joins(const Encoding& enc, const DrawList& list, size_t i) {
    if (i == 0) return false;
    const DrawCmd& a = list.cmds[i - 1];
    const DrawCmd& b = list.cmds[i];
    if (!solid(a) || !solid(b)) return false;
    const uint32_t* x = &enc.draw_data[a.draw_data];
    const uint32_t* y = &enc.draw_data[b.draw_data];
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
  }
  static void grow(IBox& box, const IBox& b) {
    box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1),
           std::max(box.y1, b.y1)};
  }

  std::vector<Part> parts_;
  size_t n_parts_ = 0;
};

// Bands: one per thread would leave threads idle where the scene is
// sparse, so there are two per thread, taken in turn, costly bands cut
// into columns and the last pieces into halves (see cut_pieces). Each band
// sets up again every segment that crosses into it, so there are no more,
// and none is under 32 rows.
// Every open layer holds pixels over the band: deep nesting gets thinner
// bands, so that a band's layers together stay within about 64 full bands
// of 16 rows.
uint32_t band_height_for(uint32_t height, unsigned threads, size_t max_depth) {
  uint32_t band_h = height;
  constexpr unsigned PER_THREAD = 2;
  if (threads > 1)
    band_h = std::max<uint32_t>(32, (height + threads * PER_THREAD - 1) / (threads * PER_THREAD));
  constexpr size_t LAYER_ROWS = 64 * 16;
  if (max_depth * band_h > LAYER_ROWS)
    band_h = static_cast<uint32_t>(std::max<size_t>(1, LAYER_ROWS / max_depth));
  return band_h;
}

// What follows decoding, done as the decoder hands the draws over: the
// runs of one colour and the bins.
class Front final : public DrawParts {
 public:
  Front(const Encoding& enc, uint32_t width, uint32_t height, unsigned threads, RunFinder& runs,
        Binner& bins)
      : enc_(enc), width_(width), height_(height), threads_(threads), runs_(runs), bins_(bins) {}

  void parts(const DrawList& list, size_t n) override {
    runs_.start(n);
    bins_.start(static_cast<int>(width_), static_cast<int>(height_),
                band_height_for(height_, threads_, list.max_layer_depth), n);
  }
  void part(const DrawList& list, size_t k, size_t first, size_t end) override {
    runs_.part(enc_, list, k, first, end);
    bins_.part(list, k, first, end);
  }

  // Once every draw is handed over: the runs and the bins.
  void finish(DrawList& list, std::vector<uint32_t>& run_of, std::vector<IBox>& run_box) const {
    runs_.finish(enc_, list, run_of, run_box);
    bins_.finish(list);
  }

 private:
  const Encoding& enc_;
  uint32_t width_, height_;
  unsigned threads_;
  RunFinder& runs_;
  Binner& bins_;
};

PathGeometry geometry_of(const Encoding& enc, const DrawCmd& c) {
  PathGeometry g{std::span(enc.path_tags).subspan(c.tags_begin, c.tags_end - c.tags_begin),
                 std::span(enc.path_data).subspan(c.data_begin), transform_of(enc, c.transform),
                 c.style >= 0 ? &enc.styles[static_cast<size_t>(c.style)] : nullptr};
  // A clip is the fill of its path: its style only gives the fill rule.
  if ((c.tag & 0xff) == draw_tag::BEGIN_CLIP && g.style && g.style->is_stroke()) g.style = nullptr;
  return g;
}

}  // namespace

namespace {

// The exact coverage of `r` over the pixels of `box`, row by row.
void rect_coverage(const Rect& r, const IBox& box, std::vector<uint8_t>& out) {
  auto overlap = [](double lo, double hi, int p) {
    return std::max(0.0, std::min(hi, p + 1.0) - std::max(lo, static_cast<double>(p)));
  };
  // Each column's share, worked out once for every row.
  thread_local std::vector<double> across;
  across.resize(static_cast<size_t>(box.x1 - box.x0));
  for (int x = box.x0; x < box.x1; ++x)
    across[static_cast<size_t>(x - box.x0)] = overlap(r.x0, r.x1, x);
  size_t i = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    const double oy = overlap(r.y0, r.y1, y);
    for (const double ox : across) out[i++] = static_cast<uint8_t>(oy * ox * 255 + 0.5);
  }
}

// The samples of pixel (x, y) inside `r`, as sample_pixels finds them.
PixelSamples rect_samples(const Rect& r, int x, int y) {
  PixelSamples s{};
  uint16_t row = 0;
  for (int c = 0; c < CLIP_SAMPLES; ++c) {
    const double xc = x + (c + 0.5) / CLIP_SAMPLES;
    row |= static_cast<uint16_t>(xc > r.x0 && xc < r.x1) << c;
  }
  for (int k = 0; k < CLIP_SAMPLES; ++k) {
    const double yc = y + (k + 0.5) / CLIP_SAMPLES;
    s[static_cast<size_t>(k)] = yc > r.y0 && yc < r.y1 ? row : 0;
  }
  return s;
}

// Where two boxes of pixels meet (empty when they do not).
template <class A, class B>
PixelBox overlap(const A& a, const B& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Where the box `a` lies against `b`.
template <class A, class B>
BoxFit fit(const A& a, const B& b) {
  if (a.x0 < b.x0 || a.x1 > b.x1) return BoxFit::Anywhere;
  return a.y0 >= b.y0 && a.y1 <= b.y1 ? BoxFit::Within : BoxFit::InColumns;
}

class BandPainter {
 public:
  BandPainter(cairo_t* cr, const Prepared& p, IBox band)
      : cr_(cr), p_(p), enc_(*p.enc), band_(band) {}

  // Replays the band's own draws: every one meets the band, and a layer's
  // close comes with its open.
  void paint(std::span<const uint32_t> draws) {
    const auto& cmds = p_.list.cmds;
    for (uint32_t i : draws) {
      if (run_ != NO_RUN && p_.run_of[i] != run_) close_run();
      const DrawCmd& c = cmds[i];
      const uint32_t kind = c.tag & 0xff;
      if (kind == draw_tag::END_CLIP) {
        close_layer();
        continue;
      }
      const IBox box = c.box.intersect(band_);
      // A layer is opened whatever its box, so that its close finds it.
      if (kind == draw_tag::BEGIN_CLIP)
        open_layer(c, box);
      else if (box.empty())
        continue;
      else if (c.glyph_run >= 0)
        draw_glyphs(c, box);
      else if (kind == draw_tag::BLUR_RECT)
        draw_blur(c, box);
      else
        draw_path(c, box);
    }
    close_run();
    while (!layers_.empty()) close_layer();
    hand_to_cairo();
  }

 private:
  struct Layer {
    const DrawCmd* cmd;
    Mix mix;
    Compose compose;
    float alpha;
    bool luminance;
    // `clip` is the coverage of this clip's shape and every enclosing
    // one's together. Where they are all axis-aligned rectangles, `rect` is
    // their intersection and `clip` its exact coverage; elsewhere pixels
    // that two clips both cover in part are told from their samples, which
    // are kept for every pixel `clip` covers in part.
    std::optional<Rect> rect{};
    IBox area{};
    std::vector<uint8_t> clip{};                           // over `area`, row by row
    std::unordered_map<uint32_t, PixelSamples> samples{};  // by index into `clip`
    size_t index(int x, int y) const {
      return static_cast<size_t>(y - area.y0) * static_cast<size_t>(area.x1 - area.x0) +
             static_cast<size_t>(x - area.x0);
    }
    uint8_t clip_at(int x, int y) const {
      if (x < area.x0 || x >= area.x1 || y < area.y0 || y >= area.y1) return 0;
      return clip[index(x, y)];
    }
    // The samples of a pixel `clip` covers in part.
    PixelSamples samples_at(int x, int y) const {
      if (rect) return rect_samples(*rect, x, y);
      const auto it = samples.find(static_cast<uint32_t>(index(x, y)));
      return it == samples.end() ? PixelSamples{} : it->second;
    }
  };

  static void apply_stroke(cairo_t* cr, const Stroke& s) {
    const double w = s.width;
    cairo_set_line_width(cr, std::isfinite(w) && w > 0 ? w : 0);
    cairo_set_line_join(cr, s.join == Join::Bevel   ? CAIRO_LINE_JOIN_BEVEL
                            : s.join == Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                    : CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, s.start_cap == Cap::Butt     ? CAIRO_LINE_CAP_BUTT
                           : s.start_cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_ROUND);
    cairo_set_miter_limit(cr,
                          std::isfinite(s.miter_limit) && s.miter_limit >= 1 ? s.miter_limit : 1);
  }

  // Sets `s`, pixels sampled over `box`, as the source under transform `t`.
  static void set_box_source(cairo_t* cr, CairoSurface s, const Affine& t, const IBox& box) {
    const CairoPattern pat(cairo_pattern_create_for_surface(s.get()));
    // User space to surface pixels: through the transform, then to the box's corner.
    const cairo_matrix_t m = to_cairo(Affine::translate(-box.x0, -box.y0) * t);
    cairo_pattern_set_matrix(pat.get(), &m);
    cairo_pattern_set_filter(pat.get(), CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, pat.get());
  }

  // The rows of a gradient draw's brush under transform `t`; none when it
  // paints nothing.
  std::optional<GradientRows> own_gradient(const DrawCmd& c, const Affine& t) const {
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
    if (kind == draw_tag::LINEAR)
      return GradientRows::linear(*to_brush, p0, p1, table, ramp.extend);
    const float r0 = std::max(0.0f, geo[2]), r1 = std::max(0.0f, geo[5]);
    if (dd[at] == dd[at + 3] && dd[at + 1] == dd[at + 4])
      return GradientRows(GradientRows::Kind::Concentric, *to_brush, p0, r0, r1, table,
                          ramp.extend);
    return GradientRows::two_point(*to_brush, p0, r0, {geo[3], geo[4]}, r1, table, ramp.extend);
  }

  // The rows of an image draw's brush under transform `t`; none when it
  // paints nothing.
  std::optional<ImageRows> own_image(const DrawCmd& c, const Affine& t) const {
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

  // Device pixels to brush space through the draw's transform `t` and its
  // brush transform `bt`: none unless both are finite and invertible, as the
  // whole is.
  static std::optional<Affine> device_to(const Affine& t, const Affine& bt) {
    if (!usable(t) || !usable(bt)) return std::nullopt;
    const auto inv = (t * bt).inverse();
    if (!inv || !usable(*inv)) return std::nullopt;
    return inv;
  }

  // Sets the draw's brush as the source: gradients and images as their rows
  // over `box`, sampled here. False when it paints nothing.
  bool set_source(cairo_t* cr, const DrawCmd& c, const Affine& t, const IBox& box) {
    const auto& dd = enc_.draw_data;
    const size_t at = c.draw_data;
    const uint32_t kind = c.tag & 0xff;
    if (kind == draw_tag::COLOR) {
      const float a = unit(word_float(dd[at + 3]));
      if (a <= 0) return false;
      cairo_set_source_rgba(cr, unit(word_float(dd[at])), unit(word_float(dd[at + 1])),
                            unit(word_float(dd[at + 2])), a);
      return true;
    }
    if (kind == draw_tag::LINEAR || kind == draw_tag::RADIAL || kind == draw_tag::SWEEP) {
      const auto rows = own_gradient(c, t);
      if (!rows) return false;
      set_box_source(cr, rows_surface(box, *rows), t, box);
      return true;
    }
    if (kind == draw_tag::IMAGE) {
      const auto rows = own_image(c, t);
      if (!rows) return false;
      set_box_source(cr, rows_surface(box, *rows), t, box);
      return true;
    }
    return false;
  }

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
      px_valid_ = true;
    }
    return px_;
  }
  // Before the drawing library touches the surface: the pixels written
  // here are made known to it, and looked up afresh afterwards.
  void hand_to_cairo() {
    if (px_written_) cairo_surface_mark_dirty(px_.surface);
    px_written_ = false;
    px_valid_ = false;
  }
  Pixels group_pixels() const {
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

  // Asks for the pixels of columns x0..x1 of row y ahead of their use: a
  // draw's rows lie a stride apart, which the processor does not foresee,
  // and a short row is over before a miss is served. Kept inline: built as
  // a call of its own, GCC 12 left the requests out of it.
  [[gnu::always_inline]] static void prefetch_row(const Pixels& px, int y, int x0, int x1) {
    const uint32_t* row = px.row(y);
    for (int x = x0; x < x1; x += 16) __builtin_prefetch(row + x, 1);
    __builtin_prefetch(row + x1 - 1, 1);
  }
  // Stores `word` over `box`, asking for each row eight rows ahead.
  static void store_rows(const Pixels& px, const PixelBox& box, uint32_t word) {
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

  // The draw's outline edges, and the rule they are filled by, looked up
  // once per draw. A draw within the piece meets no other: it is outlined
  // here alone, and nothing of it is shared.
  const SharedOutline& outline(const DrawCmd& c) {
    if (current_ != &c) {
      current_ = &c;
      if (rect_outline(c)) return current_outline_;
      if (p_.outlines && fit(c.box, band_) != BoxFit::Within && !quick_outline(c))
        current_outline_ = shared_outline(c, static_cast<size_t>(&c - p_.list.cmds.data()));
      else
        current_outline_ = outline_now(c);
    }
    return current_outline_;
  }
  std::span<const Edge> edges(const DrawCmd& c) { return outline(c).edges; }

  // Whether the draw is a fill of a few straight sides (rectangles,
  // mostly): outlining it costs less than finding its shared outline,
  // written by another thread, so each piece outlines it for itself.
  bool quick_outline(const DrawCmd& c) const {
    constexpr uint32_t MAX_TAGS = 8;
    if (c.tags_end - c.tags_begin > MAX_TAGS) return false;
    if (c.style >= 0 && enc_.styles[static_cast<size_t>(c.style)].is_stroke()) return false;
    for (uint32_t t = c.tags_begin; t < c.tags_end; ++t)
      if (enc_.path_tags[t] == path_tag::QUAD_TO || enc_.path_tags[t] == path_tag::CUBIC_TO)
        return false;
    return true;
  }
  // A fill of a rectangle is painted from its box alone: its form, found
  // from its corners, and no edges. A clip reads its edges, so is outlined.
  bool rect_outline(const DrawCmd& c) {
    if ((c.style >= 0 && enc_.styles[static_cast<size_t>(c.style)].is_stroke()) ||
        (c.tag & 0xff) == draw_tag::BEGIN_CLIP || !outlined(c))
      return false;
    const std::optional<OutlineForm> f = rect_form(geometry_of(enc_, c));
    if (!f) return false;
    rect_form_ = *f;
    current_outline_ = {&rect_form_, {}, {}};
    return true;
  }
  // The draw's shared outline, made now if no piece has made it yet. A
  // piece that finds it being made outlines it again for itself rather
  // than wait: the same edges, and no thread stalls on one that may have
  // been descheduled.
  SharedOutline shared_outline(const DrawCmd& c, size_t i) {
    Outlines& o = *p_.outlines;
    const uint32_t made = o.made;
    std::atomic<uint32_t>& state = o.state[i];
    // A state of `made` is an outline made this render, `made - 1` one being
    // made, anything else one from an earlier render.
    uint32_t st = state.load(std::memory_order_acquire);
    if (st != made) {
      if (st == made - 1 ||
          !state.compare_exchange_strong(st, made - 1, std::memory_order_acquire)) {
        // Another piece is making it, unless the failed exchange found it
        // finished in the meantime. A path of very many elements is waited
        // for: made again by every piece, its edges would take memory in
        // proportion to the threads, and time besides.
        if (st != made) {
          if (c.tags_end - c.tags_begin <= WAIT_TAGS) return outline_now(c);
          while ((st = state.load(std::memory_order_acquire)) == made - 1)
            state.wait(made - 1, std::memory_order_acquire);
        }
      } else {
        make_outline(c, i);
        state.store(made, std::memory_order_release);
        if (c.tags_end - c.tags_begin > WAIT_TAGS) state.notify_all();
      }
    }
    return {&o.forms[i], o.edges[i], o.stretches[i]};
  }
  static constexpr uint32_t WAIT_TAGS = 1 << 14;
  void make_outline(const DrawCmd& c, size_t i) {
    Outlines& o = *p_.outlines;
    Outliner& outliner = thread_outliner();
    // Filled as a local and put back: the lists' headers sit side by
    // side, and other pieces read their neighbours'. The outliner writes
    // over what the list held from the last render.
    std::vector<Edge> edges = std::move(o.edges[i]);
    o.forms[i] = outlined(c) ? outliner.outline(geometry_of(enc_, c), p_.target, edges)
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
  SharedOutline outline_now(const DrawCmd& c) {
    thread_local LocalOutline o;
    // Written over, its length kept past the edges where they are fewer.
    if (outlined(c)) {
      o.form = thread_outliner().outline(geometry_of(enc_, c), p_.target, o.edges, &o.count);
    } else {
      o.form = {};
      o.count = 0;
    }
    return {&o.form, std::span(o.edges.data(), o.count), {}};
  }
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

  // A cleared A8 surface over `box`, ready to be written. Null when it
  // cannot be made.
  static CairoSurface a8_surface(const IBox& box) {
    CairoSurface m(cairo_image_surface_create(CAIRO_FORMAT_A8, box.x1 - box.x0, box.y1 - box.y0));
    if (cairo_surface_status(m.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(m.get());
    return m;
  }

  // The coverage of the draw's path over `box` as an A8 surface placed at
  // the box's corner, scaled by `alpha`. Null when nothing is covered.
  CairoSurface coverage_surface(const DrawCmd& c, const IBox& box, float alpha) {
    CairoSurface m = a8_surface(box);
    if (!m) return nullptr;
    uint8_t* base = cairo_image_surface_get_data(m.get());
    const int stride = cairo_image_surface_get_stride(m.get());
    const uint32_t scale = static_cast<uint32_t>(unit(alpha) * 255.0f + 0.5f);
    cover(c, {box.x0, box.y0, box.x1, box.y1}, [&](int y, int x0, int x1, const uint8_t* mask) {
      uint8_t* row = base + static_cast<ptrdiff_t>(y - box.y0) * stride - box.x0;
      for (int x = x0; x < x1; ++x) row[x] = scale == 255 ? mask[x] : div255(mask[x] * scale);
    });
    cairo_surface_mark_dirty(m.get());
    return m;
  }

  // Fills and strokes of a solid colour: coverage composited straight into
  // the pixels.
  void draw_solid(const DrawCmd& c, const IBox& box) {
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
  void absorb(const DrawCmd& c, const IBox& box, uint32_t run) {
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
  void close_run() {
    if (run_ == NO_RUN) return;
    const Pixels px = run_px_;
    through_.close([&](int y) { return px.row(y); });
    px_written_ = true;
    run_ = NO_RUN;
  }

  // Gradients, straight through the coverage spans onto the pixels. False
  // when the pixels cannot be reached so.
  bool draw_own_gradient(const DrawCmd& c, const Affine& t, const IBox& box) {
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
  bool draw_own_image(const DrawCmd& c, const Affine& t, const IBox& box) {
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
  void composite_rows(const DrawCmd& c, const Pixels& px, const PixelBox& area, const Rows& rows) {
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

  // Gradients and images: the brush through the path's coverage.
  void draw_brush(const DrawCmd& c, const Affine& t, const IBox& box) {
    const uint32_t kind = c.tag & 0xff;
    if (kind == draw_tag::IMAGE ? draw_own_image(c, t, box) : draw_own_gradient(c, t, box)) return;
    // Without pixels of its own to write: the same brush, sampled here,
    // through the drawing library.
    hand_to_cairo();
    cairo_save(cr_);
    const cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr_, &m);
    if (set_source(cr_, c, t, box)) {
      if (const CairoSurface mask = coverage_surface(c, box, 1)) {
        cairo_identity_matrix(cr_);
        cairo_mask_surface(cr_, mask.get(), box.x0, box.y0);
      }
    }
    cairo_restore(cr_);
  }

  void draw_path(const DrawCmd& c, const IBox& box) {
    if ((c.tag & 0xff) == draw_tag::COLOR)
      draw_solid(c, box);
    else
      draw_brush(c, transform_of(enc_, c.transform), box);
  }

  void draw_blur(const DrawCmd& c, const IBox& box) {
    hand_to_cairo();
    const auto& dd = enc_.draw_data;
    const size_t at = c.draw_data;
    const float a = unit(word_float(dd[at + 3]));
    if (a <= 0) return;
    const Rect rect{word_float(dd[at + 4]), word_float(dd[at + 5]), word_float(dd[at + 6]),
                    word_float(dd[at + 7])};
    const double radius = word_float(dd[at + 8]);
    const double sigma = word_float(dd[at + 9]);
    for (double v : {rect.x0, rect.y0, rect.x1, rect.y1})
      if (!std::isfinite(v)) return;
    const Affine t = transform_of(enc_, c.transform);
    cairo_save(cr_);
    cairo_set_source_rgba(cr_, unit(word_float(dd[at])), unit(word_float(dd[at + 1])),
                          unit(word_float(dd[at + 2])), a);
    if (!(sigma > 0.05) || !std::isfinite(radius + sigma)) {
      // No blur to speak of: the plain rounded rectangle.
      const cairo_matrix_t m = to_cairo(t);
      cairo_set_matrix(cr_, &m);
      cairo_new_path(cr_);
      std::vector<PathEl> els;
      ShapeRef(RoundedRect(rect, std::isfinite(radius) ? radius : 0)).append_elements(els);
      for (const PathEl& el : els) {
        if (el.verb == PathVerb::MoveTo)
          cairo_move_to(cr_, el.p[0].x, el.p[0].y);
        else if (el.verb == PathVerb::LineTo)
          cairo_line_to(cr_, el.p[0].x, el.p[0].y);
        else if (el.verb == PathVerb::CurveTo)
          cairo_curve_to(cr_, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
        else if (el.verb == PathVerb::ClosePath)
          cairo_close_path(cr_);
      }
      cairo_fill(cr_);
    } else if (const auto inv = t.inverse()) {
      const CairoSurface mask = blurred_rrect_mask(box, *inv, rect, radius, sigma);
      cairo_identity_matrix(cr_);
      cairo_mask_surface(cr_, mask.get(), box.x0, box.y0);
    }
    cairo_restore(cr_);
  }

  void draw_glyphs(const DrawCmd& c, const IBox& box) {
    hand_to_cairo();
    const GlyphRun& run = enc_.resources.glyph_runs[static_cast<size_t>(c.glyph_run)];
    const FontFace& face = p_.faces[static_cast<size_t>(c.glyph_run)];
    const float size = run.font_size;
    if (!face.face || !(size > 0) || !(size < 16384)) return;
    const Affine t = run.transform.to_affine();
    if (!usable(t)) return;
    const Affine gt = run.glyph_transform ? run.glyph_transform->to_affine() : Affine();
    if (!usable(gt)) return;
    glyphs_.clear();
    for (uint32_t i = run.glyphs.begin; i < run.glyphs.end; ++i) {
      const Glyph& g = enc_.resources.glyphs[i];
      const double x = g.x + gt.e, y = g.y + gt.f;
      if (g.id >= face.num_glyphs || !std::isfinite(x) || !std::isfinite(y)) continue;
      glyphs_.push_back({g.id, x, y});
    }
    if (glyphs_.empty()) return;
    // Glyph sizes the font engine can take: its errors would otherwise stop
    // every later draw of the band.
    const Affine device_font = t * Affine{gt.a, gt.b, gt.c, gt.d, 0, 0} * Affine::scale(size);
    const double s_max = std::sqrt(device_font.a * device_font.a + device_font.b * device_font.b +
                                   device_font.c * device_font.c + device_font.d * device_font.d);
    if (!(s_max < 8192) || !(std::abs(device_font.determinant()) / s_max > 1e-3)) return;
    // A context of its own, so that a font that fails to load a glyph only
    // loses this run. Layers past the nesting limit clip on the band's
    // context, so there the run is drawn on it.
    const CairoContext owner(cairo_create(cairo_get_group_target(cr_)));
    cairo_t* cr = owner.get();
    cairo_save(cr);
    const cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr, &m);
    if (set_source(cr, c, t, box)) {
      cairo_set_font_face(cr, face.face);
      const cairo_matrix_t fm =
          to_cairo(Affine{gt.a, gt.b, gt.c, gt.d, 0, 0} * Affine::scale(size));
      cairo_set_font_matrix(cr, &fm);
      const CairoFontOptions fo(cairo_font_options_create());
      cairo_font_options_set_antialias(fo.get(), CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_style(fo.get(),
                                        run.hint ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(fo.get(), CAIRO_HINT_METRICS_OFF);
      cairo_set_font_options(cr, fo.get());
      if (const Stroke* st = std::get_if<Stroke>(&run.style)) {
        cairo_new_path(cr);
        cairo_glyph_path(cr, glyphs_.data(), static_cast<int>(glyphs_.size()));
        apply_stroke(cr, *st);
        cairo_stroke(cr);
      } else {
        cairo_show_glyphs(cr, glyphs_.data(), static_cast<int>(glyphs_.size()));
      }
    }
    cairo_restore(cr);
  }

  void open_layer(const DrawCmd& c, const IBox& box) {
    hand_to_cairo();
    const auto& dd = enc_.draw_data;
    const uint32_t mode = dd[c.draw_data];
    Layer l{&c, static_cast<Mix>(mode & 0xff), static_cast<Compose>((mode >> 8) & 0xff),
            unit(word_float(dd[c.draw_data + 1])), (mode & draw_tag::LUMINANCE_MASK) != 0};
    if (static_cast<uint8_t>(l.compose) > static_cast<uint8_t>(Compose::PlusLighter))
      l.compose = Compose::SrcOver;
    if (static_cast<uint8_t>(l.mix) > static_cast<uint8_t>(Mix::Luminosity) && l.mix != Mix::Clip)
      l.mix = Mix::Normal;
    // The layer's pixels cover its box; the clip's own edge is applied once,
    // when the layer is painted back.
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_rectangle(cr_, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    cairo_clip(cr_);
    cairo_push_group(cr_);
    l.area = box;
    if (!box.empty()) {
      const size_t w = static_cast<size_t>(box.x1 - box.x0);
      l.clip.assign(w * static_cast<size_t>(box.y1 - box.y0), 0);
      const Layer* parent = layers_.empty() ? nullptr : &layers_.back();
      l.rect = rect_region(edges(c));
      if (l.rect && parent && !parent->rect) l.rect.reset();
      if (l.rect && parent) {
        const Rect& q = *parent->rect;
        l.rect = Rect{std::max(l.rect->x0, q.x0), std::max(l.rect->y0, q.y0),
                      std::min(l.rect->x1, q.x1), std::min(l.rect->y1, q.y1)};
      }
      if (l.rect) {
        // Rectangles within rectangles: their intersection, exactly; its
        // samples are found from it where they are asked for.
        rect_coverage(*l.rect, box, l.clip);
      } else {
        // The shape's own coverage, then where it meets the enclosing clips'.
        cover(c, {box.x0, box.y0, box.x1, box.y1}, [&](int y, int x0, int x1, const uint8_t* mask) {
          std::copy(mask + x0, mask + x1,
                    l.clip.data() + static_cast<size_t>(y - box.y0) * w +
                        static_cast<size_t>(x0 - box.x0));
        });
        intersect_clips(l, parent, c);
      }
    }
    layers_.push_back(std::move(l));
  }

  // Turns a layer's own clip coverage into that of its shape and every
  // enclosing clip's together, and keeps the samples of the pixels it
  // covers in part.
  void intersect_clips(Layer& l, const Layer* parent, const DrawCmd& c) {
    const IBox& box = l.area;
    const std::span<const Edge> own_edges = edges(c);
    const Fill rule = outline(c).form->rule;
    thread_local std::vector<int> xs;
    thread_local std::vector<PixelSamples> own;
    for (int y = box.y0; y < box.y1; ++y) {
      uint8_t* row = l.clip.data() + l.index(box.x0, y);
      // The pixels this shape covers in part where the enclosing clips keep
      // anything: their samples are needed.
      xs.clear();
      for (int x = box.x0; x < box.x1; ++x) {
        const uint8_t b = row[x - box.x0];
        const uint8_t a = parent ? parent->clip_at(x, y) : 255;
        if (a == 0 || b == 0) {
          row[x - box.x0] = 0;
        } else if (b == 255) {
          row[x - box.x0] = a;
          if (a != 255) l.samples.emplace(l.index(x, y), parent->samples_at(x, y));
        } else {
          xs.push_back(x);
        }
      }
      if (xs.empty()) continue;
      own.resize(xs.size());
      sample_pixels(own_edges, rule, y, xs, own.data());
      for (size_t i = 0; i < xs.size(); ++i) {
        const int x = xs[i];
        const uint8_t b = row[x - box.x0];
        const uint8_t a = parent ? parent->clip_at(x, y) : 255;
        PixelSamples kept = own[i];
        uint8_t v = b;
        if (a != 255) {
          const PixelSamples ps = parent->samples_at(x, y);
          v = both_coverage(a, ps, b, own[i]);
          for (int k = 0; k < CLIP_SAMPLES; ++k) kept[k] &= ps[k];
        }
        row[x - box.x0] = v;
        if (v != 0 && v != 255) l.samples.emplace(l.index(x, y), kept);
      }
    }
  }

  // The mask a layer is painted back into its parent with, over `area`,
  // scaled by `alpha`. The parent's mask is applied when the parent is
  // painted back, so of an intersection only the part of the parent's
  // coverage that this clip keeps is applied here.
  static CairoSurface clip_surface(const Layer& l, const Layer* parent, const IBox& area,
                                   float alpha) {
    CairoSurface m = a8_surface(area);
    if (!m) return nullptr;
    uint8_t* base = cairo_image_surface_get_data(m.get());
    const int stride = cairo_image_surface_get_stride(m.get());
    const uint32_t scale = static_cast<uint32_t>(unit(alpha) * 255.0f + 0.5f);
    // Row by row over the part of `area` each clip holds (outside, 0).
    auto row_of = [](const Layer& k, int y, int x0, int x1) -> const uint8_t* {
      if (y < k.area.y0 || y >= k.area.y1 || x0 < k.area.x0 || x1 > k.area.x1) return nullptr;
      return k.clip.data() + k.index(x0, y) - x0;
    };
    for (int y = area.y0; y < area.y1; ++y) {
      uint8_t* row = base + static_cast<ptrdiff_t>(y - area.y0) * stride - area.x0;
      const uint8_t* own = row_of(l, y, area.x0, area.x1);
      const uint8_t* up = parent ? row_of(*parent, y, area.x0, area.x1) : nullptr;
      for (int x = area.x0; x < area.x1; ++x) {
        uint32_t v = own ? own[x] : l.clip_at(x, y);
        if (parent && v != 0) {
          const uint32_t p = up ? up[x] : parent->clip_at(x, y);
          // A clip keeps no more than its parent's; all of it, 255.
          v = p == 0 ? 0 : v >= p ? 255 : (v * 255 + p / 2) / p;
        }
        row[x] = static_cast<uint8_t>(scale == 255 ? v : div255(v * scale));
      }
    }
    cairo_surface_mark_dirty(m.get());
    return m;
  }

  void close_layer() {
    if (layers_.empty()) return;
    hand_to_cairo();
    const Layer l = std::move(layers_.back());
    layers_.pop_back();
    const Layer* parent = layers_.empty() ? nullptr : &layers_.back();
    const CairoPattern owner(cairo_pop_group(cr_));
    cairo_pattern_t* pat = owner.get();
    cairo_surface_t* src = nullptr;
    cairo_surface_t* dst = cairo_get_group_target(cr_);
    if (cairo_pattern_get_surface(pat, &src) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(src) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_surface_get_type(dst) == CAIRO_SURFACE_TYPE_IMAGE) {
      // The clip's coverage over the layer's pixels.
      double ox, oy;
      cairo_surface_get_device_offset(src, &ox, &oy);
      const IBox area{static_cast<int>(-ox), static_cast<int>(-oy),
                      static_cast<int>(-ox) + cairo_image_surface_get_width(src),
                      static_cast<int>(-oy) + cairo_image_surface_get_height(src)};
      const bool plain = !l.luminance && (l.mix == Mix::Normal || l.mix == Mix::Clip) &&
                         l.compose == Compose::SrcOver;
      if (const CairoSurface cov = clip_surface(l, parent, area, plain ? l.alpha : 1)) {
        if (plain) {
          cairo_set_source(cr_, pat);
          cairo_mask_surface(cr_, cov.get(), area.x0, area.y0);
        } else {
          cairo_surface_set_device_offset(cov.get(), ox, oy);
          cairo_surface_flush(dst);
          composite_layer(src, cov.get(), dst, l.alpha, l.mix, l.compose,
                          l.luminance ? LayerKind::Luminance : LayerKind::Blend);
        }
      }
    }
    cairo_restore(cr_);
  }

  cairo_t* cr_;
  const Prepared& p_;
  const Encoding& enc_;
  IBox band_;
  std::vector<Layer> layers_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<uint32_t> brush_row_;
  Pixels px_;
  const DrawCmd* current_ = nullptr;  // the draw outline() last looked up
  SharedOutline current_outline_;
  OutlineForm rect_form_;    // the form current_outline_ points to after rect_outline
  bool px_valid_ = false;    // px_ is the current surface's
  bool px_written_ = false;  // written since the drawing library last drew
  // Per thread, so that its buffers outlive the band and the frame.
  static Outliner& thread_outliner() {
    thread_local Outliner outliner;
    return outliner;
  }
  static PathCoverage& thread_coverage() {
    thread_local PathCoverage cov;
    return cov;
  }
  static ThinStroke& thread_thin() {
    thread_local ThinStroke thin;
    return thin;
  }
  static RectFill& thread_rect() {
    thread_local RectFill rect;
    return rect;
  }
  static Transmittance& thread_transmittance() {
    thread_local Transmittance through;
    return through;
  }
  PathCoverage& path_cov_ = thread_coverage();
  ThinStroke& thin_ = thread_thin();
  RectFill& rect_ = thread_rect();
  Transmittance& through_ = thread_transmittance();
  uint32_t run_ = NO_RUN;  // the run being absorbed
  Pixels run_px_;          // the pixels it lands on
};

}  // namespace
}  // namespace raster

struct Rasterizer::Impl {
  unsigned threads;
  raster::Pool pool;
  raster::FontCache fonts;
  // Converted images, by their blob and everything of the image the
  // conversion reads besides its bytes.
  struct ImageKey {
    uint64_t blob;
    uint32_t width, height;
    ImageFormat format;
    ImageAlphaType alpha_type;
    friend auto operator<=>(const ImageKey&, const ImageKey&) = default;
  };
  struct CachedImage {
    std::optional<raster::ImagePixels> pixels;  // none when the image cannot be drawn
    bool used;
  };
  std::map<ImageKey, CachedImage> images;
  raster::Outlines outlines;
  raster::ColorTables color_tables;
  raster::Prepared prep;  // the last render's, for its storage
  raster::RunFinder runs;
  raster::Binner bins;
  std::mutex error_mu;

  explicit Impl(unsigned n) : threads(n), pool(n - 1) {}

  const raster::ImagePixels* image(const Image& im) {
    const ImageKey key{im.data.id(), im.width, im.height, im.format, im.alpha_type};
    auto it = images.find(key);
    if (it == images.end())
      it = images.emplace(key, CachedImage{raster::convert_image(im), false}).first;
    it->second.used = true;
    return it->second.pixels ? &*it->second.pixels : nullptr;
  }
  void end_render() {
    // Images not drawn this time are let go; they are converted again when they return.
    std::erase_if(images, [](const auto& kv) { return !kv.second.used; });
    for (auto& [id, im] : images) im.used = false;
    fonts.end_render();
    color_tables.end_render();
  }
};

Rasterizer::Rasterizer(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  impl_ = std::make_unique<Impl>(threads);
}

Rasterizer::~Rasterizer() = default;

unsigned Rasterizer::threads() const { return impl_->threads; }

void Rasterizer::mark_image_changed(uint64_t blob_id) {
  std::erase_if(impl_->images, [&](const auto& kv) { return kv.first.blob == blob_id; });
}

std::expected<void, RasterError> Rasterizer::render(const Encoding& enc, uint32_t width,
                                                    uint32_t height, const Color& base,
                                                    std::span<uint8_t> out, PixelOrder order) {
  using raster::IBox;
  if (width == 0 || height == 0 || width > MAX_TARGET_SIDE || height > MAX_TARGET_SIDE)
    return std::unexpected(RasterError{RasterError::Kind::TooLarge,
                                       std::to_string(width) + "x" + std::to_string(height)});
  const size_t stride = size_t{width} * 4;
  if (out.size() < stride * height)
    return std::unexpected(
        RasterError{RasterError::Kind::BufferTooSmall,
                    std::to_string(out.size()) + " < " + std::to_string(stride * height)});
  // The workers are needed in a moment.
  impl_->pool.wake_up();
  const unsigned n_threads = impl_->threads;
  raster::Front front(enc, width, height, n_threads, impl_->runs, impl_->bins);
  auto list = raster::decode(enc, static_cast<int>(width), static_cast<int>(height), &impl_->pool,
                             std::move(impl_->prep.list), &front);
  if (!list) return std::unexpected(RasterError{RasterError::Kind::Malformed, list.error()});

  raster::Prepared& prep = impl_->prep;
  prep.enc = &enc;
  prep.target = {0, 0, static_cast<int>(width), static_cast<int>(height)};
  prep.list = std::move(*list);
  prep.images.assign(enc.resources.patches.size(), nullptr);
  prep.faces.assign(enc.resources.glyph_runs.size(), {});
  prep.gradient_slot.assign(prep.list.cmds.size(), -1);
  prep.tables = &impl_->color_tables;

  // The base colour, premultiplied, as the drawing library stores pixels.
  auto q = [](float v) { return static_cast<uint32_t>(raster::unit(v) * 255.0f + 0.5f); };
  const float ba = raster::unit(base.a);
  const uint32_t base_px = q(ba) << 24 | q(raster::unit(base.r) * ba) << 16 |
                           q(raster::unit(base.g) * ba) << 8 | q(raster::unit(base.b) * ba);

  // What the pieces need besides the outlines: the runs of one colour, the
  // resources, the bins and the pieces themselves.
  std::vector<raster::Piece> pieces;
  auto prepare = [&] {
    front.finish(prep.list, prep.run_of, prep.run_box);
    int32_t n_gradients = 0;
    // Only draws with resources have gradients, images or faces to look up.
    for (const uint32_t i : prep.list.resource_draws) {
      if (i == raster::NO_DRAW) continue;
      const raster::DrawCmd& c = prep.list.cmds[i];
      if (c.box.empty()) continue;
      if (c.glyph_run < 0 && raster::gradient_brush(c)) prep.gradient_slot[i] = n_gradients++;
      if (c.image >= 0)
        prep.images[static_cast<size_t>(c.image)] = impl_->image(
            std::get<ImagePatch>(enc.resources.patches[static_cast<size_t>(c.image)]).image);
      if (c.glyph_run >= 0) {
        const GlyphRun& run = enc.resources.glyph_runs[static_cast<size_t>(c.glyph_run)];
        prep.faces[static_cast<size_t>(c.glyph_run)] = impl_->fonts.get(
            run.font, std::span(enc.resources.normalized_coords)
                          .subspan(run.normalized_coords.begin, run.normalized_coords.size()));
      }
    }
    prep.gradient_once = std::make_unique<std::once_flag[]>(static_cast<size_t>(n_gradients));
    prep.gradients.resize(static_cast<size_t>(n_gradients));
    pieces =
        raster::cut_pieces(prep.list, static_cast<int>(width), static_cast<int>(height), n_threads);
  };
  prepare();
  prep.outlines = nullptr;
  if (pieces.size() > 1) {
    impl_->outlines.start(prep.list.cmds.size());
    prep.outlines = &impl_->outlines;
  }

  std::optional<RasterError> failure;
  std::function<void(size_t)> task = [&](size_t index) {
    const raster::Piece& piece = pieces[index];
    const IBox box = piece.box;
    const auto x0 = static_cast<size_t>(box.x0), y0 = static_cast<size_t>(box.y0);
    const auto w = static_cast<size_t>(box.x1 - box.x0), h = static_cast<size_t>(box.y1 - box.y0);
    uint8_t* const corner = out.data() + stride * y0 + x0 * 4;
    for (size_t y = 0; y < h; ++y)
      raster::fill_words(reinterpret_cast<uint32_t*>(corner + stride * y), w, base_px);
    cairo_status_t st;
    {
      // The piece's pixels as the drawing library's surface, let go before
      // the bytes are reordered.
      const raster::CairoSurface surface(
          cairo_image_surface_create_for_data(corner, CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                              static_cast<int>(h), static_cast<int>(stride)));
      cairo_surface_set_device_offset(surface.get(), -static_cast<double>(x0),
                                      -static_cast<double>(y0));
      {
        const raster::CairoContext cr(cairo_create(surface.get()));
        thread_local std::vector<uint32_t> draws;
        impl_->bins.band(piece.band, box, draws);
        raster::BandPainter(cr.get(), prep, box).paint(draws);
        st = cairo_status(cr.get());
      }
      cairo_surface_flush(surface.get());
    }
    if (st != CAIRO_STATUS_SUCCESS) {
      std::lock_guard lock(impl_->error_mu);
      if (!failure) failure = RasterError{RasterError::Kind::Cairo, cairo_status_to_string(st)};
    }
    if (order == PixelOrder::Bgra) return;
    // Native 0xAARRGGBB words to R, G, B, A bytes.
    const raster::SpanKernels& k = raster::span_kernels();
    if (w == width)
      k.to_rgba(corner, w * h);
    else
      for (size_t y = 0; y < h; ++y) k.to_rgba(corner + stride * y, w);
  };
  impl_->pool.run(pieces.size(), task);
  // What holds on to this render's faces and gradients goes (the gradients
  // point into colour tables that end_render may let go); the room stays.
  prep.faces.clear();
  prep.gradients.clear();
  impl_->pool.rest();
  impl_->end_render();
  if (failure) return std::unexpected(*failure);
  return {};
}

}  // namespace vec
