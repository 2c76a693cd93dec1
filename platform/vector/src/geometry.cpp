/*
 * Implements the out-of-line geometry: inverting an affine map, ordering rectangle corners,
 * mapping a path, and turning each ShapeRef kind into path elements. append_elements is the one
 * conversion, and to_path collects its output into a new BezPath. Rounded rectangles, circles and
 * ellipses come out as lines and cubic quarter arcs built with KAPPA.
 */
#include "vector/geometry.hpp"

#include <algorithm>

namespace vec {

namespace {
// Cubic control-point distance for a quarter circle of radius 1.
constexpr double KAPPA = 0.5522847498307936;

// Radii below zero, or not numbers, are taken as zero.
double non_negative(double r) { return r > 0 ? r : 0; }
}  // namespace

std::optional<Affine> Affine::inverse() const {
  const double det = determinant();
  if (!std::isfinite(det) || det == 0) return std::nullopt;
  // The linear part is the adjugate divided by the determinant. The translation is minus that part
  // applied to (e, f), so translate(3, 4) inverts to translate(-3, -4).
  const double inv = 1.0 / det;
  Affine r{d * inv, -b * inv, -c * inv, a * inv, 0, 0};
  r.e = -(r.a * e + r.c * f);
  r.f = -(r.b * e + r.d * f);
  // A tiny nonzero determinant can still overflow 1/det or the products, so every coefficient is
  // checked.
  for (double v : r.coeffs())
    if (!std::isfinite(v)) return std::nullopt;
  return r;
}

Rect Rect::abs() const {
  Rect r = *this;
  // Written so that a comparison with NaN keeps the first corner's value.
  if (x1 < x0) std::swap(r.x0, r.x1);
  if (y1 < y0) std::swap(r.y0, r.y1);
  return r;
}

void BezPath::apply_affine(const Affine& t) {
  for (PathEl& el : els_)
    for (Point& p : el.p) p = t.apply(p);
}

void ShapeRef::append_elements(std::vector<PathEl>& out) const {
  auto move = [&](Point p) { out.push_back({PathVerb::MoveTo, {p, {}, {}}}); };
  auto line = [&](Point p) { out.push_back({PathVerb::LineTo, {p, {}, {}}}); };
  auto cubic = [&](Point a, Point b, Point c) { out.push_back({PathVerb::CurveTo, {a, b, c}}); };
  auto close = [&] { out.push_back({PathVerb::ClosePath, {}}); };

  switch (kind_) {
    case Kind::Rect: {
      const Rect& r = *static_cast<const Rect*>(ptr_);
      // Corners are taken as given, without the abs() that the rounded rectangle applies.
      move({r.x0, r.y0});
      line({r.x1, r.y0});
      line({r.x1, r.y1});
      line({r.x0, r.y1});
      close();
      return;
    }
    case Kind::RoundedRect: {
      const RoundedRect& rr = *static_cast<const RoundedRect*>(ptr_);
      const Rect r = rr.rect.abs();
      // Each radius is limited to half the shorter side, so corners never overlap.
      const double limit = std::max(0.0, std::min(r.width(), r.height()) / 2);
      const double tl = std::min(non_negative(rr.radii.top_left), limit);
      const double tr = std::min(non_negative(rr.radii.top_right), limit);
      const double br = std::min(non_negative(rr.radii.bottom_right), limit);
      const double bl = std::min(non_negative(rr.radii.bottom_left), limit);
      // Control points lie (1 − KAPPA)·radius from the corner along each edge.
      const double k = 1 - KAPPA;
      move({r.x0 + tl, r.y0});
      line({r.x1 - tr, r.y0});
      // A zero radius skips the arc, so the neighbouring lines meet in a sharp corner.
      if (tr > 0) cubic({r.x1 - tr * k, r.y0}, {r.x1, r.y0 + tr * k}, {r.x1, r.y0 + tr});
      line({r.x1, r.y1 - br});
      if (br > 0) cubic({r.x1, r.y1 - br * k}, {r.x1 - br * k, r.y1}, {r.x1 - br, r.y1});
      line({r.x0 + bl, r.y1});
      if (bl > 0) cubic({r.x0 + bl * k, r.y1}, {r.x0, r.y1 - bl * k}, {r.x0, r.y1 - bl});
      line({r.x0, r.y0 + tl});
      if (tl > 0) cubic({r.x0, r.y0 + tl * k}, {r.x0 + tl * k, r.y0}, {r.x0 + tl, r.y0});
      close();
      return;
    }
    case Kind::Circle:
    case Kind::Ellipse: {
      Point c;
      double rx, ry, rot = 0;
      if (kind_ == Kind::Circle) {
        const Circle& ci = *static_cast<const Circle*>(ptr_);
        c = ci.center;
        // Negative circle and ellipse radii are taken by magnitude, whereas rounded-rect radii
        // clamp to zero.
        rx = ry = std::abs(ci.radius);
      } else {
        const Ellipse& el = *static_cast<const Ellipse*>(ptr_);
        c = el.center;
        rx = std::abs(el.radius_x);
        ry = std::abs(el.radius_y);
        rot = el.rotation;
      }
      // Scaling applies first, then rotation, then translation, mapping the unit circle below onto
      // the shape. With y down, the quarters run clockwise on screen from the end of the x radius.
      const Affine t = Affine::translate(c) * (rot != 0 ? Affine::rotate(rot) : Affine()) *
                       Affine::scale(rx, ry);
      const double k = KAPPA;
      move(t.apply({1, 0}));
      cubic(t.apply({1, k}), t.apply({k, 1}), t.apply({0, 1}));
      cubic(t.apply({-k, 1}), t.apply({-1, k}), t.apply({-1, 0}));
      cubic(t.apply({-1, -k}), t.apply({-k, -1}), t.apply({0, -1}));
      cubic(t.apply({k, -1}), t.apply({1, -k}), t.apply({1, 0}));
      close();
      return;
    }
    case Kind::Line: {
      const Line& l = *static_cast<const Line*>(ptr_);
      move(l.p0);
      line(l.p1);
      // There is no close, so a line stays an open subpath.
      return;
    }
    case Kind::Path: {
      auto els = static_cast<const BezPath*>(ptr_)->elements();
      out.insert(out.end(), els.begin(), els.end());
      return;
    }
  }
}

BezPath ShapeRef::to_path() const {
  std::vector<PathEl> els;
  append_elements(els);
  return BezPath(std::move(els));
}

}  // namespace vec
