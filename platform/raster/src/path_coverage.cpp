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

double stroke_reach(const Style& s, const Affine& t) { return StrokeSize().reach(s, t); }

void StrokeSize::set(const Style& s, const Affine& t) {
  flags_ = s.flags_and_miter;
  a_ = t.a, b_ = t.b, c_ = t.c, d_ = t.d;
  valid_ = true;
  scale_ = std::sqrt(t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d);
  factor_ = 1.415;  // square caps and bevel joins
  const double miter = s.miter_limit();
  if (s.join() == Join::Miter && miter > factor_) factor_ = std::isfinite(miter) ? miter : 1e6;
  // A rotation with even scale keeps the pen round.
  const bool round =
      s.join() == Join::Round && s.start_cap() == Cap::Round && s.end_cap() == Cap::Round;
  const bool uniform = std::abs(t.a - t.d) <= 1e-9 * (1 + std::abs(t.a)) &&
                       std::abs(t.b + t.c) <= 1e-9 * (1 + std::abs(t.b));
  pen_ = round && uniform ? std::sqrt(t.a * t.a + t.b * t.b) : 0;
}

namespace {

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
// rectangles are written), or one move and four lines back to its start,
// closed (as rounded rectangles without radii are), through `t`; false for
// any other path or a point that is not finite. Its outline is then the
// four sides, as flattening would give them (the closing side of the
// second has no length).
bool four_sided(const PathGeometry& g, Point (&q)[4]) {
  constexpr uint8_t SHAPE[] = {path_tag::MOVE_TO, path_tag::LINE_TO, path_tag::LINE_TO,
                               path_tag::LINE_TO, path_tag::CLOSE};
  constexpr size_t LINES = 3, MOST = 4;
  const std::span<const uint8_t> tags = g.tags;
  // Mostly the tags start with the shape's own, to be compared at once.
  size_t n = 0, lines = 0, i = 0;
  if (tags.size() >= std::size(SHAPE) && std::memcmp(tags.data(), SHAPE, std::size(SHAPE)) == 0)
    n = i = std::size(SHAPE), lines = LINES;
  bool closed = n != 0;
  for (; i < tags.size(); ++i) {
    const uint8_t tag = tags[i];
    if (tag < path_tag::LINE_TO || tag > path_tag::CLOSE) continue;  // not an element
    // A move, three or four lines, a close, and nothing after it.
    if (closed) return false;
    if (n++ == 0) {
      if (tag != path_tag::MOVE_TO) return false;
    } else if (tag == path_tag::LINE_TO) {
      if (++lines > MOST) return false;
    } else if (tag == path_tag::CLOSE) {
      closed = true;
    } else {
      return false;
    }
  }
  if (!closed || lines < LINES || g.data.size() < 2 * (lines + 1)) return false;
  // A fourth line returns to the start, word for word.
  if (lines == MOST && (g.data[8] != g.data[0] || g.data[9] != g.data[1])) return false;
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

// Whether the path is one closed loop whose control points, in order, go
// round a convex polygon: its curves then bend one way only, and so does
// any flattening of them, under any transform. A turn is counted where
// the path heads a new way; down and up at most once each round.
bool convex_loop(std::span<const uint8_t> tags, std::span<const uint32_t> data) {
  constexpr size_t MAX_POINTS = 64;
  // Left unset: only the points written are read.
  struct Xy {
    double x, y;
    bool operator==(const Xy&) const = default;
    Point operator-(const Xy& o) const { return {x - o.x, y - o.y}; }
  };
  Xy pts[MAX_POINTS];
  size_t n = 0, w = 0;
  bool closed = false;
  for (const uint8_t tag : tags) {
    size_t k = 0;
    switch (tag) {
      case path_tag::MOVE_TO:
        if (n != 0) return false;
        k = 1;
        break;
      case path_tag::LINE_TO:
        k = 1;
        break;
      case path_tag::QUAD_TO:
        k = 2;
        break;
      case path_tag::CUBIC_TO:
        k = 3;
        break;
      case path_tag::CLOSE:
        closed = true;
        continue;
      default:
        continue;
    }
    if (closed || n + k > MAX_POINTS || w + 2 * k > data.size()) return false;
    for (size_t i = 0; i < k; ++i, w += 2) {
      const Xy p{std::bit_cast<float>(data[w]), std::bit_cast<float>(data[w + 1])};
      if (n == 0 || !(p == pts[n - 1])) pts[n++] = p;
    }
  }
  if (n > 1 && pts[n - 1] == pts[0]) --n;
  if (n < 3) return false;
  // Round the loop from its last side, so that every turn and every
  // change of heading is seen once.
  Point u = pts[0] - pts[n - 1];
  double turn = 0, last_dy = u.y;
  int flips = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point v = (i + 1 < n ? pts[i + 1] : pts[0]) - pts[i];
    const double t = u.x * v.y - u.y * v.x;
    if (t != 0) {
      if (turn != 0 && (t > 0) != (turn > 0)) return false;
      turn = t;
    }
    if (v.y != 0) {
      flips += last_dy != 0 && (v.y > 0) != (last_dy > 0);
      last_dy = v.y;
    }
    u = v;
  }
  return turn != 0 && flips <= 2;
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

void Outliner::edges_of(const PathGeometry& g, const PixelBox& target, std::vector<Edge>& out,
                        bool keep_length, OutlineForm& result) {
  const bool is_stroke = g.style && g.style->is_stroke();
  // Rectangles, the commonest fill, skip the flattener.
  if (Point q[4]; !is_stroke && four_sided(g, q)) {
    out.resize(4);
    for (size_t i = 0; i < 4; ++i) out[i] = {q[i], q[(i + 1) % 4]};
    OutlineForm form{g.style ? g.style->fill_rule() : Fill::NonZero};
    if (const auto box = corners_rect(q)) form.rect = true, form.box = *box;
    form.convex = form.rect || convex_loop(g.tags, g.data);
    result = form;
    return;
  }
  const double margin = 2 + (is_stroke ? stroke_size_.reach(*g.style, g.transform) : 0);
  if (!std::isfinite(margin)) {
    out.clear();
    result = OutlineForm{};
    return;
  }
  const Rect keep{target.x0 - margin, target.y0 - margin, target.x1 + margin, target.y1 + margin};
  constexpr double TOLERANCE = 0.1;
  const double thin_hw = is_stroke ? stroke_size_.thin_half_width(*g.style, g.transform) : 0;
  Rect hull;
  // Points lie within the control points' hull up to rounding: a hull a
  // pixel inside `keep` needs no look at them.
  auto inside = [&](const Rect& h) {
#if defined(__SSE2__)
    // Both coordinates at once.
    const __m128d one = _mm_set1_pd(1);
    const __m128d above =
        _mm_cmpgt_pd(_mm_loadu_pd(&h.x0), _mm_add_pd(_mm_loadu_pd(&keep.x0), one));
    const __m128d below =
        _mm_cmplt_pd(_mm_loadu_pd(&h.x1), _mm_sub_pd(_mm_loadu_pd(&keep.x1), one));
    return _mm_movemask_pd(_mm_and_pd(above, below)) == 3;
#else
    return h.x0 > keep.x0 + 1 && h.y0 > keep.y0 + 1 && h.x1 < keep.x1 - 1 && h.y1 < keep.y1 - 1;
#endif
  };
  // A thin stroke within `keep` needs no cutting: its segments come
  // straight from the curves, written over the list's elements.
  if (thin_hw > 0) {
    size_t n = 0;
    if (!flatten_segments_over(g.tags, g.data, g.transform, TOLERANCE, keep, out, &hull, &n)) {
      result = OutlineForm{};
      return;
    }
    if (!keep_length) out.resize(n);
    if (inside(hull) || !segments_reach_outside(std::span(out.data(), n), keep)) {
      thin_count_ = n;
      result = OutlineForm{Fill::NonZero, static_cast<float>(thin_hw)};
      return;
    }
  }
  out.clear();
  // A wide stroke's joins and caps need to know the path's own vertices
  // and its curves' directions there.
  // Its pen magnifies a chord's error across the stroke's width where the
  // curve bends tighter than the pen, and its edges show that error along
  // their whole length: its curves are flattened four times as closely.
  const bool wide = is_stroke && thin_hw == 0;
  // A point for each element at least: a long path's points are not
  // grown into by doubling, which would leave the halves behind with the
  // allocator.
  flat_.pts.reserve(g.tags.size() + 1);
  if (!(wide ? flatten_marked(g.tags, g.data, g.transform, TOLERANCE / 4, keep, flat_, &hull)
             : flatten(g.tags, g.data, g.transform, TOLERANCE, keep, flat_, &hull))) {
    result = OutlineForm{};
    return;
  }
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
    form.convex = form.rect || convex_loop(g.tags, g.data);
    result = form;
    return;
  }
  const Polylines* path = &flat_;
  if (!inside(hull) && reaches_outside(flat_, keep)) {
    clip_polylines(flat_, keep, cut_);
    path = &cut_;
  }
  if (thin_hw > 0) {
    polyline_segments(*path, out);
    result = OutlineForm{Fill::NonZero, static_cast<float>(thin_hw)};
    return;
  }
  StrokeShape shape;
  shape.width = g.style->width();
  shape.join = g.style->join();
  shape.start_cap = g.style->start_cap();
  shape.end_cap = g.style->end_cap();
  const float m = g.style->miter_limit();
  shape.miter_limit = std::isfinite(m) && m >= 1 ? m : 1;
  shape.linear = {g.transform.a, g.transform.b, g.transform.c, g.transform.d, 0, 0};
  shape.tolerance = TOLERANCE / 4;
  if (!(shape.width > 0) || !std::isfinite(shape.width)) {
    result = OutlineForm{};
    return;
  }
  stroke(*path, shape, out);
  result = OutlineForm{};
}

namespace {

double orient(Point a, Point b, Point c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether the edges, contour by contour as they follow each other, are
// convex contours whose boxes do not meet: no two of them can cross.
bool convex_apart(std::span<const Edge> edges) {
  constexpr size_t MAX_CONTOURS = 8;
  Rect boxes[MAX_CONTOURS];
  size_t n_boxes = 0;
  for (size_t first = 0; first < edges.size();) {
    size_t end = first + 1;
    while (end < edges.size() && edges[end].a == edges[end - 1].b) ++end;
    // Every turn the same way, and down and up once each round: a convex
    // loop. Turns too slight to tell from rounding are taken as none.
    Point u = edges[end - 1].b - edges[end - 1].a;
    double turn = 0, last_dy = u.y;
    int flips = 0;
    Rect b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (size_t i = first; i < end; ++i) {
      const Edge& e = edges[i];
      const Point v = e.b - e.a;
      const double t = u.x * v.y - u.y * v.x;
      if (t * t > 1e-18 * (u.x * u.x + u.y * u.y) * (v.x * v.x + v.y * v.y)) {
        if ((t > 0) != (turn > 0) && turn != 0) return false;
        turn = t;
      }
      if (v.y != 0) {
        flips += (v.y > 0) != (last_dy > 0) && last_dy != 0;
        last_dy = v.y;
      }
      u = v;
      // The ends of a loop's edges are the starts of others.
      b.x0 = e.a.x < b.x0 ? e.a.x : b.x0;
      b.x1 = e.a.x > b.x1 ? e.a.x : b.x1;
      b.y0 = e.a.y < b.y0 ? e.a.y : b.y0;
      b.y1 = e.a.y > b.y1 ? e.a.y : b.y1;
    }
    if (flips > 2 || n_boxes == MAX_CONTOURS || !(edges[end - 1].b == edges[first].a)) return false;
    for (size_t k = 0; k < n_boxes; ++k)
      if (b.x0 <= boxes[k].x1 && boxes[k].x0 <= b.x1 && b.y0 <= boxes[k].y1 && boxes[k].y0 <= b.y1)
        return false;
    boxes[n_boxes++] = b;
    first = end;
  }
  return true;
}

}  // namespace

bool Crossings::find(std::span<const Edge> edges, const PixelBox& box) {
  rows_.clear();
  if (edges.size() > MAX_EDGES || convex_apart(edges)) return false;
  // A sweep down the box: each edge is met against those still open when
  // it starts.
  order_.clear();
  for (uint32_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    if (e.a.y == e.b.y || std::max(e.a.y, e.b.y) <= box.y0 || std::min(e.a.y, e.b.y) >= box.y1)
      continue;
    order_.push_back(i);
  }
  auto top = [&](uint32_t i) { return std::min(edges[i].a.y, edges[i].b.y); };
  auto bottom = [&](uint32_t i) { return std::max(edges[i].a.y, edges[i].b.y); };
  // Edges that start level keep their order in the path: which of a pair
  // is met against the other then does not depend on the box, nor does
  // where their crossing is found to lie.
  std::sort(order_.begin(), order_.end(),
            [&](uint32_t i, uint32_t j) { return top(i) < top(j) || (top(i) == top(j) && i < j); });
  active_.clear();
  for (const uint32_t i : order_) {
    const double y = top(i);
    std::erase_if(active_, [&](uint32_t j) { return bottom(j) <= y; });
    const Edge& e = edges[i];
    const double ex0 = std::min(e.a.x, e.b.x), ex1 = std::max(e.a.x, e.b.x);
    const bool e_down = e.a.y < e.b.y;
    for (const uint32_t j : active_) {
      const Edge& f = edges[j];
      if (std::max(f.a.x, f.b.x) < ex0 - 1 || std::min(f.a.x, f.b.x) > ex1 + 1) continue;
      // Edges wound the same way that pass through one pixel: between
      // them the winding is one more than on one side and one less than
      // on the other.
      if ((f.a.y < f.b.y) == e_down) near_rows(e, f, box);
      const double o1 = orient(e.a, e.b, f.a), o2 = orient(e.a, e.b, f.b);
      if (!((o1 < 0 && o2 > 0) || (o1 > 0 && o2 < 0))) continue;
      const double o3 = orient(f.a, f.b, e.a), o4 = orient(f.a, f.b, e.b);
      if (!((o3 < 0 && o4 > 0) || (o3 > 0 && o4 < 0))) continue;
      const double cy = e.a.y + (e.b.y - e.a.y) * (o3 / (o3 - o4));
      const double row = std::floor(cy);
      if (row >= box.y0 && row < box.y1) rows_.push_back({static_cast<int>(row), cy});
    }
    active_.push_back(i);
  }
  std::sort(rows_.begin(), rows_.end());
  return !rows_.empty();
}

void Crossings::heights(int y, std::vector<double>& out) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), std::pair<int, double>{y, -INFINITY});
  for (; it != rows_.end() && it->first == y; ++it)
    if (it->second >= y) out.push_back(it->second);
}

void Crossings::near_rows(const Edge& e, const Edge& f, const PixelBox& box) {
  // Edges that follow each other meet only at their common end.
  if (e.a == f.b || e.b == f.a) return;
  // Edges may reach far outside the box: what lies beyond it is taken as the row or column just
  // past it before it is made an int (the cast of an out-of-range double is undefined).
  auto whole = [](double v, int lo, int hi) {
    return static_cast<int>(std::fmin(std::fmax(v, lo - 1.0), hi + 1.0));
  };
  auto top = [](const Edge& g) { return std::min(g.a.y, g.b.y); };
  auto bottom = [](const Edge& g) { return std::max(g.a.y, g.b.y); };
  const int r0 = std::max({whole(std::floor(top(e)), box.y0, box.y1),
                           whole(std::floor(top(f)), box.y0, box.y1), box.y0});
  const int r1 = std::min({whole(std::ceil(bottom(e)), box.y0, box.y1),
                           whole(std::ceil(bottom(f)), box.y0, box.y1), box.y1});
  // The columns of the cells an edge's piece in row r passes through, the
  // same whichever columns the box holds, so that a row is made exactly in
  // every piece of a render or in none; two pieces both beyond the widest
  // target count as meeting, which only makes the row exact.
  constexpr int FAR = 1 << 16;
  auto cells = [&](const Edge& g, int r, int& c0, int& c1) {
    const double ya = std::max<double>(r, std::min(g.a.y, g.b.y));
    const double yb = std::min<double>(r + 1, std::max(g.a.y, g.b.y));
    const double xa = g.a.x + (g.b.x - g.a.x) * ((ya - g.a.y) / (g.b.y - g.a.y));
    const double xb = g.a.x + (g.b.x - g.a.x) * ((yb - g.a.y) / (g.b.y - g.a.y));
    c0 = whole(std::floor(std::min(xa, xb)), -FAR, FAR);
    c1 = whole(std::floor(std::max(xa, xb)), -FAR, FAR);
  };
  for (int r = r0; r < r1; ++r) {
    int e0, e1, f0, f1;
    cells(e, r, e0, e1);
    cells(f, r, f0, f1);
    // Rows marked without a height to cut at.
    if (e0 <= f1 && f0 <= e1) rows_.push_back({r, -INFINITY});
  }
}

void PathCoverage::exact_row(std::span<const Edge> edges, Fill rule, const PixelBox& box, int y) {
  const auto w = static_cast<size_t>(box.x1 - box.x0);
  // Where the strips are cut: the row's ends, the crossings and the ends
  // of edges within it. A row of very many is cut evenly, finely.
  cuts_.assign({static_cast<double>(y), y + 1.0});
  crossings_.heights(y, cuts_);
  for (const Edge& e : edges)
    for (const Point& p : {e.a, e.b})
      if (p.y > y && p.y < y + 1) cuts_.push_back(p.y);
  constexpr size_t MAX_CUTS = 66;
  if (cuts_.size() > MAX_CUTS) {
    cuts_.clear();
    for (size_t k = 0; k + 1 < MAX_CUTS; ++k) cuts_.push_back(y + double(k) / (MAX_CUTS - 1));
    cuts_.push_back(y + 1.0);
  }
  std::sort(cuts_.begin(), cuts_.end());
  sum_.assign(w, 0.0f);
  for (size_t k = 0; k + 1 < cuts_.size(); ++k) {
    const double ya = cuts_[k], yb = cuts_[k + 1], h = yb - ya;
    if (!(h > 1e-9)) continue;
    // The pieces of the edges across the strip, which none ends within
    // and none crosses another within, in order along it.
    pieces_.clear();
    for (const Edge& e : edges) {
      const double lo = std::min(e.a.y, e.b.y), hi = std::max(e.a.y, e.b.y);
      // A level edge covers nothing; one inside an evenly cut strip would divide by zero.
      if (!(hi > lo) || !(hi > ya && lo < yb)) continue;
      auto at = [&](double yy) {
        return e.a.x + (e.b.x - e.a.x) * ((yy - e.a.y) / (e.b.y - e.a.y));
      };
      pieces_.push_back({at(ya), at(yb), e.a.y < e.b.y ? 1 : -1});
    }
    if (pieces_.empty()) continue;
    std::sort(pieces_.begin(), pieces_.end(), [](const StripPiece& p, const StripPiece& q) {
      return p.top + p.bottom < q.top + q.bottom;
    });
    // The strip, stretched to a row of its own, as the stretches between
    // pieces the rule counts inside: each a band wound once, apart from
    // the others, so that no cell's areas cancel or add up.
    strip_.begin({box.x0, 0, box.x1, 1});
    int winding = 0;
    auto inside = [rule](int wn) { return rule == Fill::EvenOdd ? (wn & 1) != 0 : wn != 0; };
    const StripPiece* open = nullptr;
    for (const StripPiece& p : pieces_) {
      const bool was = inside(winding);
      winding += p.dir;
      const bool is = inside(winding);
      if (!was && is) {
        open = &p;
      } else if (was && !is && open) {
        strip_.line({open->top, 0}, {open->bottom, 1});
        strip_.line({p.bottom, 1}, {p.top, 0});
        open = nullptr;
      }
    }
    const auto weight = static_cast<float>(h);
    strip_.resolve(Fill::NonZero, [&](int, int x0, int x1, const uint8_t* mask) {
      for (int x = x0; x < x1; ++x) sum_[static_cast<size_t>(x - box.x0)] += weight * mask[x];
    });
  }
  // With room past the row's end, as the vector read-back leaves it.
  exact_.resize(w + 34);
  for (size_t x = 0; x < w; ++x) exact_[x] = static_cast<uint8_t>(std::min(255.0f, sum_[x] + 0.5f));
}

}  // namespace vec::raster
