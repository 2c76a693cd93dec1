// What the pieces of a render share: the decoded draws, their outlines,
// the faces, images and gradients they use, and the small readings of a
// draw's words that every painter makes.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "draw_list.hpp"
#include "effects.hpp"
#include "fonts.hpp"
#include "gradient_rows.hpp"
#include "image_rows.hpp"
#include "path_coverage.hpp"
#include "span.hpp"
#include "thin_stroke.hpp"

namespace vec::raster {

inline float word_float(uint32_t w) { return std::bit_cast<float>(w); }
inline float unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

inline bool usable(const Affine& t) {
  for (double v : t.coeffs())
    if (!std::isfinite(v)) return false;
  return t.inverse().has_value();
}

inline Affine affine_words(const std::vector<uint32_t>& dd, size_t at) {
  return {word_float(dd[at]),     word_float(dd[at + 1]), word_float(dd[at + 2]),
          word_float(dd[at + 3]), word_float(dd[at + 4]), word_float(dd[at + 5])};
}

// The outline edges of every path draw and clip, shared by the pieces of a
// render drawn in several: each draw is outlined by the first piece that
// paints it, as it paints it, so that its edges are used while still in
// cache there, and the other pieces read them. Per draw that may share
// its outline (see shares_outline) its form, its edges, a long thin
// stroke's stretch bounds (see stretch_bounds) and its state: `made` when
// outlined this render, `made - 1` while being outlined, anything else
// before. Each is an array of its own, so that a piece reading
// neighbouring draws' finds them in few lines.
struct Outlines {
  // Per draw, its place in the arrays, or NO_SLOT: a scene of a million
  // clips, each outlined strip by strip, holds nothing for them here.
  std::vector<uint32_t> slot;
  static constexpr uint32_t NO_SLOT = UINT32_MAX;
  std::vector<OutlineForm> forms;
  std::vector<std::vector<Edge>> edges;      // kept between renders for their room
  std::vector<std::vector<Edge>> stretches;  // the same
  // The outliner of the paths other pieces wait for (see
  // CoveragePainter::shared_outline), one for all threads: a long path's
  // points are held once, not by every thread that has made it.
  Outliner long_paths;
  std::mutex long_paths_mu;
  std::unique_ptr<std::atomic<uint32_t>[]> state;
  size_t state_room = 0;
  // Even and above 0: earlier renders' states are smaller (or every value
  // again once it wraps, when they are cleared).
  uint32_t made = 0;

  // For a render of `list`, whose draws that share their outline are
  // told by `shares`.
  template <class Shares>
  void start(const DrawList& list, Shares&& shares) {
    slot.resize(list.cmds.size());
    size_t n = 0;
    for (size_t i = 0; i < list.cmds.size(); ++i)
      slot[i] = shares(list.cmds[i]) ? static_cast<uint32_t>(n++) : NO_SLOT;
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

// Whether the draw is painted through its path's coverage.
inline bool outlined(const DrawCmd& c) {
  const uint32_t kind = c.tag & 0xff;
  return !c.box.empty() && c.glyph_run < 0 && kind != draw_tag::END_CLIP &&
         kind != draw_tag::BLUR_RECT;
}

// Whether the draw is a fill of a few straight sides (rectangles,
// mostly): outlining it costs less than finding its shared outline,
// written by another thread, so each piece outlines it for itself.
inline bool quick_outline(const Encoding& enc, const DrawCmd& c) {
  constexpr uint32_t MAX_TAGS = 8;
  if (c.tags_end - c.tags_begin > MAX_TAGS) return false;
  if (c.style >= 0 && enc.styles[static_cast<size_t>(c.style)].is_stroke()) return false;
  for (uint32_t t = c.tags_begin; t < c.tags_end; ++t)
    if (enc.path_tags[t] == path_tag::QUAD_TO || enc.path_tags[t] == path_tag::CUBIC_TO)
      return false;
  return true;
}

// Whether the draw is a clip of a short path, which each piece outlines
// for its own rows (see CoveragePainter::strip_outline).
inline bool short_clip(const DrawCmd& c) {
  constexpr uint32_t MAX_TAGS = 256;
  return (c.tag & 0xff) == draw_tag::BEGIN_CLIP && c.tags_end - c.tags_begin <= MAX_TAGS;
}

// Whether pieces may share the draw's outline (see Outlines): every
// outlined draw but the quick ones and short clips.
inline bool shares_outline(const Encoding& enc, const DrawCmd& c) {
  return outlined(c) && !quick_outline(enc, c) && !short_clip(c);
}

// The draw's path as the outliner reads it.
inline PathGeometry geometry_of(const Encoding& enc, const DrawCmd& c) {
  PathGeometry g{std::span(enc.path_tags).subspan(c.tags_begin, c.tags_end - c.tags_begin),
                 std::span(enc.path_data).subspan(c.data_begin), transform_of(enc, c.transform),
                 c.style >= 0 ? &enc.styles[static_cast<size_t>(c.style)] : nullptr};
  // A clip is the fill of its path: its style only gives the fill rule.
  if ((c.tag & 0xff) == draw_tag::BEGIN_CLIP && g.style && g.style->is_stroke()) g.style = nullptr;
  return g;
}

// The premultiplied colour of a solid draw.
inline uint32_t solid_color(const Encoding& enc, const DrawCmd& c) {
  const auto& dd = enc.draw_data;
  return premultiplied_word(word_float(dd[c.draw_data]), word_float(dd[c.draw_data + 1]),
                            word_float(dd[c.draw_data + 2]), word_float(dd[c.draw_data + 3]));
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

}  // namespace vec::raster
