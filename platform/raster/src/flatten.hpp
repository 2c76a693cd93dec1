// Paths of the scene encoding turned into polylines in target pixels, the
// one form every later step (fill coverage, stroking) works on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "coverage.hpp"
#include "vector/geometry.hpp"

namespace vec::raster {

struct Polylines {
  struct Contour {
    uint32_t begin = 0, end = 0;  // into pts
    bool closed = false;
  };
  // What a point is to its path: whether it ends one of the path's
  // elements (a contour's first point does too), and the direction of a
  // curve that reaches it (`in`) or leaves it (`out`), zero where the
  // chord is the direction.
  struct Mark {
    Point in{}, out{};
    bool vertex = true;
  };
  std::vector<Point> pts;
  std::vector<Contour> contours;
  std::vector<Mark> marks;  // per point, from flatten_marked only

  void clear() {
    pts.clear();
    contours.clear();
    marks.clear();
  }
};

// Flattens the path elements `tags` (with their point words `data`) through
// `t`, keeping every chord within `tolerance` pixels of its curve. Curve
// pieces whose control points all lie outside `keep` are replaced by their
// chord: no pixel inside `keep` can tell, and a path reaching far outside
// the target costs no more than its part near it. False when a point is
// not finite (nothing of the path is drawn then). `hull`, when given,
// receives the bounds of the transformed control points, which hold every
// point of the result up to rounding.
inline bool flatten(std::span<const uint8_t> tags, std::span<const uint32_t> data, const Affine& t,
                    double tolerance, const Rect& keep, Polylines& out, Rect* hull = nullptr);

// The same flattening with the points' marks.
inline bool flatten_marked(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                           const Affine& t, double tolerance, const Rect& keep, Polylines& out,
                           Rect* hull = nullptr);

// The same flattening appended to `out` as the segments between distinct
// neighbouring points of each contour: a contour of one point gives a
// segment from it to itself, a closed contour its closing segment. False,
// with `out` as it was, when a point is not finite.
inline bool flatten_segments(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                             const Affine& t, double tolerance, const Rect& keep,
                             std::vector<Edge>& out, Rect* hull = nullptr);

// The same segments in place of what `out` holds, written over its
// elements: a list the same path left in an earlier render is used again
// without a copy. With `count`, the segments are the first *count elements
// and `out` keeps any past them, so that a list paths of every length take
// in turn is not cut and grown again path by path. False, with `out`
// emptied, when a point is not finite.
inline bool flatten_segments_over(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                                  const Affine& t, double tolerance, const Rect& keep,
                                  std::vector<Edge>& out, Rect* hull = nullptr,
                                  size_t* count = nullptr);

// The segments of polylines already made, appended to `out` as
// `flatten_segments` gives them.
void polyline_segments(const Polylines& path, std::vector<Edge>& out);

// Cuts every contour to the parts inside `keep`, for stroking: a contour
// that leaves the box ends there and starts again where it comes back, so
// the stroke inside `keep`, less a margin of its reach, is unchanged.
void clip_polylines(const Polylines& in, const Rect& keep, Polylines& out);

// True when some point lies outside `keep`.
bool reaches_outside(const Polylines& p, const Rect& keep);

// flatten, flatten_segments and flatten_segments_over as built for every CPU
// and for CPUs with AVX2 (which those above pick at run time, by
// FLATTEN_AVX2): the same output.
bool flatten_portable(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                      const Affine& t, double tolerance, const Rect& keep, Polylines& out,
                      Rect* hull);
bool flatten_avx2(std::span<const uint8_t> tags, std::span<const uint32_t> data, const Affine& t,
                  double tolerance, const Rect& keep, Polylines& out, Rect* hull);
bool flatten_marked_portable(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                             const Affine& t, double tolerance, const Rect& keep, Polylines& out,
                             Rect* hull);
bool flatten_marked_avx2(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                         const Affine& t, double tolerance, const Rect& keep, Polylines& out,
                         Rect* hull);
bool flatten_segments_portable(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                               const Affine& t, double tolerance, const Rect& keep,
                               std::vector<Edge>& out, Rect* hull);
bool flatten_segments_avx2(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                           const Affine& t, double tolerance, const Rect& keep,
                           std::vector<Edge>& out, Rect* hull);
bool flatten_segments_over_portable(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                                    const Affine& t, double tolerance, const Rect& keep,
                                    std::vector<Edge>& out, Rect* hull, size_t* count = nullptr);
bool flatten_segments_over_avx2(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                                const Affine& t, double tolerance, const Rect& keep,
                                std::vector<Edge>& out, Rect* hull, size_t* count = nullptr);

// Whether this CPU runs the AVX2 build, found as the program starts (false
// before then, which gives the same output).
extern const bool FLATTEN_AVX2;

// Picked here, so that the caller reaches the build in one call.
inline bool flatten(std::span<const uint8_t> tags, std::span<const uint32_t> data, const Affine& t,
                    double tolerance, const Rect& keep, Polylines& out, Rect* hull) {
  return FLATTEN_AVX2 ? flatten_avx2(tags, data, t, tolerance, keep, out, hull)
                      : flatten_portable(tags, data, t, tolerance, keep, out, hull);
}

inline bool flatten_marked(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                           const Affine& t, double tolerance, const Rect& keep, Polylines& out,
                           Rect* hull) {
  return FLATTEN_AVX2 ? flatten_marked_avx2(tags, data, t, tolerance, keep, out, hull)
                      : flatten_marked_portable(tags, data, t, tolerance, keep, out, hull);
}

inline bool flatten_segments(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                             const Affine& t, double tolerance, const Rect& keep,
                             std::vector<Edge>& out, Rect* hull) {
  return FLATTEN_AVX2 ? flatten_segments_avx2(tags, data, t, tolerance, keep, out, hull)
                      : flatten_segments_portable(tags, data, t, tolerance, keep, out, hull);
}

inline bool flatten_segments_over(std::span<const uint8_t> tags, std::span<const uint32_t> data,
                                  const Affine& t, double tolerance, const Rect& keep,
                                  std::vector<Edge>& out, Rect* hull, size_t* count) {
  // A list with nothing to write over is filled as a new one.
  if (out.empty()) {
    const bool ok = flatten_segments(tags, data, t, tolerance, keep, out, hull);
    if (count) *count = out.size();
    return ok;
  }
  return FLATTEN_AVX2
             ? flatten_segments_over_avx2(tags, data, t, tolerance, keep, out, hull, count)
             : flatten_segments_over_portable(tags, data, t, tolerance, keep, out, hull, count);
}

}  // namespace vec::raster
