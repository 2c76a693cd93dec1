#include "stroker.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace vec::raster {

namespace {

double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point left_normal(Point u) { return {-u.y, u.x}; }

// The stroker's working lists, kept per thread: strokes are many and small,
// and their lists would otherwise be allocated afresh for each.
struct StrokeScratch {
  std::vector<Point> pts, ring, left, right, dir;
  std::vector<double> len;
  std::vector<Polylines::Mark> marks;
};

class Stroker {
 public:
  Stroker(const StrokeShape& s, std::vector<Edge>& out, StrokeScratch& scratch)
      : s_(s),
        out_(out),
        pts_(scratch.pts),
        ring_(scratch.ring),
        left_(scratch.left),
        right_(scratch.right),
        marks_(scratch.marks),
        dir_(scratch.dir),
        len_(scratch.len) {
    const Affine& l = s.linear;
    uniform_ = std::abs(l.a - l.d) <= 1e-9 * (1 + std::abs(l.a)) &&
               std::abs(l.b + l.c) <= 1e-9 * (1 + std::abs(l.b)) && l.e == 0 && l.f == 0;
    double scale = 1;
    if (uniform_) {
      // A rotation with even scale keeps the pen round: stroke on the target.
      scale = std::sqrt(l.a * l.a + l.b * l.b);
      to_pen_ = from_pen_ = Affine();
    } else {
      from_pen_ = Affine{l.a, l.b, l.c, l.d, 0, 0};
      to_pen_ = from_pen_.inverse().value_or(Affine());
      scale = std::sqrt(0.5 * (l.a * l.a + l.b * l.b + l.c * l.c + l.d * l.d));
    }
    hw_ = 0.5 * s.width * (uniform_ ? scale : 1);
    tol_ = uniform_ ? s.tolerance : s.tolerance / std::max(scale, 1e-12);
    // Arc steps whose chords stay within the tolerance of the pen's circle;
    // the inner points are pushed out so that the area stays the circle's.
    const double ratio = hw_ > tol_ ? 1 - tol_ / hw_ : -1;
    arc_step_ = 2 * std::acos(std::max(-1.0, ratio));
    if (!(arc_step_ > 0.05)) arc_step_ = 0.05;
    cos_step_ = std::cos(arc_step_);
  }

  bool drawable() const { return hw_ > 0 && std::isfinite(hw_); }

  // `marks` (one per point, or none: every point a vertex of the path)
  // tell the path's own vertices, where its joins go, from the points
  // within a curve, where the pen only turns, and give a curve's tangent
  // at its ends, which its joins and caps follow.
  void contour(std::span<const Point> device, std::span<const Polylines::Mark> marks, bool closed) {
    pts_.clear();
    marks_.clear();
    for (size_t i = 0; i < device.size(); ++i) {
      const Point p = to_pen_.apply(device[i]);
      Polylines::Mark m = marks.empty() ? Polylines::Mark{} : marks[i];
      m.in = to_pen_.apply(m.in);
      m.out = to_pen_.apply(m.out);
      if (!pts_.empty() && p == pts_.back()) {
        // One point twice: what arrives at the first and leaves the second.
        Polylines::Mark& k = marks_.back();
        k.vertex = k.vertex || m.vertex;
        if (k.in == Point{}) k.in = m.in;
        if (!(m.out == Point{})) k.out = m.out;
        continue;
      }
      pts_.push_back(p);
      marks_.push_back(m);
    }
    if (closed && pts_.size() > 1 && pts_.back() == pts_.front()) {
      if (marks_.front().in == Point{}) marks_.front().in = marks_.back().in;
      pts_.pop_back();
      marks_.pop_back();
    }
    if (pts_.empty()) return;
    if (pts_.size() == 1) {
      dot_at(pts_[0]);
      return;
    }
    const size_t n = pts_.size();
    const size_t segs = closed ? n : n - 1;
    dir_.clear();
    len_.clear();
    for (size_t i = 0; i < segs; ++i) {
      const Point v = pts_[(i + 1) % n] - pts_[i];
      const double l = std::sqrt(v.x * v.x + v.y * v.y);
      dir_.push_back({v.x / l, v.y / l});
      len_.push_back(l);
    }
    // The directions at point i: arriving along segment i - 1, leaving
    // along segment i, or along the curve's own tangent there.
    auto in_at = [&](size_t i, Point chord) {
      const Point t = marks_[i % n].in;
      return t == Point{} ? chord : unit(t);
    };
    auto out_at = [&](size_t i, Point chord) {
      const Point t = marks_[i % n].out;
      return t == Point{} ? chord : unit(t);
    };
    // Runs of segments whose joins are gentle become one outline each: the
    // left side forward and the right side back, with the inner side of
    // every join at the crossing of the two offset lines. A sharp join
    // ends the run and gets a polygon of its own, as does a vertex a curve
    // reaches or leaves at its own tangent. A closed contour starts and
    // ends its run at its first point. Within a curve the pen turns round:
    // its points are no vertices of the path.
    const Point first_out = out_at(0, dir_[0]);
    begin_run(0, first_out);
    for (size_t j = 1; j <= segs; ++j) {
      const Point p = pts_[j % n];
      if (j == segs) {
        const Point u = in_at(j, dir_[segs - 1]);
        end_run(p, u);
        if (closed) join(p, u, first_out, s_.join);
        break;
      }
      const Point u1 = dir_[j - 1], u2 = dir_[j];
      const bool vertex = marks_[j].vertex;
      const Join kind = vertex ? s_.join : Join::Round;
      if (vertex) {
        const Point t1 = in_at(j, u1), t2 = out_at(j, u2);
        if (!(t1 == u1) || !(t2 == u2)) {
          end_run(p, t1);
          join(p, t1, t2, kind);
          begin_run(j, t2);
          continue;
        }
      }
      const double c = cross(u1, u2), d = dot(u1, u2);
      const bool gentle =
          d > -0.5 && hw_ * std::abs(c) <= 0.5 * (1 + d) * std::min(len_[j - 1], len_[j]);
      if (!gentle) {
        end_run(p, u1);
        join(p, u1, u2, kind);
        begin_run(j, u2);
        continue;
      }
      if (std::abs(c) < 1e-12 && d > 0) continue;  // straight on
      const Point n1 = left_normal(u1) * hw_, n2 = left_normal(u2) * hw_;
      // The inner side: where the offset lines cross.
      const Point m_in = (c > 0 ? n1 + n2 : (n1 + n2) * -1) * 0.5;
      const Point inner = p + m_in * (hw_ * hw_ / dot(m_in, m_in));
      std::vector<Point>& outer_chain = c > 0 ? right_ : left_;
      std::vector<Point>& inner_chain = c > 0 ? left_ : right_;
      inner_chain.push_back(inner);
      const Point o1 = c > 0 ? n1 * -1 : n1, o2 = c > 0 ? n2 * -1 : n2;
      outer_chain.push_back(p + o1);
      join_points(p, u1, o1, o2, c, d, kind, outer_chain);
      outer_chain.push_back(p + o2);
    }
    if (!closed) {
      cap(pts_[0], first_out * -1, s_.start_cap);
      cap(pts_[n - 1], in_at(n - 1, dir_[segs - 1]), s_.end_cap);
    }
  }

 private:
  static Point unit(Point v) {
    const double l = std::hypot(v.x, v.y);
    return {v.x / l, v.y / l};
  }

  // A lone point shows its caps: a disc when round, a square along the
  // axes when square.
  void dot_at(Point p) {
    const Cap cap = s_.start_cap;
    if (cap == Cap::Round) {
      ring_.clear();
      arc(p, {hw_, 0}, 2 * std::numbers::pi, ring_);
      polygon(ring_);
    } else if (cap == Cap::Square) {
      polygon(
          {p + Point{-hw_, -hw_}, p + Point{hw_, -hw_}, p + Point{hw_, hw_}, p + Point{-hw_, hw_}});
    }
  }

  // The cap at end point `p` of a contour whose last direction, pointing
  // out of the contour, is `u`.
  void cap(Point p, Point u, Cap cap) {
    const Point n = left_normal(u) * hw_;
    if (cap == Cap::Square) {
      const Point out = u * hw_;
      polygon({p + n, p + n + out, p - n + out, p - n});
    } else if (cap == Cap::Round) {
      ring_.assign({p});
      // From +n through the outward direction to -n.
      arc(p, n, cross(n, u) > 0 ? std::numbers::pi : -std::numbers::pi, ring_);
      polygon(ring_);
    }
  }

  // A run from point i, whose outline starts across direction `u`.
  void begin_run(size_t i, Point u) {
    const Point nrm = left_normal(u) * hw_;
    left_.assign({pts_[i] + nrm});
    right_.assign({pts_[i] - nrm});
  }
  void end_run(Point p, Point u) {
    const Point nrm = left_normal(u) * hw_;
    left_.push_back(p + nrm);
    right_.push_back(p - nrm);
    left_.insert(left_.end(), right_.rbegin(), right_.rend());
    polygon(left_);
  }

  // A join as a polygon of its own: the wedge between the two segments'
  // ends on the outer side.
  void join(Point p, Point u1, Point u2, Join kind) {
    const double c = cross(u1, u2), d = dot(u1, u2);
    if (std::abs(c) < 1e-12 && d > 0) return;  // straight on
    // The outer side is the one the path turns away from.
    const Point n1 = left_normal(u1) * hw_, n2 = left_normal(u2) * hw_;
    const Point o1 = c > 0 ? n1 * -1 : n1, o2 = c > 0 ? n2 * -1 : n2;
    ring_.assign({p, p + o1});
    join_points(p, u1, o1, o2, c, d, kind, ring_);
    ring_.push_back(p + o2);
    polygon(ring_);
  }

  // The points a join adds on its outer side between p + o1 and p + o2.
  void join_points(Point p, Point u1, Point o1, Point o2, double c, double d, Join kind,
                   std::vector<Point>& out) const {
    switch (kind) {
      case Join::Round: {
        if (d > cos_step_) return;  // within one arc step: the chord is the arc
        double sweep = std::atan2(cross(o1, o2), dot(o1, o2));
        if (std::abs(c) < 1e-12) sweep = cross(o1, u1) > 0 ? std::numbers::pi : -std::numbers::pi;
        const size_t first = out.size();
        arc(p, o1, sweep, out);
        // The arc's own end points are p + o1 and p + o2.
        out.erase(out.begin() + static_cast<ptrdiff_t>(first));
        out.pop_back();
        return;
      }
      case Join::Miter: {
        // The miter's length over the width is 1 / sin(half the inner angle).
        const double limit = s_.miter_limit;
        if (d > -1 + 1e-12 && 2 / (1 + d) <= limit * limit) {
          const Point m = (o1 + o2) * 0.5;
          out.push_back(p + m * (hw_ * hw_ / dot(m, m)));
        }
        return;
      }
      case Join::Bevel:
        return;
    }
  }

  // Points on the pen's circle around `c`, from `c + from` turning by
  // `sweep` radians, appended to `out` (the first one included).
  void arc(Point c, Point from, double sweep, std::vector<Point>& out) const {
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / arc_step_)));
    // Inner points sit a little outside the circle, so that the polygon
    // covers the circle's area rather than less.
    const double step = std::abs(sweep) / n;
    const double grow = step > 1e-9 ? std::sqrt(step / std::sin(step)) : 1;
    // Turned step by step; the last point is placed exactly.
    const double a = sweep / n, co = std::cos(a), si = std::sin(a);
    out.push_back(c + from);
    Point v = from;
    for (int i = 1; i < n; ++i) {
      v = {v.x * co - v.y * si, v.x * si + v.y * co};
      out.push_back(c + v * grow);
    }
    const double ce = std::cos(sweep), se = std::sin(sweep);
    out.push_back(c + Point{from.x * ce - from.y * se, from.x * se + from.y * ce});
  }

  // A closed polygon in pen space, turned to the one winding every piece
  // shares, then mapped onto the target.
  void polygon(std::initializer_list<Point> pts) {
    polygon(std::span<const Point>(pts.begin(), pts.size()));
  }
  void polygon(std::span<const Point> pts) {
    double area = 0;
    for (size_t i = 0; i < pts.size(); ++i) area += cross(pts[i], pts[(i + 1) % pts.size()]);
    if (!(area != 0)) return;
    const size_t n = pts.size();
    auto at = [&](size_t i) { return from_pen_.apply(pts[area > 0 ? i % n : (n - i % n) % n]); };
    Point prev = at(0);
    for (size_t i = 1; i <= n; ++i) {
      const Point q = at(i);
      out_.push_back({prev, q});
      prev = q;
    }
  }

  const StrokeShape& s_;
  std::vector<Edge>& out_;
  bool uniform_ = true;
  Affine to_pen_, from_pen_;
  double hw_ = 0, tol_ = 0.1, arc_step_ = 1, cos_step_ = 0.5;
  std::vector<Point>&pts_, &ring_, &left_, &right_;
  std::vector<Polylines::Mark>& marks_;
  std::vector<Point>& dir_;
  std::vector<double>& len_;
};

}  // namespace

void stroke(const Polylines& path, const StrokeShape& shape, std::vector<Edge>& out) {
  thread_local StrokeScratch scratch;
  Stroker s(shape, out, scratch);
  if (!s.drawable()) return;
  for (const auto& c : path.contours)
    s.contour(std::span(path.pts).subspan(c.begin, c.end - c.begin),
              path.marks.empty() ? std::span<const Polylines::Mark>()
                                 : std::span(path.marks).subspan(c.begin, c.end - c.begin),
              c.closed);
}

}  // namespace vec::raster
