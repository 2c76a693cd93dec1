// The rasteriser's geometry held to an exact picture: nested shape clips,
// wide strokes of curves, fills whose edges cross within a pixel, and
// dashes that start far from the target. Each fixture is drawn here, by
// plain Cairo and as the mean of a 16 x 16 times finer picture (whose own
// errors are confined to a 256th of a pixel); ours may be no further from
// the fine picture than Cairo's is.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "raster/raster.hpp"
#include "vector/vector.hpp"

namespace {

using namespace vec;
using namespace vec::raster;

constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
constexpr int FINE = 16;

// A fixture's drawing, given the transform from its own space to the target.
using Draw = std::function<void(Scene&, const Affine&)>;

// Every pixel's bytes, drawn on 1 thread over `base` (and checked to be the
// same on 2, 3 and 8).
std::vector<uint8_t> ours_px(const Draw& draw, uint32_t w, uint32_t h, Color base = CLEAR) {
  Scene s;
  draw(s, Affine());
  std::vector<uint8_t> px(size_t{w} * h * 4);
  Rasterizer one(1);
  EXPECT_TRUE(one.render(s, w, h, base, px).has_value());
  for (unsigned n : {2u, 3u, 8u}) {
    Rasterizer r(n);
    std::vector<uint8_t> other(px.size());
    EXPECT_TRUE(r.render(s, w, h, base, other).has_value());
    EXPECT_EQ(other, px) << n << " threads";
  }
  return px;
}

// The alpha of every pixel, as ours_px.
std::vector<int> ours(const Draw& draw, uint32_t w, uint32_t h) {
  const std::vector<uint8_t> px = ours_px(draw, w, h);
  std::vector<int> a(size_t{w} * h);
  for (size_t i = 0; i < a.size(); ++i) a[i] = px[i * 4 + 3];
  return a;
}

// The same drawing `fine` times finer each way, every byte averaged back
// over each pixel (drawn on every processor: the same pixels as on one).
std::vector<double> exact_px(const Draw& draw, uint32_t w, uint32_t h, Color base = CLEAR,
                             uint32_t fine = FINE) {
  Scene s;
  draw(s, Affine::scale(fine));
  const uint32_t fw = w * fine, fh = h * fine;
  std::vector<uint8_t> px(size_t{fw} * fh * 4);
  Rasterizer r(0);
  EXPECT_TRUE(r.render(s, fw, fh, base, px).has_value());
  std::vector<double> a(size_t{w} * h * 4, 0);
  for (uint32_t y = 0; y < fh; ++y)
    for (uint32_t x = 0; x < fw; ++x)
      for (uint32_t k = 0; k < 4; ++k)
        a[((y / fine) * w + x / fine) * 4 + k] +=
            px[(size_t{y} * fw + x) * 4 + k] / double(fine * fine);
  return a;
}

// The alpha of every pixel, as exact_px.
std::vector<double> exact(const Draw& draw, uint32_t w, uint32_t h) {
  const std::vector<double> px = exact_px(draw, w, h);
  std::vector<double> a(size_t{w} * h);
  for (size_t i = 0; i < a.size(); ++i) a[i] = px[i * 4 + 3];
  return a;
}

void cairo_path(cairo_t* cr, const BezPath& p) {
  Point cur;
  for (const PathEl& e : p.elements()) {
    switch (e.verb) {
      case PathVerb::MoveTo:
        cairo_move_to(cr, e.p[0].x, e.p[0].y);
        cur = e.p[0];
        break;
      case PathVerb::LineTo:
        cairo_line_to(cr, e.p[0].x, e.p[0].y);
        cur = e.p[0];
        break;
      case PathVerb::QuadTo: {
        const Point c1 = cur + (e.p[0] - cur) * (2.0 / 3),
                    c2 = e.p[1] + (e.p[0] - e.p[1]) * (2.0 / 3);
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, e.p[1].x, e.p[1].y);
        cur = e.p[1];
        break;
      }
      case PathVerb::CurveTo:
        cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        cur = e.p[2];
        break;
      case PathVerb::ClosePath:
        cairo_close_path(cr);
        break;
    }
  }
}

// Cairo's alpha of the same fixture, drawn by `draw` on its context.
std::vector<int> cairo(const std::function<void(cairo_t*)>& draw, uint32_t w, uint32_t h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<int> a(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      a[y * w + x] = reinterpret_cast<const uint32_t*>(data + y * stride)[x] >> 24;
  cairo_surface_destroy(s);
  return a;
}

template <class T>
double worst(const std::vector<T>& got, const std::vector<double>& want) {
  double m = 0;
  for (size_t i = 0; i < got.size(); ++i) m = std::max(m, std::abs(got[i] - want[i]));
  return m;
}

// Ours no further from the fine picture of `reference` (the drawing
// itself unless given) than Cairo's, and within `tol`.
void expect_as_exact_as_cairo(const Draw& draw, const std::function<void(cairo_t*)>& with_cairo,
                              uint32_t w, uint32_t h, double tol, const Draw& reference = {}) {
  const std::vector<double> want = exact(reference ? reference : draw, w, h);
  const double us = worst(ours(draw, w, h), want);
  const double them = worst(cairo(with_cairo, w, h), want);
  EXPECT_LE(us, std::max(them, 1.5)) << "Cairo's worst pixel is " << them;
  EXPECT_LE(us, tol) << "Cairo's worst pixel is " << them;
}

// A stroke's exact area, built without the stroker: along each piece (a
// line or a quad) the pen's cross-section swept in fine steps, as
// triangles all wound one way, with the path's joins at the ends of its
// pieces and its caps at its ends, built from the true tangents.
struct Piece {
  Point p0, c, p1;  // a line where c is p0
  Point at(double t) const {
    const double u = 1 - t;
    return p0 * (u * u) + c * (2 * u * t) + p1 * (t * t);
  }
  Point tangent(double t) const {
    const Point d = (c - p0) * (2 * (1 - t)) + (p1 - c) * (2 * t);
    const double l = std::hypot(d.x, d.y);
    return l > 0 ? d * (1 / l) : unit(p1 - p0);
  }
  static Point unit(Point v) { return v * (1 / std::hypot(v.x, v.y)); }
};

BezPath stroke_area(const std::vector<Piece>& pieces, double width, Join join, Cap cap,
                    double miter_limit = 4) {
  const double hw = width / 2;
  BezPath out;
  auto tri = [&](Point a, Point b, Point c) {
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0) return;
    if (area < 0) std::swap(b, c);
    out.move_to(a);
    out.line_to(b);
    out.line_to(c);
    out.close_path();
  };
  auto normal = [&](Point u) { return Point{-u.y * hw, u.x * hw}; };
  auto fan = [&](Point p, Point from, double sweep) {
    constexpr int STEPS = 256;
    Point prev = p + from;
    for (int i = 1; i <= STEPS; ++i) {
      const double a = sweep * i / STEPS, co = std::cos(a), si = std::sin(a);
      const Point q = p + Point{from.x * co - from.y * si, from.x * si + from.y * co};
      tri(p, prev, q);
      prev = q;
    }
  };
  constexpr int STEPS = 2000;
  for (const Piece& k : pieces)
    for (int i = 0; i < STEPS; ++i) {
      const double t0 = double(i) / STEPS, t1 = double(i + 1) / STEPS;
      const Point a = k.at(t0), b = k.at(t1), na = normal(k.tangent(t0)),
                  nb = normal(k.tangent(t1));
      for (double side : {1.0, -1.0}) {
        tri(a, a + na * side, b + nb * side);
        tri(a, b + nb * side, b);
      }
    }
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    const Point p = pieces[i].p1, u1 = pieces[i].tangent(1), u2 = pieces[i + 1].tangent(0);
    const double cr = u1.x * u2.y - u1.y * u2.x;
    const Point o1 = normal(u1) * (cr > 0 ? -1 : 1), o2 = normal(u2) * (cr > 0 ? -1 : 1);
    tri(p, p + o1, p + o2);
    const double d = u1.x * u2.x + u1.y * u2.y;
    if (join == Join::Miter && 2 / (1 + d) <= miter_limit * miter_limit) {
      const Point m = (o1 + o2) * 0.5;
      const Point tip = p + m * (hw * hw / (m.x * m.x + m.y * m.y));
      tri(p + o1, tip, p + o2);
    } else if (join == Join::Round) {
      fan(p, o1, std::atan2(o1.x * o2.y - o1.y * o2.x, o1.x * o2.x + o1.y * o2.y));
    }
  }
  const Point ends[2] = {pieces.front().p0, pieces.back().p1};
  const Point outward[2] = {pieces.front().tangent(0) * -1, pieces.back().tangent(1)};
  for (int e = 0; e < 2; ++e) {
    const Point p = ends[e], u = outward[e], n = normal(u);
    if (cap == Cap::Square) {
      tri(p + n, p + n + u * hw, p - n + u * hw);
      tri(p + n, p - n + u * hw, p - n);
    } else if (cap == Cap::Round) {
      fan(p, n, n.x * u.y - n.y * u.x > 0 ? std::numbers::pi : -std::numbers::pi);
    }
  }
  return out;
}

BezPath circle_path(Point c, double r) { return ShapeRef(Circle{c, r}).to_path(); }

// A regular polygon of `n` corners on the circle of `r` about `c`, the
// first at angle `turn`.
BezPath polygon(Point c, double r, int n, double turn) {
  BezPath p;
  for (int i = 0; i < n; ++i) {
    const double a = turn + 2 * std::numbers::pi * i / n;
    const Point q = c + Point{std::cos(a), std::sin(a)} * r;
    if (i == 0)
      p.move_to(q);
    else
      p.line_to(q);
  }
  p.close_path();
  return p;
}

TEST(Geometry, NestedShapeClipsIntersectExactly) {
  // The same circle twice is the circle once, byte for byte.
  const BezPath circle = circle_path({10.3, 10.6}, 7.2);
  auto clipped = [&](int times) {
    return [&, times](Scene& s, const Affine& t) {
      for (int i = 0; i < times; ++i) s.push_layer(Mix::Clip, 1, t, circle);
      s.fill(Fill::NonZero, t, WHITE, std::nullopt, Rect{0, 0, 20, 20});
      for (int i = 0; i < times; ++i) s.pop_layer();
    };
  };
  const std::vector<int> once = ours(clipped(1), 20, 20);
  EXPECT_EQ(ours(clipped(2), 20, 20), once);
  EXPECT_EQ(ours(clipped(5), 20, 20), once);

  // Clips that cross within pixels: a polygon of 48 sides, a turned
  // square and a smaller polygon, each inside the last in part (polygons,
  // so that the fine picture and ours outline the same shapes).
  const BezPath big = polygon({10.3, 10.6}, 7.2, 48, 0);
  const BezPath square = polygon({12.2, 9.7}, 8.4, 4, 0.43);
  const BezPath small = polygon({7.7, 13.1}, 6.4, 48, 0.1);
  const Draw three = [&](Scene& s, const Affine& t) {
    for (const BezPath* p : {&big, &square, &small}) s.push_layer(Mix::Clip, 1, t, *p);
    s.fill(Fill::NonZero, t, WHITE, std::nullopt, Rect{0, 0, 20, 20});
    for (int i = 0; i < 3; ++i) s.pop_layer();
  };
  expect_as_exact_as_cairo(
      three,
      [&](cairo_t* cr) {
        for (const BezPath* p : {&big, &square, &small}) {
          cairo_path(cr, *p);
          cairo_clip(cr);
        }
        cairo_paint(cr);
      },
      20, 20, 12);
}

// Layers that only clip are drawn onto what lies below them, which their
// close mixes back in by the clip's coverage: translucent draws that
// overlap where nested clips cover a pixel in part come out as one
// layer's content clipped once, not each draw clipped on its own (which
// would give 0.4375 of a pixel half covered by two draws of alpha 0.5
// where the layer gives 0.375). Within groups, around them, and around a
// layer that reads its backdrop (which makes a group of the layer
// around it) they draw as the group each would be: the same fixture with
// the layers at alpha 0.999 (painted back at 255 of 255, as 1 is) takes
// the group path throughout.
TEST(Geometry, TranslucentDrawsUnderNestedClipsMixAsOneLayer) {
  constexpr uint32_t W = 20, H = 20;
  // Polygons, so that the fine picture and ours outline the same shapes.
  const BezPath round = polygon({9.3, 10.1}, 7.4, 48, 0);
  const BezPath turned = polygon({11.8, 8.6}, 7.9, 5, 0.3);
  const BezPath disc = polygon({10.5, 10}, 2, 24, 0);
  const Color base{0.1f, 0.3f, 0.2f, 1};
  // Over the whole target, so that where a clip covers a pixel in part
  // the content is the same across the pixel (elsewhere coverage alone
  // cannot be exact), and a disc well inside both clips. The unblurred
  // rounded rectangle is the drawing library's, which is kept within the
  // layer's box like ours.
  auto content = [&](Scene& s, const Affine& t) {
    s.draw_blurred_rounded_rect(t, Rect{-5, -5, 25, 25}, Color{0.5f, 0, 0.5f, 0.4f}, 3, 0);
    s.fill(Fill::NonZero, t, Color{1, 0.2f, 0, 0.6f}, std::nullopt, Rect{0, 0, 20, 20});
    s.fill(Fill::NonZero, t, Color{0, 0.3f, 1, 0.5f}, std::nullopt, Rect{0, 0, 20, 20});
    s.fill(Fill::NonZero, t, Color{0.9f, 0.9f, 0.1f, 0.45f}, std::nullopt, disc);
  };
  struct Case {
    const char* what;
    std::function<void(Scene&, const Affine&, float)> draw;  // its clip-only layers at `a`
  };
  const Case cases[] = {
      {"clips within clips",
       [&](Scene& s, const Affine& t, float a) {
         s.push_layer(Mix::Normal, a, t, round);
         s.push_layer(Mix::Clip, a, t, turned);
         content(s, t);
         s.pop_layer();
         s.pop_layer();
       }},
      {"clips within a group",
       [&](Scene& s, const Affine& t, float a) {
         s.push_layer(Mix::Normal, 0.7f, t, round);
         s.push_layer(Mix::Normal, a, t, turned);
         content(s, t);
         s.pop_layer();
         s.pop_layer();
       }},
      {"a group within clips",
       [&](Scene& s, const Affine& t, float a) {
         s.push_layer(Mix::Normal, a, t, round);
         s.fill(Fill::NonZero, t, Color{0.2f, 1, 0.4f, 0.5f}, std::nullopt, Rect{0, 0, 20, 20});
         s.push_layer(Mix::Normal, 0.6f, t, turned);
         content(s, t);
         s.pop_layer();
         s.pop_layer();
       }},
      {"clips around a blend",
       [&](Scene& s, const Affine& t, float a) {
         s.push_layer(Mix::Normal, a, t, round);
         content(s, t);
         s.push_layer(Mix::Multiply, 1, t, turned);
         s.fill(Fill::NonZero, t, Color{0.3f, 0.9f, 0.8f, 0.8f}, std::nullopt, Rect{0, 0, 20, 20});
         s.pop_layer();
         s.pop_layer();
       }},
  };
  for (const Case& k : cases) {
    const Draw direct = [&](Scene& s, const Affine& t) { k.draw(s, t, 1); };
    const Draw grouped = [&](Scene& s, const Affine& t) { k.draw(s, t, 0.999f); };
    const std::vector<uint8_t> got = ours_px(direct, W, H, base);
    const std::vector<uint8_t> group = ours_px(grouped, W, H, base);
    EXPECT_LE(worst(got, exact_px(direct, W, H, base)), 3) << k.what;
    int from_group = 0;
    for (size_t i = 0; i < got.size(); ++i)
      from_group = std::max(from_group, std::abs(got[i] - group[i]));
    EXPECT_LE(from_group, 2) << k.what;
  }
}

// Thousands of nested clips, each with a translucent fill: they hold more
// than a piece's share of room for layers, so pieces are drawn again in
// shorter ones, which draws the same pixels on any number of threads. The
// clips, 30 circles each pushed a hundred times, drawn onto their
// backdrop stay within a level or two of the fine picture, and no
// further from it than the same layers drawn as groups (at alpha 0.999),
// whose every composite rounds once more.
TEST(Geometry, DeeplyNestedClipsStayExact) {
  constexpr uint32_t W = 80, H = 80;
  constexpr int DEPTH = 3000;
  auto nested = [](float alpha) {
    return [alpha](Scene& s, const Affine& t) {
      for (int i = 0; i < DEPTH; ++i) {
        const double r = 38.0 - i / 100;
        s.push_layer(Mix::Normal, alpha, t, polygon({40.3, 39.8}, r, 96, 0));
        s.fill(Fill::NonZero, t, Color{static_cast<float>(i % 7) / 7, 0.4f, 0.6f, 0.3f},
               std::nullopt, Rect{40 - r, 40 - r, 40 + r, 40 + r});
      }
      for (int i = 0; i < DEPTH; ++i) s.pop_layer();
    };
  };
  const Color base{0, 0, 0, 1};
  const std::vector<double> want = exact_px(nested(1), W, H, base, 8);
  const double direct = worst(ours_px(nested(1), W, H, base), want);
  // (Drawn once, without the thread check: a picture, as the fine one is.)
  const double grouped = worst(exact_px(nested(0.999f), W, H, base, 1), want);
  EXPECT_LE(direct, 2) << "as groups: " << grouped;
  EXPECT_LE(direct, grouped);
}

// Groups nested past a thousand deep get bands as tall as their boxes'
// pixels allow, which differ with the threads sharing the room: the
// pixels do not.
TEST(Geometry, DeepGroupsDrawTheSamePixelsOnAnyThreads) {
  constexpr int DEPTH = 1500;
  ours_px(
      [](Scene& s, const Affine& t) {
        for (int i = 0; i < DEPTH; ++i) {
          const double r = 47.0 * (DEPTH - i) / DEPTH;
          s.push_layer(Mix::Normal, 0.9f, t, Circle{{48.2, 47.7}, r});
          s.fill(Fill::NonZero, t, Color{static_cast<float>(i % 7) / 7, 0.4f, 0.6f, 0.5f},
                 std::nullopt, Rect{48 - r, 48 - r, 48 + r, 48 + r});
        }
        for (int i = 0; i < DEPTH; ++i) s.pop_layer();
      },
      96, 96, Color{0, 0, 0, 1});
}

// Clips whose edges cross every pixel of the rows of the first band (saw
// teeth a pixel apart, each clip's a little narrower, so that every pixel
// changes with most of them) hold more in one row than a piece's share
// of room on sixteen threads: such rows are drawn in pieces of fewer
// columns, which draws the pixels one thread draws in whole rows.
TEST(Geometry, RowsOfClipsTooDeepAreDrawnInColumns) {
  constexpr uint32_t W = 256, H = 512, DEEP = 4;
  constexpr int DEPTH = 400;
  auto teeth = [](double narrower) {
    BezPath p;
    p.move_to({-1, -2});
    for (int x = -1; x <= static_cast<int>(W); ++x) {
      p.line_to({x + narrower, -1});
      p.line_to({x + 0.5, DEEP + 0.5});
      p.line_to({x + 1 - narrower, -1});
    }
    p.line_to({W + 1.0, -2});
    p.close_path();
    return p;
  };
  Scene s;
  for (int i = 0; i < DEPTH; ++i) {
    s.push_layer(Mix::Normal, 1, Affine(), teeth(0.45 * i / DEPTH));
    s.fill(Fill::NonZero, Affine(), Color{static_cast<float>(i % 7) / 7, 0.4f, 0.6f, 0.3f},
           std::nullopt, Rect{0, 0, W, DEEP});
  }
  for (int i = 0; i < DEPTH; ++i) s.pop_layer();
  std::vector<uint8_t> one(size_t{W} * H * 4), many(one.size());
  ASSERT_TRUE(Rasterizer(1).render(s, W, H, Color{0, 0, 0, 1}, one).has_value());
  ASSERT_TRUE(Rasterizer(16).render(s, W, H, Color{0, 0, 0, 1}, many).has_value());
  EXPECT_EQ(many, one);
}

// Cairo's stroke of `p` at `width`.
std::function<void(cairo_t*)> cairo_stroke_of(const BezPath& p, double width, Join join, Cap cap) {
  return [&p, width, join, cap](cairo_t* cr) {
    cairo_path(cr, p);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, join == Join::Bevel   ? CAIRO_LINE_JOIN_BEVEL
                            : join == Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                  : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 4);
    cairo_set_line_cap(cr, cap == Cap::Butt     ? CAIRO_LINE_CAP_BUTT
                           : cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                : CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  };
}

TEST(Geometry, WideStrokesOfCurvesJoinOnlyAtTheirVertices) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    double width;
    Join join;
    Cap cap;
  };
  const Piece tight{{-51.8, 184.8}, {298.6, 76.2}, {131.0, 124.2}};
  // A tight quad whose pen is wider than its bend, under each join (none
  // of which it has), a gentle one whose butt ends show its end tangents,
  // and a curve meeting a line at a corner, which takes the path's join.
  // Cairo's worst pixels here are 23 to 30 levels off.
  const Case cases[] = {
      {"tight bevel", {tight}, 80, Join::Bevel, Cap::Butt},
      {"tight miter", {tight}, 80, Join::Miter, Cap::Butt},
      {"tight round", {tight}, 80, Join::Round, Cap::Square},
      {"gentle butt", {{{20, 150}, {150, 40}, {290, 130}}}, 80, Join::Bevel, Cap::Butt},
      {"corner miter",
       {{{20, 200}, {60, 40}, {160, 60}}, {{160, 60}, {160, 60}, {290, 200}}},
       30,
       Join::Miter,
       Cap::Round},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BezPath p;
    p.move_to(k.pieces.front().p0);
    for (const Piece& q : k.pieces) {
      if (q.c == q.p0)
        p.line_to(q.p1);
      else
        p.quad_to(q.c, q.p1);
    }
    const Stroke st = Stroke::of_width(k.width).with_join(k.join).with_caps(k.cap);
    const BezPath area = stroke_area(k.pieces, k.width, k.join, k.cap);
    expect_as_exact_as_cairo(
        [&](Scene& s, const Affine& t) { s.stroke(st, t, WHITE, std::nullopt, p); },
        cairo_stroke_of(p, k.width, k.join, k.cap), 320, 240, 16,
        [&](Scene& s, const Affine& t) { s.fill(Fill::NonZero, t, WHITE, std::nullopt, area); });
  }
}

TEST(Geometry, EdgesCrossingWithinAPixelCoverItExactly) {
  BezPath bow;
  bow.move_to(0.5, 0.5);
  bow.line_to(10.5, 10.5);
  bow.line_to(10.5, 0.5);
  bow.line_to(0.5, 10.5);
  bow.close_path();
  for (Fill rule : {Fill::NonZero, Fill::EvenOdd}) {
    const std::vector<int> a =
        ours([&](Scene& s, const Affine& t) { s.fill(rule, t, WHITE, std::nullopt, bow); }, 12, 12);
    EXPECT_NEAR(a[5 * 12 + 5], 128, 1);
  }
  // Random self-crossing polygons, under both rules.
  std::mt19937 rng(37);
  std::uniform_real_distribution<double> u(1, 39);
  for (int n = 0; n < 6; ++n) {
    BezPath p;
    p.move_to(u(rng), u(rng));
    for (int i = 0; i < 9; ++i) p.line_to(u(rng), u(rng));
    p.close_path();
    const Fill rule = n % 2 ? Fill::EvenOdd : Fill::NonZero;
    SCOPED_TRACE(n);
    expect_as_exact_as_cairo(
        [&](Scene& s, const Affine& t) { s.fill(rule, t, WHITE, std::nullopt, p); },
        [&](cairo_t* cr) {
          cairo_set_fill_rule(
              cr, rule == Fill::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
          cairo_path(cr, p);
          cairo_fill(cr);
        },
        40, 40, 12);
  }
}

TEST(Geometry, DashesFarFromTheTargetStillReachIt) {
  // A line dashed 1/1 from far left of the target to its middle: the
  // dashes in the target are drawn, on even columns (the pattern's phase
  // there), and nothing past the line's end.
  Scene s;
  s.stroke(Stroke::of_width(2).with_caps(Cap::Butt).with_dashes(0, {1, 1}), Affine(), WHITE,
           std::nullopt, Line{{-1.4e5, 10}, {15, 10}});
  Rasterizer r(1);
  std::vector<uint8_t> px(20 * 20 * 4);
  ASSERT_TRUE(r.render(s, 20, 20, CLEAR, px).has_value());
  for (int x = 0; x < 15; ++x) EXPECT_NEAR(px[(9 * 20 + x) * 4 + 3], x % 2 ? 0 : 255, 2) << x;
  EXPECT_EQ(px[(9 * 20 + 17) * 4 + 3], 0);
}

}  // namespace
