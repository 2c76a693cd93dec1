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

class Stroker {
 public:
  Stroker(const StrokeShape& s, Coverage& cov) : s_(s), cov_(cov) {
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
    // Arc steps whose chords stay well within the tolerance of the pen's
    // circle: round caps of thin lines are most of their area.
    const double arc_tol = tol_ / 4;
    const double ratio = hw_ > arc_tol ? 1 - arc_tol / hw_ : -1;
    arc_step_ = 2 * std::acos(std::max(-1.0, ratio));
    if (!(arc_step_ > 0.05)) arc_step_ = 0.05;
  }

  bool drawable() const { return hw_ > 0 && std::isfinite(hw_); }

  void contour(std::span<const Point> device, bool closed) {
    pts_.clear();
    for (const Point& d : device) {
      const Point p = to_pen_.apply(d);
      if (pts_.empty() || !(p == pts_.back())) pts_.push_back(p);
    }
    if (closed && pts_.size() > 1 && pts_.back() == pts_.front()) pts_.pop_back();
    if (pts_.empty()) return;
    if (pts_.size() == 1) {
      dot_at(pts_[0]);
      return;
    }
    const size_t n = pts_.size();
    const size_t segs = closed ? n : n - 1;
    for (size_t i = 0; i < segs; ++i) {
      const Point a = pts_[i], b = pts_[(i + 1) % n];
      const Point u = unit(b - a);
      const Point nrm = left_normal(u) * hw_;
      polygon({a + nrm, b + nrm, b - nrm, a - nrm});
      if (i + 1 < segs || closed) join(b, u, unit(pts_[(i + 2) % n] - b));
    }
    if (!closed) {
      cap(pts_[0], unit(pts_[0] - pts_[1]), s_.start_cap);
      cap(pts_[n - 1], unit(pts_[n - 1] - pts_[n - 2]), s_.end_cap);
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

  void join(Point p, Point u1, Point u2) {
    const double c = cross(u1, u2), d = dot(u1, u2);
    if (std::abs(c) < 1e-12 && d > 0) return;  // straight on
    // The outer side is the one the path turns away from.
    const Point n1 = left_normal(u1) * hw_, n2 = left_normal(u2) * hw_;
    const Point o1 = c > 0 ? n1 * -1 : n1, o2 = c > 0 ? n2 * -1 : n2;
    switch (s_.join) {
      case Join::Round: {
        ring_.assign({p});
        double sweep = std::atan2(cross(o1, o2), dot(o1, o2));
        if (std::abs(c) < 1e-12) sweep = cross(o1, u1) > 0 ? std::numbers::pi : -std::numbers::pi;
        arc(p, o1, sweep, ring_);
        polygon(ring_);
        return;
      }
      case Join::Miter: {
        // The miter's length over the width is 1 / sin(half the inner angle).
        const double limit = s_.miter_limit;
        if (d > -1 + 1e-12 && 2 / (1 + d) <= limit * limit) {
          const Point m = (o1 + o2) * 0.5;
          const Point tip = p + m * (hw_ * hw_ / dot(m, m));
          polygon({p, p + o1, tip, p + o2});
          return;
        }
        break;
      }
      case Join::Bevel:
        break;
    }
    polygon({p, p + o1, p + o2});
  }

  // Points on the pen's circle around `c`, from `c + from` turning by
  // `sweep` radians, appended to `out` (the first one included).
  void arc(Point c, Point from, double sweep, std::vector<Point>& out) const {
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / arc_step_)));
    // Inner points sit a little outside the circle, so that the polygon
    // covers the circle's area rather than less.
    const double step = std::abs(sweep) / n;
    const double grow = step > 1e-9 ? std::sqrt(step / std::sin(step)) : 1;
    for (int i = 0; i <= n; ++i) {
      const double a = sweep * i / n;
      const double co = std::cos(a), si = std::sin(a), r = i == 0 || i == n ? 1 : grow;
      out.push_back(c + Point{(from.x * co - from.y * si) * r, (from.x * si + from.y * co) * r});
    }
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
      cov_.line(prev, q);
      prev = q;
    }
  }

  const StrokeShape& s_;
  Coverage& cov_;
  bool uniform_ = true;
  Affine to_pen_, from_pen_;
  double hw_ = 0, tol_ = 0.1, arc_step_ = 1;
  std::vector<Point> pts_, ring_;
};

}  // namespace

void stroke(const Polylines& path, const StrokeShape& shape, Coverage& cov) {
  Stroker s(shape, cov);
  if (!s.drawable()) return;
  for (const auto& c : path.contours)
    s.contour(std::span(path.pts).subspan(c.begin, c.end - c.begin), c.closed);
}

}  // namespace vec::raster
