// 2D geometry for the vector scene: points, affine transforms, rectangles,
// rounded rectangles, circles, ellipses, lines and Bezier paths.
//
// Coordinates are 64-bit floats with y growing downwards. Shapes are plain
// values; anything the scene can fill, stroke or clip with converts to a
// `ShapeRef`, a non-owning view that yields the shape's path elements.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vec {

struct Point {
  double x = 0, y = 0;

  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
  friend constexpr bool operator==(Point, Point) = default;
};

// The affine map (x, y) -> (a x + c y + e, b x + d y + f).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static constexpr Affine translate(Point p) { return translate(p.x, p.y); }
  static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
  static constexpr Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Rotation by `radians`, clockwise on screen (y down).
  static Affine rotate(double radians) {
    const double s = std::sin(radians), co = std::cos(radians);
    return {co, s, -s, co, 0, 0};
  }
  static constexpr Affine skew(double kx, double ky) { return {1, ky, kx, 1, 0, 0}; }

  constexpr Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  constexpr Point apply_linear(Point p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
  constexpr double determinant() const { return a * d - b * c; }
  // None when the map is singular or not finite.
  std::optional<Affine> inverse() const;

  // (l * r)(p) = l(r(p)): r applies first.
  friend constexpr Affine operator*(const Affine& l, const Affine& r) {
    return {l.a * r.a + l.c * r.b, l.b * r.a + l.d * r.b,       l.a * r.c + l.c * r.d,
            l.b * r.c + l.d * r.d, l.a * r.e + l.c * r.f + l.e, l.b * r.e + l.d * r.f + l.f};
  }
  // Coefficients compared by value (0 == -0); the scene encoding compares bit patterns.
  friend constexpr bool operator==(const Affine&, const Affine&) = default;
  constexpr std::array<double, 6> coeffs() const { return {a, b, c, d, e, f}; }
};

// Axis-aligned rectangle from (x0, y0) to (x1, y1).
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  static constexpr Rect from_xywh(double x, double y, double w, double h) {
    return {x, y, x + w, y + h};
  }
  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }
  // Corners ordered so that (x0, y0) is the smaller one; NaN keeps the first corner's value.
  Rect abs() const;
  constexpr Rect inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Corner radii in the order top-left, top-right, bottom-right, bottom-left.
struct RoundedRectRadii {
  double top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;

  constexpr RoundedRectRadii() = default;
  constexpr explicit RoundedRectRadii(double all)
      : top_left(all), top_right(all), bottom_right(all), bottom_left(all) {}
  constexpr RoundedRectRadii(double tl, double tr, double br, double bl)
      : top_left(tl), top_right(tr), bottom_right(br), bottom_left(bl) {}
  friend constexpr bool operator==(const RoundedRectRadii&, const RoundedRectRadii&) = default;
};

struct RoundedRect {
  Rect rect;
  RoundedRectRadii radii;

  constexpr RoundedRect() = default;
  constexpr RoundedRect(Rect r, RoundedRectRadii rr) : rect(r), radii(rr) {}
  constexpr RoundedRect(Rect r, double radius) : rect(r), radii(radius) {}
  constexpr RoundedRect(double x0, double y0, double x1, double y1, double radius)
      : rect{x0, y0, x1, y1}, radii(radius) {}
  friend constexpr bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

struct Circle {
  Point center;
  double radius = 0;
};

// Axis-aligned ellipse rotated by `rotation` radians about its centre.
struct Ellipse {
  Point center;
  double radius_x = 0, radius_y = 0;
  double rotation = 0;
};

struct Line {
  Point p0, p1;
};

enum class PathVerb : uint8_t { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };

// One path element: MoveTo/LineTo use p[0], QuadTo p[0..1], CurveTo p[0..2].
struct PathEl {
  PathVerb verb = PathVerb::MoveTo;
  std::array<Point, 3> p{};
  friend constexpr bool operator==(const PathEl&, const PathEl&) = default;
};

class BezPath {
 public:
  BezPath() = default;
  explicit BezPath(std::vector<PathEl> els) : els_(std::move(els)) {}

  void move_to(Point p) { els_.push_back({PathVerb::MoveTo, {p, {}, {}}}); }
  void line_to(Point p) { els_.push_back({PathVerb::LineTo, {p, {}, {}}}); }
  void quad_to(Point c, Point p) { els_.push_back({PathVerb::QuadTo, {c, p, {}}}); }
  void curve_to(Point c1, Point c2, Point p) { els_.push_back({PathVerb::CurveTo, {c1, c2, p}}); }
  void close_path() { els_.push_back({PathVerb::ClosePath, {}}); }
  void move_to(double x, double y) { move_to({x, y}); }
  void line_to(double x, double y) { line_to({x, y}); }

  std::span<const PathEl> elements() const { return els_; }
  bool empty() const { return els_.empty(); }
  void clear() { els_.clear(); }
  // Every point mapped through `t`.
  void apply_affine(const Affine& t);
  friend bool operator==(const BezPath&, const BezPath&) = default;

 private:
  std::vector<PathEl> els_;
};

// A borrowed shape: the scene reads its path elements while the call lasts.
class ShapeRef {
 public:
  enum class Kind : uint8_t { Rect, RoundedRect, Circle, Ellipse, Line, Path };

  ShapeRef(const Rect& r) : kind_(Kind::Rect), ptr_(&r) {}
  ShapeRef(const RoundedRect& r) : kind_(Kind::RoundedRect), ptr_(&r) {}
  ShapeRef(const Circle& c) : kind_(Kind::Circle), ptr_(&c) {}
  ShapeRef(const Ellipse& e) : kind_(Kind::Ellipse), ptr_(&e) {}
  ShapeRef(const Line& l) : kind_(Kind::Line), ptr_(&l) {}
  ShapeRef(const BezPath& p) : kind_(Kind::Path), ptr_(&p) {}

  Kind kind() const { return kind_; }
  // The borrowed path itself, for readers that need no copy of its elements; null for the other
  // kinds.
  const BezPath* path() const {
    return kind_ == Kind::Path ? static_cast<const BezPath*>(ptr_) : nullptr;
  }
  // The shape as path elements; curved shapes use cubic Beziers.
  BezPath to_path() const;
  // Appends the elements to `out` (no allocation beyond its growth).
  void append_elements(std::vector<PathEl>& out) const;

 private:
  Kind kind_;
  const void* ptr_;
};

// SVG path data ("M 10 10 L 20 20 A ... Z"). Arcs become cubics; relative
// commands, implicit repeats and the H/V/S/T shorthands are supported.
struct SvgPathError {
  enum class Kind : uint8_t { ExpectedCommand, ExpectedNumber, BadFlag, TooLong } kind;
  size_t offset = 0;  // byte offset in the input
  std::string display() const;
};
std::expected<BezPath, SvgPathError> parse_svg_path(std::string_view data);

// Cubic approximation of an elliptical arc in SVG endpoint form; appends
// curve_to elements (nothing when the endpoints coincide, a line when a
// radius is zero).
void append_svg_arc(BezPath& path, Point from, Point to, double rx, double ry,
                    double x_rotation_radians, bool large_arc, bool sweep);

}  // namespace vec
