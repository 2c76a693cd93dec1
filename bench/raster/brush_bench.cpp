/*
 * Draws 96 shapes filled with image and gradient brushes twice, once as a scene for the rasteriser
 * and once straight through Cairo, and times both. items() builds the shared list. encode() and
 * render_cairo() rotate each shape about its centre but keep its brush in scene coordinates.
 * brush_bench times Cairo on one thread and the rasteriser on 1, 2 and 8 threads, counts pixels
 * where 2 or 8 threads differ from 1, and measures how far the one-thread pixels are from Cairo's.
 */
#include "brush_bench.hpp"

#include <cairo.h>
#include <fmt/core.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "bench/redrawn.hpp"
#include "bench/timing.hpp"
#include "raster/raster.hpp"
#include "vector/vector.hpp"

namespace {

// Target size; the positions in items() are taken modulo W - 150 and H - 150 plus 75, so every
// shape centre stays at least 75 px inside.
constexpr uint32_t W = 1280, H = 760;

// What the scene is made of, drawn alike by the rasteriser and by Cairo.
struct Shape {
  // True gives a circle of radius size; false gives a rectangle 2 * size wide and 1.4 * size tall,
  // centred on (x, y).
  bool circle;
  // turn is a rotation in radians about (x, y), applied to the shape only.
  double x, y, size, turn;
};
struct Item {
  Shape shape;
  vec::Brush brush;
  // Maps the image's pixel space to scene space; it is read only for image brushes, and gradient
  // items pass Affine() because their points are already in scene coordinates.
  vec::Affine brush_transform;
};

// A smooth 64x64 picture with straight alpha, a different one per seed.
vec::Image picture(int seed) {
  std::vector<uint8_t> px(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &px[static_cast<size_t>(y * 64 + x) * 4];
      // u and v cover one period across the tile, and every frequency below is a whole number, so
      // a repeated tile joins without a seam.
      const double u = x / 64.0 * 2 * std::numbers::pi, v = y / 64.0 * 2 * std::numbers::pi;
      // 127.5 + 127 * sin stays within [0.5, 254.5], so the cast truncates into 0..254 with no
      // wrap.
      p[0] = static_cast<uint8_t>(127.5 + 127 * std::sin(u * (1 + seed) + v));
      p[1] = static_cast<uint8_t>(127.5 + 127 * std::cos(v * 2 - u * seed));
      p[2] = static_cast<uint8_t>(127.5 + 127 * std::sin(u + v * (2 + seed)));
      // Alpha runs from 160 - 95 = 65 to 255, so no pixel is fully transparent and the straight
      // colours always count.
      p[3] = static_cast<uint8_t>(160 + 95 * std::sin(u * 3) * std::sin(v * 2));
    }
  return vec::Image::rgba8(vec::Blob::make(std::move(px)), 64, 64);
}

// 96 draws of about 150 px: images of every quality and extend, linear,
// two-circle and concentric gradients with hard stops among their stops.
std::vector<Item> items() {
  using namespace vec;
  // Three tiles shared by all image items; each item copies one and sets its own quality and
  // extend.
  const Image pictures[] = {picture(0), picture(1), picture(2)};
  std::vector<Item> out;
  for (int i = 0; i < 96; ++i) {
    // Example: i = 1 gives x = 131 % 1130 + 75 = 206 and y = 71 % 610 + 75 = 146.
    const double x = (i * 131) % (W - 150) + 75, y = (i * 71) % (H - 150) + 75;
    // A circle on every third item, size 70 to 109, turn 0.37 rad per item.
    const Shape shape{i % 3 == 0, x, y, 70.0 + (i * 17) % 40, i * 0.37};
    // Cycles through the first three Extend values; render_cairo maps Pad, Repeat and anything
    // else to Reflect.
    const auto extend = static_cast<Extend>(i % 3);
    // Opaque colours, then one colour fading out: Cairo interpolates
    // straight colours and the rasteriser premultiplied ones, which only
    // differ between translucent stops of different colours.
    const std::vector<ColorStop> stops{{0, Color{1, 0.3f, 0.1f, 1}},
                                       {0.5f, Color{0.2f, 0.8f, 0.3f, 1}},
                                       {0.5f, Color{0.1f, 0.2f, 0.9f, 0.8f}},
                                       {1, Color{0.1f, 0.2f, 0.9f, 0}}};
    // Image, linear, two-circle radial, then concentric radial, in turn.
    switch (i % 4) {
      case 0: {
        Image im = pictures[i % 3];
        // Image items fall on i = 0, 4, 8, ..., so (i / 4) % 3 steps the quality once per image
        // item.
        im.quality = static_cast<ImageQuality>((i / 4) % 3);
        im.x_extend = im.y_extend = extend;
        // Read right to left: the tile's centre (32, 32) goes to the origin, is scaled by 0.6 to
        // 2.6, rotated, and is then placed on the shape's centre.
        out.push_back({shape, im,
                       Affine::translate(x, y) * Affine::rotate(i * 0.21) *
                           Affine::scale(0.6 + (i % 5) * 0.5) * Affine::translate(-32, -32)});
        break;
      }
      case 1:
        out.push_back({shape,
                       Gradient{LinearGradient{{x - 40, y - 30}, {x + 50, y + 20}}, extend, stops},
                       Affine()});
        break;
      case 2:
        // Start circle of radius 5 off centre, end circle of radius 90, so the circles are not
        // concentric.
        out.push_back(
            {shape,
             Gradient{RadialGradient{{x - 20, y - 10}, 5, {x + 10, y + 5}, 90}, extend, stops},
             Affine()});
        break;
      default:
        // Both centres on the shape's centre and a start radius of 0: a plain radial gradient out
        // to 60.
        out.push_back(
            {shape, Gradient{RadialGradient{{x, y}, 0, {x, y}, 60}, extend, stops}, Affine()});
        break;
    }
  }
  return out;
}

vec::Scene encode(const std::vector<Item>& items) {
  vec::Scene s;
  for (const Item& it : items) {
    // Rotation by turn about the shape's centre, the same steps render_cairo takes with
    // cairo_translate and cairo_rotate.
    const vec::Affine t = vec::Affine::translate(it.shape.x, it.shape.y) *
                          vec::Affine::rotate(it.shape.turn) *
                          vec::Affine::translate(-it.shape.x, -it.shape.y);
    // Composing with the inverse of t cancels the shape's rotation, so the brush stays in scene
    // coordinates as in Cairo; t is a rotation between translations and so always has an inverse.
    const std::optional<vec::Affine> bt = std::holds_alternative<vec::Image>(it.brush)
                                              ? std::optional(*t.inverse() * it.brush_transform)
                                              : std::optional(*t.inverse());
    if (it.shape.circle)
      s.fill(vec::Fill::NonZero, t, it.brush, bt,
             vec::Circle{{it.shape.x, it.shape.y}, it.shape.size});
    else
      s.fill(vec::Fill::NonZero, t, it.brush, bt,
             vec::Rect{it.shape.x - it.shape.size, it.shape.y - it.shape.size * 0.7,
                       it.shape.x + it.shape.size, it.shape.y + it.shape.size * 0.7});
  }
  return s;
}

// Copies the six coefficients in the order cairo_matrix_init takes them (xx, yx, xy, yy, x0, y0).
cairo_matrix_t cairo_of(const vec::Affine& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  return m;
}

// Cairo's own rendering, premultiplied R G B A bytes.
void render_cairo(const std::vector<Item>& items, std::vector<uint8_t>& rgba) {
  // ARGB32 holds premultiplied pixels as native-endian 32-bit words.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(surface);
  // The same background as the base colour brush_bench gives the rasteriser.
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
  cairo_paint(cr);
  // The tiles' surfaces are kept until the target has been read back, then destroyed.
  std::vector<cairo_surface_t*> images;
  for (const Item& it : items) {
    cairo_pattern_t* pat;
    if (const auto* g = std::get_if<vec::Gradient>(&it.brush)) {
      if (const auto* l = std::get_if<vec::LinearGradient>(&g->kind)) {
        pat = cairo_pattern_create_linear(l->start.x, l->start.y, l->end.x, l->end.y);
      } else {
        const auto& r = std::get<vec::RadialGradient>(g->kind);
        pat = cairo_pattern_create_radial(r.start_center.x, r.start_center.y, r.start_radius,
                                          r.end_center.x, r.end_center.y, r.end_radius);
      }
      for (const vec::ColorStop& c : g->stops)
        cairo_pattern_add_color_stop_rgba(pat, c.offset, c.color.r, c.color.g, c.color.b,
                                          c.color.a);
      cairo_pattern_set_extend(pat, static_cast<cairo_extend_t>(
                                        g->extend == vec::Extend::Pad      ? CAIRO_EXTEND_PAD
                                        : g->extend == vec::Extend::Repeat ? CAIRO_EXTEND_REPEAT
                                                                           : CAIRO_EXTEND_REFLECT));
    } else {
      const auto& im = std::get<vec::Image>(it.brush);
      // Converts the tile's straight RGBA to premultiplied ARGB32 with rounding: r = 200 and a =
      // 128 give (25600 + 127) / 255 = 100.
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
      // Cairo requires a flush before its data is written directly and mark_dirty afterwards.
      cairo_surface_flush(s);
      uint8_t* base = cairo_image_surface_get_data(s);
      const auto bytes = im.data.bytes();
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const uint8_t* p = &bytes[static_cast<size_t>(y * 64 + x) * 4];
          const uint32_t a = p[3];
          const uint32_t v = a << 24 | (p[0] * a + 127) / 255 << 16 | (p[1] * a + 127) / 255 << 8 |
                             (p[2] * a + 127) / 255;
          // Rows start at the surface's stride, which can be wider than 64 * 4 bytes.
          std::memcpy(base + y * cairo_image_surface_get_stride(s) + x * 4, &v, 4);
        }
      cairo_surface_mark_dirty(s);
      images.push_back(s);
      pat = cairo_pattern_create_for_surface(s);
      // Only x_extend is read; items() always sets y_extend to the same value.
      cairo_pattern_set_extend(pat, im.x_extend == vec::Extend::Pad      ? CAIRO_EXTEND_PAD
                                    : im.x_extend == vec::Extend::Repeat ? CAIRO_EXTEND_REPEAT
                                                                         : CAIRO_EXTEND_REFLECT);
      cairo_pattern_set_filter(pat, im.quality == vec::ImageQuality::Low ? CAIRO_FILTER_NEAREST
                                    : im.quality == vec::ImageQuality::High
                                        ? CAIRO_FILTER_GOOD
                                        : CAIRO_FILTER_BILINEAR);
      // A Cairo pattern matrix maps user space to pattern space, the opposite direction to
      // brush_transform, so it takes the inverse.
      const cairo_matrix_t m = cairo_of(*it.brush_transform.inverse());
      cairo_pattern_set_matrix(pat, &m);
    }
    cairo_save(cr);
    cairo_translate(cr, it.shape.x, it.shape.y);
    cairo_rotate(cr, it.shape.turn);
    cairo_translate(cr, -it.shape.x, -it.shape.y);
    if (it.shape.circle)
      cairo_arc(cr, it.shape.x, it.shape.y, it.shape.size, 0, 2 * std::numbers::pi);
    else
      cairo_rectangle(cr, it.shape.x - it.shape.size, it.shape.y - it.shape.size * 0.7,
                      2 * it.shape.size, 1.4 * it.shape.size);
    // The path already built under the rotation is kept, while the source set next is fixed in
    // unrotated space, matching encode's inverse of t.
    cairo_identity_matrix(cr);  // the brush in scene coordinates
    cairo_set_source(cr, pat);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pat);
  }
  cairo_destroy(cr);
  // Drawing must be complete before the pixels are read.
  cairo_surface_flush(surface);
  const uint8_t* base = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      uint32_t v;
      // Reorders each ARGB word into R G B A bytes, still premultiplied, so the output compares
      // byte for byte with the rasteriser's.
      std::memcpy(&v, base + static_cast<size_t>(y) * stride + x * 4, 4);
      uint8_t* o = rgba.data() + (static_cast<size_t>(y) * W + x) * 4;
      o[0] = static_cast<uint8_t>(v >> 16), o[1] = static_cast<uint8_t>(v >> 8),
      o[2] = static_cast<uint8_t>(v), o[3] = static_cast<uint8_t>(v >> 24);
    }
  cairo_surface_destroy(surface);
  for (cairo_surface_t* s : images) cairo_surface_destroy(s);
}

}  // namespace

void brush_bench() {
  const std::vector<Item> list = items();
  const vec::Scene scene = encode(list);
  // Matches Cairo's background so that the two outputs can be compared.
  const vec::Color base{0.1f, 0.1f, 0.12f, 1};
  // render_cairo writes into its buffer without resizing it, so all three buffers are sized here.
  std::vector<uint8_t> out(size_t{W} * H * 4), cairo(out.size()), one(out.size());
  const double cairo_ms = bench::median_ms(11, [&] { render_cairo(list, cairo); });
  fmt::print("brushes_cairo_threads_1: {:.2f} ms\n", cairo_ms);
  size_t differ = 0;
  for (unsigned n : {1u, 2u, 8u}) {
    vec::raster::Rasterizer r(n);
    bench::Redrawn again(scene);
    // Three untimed frames before the timed ones.
    for (int i = 0; i < 3; ++i) (void)r.render(again.next(), W, H, base, out);
    const double ms = bench::median_ms(21, [&] { (void)r.render(again.next(), W, H, base, out); });
    fmt::print("brushes_threads_{}: {:.2f} ms   brushes_cairo_over_threads_{}: {:.2f} x\n", n, ms,
               n, cairo_ms / ms);
    // One thread runs first, so one holds its pixels before 2 and 8 threads are compared with it;
    // on this pass every pixel matches.
    if (n == 1) one = out;
    // Totals are added up over both 2 and 8 threads, so one pixel can count twice.
    for (size_t i = 0; i < out.size(); i += 4) differ += std::memcmp(&out[i], &one[i], 4) != 0;
  }
  // Pixels of 2 or 8 threads not those of 1 (each brush is sampled the same
  // anywhere; what differs, differs in the shapes' coverage).
  fmt::print("brushes_pixels_unlike_1_thread: {}\n", differ);
  double sum = 0;
  size_t far = 0;
  for (size_t p = 0; p < size_t{W} * H; ++p) {
    // The largest of the four channel differences, which decides whether the pixel counts as far
    // off.
    int worst = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = std::abs(int{one[p * 4 + k]} - int{cairo[p * 4 + k]});
      sum += d;
      worst = std::max(worst, d);
    }
    far += worst > 8;
  }
  // The mean is over all W * H * 4 channel values.
  fmt::print("brushes_vs_cairo_mean_abs_diff: {:.3f} /255\n", sum / (double{W} * H * 4));
  fmt::print("brushes_vs_cairo_pixels_off_by_more_than_8: {:.3f} %\n",
             100.0 * far / (double{W} * H));
}
