/*
 * Builds a fixed test scene from a seeded generator, then draws it two ways. encode turns it into
 * fill and stroke commands for the vector library, and render_cairo paints it with Cairo into a
 * byte buffer. Both walk squares, discs, lines and dots in the same order, with the same sizes,
 * alphas and stroke settings, and both take each line's curve from segment, so the two outputs
 * describe one picture. Every value and the checksum depend on the order in which generate draws
 * random numbers from seed 12345.
 */
#include "reference_scene.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace reference {

namespace {

class Mulberry32 {
 public:
  explicit Mulberry32(uint32_t seed) : s_(seed) {}
  // Returns a value in [0, 1), because the 32-bit result is divided by 2^32. Each call advances
  // the state, so the order of calls fixes the scene.
  double next() {
    s_ += 0x6D2B79F5u;
    uint32_t t = s_;
    t = (t ^ (t >> 15)) * (t | 1);
    t = (t + (t ^ (t >> 7)) * (t | 61)) ^ t;
    return (t ^ (t >> 14)) / 4294967296.0;
  }
  // A whole channel value from 50 to 255: floor(next() * 206) gives 0..205, and 50 is added to it.
  double channel() { return 50 + std::floor(next() * 206); }

 private:
  uint32_t s_;
};

// The cubic of line segment k: Catmull-Rom through its neighbours.
void segment(const Line& l, int k, vec::Point& c1, vec::Point& c2) {
  // Indices are clamped to 0..12, so the end tangents reuse the end points. For k = 0, at(-1) is
  // p[0], which makes c1 = p[0] + (p[1] - p[0]) / 6.
  auto at = [&](int i) { return l.p[std::clamp(i, 0, 12)]; };
  c1 = at(k) + (at(k + 1) - at(k - 1)) * (1.0 / 6);
  c2 = at(k + 1) - (at(k + 2) - at(k)) * (1.0 / 6);
}

vec::Color color(const Rgb& c, float a) {
  return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), a};
}

}  // namespace

Scene generate() {
  Mulberry32 rnd(12345);
  Scene s;
  // Adds positions and one colour channel per shape, so changing the count or order of random
  // draws changes the sum.
  double& c = s.checksum;
  auto rgb = [&](double& r, double& g, double& b) {
    r = rnd.channel(), g = rnd.channel(), b = rnd.channel();
  };
  for (int i = 0; i < 2048; ++i) {
    // Coordinates stop 16 short of the right and bottom edges, so every 16 by 16 square lies
    // inside the image.
    const double x = std::floor(rnd.next() * (WIDTH - 16)),
                 y = std::floor(rnd.next() * (HEIGHT - 16));
    double r, g, b;
    rgb(r, g, b);
    c += x + y + r;
    s.squares.push_back({x, y, {r / 255, g / 255, b / 255}});
  }
  for (int i = 0; i < 40; ++i) {
    const double x = rnd.next() * WIDTH, y = rnd.next() * HEIGHT;
    double r, g, b;
    rgb(r, g, b);
    c += x + y + b;
    s.discs.push_back({x, y, {r / 255, g / 255, b / 255}});
  }
  for (int i = 0; i < 900; ++i) {
    Line l;
    // The 12 steps of 60 span 720 to the right, so the start x stays below WIDTH - 720. The start
    // y keeps 20 away from the top and bottom.
    l.p[0] = {rnd.next() * (WIDTH - 60 * 12), 20 + rnd.next() * (HEIGHT - 40)};
    // Each step moves y by up to 30 either way and clamps it to 0..HEIGHT.
    for (int k = 1; k <= 12; ++k)
      l.p[k] = {l.p[k - 1].x + 60,
                std::clamp(l.p[k - 1].y + (rnd.next() - 0.5) * 60, 0.0, double{HEIGHT})};
    for (int k = 0; k < 12; ++k) {
      vec::Point c1, c2;
      segment(l, k, c1, c2);
      // The control points computed here only feed the checksum.
      c += c1.y + l.p[k + 1].y;
    }
    double r, g, b;
    rgb(r, g, b);
    c += g;
    l.color = {r / 255, g / 255, b / 255};
    s.lines.push_back(l);
  }
  for (int i = 0; i < 60; ++i) {
    const double x = 10 + rnd.next() * (WIDTH - 20), y = 10 + rnd.next() * (HEIGHT - 20);
    double r, g, b;
    rgb(r, g, b);
    c += x + y + r;
    s.dots.push_back({x, y, {r / 255, g / 255, b / 255}});
  }
  return s;
}

vec::Scene encode(const Scene& s) {
  using namespace vec;
  vec::Scene out;
  for (const Square& q : s.squares)
    out.fill(Fill::NonZero, Affine(), color(q.color, 1), std::nullopt,
             Rect::from_xywh(q.x, q.y, 16, 16));
  for (const Disc& d : s.discs)
    out.fill(Fill::NonZero, Affine(),
             Gradient::radial({d.x, d.y}, 60)
                 .with_stops({{0, color(d.color, 0.9f)}, {1, color(d.color, 0)}}),
             std::nullopt, Circle{{d.x, d.y}, 60});
  // One style, 1.5 wide with round caps and joins, strokes both the lines and the dot rings.
  const Stroke line = Stroke::of_width(1.5).with_caps(Cap::Round).with_join(Join::Round);
  for (const Line& l : s.lines) {
    BezPath path;
    path.move_to(l.p[0]);
    for (int k = 0; k < 12; ++k) {
      Point c1, c2;
      segment(l, k, c1, c2);
      path.curve_to(c1, c2, l.p[k + 1]);
    }
    out.stroke(line, Affine(), color(l.color, 0.35f), std::nullopt, path);
  }
  for (const Dot& d : s.dots) {
    out.fill(Fill::NonZero, Affine(), color(d.color, 1), std::nullopt, Circle{{d.x, d.y}, 5});
    out.stroke(line, Affine(), Color{240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1}, std::nullopt,
               Circle{{d.x, d.y}, 5});
  }
  return out;
}

void render_cairo(const Scene& s, std::span<uint8_t> rgba) {
  // rgba must hold WIDTH * HEIGHT * 4 bytes, with rows packed one after another.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b);
  cairo_paint(cr);
  for (const Square& q : s.squares) {
    cairo_set_source_rgb(cr, q.color.r, q.color.g, q.color.b);
    cairo_rectangle(cr, q.x, q.y, 16, 16);
    cairo_fill(cr);
  }
  for (const Disc& d : s.discs) {
    cairo_pattern_t* g = cairo_pattern_create_radial(d.x, d.y, 0, d.x, d.y, 60);
    cairo_pattern_add_color_stop_rgba(g, 0, d.color.r, d.color.g, d.color.b, 0.9);
    cairo_pattern_add_color_stop_rgba(g, 1, d.color.r, d.color.g, d.color.b, 0);
    cairo_set_source(cr, g);
    cairo_arc(cr, d.x, d.y, 60, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }
  // These settings stay on the context, so they also apply to the dot rings below.
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const Line& l : s.lines) {
    cairo_move_to(cr, l.p[0].x, l.p[0].y);
    for (int k = 0; k < 12; ++k) {
      vec::Point c1, c2;
      segment(l, k, c1, c2);
      cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, l.p[k + 1].x, l.p[k + 1].y);
    }
    cairo_set_source_rgba(cr, l.color.r, l.color.g, l.color.b, 0.35);
    cairo_stroke(cr);
  }
  for (const Dot& d : s.dots) {
    // Without a new sub-path, cairo_arc would join the arc to a current point with a straight
    // segment.
    cairo_new_sub_path(cr);
    cairo_arc(cr, d.x, d.y, 5, 0, 2 * std::numbers::pi);
    cairo_set_source_rgb(cr, d.color.r, d.color.g, d.color.b);
    // Keeps the circle after filling, so the stroke below draws its ring.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 240 / 255.0, 240 / 255.0, 240 / 255.0);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const uint8_t* base = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < HEIGHT; ++y)
    for (uint32_t x = 0; x < WIDTH; ++x) {
      uint32_t v;
      // Rows are read by Cairo's stride, which can exceed WIDTH * 4. memcpy reads the word without
      // assuming alignment.
      std::memcpy(&v, base + static_cast<size_t>(y) * stride + x * 4, 4);
      uint8_t* o = rgba.data() + (static_cast<size_t>(y) * WIDTH + x) * 4;
      // An ARGB32 pixel is a native-endian word with A in the top byte, then R, G and B. The
      // shifts reorder it into R G B A bytes.
      o[0] = static_cast<uint8_t>(v >> 16), o[1] = static_cast<uint8_t>(v >> 8),
      o[2] = static_cast<uint8_t>(v), o[3] = static_cast<uint8_t>(v >> 24);
    }
  cairo_surface_destroy(surface);
}

}  // namespace reference
