// Brushes (colours, gradients of every kind, images of every quality and
// extend) against a reference worked out here in double precision: each
// polygon's exact area in each pixel, times the brush at the pixel's centre,
// composited in turn. The same scenes go through plain Cairo, the drawing
// library the rasteriser is measured against, and on 1, 2, 3 and 8 threads.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <variant>
#include <vector>

#include "raster/raster.hpp"
#include "vector/vector.hpp"

namespace {

using namespace vec;
using namespace vec::raster;
using Rgba = std::array<double, 4>;  // premultiplied, 0..1

// A premultiplied image as the rasteriser converts it.
struct Texels {
  // Size in texels; px holds w * h colours row by row, top row first.
  uint32_t w, h;
  std::vector<Rgba> px;
};

// Converts each four-byte RGBA texel into premultiplied doubles. Premultiplied input has each
// colour byte clamped to its alpha; straight input is multiplied by alpha and rounded to the
// nearest byte, e.g. v = 100, a = 128 gives (12800 + 127) / 255 = 50.
Texels texels_of(const Image& im) {
  Texels t{im.width, im.height, {}};
  const auto b = im.data.bytes();
  // The product is taken in size_t so large images cannot overflow 32 bits.
  for (size_t i = 0; i < size_t{im.width} * im.height; ++i) {
    const uint32_t a = b[i * 4 + 3];
    Rgba c;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = b[i * 4 + static_cast<size_t>(k)];
      c[static_cast<size_t>(k)] =
          (im.alpha_type == ImageAlphaType::AlphaPremultiplied ? std::min(v, a)
                                                               : (v * a + 127) / 255) /
          255.0;
    }
    c[3] = a / 255.0;
    t.px.push_back(c);
  }
  return t;
}

// One fill of a polygon.
struct Draw {
  // Vertices in user space; the transform maps them to device pixels.
  std::vector<Point> poly;
  Affine transform;
  Brush brush;
  // When set, composed after transform, so the brush is placed in user space by it; absent counts
  // as identity.
  std::optional<Affine> brush_transform;
};

// Turns each draw into one closed nonzero fill. poly must hold at least one point, since its first
// point starts the path.
Scene scene_of(const std::vector<Draw>& draws) {
  Scene s;
  for (const Draw& d : draws) {
    BezPath p;
    p.move_to(d.poly[0]);
    for (size_t i = 1; i < d.poly.size(); ++i) p.line_to(d.poly[i]);
    p.close_path();
    s.fill(Fill::NonZero, d.transform, d.brush, d.brush_transform, p);
  }
  return s;
}

// ---- The reference ----

// The area of `poly` within the pixel square at (x, y).
double pixel_area(std::vector<Point> poly, int x, int y) {
  // Clips poly against one half-plane: inside vertices are kept, and where an edge crosses the
  // boundary the crossing point is inserted. Each call replaces poly with the clipped polygon.
  auto clip = [&](auto inside, auto cross) {
    std::vector<Point> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point a = poly[i], b = poly[(i + 1) % poly.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
    poly = std::move(out);
  };
  // Where segment a-b meets the vertical line x = v; only called on edges that straddle it, so b.x
  // differs from a.x.
  auto at_x = [](double v) {
    return [v](Point a, Point b) { return Point{v, a.y + (b.y - a.y) * (v - a.x) / (b.x - a.x)}; };
  };
  auto at_y = [](double v) {
    return [v](Point a, Point b) { return Point{a.x + (b.x - a.x) * (v - a.y) / (b.y - a.y), v}; };
  };
  // Four half-plane clips leave only the part of the polygon inside the square [x, x+1] by [y,
  // y+1].
  clip([&](Point p) { return p.x >= x; }, at_x(x));
  clip([&](Point p) { return p.x <= x + 1; }, at_x(x + 1));
  clip([&](Point p) { return p.y >= y; }, at_y(y));
  clip([&](Point p) { return p.y <= y + 1; }, at_y(y + 1));
  // Shoelace formula; the absolute value makes winding direction irrelevant, and the cap at 1
  // absorbs rounding. A triangle over half the square gives 0.5.
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point a = poly[i], b = poly[(i + 1) % poly.size()];
    area += a.x * b.y - b.x * a.y;
  }
  return std::min(1.0, std::abs(area) / 2);
}

// Clamps to 0..1; NaN fails v > 0 and becomes 0.
double unit(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Clamps a straight colour's channels and multiplies them by its clamped alpha.
Rgba premul(const Color& c) {
  const double a = unit(c.a);
  return {unit(c.r) * a, unit(c.g) * a, unit(c.b) * a, a};
}

// The ramp at t (already within 0..1 by the extend mode): between the last
// stop at or before t and the next; under repeat the last stop runs on
// into the first of the next period.
Rgba ramp(const Gradient& g, double t) {
  struct S {
    double at;
    Rgba c;
  };
  std::vector<S> s;
  // Offsets are clamped and never fall below an earlier stop's: offsets 0.5 then 0.3 become 0.5
  // and 0.5, a hard stop. At least one stop is needed, as front() and back() are read below.
  double floor = 0;
  for (const ColorStop& cs : g.stops) {
    floor = std::max(unit(cs.offset), floor);
    s.push_back({floor, premul(cs.color)});
  }
  // The last stop is copied one period earlier and the first one period later, so t between them
  // interpolates across the seam. With stops 0.3 R and 0.7 B, t = 0.1 lies between B at -0.3 and R
  // at 0.3, two thirds of the way to R: (170, 0, 85).
  if (g.extend == Extend::Repeat) {
    const S first = s.front(), last = s.back();
    s.insert(s.begin(), {last.at - 1, last.c});
    s.push_back({first.at + 1, first.c});
  }
  // Before the first stop the first colour is held.
  if (t < s.front().at) return s.front().c;
  // j advances to the last stop at or before t; among stops sharing an offset this is the later
  // one, so from that offset on the later colour wins.
  size_t j = 0;
  while (j + 1 < s.size() && s[j + 1].at <= t) ++j;
  // At or past the last stop, its colour: stops 0 R, 1 G, 1 B give B at t = 1.
  if (j + 1 == s.size()) return s.back().c;
  // s[j+1].at is greater than t, which is at least s[j].at, so the divisor is nonzero.
  const double u = (t - s[j].at) / (s[j + 1].at - s[j].at);
  Rgba c;
  for (size_t k = 0; k < 4; ++k) c[k] = s[j].c[k] + (s[j + 1].c[k] - s[j].c[k]) * u;
  return c;
}

// Repeat keeps the fractional part; reflect folds a period-2 triangle wave, e.g. 1.3 gives 0.7 and
// -0.4 gives 0.4; pad clamps.
double fold_t(double t, Extend e) {
  if (e == Extend::Repeat) return t - std::floor(t);
  if (e == Extend::Reflect) {
    const double m = std::fmod(std::abs(t), 2.0);
    return m > 1 ? 2 - m : m;
  }
  return unit(t);
}

// Linear: projection of q onto start-to-end, divided by its squared length; a zero-length line
// gives t = 0 everywhere.
std::optional<double> gradient_t(const Gradient& g, Point q) {
  if (const auto* l = std::get_if<LinearGradient>(&g.kind)) {
    const Point d = l->end - l->start, p = q - l->start;
    const double len2 = d.x * d.x + d.y * d.y;
    return len2 > 0 ? (p.x * d.x + p.y * d.y) / len2 : 0.0;
  }
  // Sweep: the angle about the centre in 0..2π, scaled so start_angle maps to 0 and end_angle to
  // 1; angles outside are left to the extend fold.
  if (const auto* s = std::get_if<SweepGradient>(&g.kind)) {
    double a = std::atan2(q.y - s->center.y, q.x - s->center.x);
    if (a < 0) a += 2 * std::numbers::pi;
    const double span = double{s->end_angle} - s->start_angle;
    return span != 0 ? (a - s->start_angle) / span : 0.0;
  }
  const auto& r = std::get<RadialGradient>(g.kind);
  const double r0 = std::max(0.0f, r.start_radius), r1 = std::max(0.0f, r.end_radius);
  const Point p = q - r.start_center, cd = r.end_center - r.start_center;
  // Equal centres: t is how far q's distance from the centre has gone from r0 to r1; equal radii
  // give 0.
  if (cd.x == 0 && cd.y == 0) return r1 != r0 ? (std::hypot(p.x, p.y) - r0) / (r1 - r0) : 0.0;
  // The largest t at which q lies on the circle of radius r0 + t dr >= 0.
  const double dr = r1 - r0, a = cd.x * cd.x + cd.y * cd.y - dr * dr;
  // q lies on the circle when |p - t cd| = r0 + t dr, which expands to a t² - 2 b t + c = 0 with
  // these a, b, c, so the roots are (b ± √(b² - a c)) / a.
  const double b = p.x * cd.x + p.y * cd.y + r0 * dr, c = p.x * p.x + p.y * p.y - r0 * r0;
  std::vector<double> roots;
  // With a = 0 the equation is linear, -2 b t + c = 0; if b is 0 too there is no root.
  if (a == 0) {
    if (b != 0) roots.push_back(c / (2 * b));
  } else if (const double disc = b * b - a * c; disc >= 0) {
    roots = {(b + std::sqrt(disc)) / a, (b - std::sqrt(disc)) / a};
    // Sorted largest first, so the first root whose radius is not negative is the largest such t.
    std::sort(roots.rbegin(), roots.rend());
  }
  for (double t : roots)
    if (r0 + t * dr >= 0) return t;
  // No valid t: the caller's sample stays transparent and the pixel is left unchanged.
  return std::nullopt;
}

// The texel at integer coordinates (i, j) after folding each axis by the image's extend for it;
// callers pass whole numbers.
Rgba texel(const Texels& t, double i, double j, const Image& im) {
  // Repeat wraps modulo n; reflect wraps modulo 2n and mirrors the upper half, e.g. n = 7, v = 9
  // gives texel 4 and v = -1 gives texel 0; pad only clamps into 0..n-1.
  auto fold = [](double v, double n, Extend e) {
    if (e == Extend::Repeat) v -= std::floor(v / n) * n;
    if (e == Extend::Reflect) {
      v -= std::floor(v / (2 * n)) * 2 * n;
      if (v >= n) v = 2 * n - 1 - v;
    }
    return static_cast<size_t>(std::clamp(v, 0.0, n - 1));
  };
  return t.px[fold(j, t.h, im.y_extend) * t.w + fold(i, t.w, im.x_extend)];
}

Rgba bilinear(const Texels& t, Point q, const Image& im) {
  // Texel centres lie at half-integers, so 0.5 is removed first: q.x = 3.75 gives i = 3, ax =
  // 0.25, three quarters texel 3 and one quarter texel 4.
  const double fx = q.x - 0.5, fy = q.y - 0.5, i = std::floor(fx), j = std::floor(fy);
  const double ax = fx - i, ay = fy - j;
  const Rgba a = texel(t, i, j, im), b = texel(t, i + 1, j, im), c = texel(t, i, j + 1, im),
             d = texel(t, i + 1, j + 1, im);
  Rgba o;
  for (size_t k = 0; k < 4; ++k)
    o[k] = (1 - ay) * ((1 - ax) * a[k] + ax * b[k]) + ay * ((1 - ax) * c[k] + ax * d[k]);
  return o;
}

// The image at q; `m` maps device pixels to image pixels.
Rgba image_at(const Image& im, const Texels& t, Point q, const Affine& m) {
  Rgba o{};
  // Nearest: the texel containing q.
  if (im.quality == ImageQuality::Low) {
    o = texel(t, std::floor(q.x), std::floor(q.y), im);
  } else if (im.quality == ImageQuality::Medium) {
    o = bilinear(t, q, im);
  } else {
    // Shrunk, the footprint's average: as many samples a side as it spans, up to eight.
    auto n_of = [](double a, double b) {
      // Length of one device-pixel step in image pixels, rounded up and capped at 8; the 1e-9
      // keeps a length of exactly 2 at 2 samples, and lengths up to 1 take one.
      const double len = std::ceil(std::hypot(a, b) - 1e-9);
      return len > 1 ? static_cast<int>(std::min(len, 8.0)) : 1;
    };
    const int nx = n_of(m.a, m.b), ny = n_of(m.c, m.d);
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        // Sample centres of an nx by ny grid spread over the pixel's footprint, offsets u and v in
        // -0.5..0.5 along m's two columns.
        const double u = (i + 0.5) / nx - 0.5, v = (j + 0.5) / ny - 0.5;
        const Rgba s = bilinear(t, {q.x + u * m.a + v * m.c, q.y + u * m.b + v * m.d}, im);
        for (size_t k = 0; k < 4; ++k) o[k] += s[k] / (nx * ny);
      }
  }
  // The image's alpha is rounded to 255 steps before scaling: 0.5 becomes 128 / 255.
  const double alpha = std::round(unit(im.alpha) * 255) / 255;
  for (double& v : o) v *= alpha;
  return o;
}

// Clamped and rounded to bytes, four per pixel in R, G, B, A order.
std::vector<uint8_t> to_bytes(const std::vector<Rgba>& px) {
  std::vector<uint8_t> out;
  for (const Rgba& p : px)
    for (double v : p) out.push_back(static_cast<uint8_t>(std::lround(unit(v) * 255)));
  return out;
}

std::vector<uint8_t> exact(const std::vector<Draw>& draws, uint32_t w, uint32_t h, Color base) {
  // Every pixel starts as the premultiplied base colour.
  std::vector<Rgba> px(size_t{w} * h, premul(base));
  for (const Draw& d : draws) {
    std::vector<Point> poly;
    for (Point p : d.poly) poly.push_back(d.transform.apply(p));
    // Maps device pixels to brush space; if the combined matrix has no inverse the whole draw is
    // skipped.
    const auto to_brush = (d.transform * d.brush_transform.value_or(Affine())).inverse();
    if (!to_brush) continue;
    const Image* im = std::get_if<Image>(&d.brush);
    // Converted once per draw; empty for colour and gradient brushes, which never read it.
    const Texels tex = im ? texels_of(*im) : Texels{};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Exact area of the transformed polygon within this pixel; pixels it misses are untouched.
        const double cov = pixel_area(poly, static_cast<int>(x), static_cast<int>(y));
        if (cov <= 0) continue;
        // The brush is sampled once, at the pixel's centre.
        const Point q = to_brush->apply({x + 0.5, y + 0.5});
        Rgba s{};
        if (const Color* c = std::get_if<Color>(&d.brush)) {
          s = premul(*c);
        } else if (const Gradient* g = std::get_if<Gradient>(&d.brush)) {
          if (const auto t = gradient_t(*g, q)) s = ramp(*g, fold_t(*t, g->extend));
        } else {
          s = image_at(*im, tex, q, *to_brush);
        }
        Rgba& o = px[size_t{y} * w + x];
        // Source-over scaled by coverage: an opaque source at coverage 0.25 gives a quarter source
        // and three quarters of what was there.
        const double keep = 1 - s[3] * cov;
        for (size_t k = 0; k < 4; ++k) o[k] = s[k] * cov + o[k] * keep;
      }
  }
  return to_bytes(px);
}

// ---- Plain Cairo ----

cairo_matrix_t cairo_of(const Affine& t) {
  // Affine a..f become Cairo's xx, yx, xy, yy, x0, y0 in that order.
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  return m;
}

// The scene drawn by Cairo alone (no sweeps, one extend mode per image).
std::vector<uint8_t> plain_cairo(const std::vector<Draw>& draws, uint32_t w, uint32_t h,
                                 Color base) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  cairo_t* cr = cairo_create(surface);
  // SOURCE makes the base replace the new surface outright, even when translucent; draws then
  // composite with OVER.
  cairo_set_source_rgba(cr, base.r, base.g, base.b, base.a);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  auto extend = [](Extend e) {
    return e == Extend::Repeat    ? CAIRO_EXTEND_REPEAT
           : e == Extend::Reflect ? CAIRO_EXTEND_REFLECT
                                  : CAIRO_EXTEND_PAD;
  };
  // Image surfaces stay alive until the target has been read, and are destroyed after it.
  std::vector<cairo_surface_t*> images;
  for (const Draw& d : draws) {
    cairo_pattern_t* pat = nullptr;
    if (const Color* c = std::get_if<Color>(&d.brush)) {
      pat = cairo_pattern_create_rgba(c->r, c->g, c->b, c->a);
    } else if (const Gradient* g = std::get_if<Gradient>(&d.brush)) {
      // Sweeps are skipped: Cairo has no such gradient.
      if (const auto* l = std::get_if<LinearGradient>(&g->kind))
        pat = cairo_pattern_create_linear(l->start.x, l->start.y, l->end.x, l->end.y);
      else if (const auto* r = std::get_if<RadialGradient>(&g->kind))
        pat = cairo_pattern_create_radial(r->start_center.x, r->start_center.y, r->start_radius,
                                          r->end_center.x, r->end_center.y, r->end_radius);
      else
        continue;
      for (const ColorStop& s : g->stops)
        cairo_pattern_add_color_stop_rgba(pat, s.offset, s.color.r, s.color.g, s.color.b,
                                          s.color.a);
      cairo_pattern_set_extend(pat, extend(g->extend));
    } else {
      const Image& im = std::get<Image>(d.brush);
      // The image's premultiplied texels are rounded into Cairo's ARGB32 words, alpha in the top
      // byte, then red, green, blue.
      const Texels t = texels_of(im);
      cairo_surface_t* s = cairo_image_surface_create(
          CAIRO_FORMAT_ARGB32, static_cast<int>(im.width), static_cast<int>(im.height));
      // Flush before writing the pixel data directly, and mark dirty after, as Cairo requires.
      cairo_surface_flush(s);
      auto* data = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x) {
          const Rgba& c = t.px[size_t{y} * im.width + x];
          auto q = [](double v) { return static_cast<uint32_t>(std::lround(v * 255)); };
          reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x] =
              q(c[3]) << 24 | q(c[0]) << 16 | q(c[1]) << 8 | q(c[2]);
        }
      cairo_surface_mark_dirty(s);
      images.push_back(s);
      pat = cairo_pattern_create_for_surface(s);
      // Only the horizontal extend is set; Cairo patterns take one extend mode.
      cairo_pattern_set_extend(pat, extend(im.x_extend));
      cairo_pattern_set_filter(pat, im.quality == ImageQuality::Low    ? CAIRO_FILTER_NEAREST
                                    : im.quality == ImageQuality::High ? CAIRO_FILTER_GOOD
                                                                       : CAIRO_FILTER_BILINEAR);
    }
    // A Cairo pattern matrix maps user space to pattern space, hence the inverse; a singular brush
    // transform leaves the pattern's default matrix.
    if (d.brush_transform) {
      if (const auto inv = d.brush_transform->inverse()) {
        const cairo_matrix_t m = cairo_of(*inv);
        cairo_pattern_set_matrix(pat, &m);
      }
    }
    // Save and restore confine each draw's matrix and clip to that draw.
    cairo_save(cr);
    const cairo_matrix_t m = cairo_of(d.transform);
    cairo_set_matrix(cr, &m);
    cairo_set_source(cr, pat);
    cairo_move_to(cr, d.poly[0].x, d.poly[0].y);
    for (size_t i = 1; i < d.poly.size(); ++i) cairo_line_to(cr, d.poly[i].x, d.poly[i].y);
    cairo_close_path(cr);
    // A fill takes no extra opacity, so a translucent image clips to the path and paints with its
    // alpha instead.
    if (const Image* im = std::get_if<Image>(&d.brush); im && im->alpha < 1) {
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, im->alpha);
    } else {
      cairo_fill(cr);
    }
    cairo_restore(cr);
    cairo_pattern_destroy(pat);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<uint8_t> out;
  const auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Each ARGB32 word is unpacked into R, G, B, A bytes to match the other renderers' layout.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v =
          reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x];
      out.insert(out.end(), {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 24)});
    }
  cairo_surface_destroy(surface);
  for (cairo_surface_t* s : images) cairo_surface_destroy(s);
  return out;
}

// ---- The rasteriser ----

std::vector<uint8_t> ours(const Scene& s, uint32_t w, uint32_t h, Color base, unsigned threads) {
  // A new rasteriser per call, with the given number of threads.
  Rasterizer r(threads);
  std::vector<uint8_t> px(size_t{w} * h * 4);
  // A failed render is recorded as a test failure; the buffer, still zero, is returned and
  // compared anyway.
  const auto ok = r.render(s, w, h, base, px);
  EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error().display());
  return px;
}

// Largest difference in any one channel byte; b must be at least as long as a.
int worst(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
  return most;
}

// Our pixels on 1 thread, checked to be those of 2, 3 and 8 threads.
std::vector<uint8_t> banded(const std::vector<Draw>& draws, uint32_t w, uint32_t h, Color base,
                            const std::string& what) {
  // Thread counts other than 1 must match the single-threaded pixels byte for byte.
  const Scene s = scene_of(draws);
  const std::vector<uint8_t> one = ours(s, w, h, base, 1);
  for (unsigned n : {2u, 3u, 8u})
    EXPECT_EQ(ours(s, w, h, base, n), one) << what << ", " << n << " threads";
  return one;
}

// ---- Random scenes ----

class Random {
 public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  // Values the encoding holds exactly (its words are floats).
  double num(double lo, double hi) {
    // Rounded through float, so the values survive the encoding unchanged.
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng_));
  }
  // Modulo of the generator's output; n must not be 0.
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  Color color() {
    // One colour in four is opaque; the rest take a random alpha.
    return {static_cast<float>(num(0, 1)), static_cast<float>(num(0, 1)),
            static_cast<float>(num(0, 1)), pick(4) == 0 ? 1.0f : static_cast<float>(num(0, 1))};
  }
  // Points range 20% beyond the target on each side, so shapes often cross its edges.
  Point point(double size) { return {num(-0.2 * size, 1.2 * size), num(-0.2 * size, 1.2 * size)}; }
  Affine affine(double size) {
    Affine t;
    // Rotation and scale with a shift, an arbitrary matrix that may be singular or nearly so, a
    // pure shift, or identity, each one time in four.
    switch (pick(4)) {
      case 0:
        t = Affine::translate(num(-size, size), num(-size, size)) * Affine::rotate(num(-3, 3)) *
            Affine::scale(num(0.2, 3), num(0.2, 3));
        break;
      case 1:
        t = Affine{num(-2, 2), num(-2, 2),       num(-2, 2),
                   num(-2, 2), num(-size, size), num(-size, size)};
        break;
      case 2:
        t = Affine::translate(num(-size, size), num(-size, size));
        break;
      default:
        break;
    }
    // As the encoding keeps it.
    const auto c = t.coeffs();
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
            static_cast<float>(c[3]), static_cast<float>(c[4]), static_cast<float>(c[5])};
  }
  std::vector<ColorStop> stops() {
    std::vector<ColorStop> s;
    // One to four stops; a third are snapped to quarters, so offsets coincide often, and the rest
    // may lie slightly outside 0..1.
    const uint32_t n = 1 + pick(4);
    for (uint32_t i = 0; i < n; ++i)
      s.push_back(
          {static_cast<float>(pick(3) == 0 ? std::round(num(0, 1) * 4) / 4 : num(-0.1, 1.1)),
           color()});
    std::sort(s.begin(), s.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    // The first stop has the smallest offset, so a copy inserted after later stops is out of
    // order, and ramp raises it to the preceding offset, a hard stop.
    if (pick(3) == 0)
      s.insert(s.begin() + pick(static_cast<uint32_t>(s.size())), s[0]);  // a hard stop
    return s;
  }
  Brush brush(double size, const std::vector<Blob>& blobs) {
    // An extend by its enumerator value 0, 1 or 2.
    const auto extend = static_cast<Extend>(pick(3));
    // Colour, linear, concentric, two-point radial, sweep and image, each one time in six.
    switch (pick(6)) {
      case 0:
        return color();
      case 1:
        return Gradient{LinearGradient{point(size), point(size)}, extend, stops()};
      case 2: {
        // Concentric: one centre, with the start radius below 0.3 size and the end radius above
        // it.
        const Point c = point(size);
        return Gradient{RadialGradient{c, static_cast<float>(num(0, 0.3 * size)), c,
                                       static_cast<float>(num(0.3 * size, size))},
                        extend, stops()};
      }
      case 3:
        return Gradient{RadialGradient{point(size), static_cast<float>(num(0, 0.4 * size)),
                                       point(size), static_cast<float>(num(0, size))},
                        extend, stops()};
      case 4:
        // Start angle below 3 and end angle above 3.5, so the span is positive.
        return Gradient{SweepGradient{point(size), static_cast<float>(num(0, 3)),
                                      static_cast<float>(num(3.5, 7))},
                        extend, stops()};
      default: {
        // Blob k read as 3 + k by 5 - k: 3x5, 4x4 or 5x3 texels, each fitting in 16 pixels' bytes.
        const uint32_t k = pick(static_cast<uint32_t>(blobs.size()));
        Image im = Image::rgba8(blobs[k], 3 + k, 5 - k);
        im.alpha_type = static_cast<ImageAlphaType>(pick(2));
        im.quality = static_cast<ImageQuality>(pick(3));
        im.x_extend = static_cast<Extend>(pick(3));
        // The vertical extend matches the horizontal half the time, otherwise it is picked
        // independently.
        im.y_extend = pick(2) ? im.x_extend : static_cast<Extend>(pick(3));
        im.alpha = pick(3) == 0 ? static_cast<float>(num(0, 1)) : 1.0f;
        return im;
      }
    }
  }
  std::vector<Point> polygon(double size) {
    // Half the time an axis-aligned rectangle at least 1 by 1, otherwise a random triangle.
    if (pick(2)) {
      const double x = num(-0.2 * size, size), y = num(-0.2 * size, size);
      const double w = num(1, size), h = num(1, size);
      return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    }
    return {point(size), point(size), point(size)};
  }

 private:
  std::mt19937 rng_;
};

// Pixels that show one brush, for the random scenes' images: 3x5, 4x4 and 5x3.
std::vector<Blob> random_blobs() {
  // A fixed seed, so every run sees the same images; each blob holds 16 pixels of random bytes.
  std::mt19937 rng(99);
  std::vector<Blob> blobs;
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> b(15 * 4 + 4 * 4);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    blobs.push_back(Blob::make(std::move(b)));
  }
  return blobs;
}

// Every brush over random polygons and transforms: byte for byte the same
// on any number of threads, and within TOLERANCE of the exact reference
// (each draw's coverage and brush are rounded to 8 bits once, and every
// draw rounds the pixels it lands on). RASTER_BRUSH_SCENES sets how many
// (a few thousand by hand).
TEST(Brushes, RandomScenesMatchAcrossThreadsAndTheExactReference) {
  // Largest difference allowed in any channel byte.
  constexpr int TOLERANCE = 3;
  const std::vector<Blob> blobs = random_blobs();
  const char* asked = std::getenv("RASTER_BRUSH_SCENES");
  // A value that does not parse as a number gives 0 scenes.
  const uint32_t scenes = asked ? static_cast<uint32_t>(std::atoi(asked)) : 300;
  int most = 0;
  for (uint32_t seed = 1; seed <= scenes; ++seed) {
    Random rnd(seed);
    // Targets from 1 by 1 up to 40 by 70 pixels.
    const uint32_t w = 1 + rnd.pick(40), h = 1 + rnd.pick(70);
    const double size = std::max(w, h);
    std::vector<Draw> draws;
    for (uint32_t i = 0, n = 1 + rnd.pick(5); i < n; ++i) {
      // Shifts in the draw transform reach a quarter of the size, those in a brush transform half.
      Draw d{rnd.polygon(size), rnd.affine(size / 4), rnd.brush(size, blobs), std::nullopt};
      if (rnd.pick(2)) d.brush_transform = rnd.affine(size / 2);
      draws.push_back(std::move(d));
    }
    // Half the scenes start transparent, the others on a random colour.
    const Color base = rnd.pick(2) ? Color{0, 0, 0, 0} : rnd.color();
    const auto got = banded(draws, w, h, base, "seed " + std::to_string(seed));
    const auto want = exact(draws, w, h, base);
    const int off = worst(got, want);
    most = std::max(most, off);
    EXPECT_LE(off, TOLERANCE) << "seed " << seed;
  }
  // Printed so the margin under TOLERANCE can be seen.
  std::printf("worst pixel against the exact reference: %d\n", most);
}

// A small image of distinct pixels, straight alpha.
Image patchwork(uint32_t w, uint32_t h, uint32_t seed) {
  // Random bytes with no premultiplied flag set, so colour bytes may exceed alpha.
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(size_t{w} * h * 4);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
  return Image::rgba8(Blob::make(std::move(b)), w, h);
}

// Sets quality, both extends and the image's alpha in a copy.
Image with(Image im, ImageQuality q, Extend e, float alpha = 1) {
  im.quality = q;
  im.x_extend = im.y_extend = e;
  im.alpha = alpha;
  return im;
}

// One draw over the whole target per brush, each sampled across many
// texel edges or stops: the same pixels on every thread count, and ours no
// further from the exact reference than plain Cairo's.
TEST(Brushes, EachBrushOnItsOwnIsNoWorseThanCairo) {
  constexpr uint32_t W = 301, H = 337;
  const Image im = patchwork(7, 5, 4);
  const Affine turn = Affine::translate(150, 160) * Affine::rotate(0.35) * Affine::scale(1.1, 0.9);
  // Each texel of the 7x5 image spans 23 by 19 user units, shifted so texel edges and extended
  // copies cross the target.
  const Affine grow = Affine::translate(-60, -40) * Affine::scale(23, 19);
  const std::vector<ColorStop> hard{{0, Color{1, 0, 0, 1}},
                                    {0.4f, Color{1, 0.5f, 0, 1}},
                                    {0.4f, Color{0, 0, 1, 0.6f}},
                                    {1, Color{0, 1, 0.3f, 1}}};
  struct Case {
    const char* what;
    Brush brush;
    std::optional<Affine> bt;
  };
  // In the shrunk case the inverse of turn and the brush transform has columns about 2.2 and 1.7
  // image pixels long, so image_at averages 3 by 2 samples.
  const Case cases[] = {
      {"nearest pad", with(im, ImageQuality::Low, Extend::Pad), grow},
      {"nearest repeat", with(im, ImageQuality::Low, Extend::Repeat), grow},
      {"nearest reflect", with(im, ImageQuality::Low, Extend::Reflect, 0.7f), grow},
      {"bilinear repeat", with(im, ImageQuality::Medium, Extend::Repeat), grow},
      {"good repeat, grown", with(im, ImageQuality::High, Extend::Repeat), grow},
      {"good repeat, shrunk", with(patchwork(64, 48, 5), ImageQuality::High, Extend::Repeat),
       Affine::translate(-30, 10) * Affine::scale(0.4, 0.7)},
      {"linear hard stop, repeat", Gradient{LinearGradient{{0, 0}, {1, 0.3}}, Extend::Repeat, hard},
       Affine::rotate(0.2) * Affine::scale(37, 21)},
      {"linear reflect", Gradient{LinearGradient{{-40, 0}, {60, 90}}, Extend::Reflect, hard},
       std::nullopt},
      {"two-point pad", Gradient{RadialGradient{{-20, 10}, 5, {30, 40}, 120}, Extend::Pad, hard},
       std::nullopt},
      {"two-point repeat",
       Gradient{RadialGradient{{10, -30}, 0, {25, 5}, 70}, Extend::Repeat, hard}, std::nullopt},
  };
  for (const Case& k : cases) {
    const std::vector<Draw> draws{
        {{{-300, -300}, {300, -300}, {300, 300}, {-300, 300}}, turn, k.brush, k.bt}};
    const Color base{0.1f, 0.2f, 0.3f, 1};
    const auto got = banded(draws, W, H, base, k.what);
    const auto want = exact(draws, W, H, base);
    const int cairo = worst(plain_cairo(draws, W, H, base), want);
    // Ours may be off by 1 even where Cairo matches exactly.
    EXPECT_LE(worst(got, want), std::max(1, cairo)) << k.what << " (Cairo " << cairo << ")";
  }
}

// One ramp for every gradient kind: stops sharing an offset give the last
// from there on, repeat and reflect take stops that do not span 0..1 alike,
// and hard stops land on their pixels however large the gradient.
TEST(Brushes, EveryGradientKindReadsItsStopsAlike) {
  const Color R{1, 0, 0, 1}, G{0, 1, 0, 1}, B{0, 0, 1, 1};
  // seam has a hard stop from R to B at 0.37.
  const std::vector<ColorStop> last_twice{{0, R}, {1, G}, {1, B}}, inside{{0.3f, R}, {0.7f, B}},
      seam{{0, R}, {0.37f, R}, {0.37f, B}, {1, G}};
  // Over a 105 px strip each kind's t runs from 0 to 1 along x (the sweep's
  // along its angle).
  auto kinds = [](const std::vector<ColorStop>& stops, Extend e) {
    // The two-point gradient's centres are 0.001 apart, so gradient_t takes the quadratic path
    // rather than the concentric one; the sweep's centre is 10,000 px away, so its 0.0105 radian
    // span covers about 105 px.
    return std::vector<std::pair<const char*, Gradient>>{
        {"linear", Gradient{LinearGradient{{0, 4}, {105, 4}}, e, stops}},
        {"concentric", Gradient{RadialGradient{{0, 4}, 0, {0, 4}, 105}, e, stops}},
        {"two-point", Gradient{RadialGradient{{0, 4}, 0, {1e-3, 4}, 105}, e, stops}},
        {"sweep", Gradient{SweepGradient{{0, 1e4}, 4.712389f, 4.712389f + 0.0105f}, e, stops}}};
  };
  struct Case {
    const char* what;
    std::vector<ColorStop> stops;
    Extend extend;
    int x;
    std::array<uint8_t, 4> want;
    std::optional<Affine> bt;
  };
  // In the large repeated case the hard stop's t of 0.37 lands at device x = 0.37 * 3000 - 1040 =
  // 70.0, so pixel 70's centre, at t of about 0.3702, is just past it and reads B.
  const Case cases[] = {
      {"duplicate stops at 1, padded past the end",
       last_twice,
       Extend::Pad,
       140,
       {0, 0, 255, 255},
       std::nullopt},
      {"stops inside 0..1, repeated", inside, Extend::Repeat, 10, {170, 0, 85, 255}, std::nullopt},
      {"stops inside 0..1, reflected", inside, Extend::Reflect, 10, {255, 0, 0, 255}, std::nullopt},
      // 3,000 px a period, seen about its hard stop and its seam.
      {"hard stop of a large gradient, repeated",
       seam,
       Extend::Repeat,
       70,
       {0, 0, 255, 255},
       Affine::translate(-1040, 0) * Affine::scale(3000 / 105.0, 1)},
  };
  for (const Case& c : cases)
    for (const auto& [kind, g] : kinds(c.stops, c.extend)) {
      // The sweep is left out when a brush transform is set.
      if (c.bt && std::string(kind) == "sweep") continue;
      const std::string what = std::string(c.what) + ", " + kind;
      const std::vector<Draw> draws{{{{0, 0}, {160, 0}, {160, 8}, {0, 8}}, Affine(), g, c.bt}};
      const auto got = banded(draws, 160, 8, Color{0, 0, 0, 0}, what);
      EXPECT_LE(worst(got, exact(draws, 160, 8, Color{0, 0, 0, 0})), 1) << what;
      // Row 4, the strip's middle, at column x.
      const uint8_t* px = &got[(4 * 160 + static_cast<size_t>(c.x)) * 4];
      for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(px[k], c.want[k], 1) << what << " channel " << k;
    }
}

// Converted pixels are kept by everything of the image that they are made
// from: the same blob as straight and as premultiplied alpha, or read at
// another size, is converted again.
TEST(Brushes, ImagesAreKeptByBlobAlphaAndSize) {
  // Two texels: red 100 at alpha 128, and opaque green 200.
  const Blob blob = Blob::make({100, 0, 0, 128, 0, 200, 0, 255});
  Rasterizer r(2);
  std::vector<uint8_t> px(4 * 4 * 4);
  auto draw = [&](Image im) {
    Scene s;
    // Scaled by 2, each texel covers 2 by 2 pixels; the first pixel shows the first texel.
    s.draw_image(im, Affine::scale(2));
    EXPECT_TRUE(r.render(s, 4, 4, Color{0, 0, 0, 0}, px).has_value());
    return std::array<uint8_t, 4>{px[0], px[1], px[2], px[3]};
  };
  Image straight = Image::rgba8(blob, 2, 1);
  straight.quality = ImageQuality::Low;
  Image premultiplied = straight;
  premultiplied.alpha_type = ImageAlphaType::AlphaPremultiplied;
  // Straight alpha: 100 at alpha 128 becomes (100 * 128 + 127) / 255 = 50; premultiplied keeps
  // 100, as it does not exceed 128.
  EXPECT_EQ(draw(straight), (std::array<uint8_t, 4>{50, 0, 0, 128}));
  EXPECT_EQ(draw(premultiplied), (std::array<uint8_t, 4>{100, 0, 0, 128}));
  EXPECT_EQ(draw(straight), (std::array<uint8_t, 4>{50, 0, 0, 128}));
  Image column = premultiplied;
  // Read as one column, the second texel covers rows 2 and 3, whose first pixel begins at byte (2
  // * 4) * 4 = 32.
  column.width = 1, column.height = 2;
  draw(column);
  EXPECT_EQ((std::array<uint8_t, 4>{px[32], px[33], px[34], px[35]}),
            (std::array<uint8_t, 4>{0, 200, 0, 255}))
      << "the second pixel below the first";
}

// A brush no drawing library could sample (an image squeezed a
// hundred-thousandfold), and an image wider than any target: each draws
// what it shows, and the draws after them in the band still draw.
TEST(Brushes, ExtremeBrushesDrawAndSpareTheirBand) {
  // The row's first 10,000 texels are opaque red and the rest opaque blue.
  std::vector<uint8_t> wide(20000 * 4);
  for (size_t i = 0; i < 20000; ++i)
    (i < 10000 ? wide[i * 4] : wide[i * 4 + 2]) = 255, wide[i * 4 + 3] = 255;
  Image long_row = Image::rgba8(Blob::make(std::move(wide)), 20000, 1);
  long_row.quality = ImageQuality::Low;
  // The squeezed image covers the top 40 by 20 pixels; the 20,000-texel row, scaled by 0.002,
  // fills the bottom half at 500 texels a pixel; the white rectangle comes last, over both.
  const std::vector<Draw> draws{
      {{{0, 0}, {40, 0}, {40, 20}, {0, 20}},
       Affine(),
       with(patchwork(4, 4, 8), ImageQuality::Medium, Extend::Pad),
       Affine::scale(1, 1e-5)},
      {{{0, 0}, {20000, 0}, {20000, 1}, {0, 1}},
       Affine::translate(0, 20) * Affine::scale(0.002, 20),
       long_row,
       std::nullopt},
      {{{30, 10}, {38, 10}, {38, 38}, {30, 38}}, Affine(), Color{1, 1, 1, 1}, std::nullopt}};
  const auto got = banded(draws, 40, 40, Color{0, 0, 0, 1}, "extreme");
  EXPECT_LE(worst(got, exact(draws, 40, 40, Color{0, 0, 0, 1})), 1);
  auto at = [&](int x, int y) {
    const uint8_t* p = &got[(static_cast<size_t>(y) * 40 + static_cast<size_t>(x)) * 4];
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  // Pixel 5's centre reads texel 2,750, red; pixel 25's reads texel 12,750, blue; (34, 15) lies in
  // the white rectangle, drawn over the squeezed image.
  EXPECT_EQ(at(5, 30), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(25, 30), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(34, 15), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

}  // namespace
