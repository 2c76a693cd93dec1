#include "path_coverage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rect_fill.hpp"
#include "stroker.hpp"
#include "thin_stroke.hpp"
#include "vector/encoding.hpp"

namespace vec::raster {

double stroke_reach(const Style& s, const Affine& t) {
  const double w = std::abs(static_cast<double>(s.width()));
  if (!std::isfinite(w)) return INFINITY;
  const double scale = std::sqrt(t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d);
  double factor = 1.415;  // square caps and bevel joins
  const double miter = s.miter_limit();
  if (s.join() == Join::Miter && miter > factor) factor = std::isfinite(miter) ? miter : 1e6;
  return 0.5 * w * scale * factor;
}

namespace {

// The half width on the target of a stroke drawn as thin-stroke segments,
// or 0 when it is outlined.
double thin_half_width(const Style& s, const Affine& t) {
  if (s.join() != Join::Round || s.start_cap() != Cap::Round || s.end_cap() != Cap::Round) return 0;
  // A rotation with even scale keeps the pen round.
  const bool uniform = std::abs(t.a - t.d) <= 1e-9 * (1 + std::abs(t.a)) &&
                       std::abs(t.b + t.c) <= 1e-9 * (1 + std::abs(t.b));
  if (!uniform) return 0;
  const double w = static_cast<double>(s.width()) * std::sqrt(t.a * t.a + t.b * t.b);
  return w > 0 && w <= THIN_STROKE_MAX_WIDTH ? 0.5 * w : 0;
}

// True when an end of some segment lies outside `keep`.
bool segments_reach_outside(std::span<const Edge> segments, const Rect& keep) {
#if defined(__SSE2__)
  // Both coordinates at once: below (x0, y0) or above (x1, y1).
  const __m128d lo = _mm_loadu_pd(&keep.x0), hi = _mm_loadu_pd(&keep.x1);
  for (const Edge& e : segments) {
    const __m128d a = _mm_loadu_pd(&e.a.x), b = _mm_loadu_pd(&e.b.x);
    const __m128d out = _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(a, lo), _mm_cmpgt_pd(a, hi)),
                                  _mm_or_pd(_mm_cmplt_pd(b, lo), _mm_cmpgt_pd(b, hi)));
    if (_mm_movemask_pd(out) != 0) return true;
  }
  return false;
#else
  auto out = [&](Point q) {
    return q.x < keep.x0 || q.x > keep.x1 || q.y < keep.y0 || q.y > keep.y1;
  };
  for (const Edge& e : segments)
    if (out(e.a) || out(e.b)) return true;
  return false;
#endif
}

// The four corners of a path that is one move and three lines, closed (as
// rectangles are written), through `t`; false for any other path or a
// point that is not finite. Its outline is then the four sides, as
// flattening would give them.
bool four_sided(const PathGeometry& g, Point (&q)[4]) {
  constexpr uint8_t SHAPE[] = {path_tag::MOVE_TO, path_tag::LINE_TO, path_tag::LINE_TO,
                               path_tag::LINE_TO, path_tag::CLOSE};
  const std::span<const uint8_t> tags = g.tags;
  // Mostly the tags start with the shape's own, to be compared at once.
  size_t n = 0, i = 0;
  if (tags.size() >= std::size(SHAPE) && std::memcmp(tags.data(), SHAPE, std::size(SHAPE)) == 0)
    n = i = std::size(SHAPE);
  for (; i < tags.size(); ++i) {
    const uint8_t tag = tags[i];
    if (tag < path_tag::LINE_TO || tag > path_tag::CLOSE) continue;  // not an element
    if (n == std::size(SHAPE) || tag != SHAPE[n]) return false;
    ++n;
  }
  if (n != std::size(SHAPE) || g.data.size() < 8) return false;
  for (size_t i = 0; i < 4; ++i) {
    q[i] = g.transform.apply(
        {std::bit_cast<float>(g.data[2 * i]), std::bit_cast<float>(g.data[2 * i + 1])});
    if (!std::isfinite(q[i].x) || !std::isfinite(q[i].y)) return false;
  }
  return true;
}

// The rectangle four corners go round once, when their sides take turns
// across and down (or down and across) between two distinct columns and two
// distinct rows, as rect_region finds it; none otherwise.
std::optional<Rect> corners_rect(const Point (&q)[4]) {
  const bool across_first = q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y &&
                            q[3].x == q[0].x && q[0].x != q[1].x && q[1].y != q[2].y;
  const bool down_first = q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x &&
                          q[3].y == q[0].y && q[0].y != q[1].y && q[1].x != q[2].x;
  if (!across_first && !down_first) return std::nullopt;
  return Rect{std::min(q[0].x, q[2].x), std::min(q[0].y, q[2].y), std::max(q[0].x, q[2].x),
              std::max(q[0].y, q[2].y)};
}

}  // namespace

std::optional<OutlineForm> rect_form(const PathGeometry& g) {
  if (g.style && g.style->is_stroke()) return std::nullopt;
  Point q[4];
  if (!four_sided(g, q)) return std::nullopt;
  const auto box = corners_rect(q);
  if (!box) return std::nullopt;
  OutlineForm form{g.style ? g.style->fill_rule() : Fill::NonZero};
  form.rect = true;
  form.box = *box;
  return form;
}

OutlineForm Outliner::edges_of(const PathGeometry& g, const PixelBox& target,
                               std::vector<Edge>& out, bool keep_length) {
  const bool is_stroke = g.style && g.style->is_stroke();
  // Rectangles, the commonest fill, skip the flattener.
  if (Point q[4]; !is_stroke && four_sided(g, q)) {
    out.resize(4);
    for (size_t i = 0; i < 4; ++i) out[i] = {q[i], q[(i + 1) % 4]};
    OutlineForm form{g.style ? g.style->fill_rule() : Fill::NonZero};
    if (const auto box = corners_rect(q)) form.rect = true, form.box = *box;
    return form;
  }
  if (is_stroke && !stroke_key_.matches(*g.style, g.transform)) {
    stroke_key_.set(*g.style, g.transform);
    reach_ = stroke_reach(*g.style, g.transform);
    thin_hw_ = thin_half_width(*g.style, g.transform);
  }
  const double margin = 2 + (is_stroke ? reach_ : 0);
  if (!std::isfinite(margin)) {
    out.clear();
    return {};
  }
  const Rect keep{target.x0 - margin, target.y0 - margin, target.x1 + margin, target.y1 + margin};
  constexpr double TOLERANCE = 0.1;
  const double thin_hw = is_stroke ? thin_hw_ : 0;
  Rect hull;
  // Points lie within the control points' hull up to rounding: a hull a
  // pixel inside `keep` needs no look at them.
  auto inside = [&](const Rect& h) {
    return h.x0 > keep.x0 + 1 && h.y0 > keep.y0 + 1 && h.x1 < keep.x1 - 1 && h.y1 < keep.y1 - 1;
  };
  // A thin stroke within `keep` needs no cutting: its segments come
  // straight from the curves, written over the list's elements.
  if (thin_hw > 0) {
    size_t n = 0;
    if (!flatten_segments_over(g.tags, g.data, g.transform, TOLERANCE, keep, out, &hull, &n))
      return {};
    if (!keep_length) out.resize(n);
    if (inside(hull) || !segments_reach_outside(std::span(out.data(), n), keep)) {
      thin_count_ = n;
      return {Fill::NonZero, static_cast<float>(thin_hw)};
    }
  }
  out.clear();
  if (!flatten(g.tags, g.data, g.transform, TOLERANCE, keep, flat_, &hull)) return {};
  if (!is_stroke) {
    const size_t first = out.size();
    size_t n = 0;
    for (const auto& c : flat_.contours)
      if (c.end - c.begin >= 2) n += c.end - c.begin;
    out.resize(first + n);
    Edge* w = out.data() + first;
    for (const auto& c : flat_.contours) {
      if (c.end - c.begin < 2) continue;
      for (uint32_t i = c.begin + 1; i < c.end; ++i) *w++ = {flat_.pts[i - 1], flat_.pts[i]};
      *w++ = {flat_.pts[c.end - 1], flat_.pts[c.begin]};
    }
    OutlineForm form{g.style ? g.style->fill_rule() : Fill::NonZero};
    if (out.size() - first == 4)
      if (const auto r = rect_region(std::span(out).subspan(first)))
        form.rect = true, form.box = *r;
    return form;
  }
  const Polylines* path = &flat_;
  if (!inside(hull) && reaches_outside(flat_, keep)) {
    clip_polylines(flat_, keep, cut_);
    path = &cut_;
  }
  if (thin_hw > 0) {
    polyline_segments(*path, out);
    return {Fill::NonZero, static_cast<float>(thin_hw)};
  }
  StrokeShape shape;
  shape.width = g.style->width();
  shape.join = g.style->join();
  shape.start_cap = g.style->start_cap();
  shape.end_cap = g.style->end_cap();
  const float m = g.style->miter_limit();
  shape.miter_limit = std::isfinite(m) && m >= 1 ? m : 1;
  shape.linear = {g.transform.a, g.transform.b, g.transform.c, g.transform.d, 0, 0};
  shape.tolerance = TOLERANCE;
  if (!(shape.width > 0) || !std::isfinite(shape.width)) return {};
  stroke(*path, shape, out);
  return {};
}

}  // namespace vec::raster
