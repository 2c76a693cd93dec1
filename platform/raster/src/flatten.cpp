/*
 * Turns encoded paths into polylines or edges and clips polylines to a rectangle. The portable
 * entry points forward to the polylines_of and segments_of templates; the marked and "over"
 * variants pass true as the template argument. polyline_segments feeds each contour through a
 * SegmentSink and appends the result. clip_polylines cuts contours with Liang-Barsky, carrying
 * per-point marks along when the input has any.
 */
#include "flatten.hpp"

#include "cpu_avx2.hpp"
#include "flatten_curves.hpp"

namespace vec::raster {

// Set once, when statics are initialised.
const bool FLATTEN_AVX2 = cpu_has_avx2();

bool flatten_portable(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                      const Affine& t, double tolerance, const Rect& keep, Polylines& out,
                      Rect* hull) {
  return polylines_of(tags, data, t, tolerance, keep, out, hull);
}

bool flatten_marked_portable(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                             const Affine& t, double tolerance, const Rect& keep, Polylines& out,
                             Rect* hull) {
  return polylines_of<true>(tags, data, t, tolerance, keep, out, hull);
}

bool flatten_segments_portable(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                               const Affine& t, double tolerance, const Rect& keep,
                               std::vector<Edge>& out, Rect* hull) {
  return segments_of(tags, data, t, tolerance, keep, out, hull);
}

bool flatten_segments_over_portable(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                                    const Affine& t, double tolerance, const Rect& keep,
                                    std::vector<Edge>& out, Rect* hull, size_t* count) {
  return segments_of<true>(tags, data, t, tolerance, keep, out, hull, count);
}

void polyline_segments(const Polylines& path, std::vector<Edge>& out) {
  // Reused per thread so each call does not reallocate the sink's working storage.
  thread_local std::vector<Edge> room;
  SegmentSink sink(room);
  for (const auto& c : path.contours) {
    if (c.begin == c.end) continue;
    sink.begin(path.pts[c.begin]);
    sink.points(path.pts.data() + c.begin + 1, static_cast<int>(c.end - c.begin - 1));
    sink.end(c.closed);
  }
  sink.append_to(out);
}

// Points on the border count as inside.
bool reaches_outside(const Polylines& p, const Rect& keep) {
  for (const Point& q : p.pts)
    if (q.x < keep.x0 || q.x > keep.x1 || q.y < keep.y0 || q.y > keep.y1) return true;
  return false;
}

void clip_polylines(const Polylines& in, const Rect& keep, Polylines& out) {
  out.clear();
  auto inside = [&](Point p) {
    return p.x >= keep.x0 && p.x <= keep.x1 && p.y >= keep.y0 && p.y <= keep.y1;
  };
  bool open = false;
  // Marks go with their points; a point made by a cut is a vertex of its own.
  const bool marks = !in.marks.empty();
  // Starts a new output contour when asked or when none is open, closing the previous one first.
  auto emit = [&](Point p, bool new_contour, const Polylines::Mark& m) {
    if (new_contour || !open) {
      if (open) out.contours.back().end = static_cast<uint32_t>(out.pts.size());
      out.contours.push_back({static_cast<uint32_t>(out.pts.size()), 0, false});
      open = true;
    }
    out.pts.push_back(p);
    if (marks) out.marks.push_back(m);
  };
  auto finish = [&] {
    if (open) out.contours.back().end = static_cast<uint32_t>(out.pts.size());
    open = false;
  };
  for (const auto& c : in.contours) {
    const std::span<const Point> pts(in.pts.data() + c.begin, c.end - c.begin);
    if (pts.empty()) continue;
    bool all_in = true;
    for (const Point& p : pts) all_in = all_in && inside(p);
    // A contour lying wholly inside is copied unchanged, closed flag and marks included.
    if (all_in) {
      finish();
      out.contours.push_back({static_cast<uint32_t>(out.pts.size()), 0, c.closed});
      out.pts.insert(out.pts.end(), pts.begin(), pts.end());
      if (marks)
        out.marks.insert(out.marks.end(), in.marks.begin() + c.begin, in.marks.begin() + c.end);
      out.contours.back().end = static_cast<uint32_t>(out.pts.size());
      continue;
    }
    // A closed contour is walked from a point outside, so that it is only
    // ever cut on the box's sides and keeps every join inside.
    size_t first = 0;
    // The contour is not all inside, so this loop stops at an outside point.
    if (c.closed)
      while (inside(pts[first])) ++first;
    const size_t edges = c.closed ? pts.size() : pts.size() - 1;
    finish();
    auto mark = [&](size_t k) {
      return marks ? in.marks[c.begin + k % pts.size()] : Polylines::Mark{};
    };
    for (size_t i = 0; i < edges; ++i) {
      const Point a = pts[(first + i) % pts.size()], b = pts[(first + i + 1) % pts.size()];
      // Liang-Barsky: the part of a..b inside the box, as parameters.
      double t0 = 0, t1 = 1;
      const double dx = b.x - a.x, dy = b.y - a.y;
      // One Liang-Barsky side test. An edge parallel to the side (p 0) survives only if it is on
      // the inner side; entering raises t0 and leaving lowers t1.
      auto edge = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0) {
          if (r > t1) return false;
          t0 = std::max(t0, r);
        } else {
          if (r < t0) return false;
          t1 = std::min(t1, r);
        }
        return true;
      };
      // An edge wholly outside ends the current piece.
      if (!edge(-dx, a.x - keep.x0) || !edge(dx, keep.x1 - a.x) || !edge(-dy, a.y - keep.y0) ||
          !edge(dy, keep.y1 - a.y)) {
        finish();
        continue;
      }
      // E.g. a (-2, 0), b (2, 0) with keep.x0 0 gives t0 0.5, so pa is (0, 0).
      const Point pa = t0 > 0 ? a + (b - a) * t0 : a;
      const Point pb = t1 < 1 ? a + (b - a) * t1 : b;
      // Points made by a cut get empty marks; original vertices keep theirs.
      if (!open || t0 > 0) emit(pa, true, t0 > 0 ? Polylines::Mark{} : mark(first + i));
      emit(pb, false, t1 < 1 ? Polylines::Mark{} : mark(first + i + 1));
      // Leaving through a side closes the piece, so the next entry starts a new, open contour.
      if (t1 < 1) finish();
    }
    finish();
  }
}

}  // namespace vec::raster
