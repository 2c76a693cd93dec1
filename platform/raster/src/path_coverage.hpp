// A draw's path, filled or stroked, as outline edges made once per frame,
// and those edges as coverage rows over a pixel box: the step between the
// encoding and the span compositors.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coverage.hpp"
#include "flatten.hpp"
#include "thin_stroke.hpp"
#include "vector/encoding.hpp"

namespace vec::raster {

struct PathGeometry {
  std::span<const uint8_t> tags;   // the path's element tags
  std::span<const uint32_t> data;  // their point words
  Affine transform;
  const Style* style = nullptr;  // null: non-zero fill
};

// How far past its path a stroke of `style` under `t` reaches, in pixels.
double stroke_reach(const Style& style, const Affine& t);

// A stroke's reach and thin half width worked out as stroke_reach and the
// outliner do, with what they take from the style's join, caps and miter
// limit and from the transform kept for the last of those asked: the draws
// of a scene mostly share them, and differ, if at all, in width alone.
class StrokeSize {
 public:
  double reach(const Style& s, const Affine& t) {
    refresh(s, t);
    const double w = std::abs(static_cast<double>(s.width()));
    if (!std::isfinite(w)) return INFINITY;
    return 0.5 * w * scale_ * factor_;
  }
  // The half width on the target of a stroke drawn as thin-stroke
  // segments, or 0 when it is outlined.
  double thin_half_width(const Style& s, const Affine& t) {
    refresh(s, t);
    if (pen_ == 0) return 0;
    const double w = static_cast<double>(s.width()) * pen_;
    return w > 0 && w <= THIN_STROKE_MAX_WIDTH ? 0.5 * w : 0;
  }

 private:
  void refresh(const Style& s, const Affine& t) {
#if defined(__SSE2__)
    // The four coefficients compared two at a time, as == compares them.
    const __m128d ab = _mm_cmpeq_pd(_mm_loadu_pd(&t.a), _mm_loadu_pd(&a_));
    const __m128d cd = _mm_cmpeq_pd(_mm_loadu_pd(&t.c), _mm_loadu_pd(&c_));
    const bool same = _mm_movemask_pd(_mm_and_pd(ab, cd)) == 3;
#else
    const bool same = t.a == a_ && t.b == b_ && t.c == c_ && t.d == d_;
#endif
    if (!(valid_ && s.flags_and_miter == flags_ && same)) set(s, t);
  }
  void set(const Style& s, const Affine& t);

  uint32_t flags_ = 0;
  double a_ = 0, b_ = 0, c_ = 0, d_ = 0;  // the transform's linear part, side by side
  bool valid_ = false;
  double scale_ = 0, factor_ = 0;  // stroke_reach's
  double pen_ = 0;                 // the pen's scale when it stays round, else 0
};

// How a draw's edges are read: filled under `rule`, or, when
// `thin_half_width` is positive, as the segments of a thin stroke.
struct OutlineForm {
  Fill rule = Fill::NonZero;
  float thin_half_width = 0;
  bool rect = false;  // the edges are the four sides of `box`, an axis-aligned rectangle
  // The edges go once round a convex loop: none cross, and no two wound
  // the same way pass through one pixel.
  bool convex = false;
  Rect box{};
};

// The form Outliner::outline gives a fill of one move, three lines and a
// close whose sides run along the axes under its transform, found from the
// corners without making the edges (the box is all such a form is drawn
// from); none for any other path, whose edges are needed.
std::optional<OutlineForm> rect_form(const PathGeometry& g);

// Turns paths into outline edges whose coverage under the returned form is
// the draw. `target` is the whole picture: geometry is cut to it (with a
// margin) before anything else, so a path far outside costs little and
// never upsets the arithmetic, and the edges do not depend on which part of
// the picture is drawn from them.
class Outliner {
 public:
  // Puts the edges of `g` in `out` in place of what it holds; nothing when
  // the path draws nothing. Its elements are written over where they can
  // be: a list kept from an earlier render of the same path is filled
  // again without a copy. With `count`, the edges are the first *count
  // elements, and a thin stroke's segments leave any past them, so that a
  // list draws of every length take in turn is not cut and grown again.
  // Thin strokes with round caps and joins under a transform that keeps
  // the pen round become their segments, one per piece of each contour.
  OutlineForm outline(const PathGeometry& g, const PixelBox& target, std::vector<Edge>& out,
                      size_t* count = nullptr) {
    OutlineForm form;
    outline(g, target, out, count, form);
    return form;
  }
  // The same into `form`, written field by field: a form handed back whole
  // and stored elsewhere is read back from the stack in wider loads than
  // it was written in, which stall.
  void outline(const PathGeometry& g, const PixelBox& target, std::vector<Edge>& out, size_t* count,
               OutlineForm& form) {
    thin_count_ = SIZE_MAX;
    edges_of(g, target, out, count != nullptr, form);
    if (count) *count = thin_count_ != SIZE_MAX ? thin_count_ : out.size();
  }

 private:
  void edges_of(const PathGeometry& g, const PixelBox& target, std::vector<Edge>& out,
                bool keep_length, OutlineForm& result);

  // The number of a thin stroke's segments left in a longer list; SIZE_MAX
  // when the list holds just the edges.
  size_t thin_count_ = SIZE_MAX;
  Polylines flat_, cut_;
  StrokeSize stroke_size_;
};

// Finds the rows of a box in which edges cross: there the cells' signed
// areas may cancel (a bow tie's middle) or add up past what the fill
// rule counts, so those rows are made again exactly.
class Crossings {
 public:
  // Whether some of `edges` cross within `box`; the rows they cross in are
  // kept. Paths of convex contours apart from each other have none, found
  // by a walk along them; paths of very many edges are not looked into.
  bool find(std::span<const Edge> edges, const PixelBox& box);
  bool in_row(int y) const {
    return std::binary_search(rows_.begin(), rows_.end(), y,
                              [](const auto& a, const auto& b) { return key(a) < key(b); });
  }
  // The heights within row y where edges cross, increasing.
  void heights(int y, std::vector<double>& out) const;
  // `f(y)` for each row in which edges cross, once, increasing.
  template <class F>
  void each_row(F&& f) const {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (i == 0 || rows_[i].first != rows_[i - 1].first) f(rows_[i].first);
  }

  static constexpr size_t MAX_EDGES = 4096;

 private:
  void near_rows(const Edge& e, const Edge& f, const PixelBox& box);
  static int key(int y) { return y; }
  static int key(const std::pair<int, double>& r) { return r.first; }
  std::vector<uint32_t> order_, active_;
  std::vector<std::pair<int, double>> rows_;  // (row, height), by row
};

class PathCoverage {
 public:
  // Computes the coverage of `edges` within `box` and calls `emit(y, x0,
  // x1, mask)` for each touched row (see Coverage::resolve). `convex` as
  // OutlineForm has it.
  template <class Emit>
  void cover(std::span<const Edge> edges, Fill rule, const PixelBox& box, Emit&& emit,
             bool convex = false) {
    if (box.empty() || edges.empty()) return;
    // Many edges over many cells: the box is worked in strips of rows whose
    // cells stay in cache while every edge passes over them (each row is
    // made from the edges' own ends, so the same rows come out).
    const auto cells =
        static_cast<size_t>(box.x1 - box.x0 + 2) * static_cast<size_t>(box.y1 - box.y0);
    if (edges.size() > Crossings::MAX_EDGES && cells > STRIP_CELLS) {
      const int rows =
          std::max(16, static_cast<int>(STRIP_CELLS / static_cast<size_t>(box.x1 - box.x0 + 2)));
      for (int y = box.y0; y < box.y1; y += rows) {
        cov_.begin({box.x0, y, box.x1, std::min(box.y1, y + rows)});
        cov_.lines(edges);
        cov_.resolve(rule, emit);
      }
      return;
    }
    const bool crossed = !convex && crossings_.find(edges, box);
    cov_.begin(box);
    cov_.lines(edges);
    if (!crossed) {
      cov_.resolve(rule, emit);
      return;
    }
    cov_.resolve(rule, [&](int y, int x0, int x1, const uint8_t* mask) {
      if (!crossings_.in_row(y)) emit(y, x0, x1, mask);
    });
    // Rows made exactly go out over what they cover themselves: where the
    // cells' areas cancel, the plain row may show less, and which of its
    // chunks are touched depends on where the box starts.
    const int w = box.x1 - box.x0;
    crossings_.each_row([&](int y) {
      exact_row(edges, rule, box, y);
      int lo = 0, hi = w;
      while (lo < hi && exact_[static_cast<size_t>(lo)] == 0) ++lo;
      while (hi > lo && exact_[static_cast<size_t>(hi - 1)] == 0) --hi;
      if (lo < hi) emit(y, box.x0 + lo, box.x0 + hi, exact_.data() - box.x0);
    });
  }
  // The coverage of a non-zero fill, left in its cells for `take(cov)` to
  // read back (see Coverage::take_row). False, with nothing done, where
  // edges cross within the box: such a fill is read through `cover`.
  template <class Take>
  bool cover_cells(std::span<const Edge> edges, const PixelBox& box, Take&& take,
                   bool convex = false) {
    if (box.empty() || edges.empty()) return true;
    if (!convex && crossings_.find(edges, box)) return false;
    cov_.begin(box);
    cov_.lines(edges);
    take(cov_);
    return true;
  }

 private:
  // Row y of `box` made exactly into exact_: cut into strips at every
  // height where edges cross or end within it, so that no two edges cross
  // within a strip, each strip's coverage under the rule, added up.
  void exact_row(std::span<const Edge> edges, Fill rule, const PixelBox& box, int y);

  // The most cells a box of many edges is worked on at once.
  static constexpr size_t STRIP_CELLS = size_t{1} << 16;

  Coverage cov_, strip_;
  Crossings crossings_;
  struct StripPiece {
    double top, bottom;  // where it crosses the strip's top and bottom
    int dir;
  };
  std::vector<StripPiece> pieces_;
  std::vector<double> cuts_;
  std::vector<float> sum_;
  std::vector<uint8_t> exact_;
};

}  // namespace vec::raster
