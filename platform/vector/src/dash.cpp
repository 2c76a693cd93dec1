/*
 * Cuts a path into the "on" stretches of a dash pattern by carrying one phase state (current
 * entry, length left in it, on or off, whether a piece is open) along each subpath. Curves are
 * flattened into chords, and each chord or line goes through `segment`: it clips the chord to
 * `keep` in device space, moves the phase over the clipped-off parts with `skip`, and emits pieces
 * for the rest with `dash`. The phase restarts from `offset` at every MoveTo.
 */
#include "dash.hpp"

#include <cmath>
#include <vector>

namespace vec {

namespace {

constexpr size_t MAX_DASH_PIECES = 1 << 16;

double dist(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Subdivisions for a curve: enough that chords stay close to it at the
// scale of its control polygon.
int subdivisions(double polygon_length) {
  if (!(polygon_length > 0) || !std::isfinite(polygon_length)) return 1;
  // About 2·sqrt(length) chords, limited to 1..256: a control polygon of length 100 gives 20
  // chords.
  return static_cast<int>(std::min(256.0, std::max(1.0, std::ceil(std::sqrt(polygon_length) * 2))));
}

}  // namespace

std::optional<BezPath> dash_path(const BezPath& path, std::span<const double> pattern,
                                 double offset, const Affine& to_device, const Rect& keep) {
  double total = 0;
  for (double d : pattern) {
    if (!(d >= 0) || !std::isfinite(d)) return std::nullopt;
    total += d;
  }
  if (!(total > 0) || !std::isfinite(total) || !std::isfinite(offset)) return std::nullopt;
  // An odd pattern repeats twice so that on and off alternate.
  std::vector<double> pat(pattern.begin(), pattern.end());
  // Example: [1, 2, 3] becomes [1, 2, 3, 1, 2, 3], so the 1 is on in the first round and off in
  // the second.
  if (pat.size() % 2 == 1) {
    pat.insert(pat.end(), pattern.begin(), pattern.end());
    total *= 2;
  }

  BezPath out;
  size_t pieces = 0;
  // Dash state carried along each subpath.
  size_t idx = 0;
  double left = 0;
  bool on = true;
  bool pen_down = false;
  auto reset_phase = [&] {
    // Example: pattern [4, 6] with offset 15 gives o = 5, which passes the 4 and leaves idx 1
    // (off) with left 5. A negative offset wraps: -3 with total 10 starts at 7.
    double o = std::fmod(offset, total);
    if (o < 0) o += total;
    idx = 0;
    on = true;
    while (o >= pat[idx]) {
      o -= pat[idx];
      idx = (idx + 1) % pat.size();
      on = !on;
      // Stopping on a zero-length entry that is reached exactly leaves left at 0 with that entry
      // current, so if it is an on entry, `dash` still emits it as a zero-length piece.
      if (pat[idx] == 0 && o == 0) break;
    }
    left = pat[idx] - o;
    pen_down = false;
  };
  // Moves the phase on by `d` without dashing: whole periods at once,
  // then entry by entry.
  auto skip = [&](double d) {
    pen_down = false;
    if (d < left) {
      left -= d;
      return;
    }
    d -= left;
    idx = (idx + 1) % pat.size();
    on = !on;
    // A whole period holds an even number of entries, so removing periods leaves idx and on
    // unchanged and bounds the walk below on a long hidden stretch.
    if (pat.size() % 2 == 0 && d >= total) d = std::fmod(d, total);
    while (d >= pat[idx]) {
      d -= pat[idx];
      idx = (idx + 1) % pat.size();
      on = !on;
    }
    left = pat[idx] - d;
  };
  // The part of a..b (parameters) that `to_device` maps within `keep`.
  auto visible = [&](Point a, Point b, double& s0, double& s1) {
    // Liang–Barsky clipping: each `side` call narrows [s0, s1] to the parameters inside one edge
    // of `keep`, and an edge parallel to the chord (den 0) keeps all of it or none.
    const Point p = to_device.apply(a), q = to_device.apply(b);
    s0 = 0, s1 = 1;
    auto side = [&](double num, double den) {  // keeps den * s <= num
      if (den == 0) return num >= 0;
      const double r = num / den;
      if (den > 0)
        s1 = std::min(s1, r);
      else
        s0 = std::max(s0, r);
      return s0 <= s1;
    };
    const double dx = q.x - p.x, dy = q.y - p.y;
    return side(keep.x1 - p.x, dx) && side(p.x - keep.x0, -dx) && side(keep.y1 - p.y, dy) &&
           side(p.y - keep.y0, -dy);
  };
  // Dashes a..b (of length `len`) from t0 to t_end along it.
  auto dash = [&](Point a, Point b, double len, double t0, double t_end) {
    // The end maps to b exactly, so a piece ending here meets the vertex that the next segment
    // starts from.
    auto at = [&](double t) { return t == len ? b : a + (b - a) * (len > 0 ? t / len : 0); };
    while (t_end - t0 > left) {
      if (pieces >= MAX_DASH_PIECES) return;
      const double t1 = t0 + left;
      if (on) {
        if (!pen_down) out.move_to(at(t0));
        out.line_to(at(t1));
        ++pieces;
      }
      // Each entry boundary lifts the pen, so the next on entry opens a new piece with move_to.
      pen_down = false;
      t0 = t1;
      idx = (idx + 1) % pat.size();
      on = !on;
      left = pat[idx];
    }
    // The remainder fits inside the current entry. If that entry is on, the pen stays down, so the
    // next segment carries the same piece on around the corner.
    left -= t_end - t0;
    if (on) {
      if (!pen_down) {
        out.move_to(at(t0));
        pen_down = true;
      }
      out.line_to(at(t_end));
    }
  };
  auto segment = [&](Point a, Point b) {
    const double len = dist(a, b);
    if (!std::isfinite(len)) return;
    double s0, s1;
    if (!visible(a, b, s0, s1)) {
      skip(len);
      return;
    }
    // Skipping the clipped-off ends keeps the phase measured along the whole segment in path
    // units, so the pattern matches the unclipped result.
    if (s0 > 0) skip(len * s0);
    dash(a, b, len, len * s0, s1 < 1 ? len * s1 : len);
    if (s1 < 1) skip(len * (1 - s1));
  };

  Point cur, start;
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        cur = start = el.p[0];
        reset_phase();
        break;
      case PathVerb::LineTo:
        segment(cur, el.p[0]);
        cur = el.p[0];
        break;
      case PathVerb::QuadTo: {
        const Point p0 = cur, p1 = el.p[0], p2 = el.p[1];
        const int n = subdivisions(dist(p0, p1) + dist(p1, p2));
        for (int i = 1; i <= n; ++i) {
          const double t = double(i) / n, u = 1 - t;
          const Point q = p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t);
          segment(cur, q);
          cur = q;
        }
        cur = p2;
        break;
      }
      case PathVerb::CurveTo: {
        const Point p0 = cur, p1 = el.p[0], p2 = el.p[1], p3 = el.p[2];
        const int n = subdivisions(dist(p0, p1) + dist(p1, p2) + dist(p2, p3));
        for (int i = 1; i <= n; ++i) {
          const double t = double(i) / n, u = 1 - t;
          const Point q =
              p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
          segment(cur, q);
          cur = q;
        }
        cur = p3;
        break;
      }
      case PathVerb::ClosePath:
        // The closing edge is dashed like a line, but a dash that runs across the start vertex is
        // not joined to the subpath's first piece.
        segment(cur, start);
        cur = start;
        break;
    }
    if (pieces >= MAX_DASH_PIECES) break;
  }
  return out;
}

}  // namespace vec
