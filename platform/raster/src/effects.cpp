/*
 * Draws blurred rounded-rectangle masks and composites layer pixels by hand, outside the drawing
 * library's own operators. blurred_rrect_mask fills an A8 surface row by row through
 * surface_of_rows, integrating erf-based horizontal spans under Gaussian row weights.
 * composite_layer reads its three image surfaces through view_of and walks the source's pixels,
 * mapping each to the destination by the difference of device offsets. For mix modes it
 * unpremultiplies colours, blends them with blend or blend_channel, then applies Porter-Duff
 * factors from pd_factors. Finally it moves each destination pixel toward the result by the clip
 * coverage and repacks it.
 */
#include "effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gradient_rows.hpp"

namespace vec::raster {

namespace {

// Clamps to [0, 1]; a NaN fails both comparisons and so gives 0.
float unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN -> 0
double unit(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Abramowitz and Stegun 7.1.26: |error| below 1.5e-7, plenty for 8-bit coverage.
double erf_fast(double x) {
  // erf is odd, so the approximation is evaluated on |x| and the sign is put back.
  const double s = x < 0 ? -1 : 1;
  x = std::abs(x);
  const double t = 1 / (1 + 0.3275911 * x);
  const double y =
      1 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t +
           0.254829592) *
              t * std::exp(-x * x);
  return s * y;
}

struct SurfaceView {
  uint32_t* px;
  int stride;  // in pixels
  int w, h;
  double ox, oy;  // pixel = scene + offset
};

// Flushes first so pending drawing is in memory before the pixels are read. The byte stride is
// divided by 4 to count 32-bit pixels.
SurfaceView view_of(cairo_surface_t* s) {
  cairo_surface_flush(s);
  SurfaceView v;
  v.px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  v.stride = cairo_image_surface_get_stride(s) / 4;
  v.w = cairo_image_surface_get_width(s);
  v.h = cairo_image_surface_get_height(s);
  cairo_surface_get_device_offset(s, &v.ox, &v.oy);
  return v;
}

// Separable and non-separable blend functions on straight colours (W3C compositing).
float blend_channel(Mix mix, float cb, float cs) {
  switch (mix) {
    case Mix::Multiply:
      return cb * cs;
    case Mix::Screen:
      return cb + cs - cb * cs;
    case Mix::Overlay:
      // Overlay is HardLight with backdrop and source swapped.
      return blend_channel(Mix::HardLight, cs, cb);
    case Mix::Darken:
      return std::min(cb, cs);
    case Mix::Lighten:
      return std::max(cb, cs);
    case Mix::ColorDodge:
      // A black backdrop stays black even under a white source. Otherwise, e.g. cb 0.3, cs 0.5
      // gives 0.3 / 0.5 = 0.6.
      if (cb <= 0) return 0;
      if (cs >= 1) return 1;
      return std::min(1.0f, cb / (1 - cs));
    case Mix::ColorBurn:
      if (cb >= 1) return 1;
      if (cs <= 0) return 0;
      return 1 - std::min(1.0f, (1 - cb) / cs);
    case Mix::HardLight:
      // A source at or below 0.5 multiplies with the source doubled; above it screens with 2cs -
      // 1, e.g. cs 0.75 screens with 0.5.
      return cs <= 0.5f ? cb * 2 * cs : blend_channel(Mix::Screen, cb, 2 * cs - 1);
    case Mix::SoftLight: {
      if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
      const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case Mix::Difference:
      return std::abs(cb - cs);
    case Mix::Exclusion:
      return cb + cs - 2 * cb * cs;
    default:
      // Normal, and any mode not listed above, yields the source colour.
      return cs;
  }
}

using Rgb = std::array<float, 3>;
float lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }
// Pulls channels that fell below 0 or above 1 toward the luminance while keeping it. The != 0
// tests avoid dividing by zero.
Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (float& v : c) {
    if (n < 0 && l - n != 0) v = l + (v - l) * l / (l - n);
    if (x > 1 && x - l != 0) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}
Rgb set_lum(Rgb c, float l) {
  const float d = l - lum(c);
  for (float& v : c) v += d;
  return clip_color(c);
}
float sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
// Keeps the channels' order, sets the largest to s and the smallest to 0, and scales the middle
// one. E.g. {0.2, 0.6, 0.4} with s 0.5 gives {0, 0.5, 0.25}. All three channels equal gives black.
Rgb set_sat(Rgb c, float s) {
  int imax = 0, imin = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[imax]) imax = i;
    if (c[i] < c[imin]) imin = i;
  }
  if (imax == imin) return {0, 0, 0};
  const int imid = 3 - imax - imin;
  Rgb r{0, 0, 0};
  const float range = c[imax] - c[imin];
  r[imid] = (c[imid] - c[imin]) * s / range;
  r[imax] = s;
  r[imin] = 0;
  return r;
}

// Hue, Saturation, Color and Luminosity mix whole colours; every other mode goes channel by
// channel.
Rgb blend(Mix mix, const Rgb& cb, const Rgb& cs) {
  switch (mix) {
    case Mix::Hue:
      return set_lum(set_sat(cs, sat(cb)), lum(cb));
    case Mix::Saturation:
      return set_lum(set_sat(cb, sat(cs)), lum(cb));
    case Mix::Color:
      return set_lum(cs, lum(cb));
    case Mix::Luminosity:
      return set_lum(cb, lum(cs));
    default:
      return {blend_channel(mix, cb[0], cs[0]), blend_channel(mix, cb[1], cs[1]),
              blend_channel(mix, cb[2], cs[2])};
  }
}

// Porter-Duff factors (Fa for the source, Fb for the backdrop).
void pd_factors(Compose op, float as, float ab, float& fa, float& fb) {
  // The result is source * fa + backdrop * fb for colour and alpha alike. Plus gives sums that the
  // caller clamps to 1.
  switch (op) {
    case Compose::Clear:
      fa = 0, fb = 0;
      return;
    case Compose::Copy:
      fa = 1, fb = 0;
      return;
    case Compose::Dest:
      fa = 0, fb = 1;
      return;
    case Compose::SrcOver:
      fa = 1, fb = 1 - as;
      return;
    case Compose::DestOver:
      fa = 1 - ab, fb = 1;
      return;
    case Compose::SrcIn:
      fa = ab, fb = 0;
      return;
    case Compose::DestIn:
      fa = 0, fb = as;
      return;
    case Compose::SrcOut:
      fa = 1 - ab, fb = 0;
      return;
    case Compose::DestOut:
      fa = 0, fb = 1 - as;
      return;
    case Compose::SrcAtop:
      fa = ab, fb = 1 - as;
      return;
    case Compose::DestAtop:
      fa = 1 - ab, fb = as;
      return;
    case Compose::Xor:
      fa = 1 - ab, fb = 1 - as;
      return;
    case Compose::Plus:
    case Compose::PlusLighter:
      fa = 1, fb = 1;
      return;
  }
  // An operator value not handled above falls back to source-over.
  fa = 1, fb = 1 - as;
}

}  // namespace

// Clamps each offset into [0, 1] and raises it to at least the previous one. E.g. {0.5, 0.2, 1.4}
// becomes {0.5, 0.5, 1}.
std::vector<ColorStop> sanitize_stops(std::span<const ColorStop> stops) {
  std::vector<ColorStop> out(stops.begin(), stops.end());
  float floor = 0;
  for (ColorStop& s : out) {
    s.offset = std::max(unit(s.offset), floor);
    floor = s.offset;
  }
  return out;
}

CairoSurface blurred_rrect_mask(const IBox& box, const Affine& device_to_local, const Rect& rect,
                                double radius, double std_dev) {
  // A negative radius becomes 0, and a radius is capped at half the shorter side.
  const double r = std::min(radius > 0 ? radius : 0.0, std::min(rect.width(), rect.height()) / 2);
  const double sigma = std_dev;
  // Scales a distance into an erf argument for a Gaussian of deviation sigma.
  const double inv = 1 / (sigma * std::numbers::sqrt2);
  // The blur of a rounded rectangle, integrated across rows: each row of the
  // shape is a span whose horizontal blur is exact (erf), and the rows are
  // summed with Gaussian weights over +-3 sigma.
  constexpr int SAMPLES = 12;
  return surface_of_rows<uint8_t>(CAIRO_FORMAT_A8, box, [&](int y, uint8_t* row) {
    for (int x = box.x0; x < box.x1; ++x) {
      const Point p = device_to_local.apply({x + 0.5, y + 0.5});
      // Only the rectangle's rows within 3 sigma of the pixel's local y are sampled; weights
      // beyond are negligible.
      const double lo = std::max(rect.y0, p.y - 3 * sigma), hi = std::min(rect.y1, p.y + 3 * sigma);
      double acc = 0;
      if (hi > lo) {
        // Midpoint rule with SAMPLES slices of the clipped interval.
        const double step = (hi - lo) / SAMPLES;
        for (int k = 0; k < SAMPLES; ++k) {
          const double yy = lo + (k + 0.5) * step;
          // Inset of the row's ends inside the corner arcs.
          double inset = 0;
          // dy is how far the row lies into a corner band, and the arc pulls its ends in by r -
          // sqrt(r^2 - dy^2). With r 4 this gives 4 at dy 4 and 0 at dy 0.
          const double dy =
              yy < rect.y0 + r ? rect.y0 + r - yy : (yy > rect.y1 - r ? yy - (rect.y1 - r) : 0);
          if (dy > 0) inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
          const double xl = rect.x0 + inset, xr = rect.x1 - inset;
          // The exact horizontal blur of the span [xl, xr] at p.x.
          const double span = 0.5 * (erf_fast((p.x - xl) * inv) - erf_fast((p.x - xr) * inv));
          const double g = std::exp(-(yy - p.y) * (yy - p.y) / (2 * sigma * sigma));
          acc += span * g * step;
        }
        // Normalises the Gaussian weights, so a pixel deep inside comes out near 1.
        acc /= sigma * std::sqrt(2 * std::numbers::pi);
      }
      row[x - box.x0] = static_cast<uint8_t>(unit(acc) * 255 + 0.5);
    }
  });
}

void composite_layer(cairo_surface_t* src_s, cairo_surface_t* cov_s, cairo_surface_t* dst_s,
                     float alpha, Mix mix, Compose compose, LayerKind kind) {
  const SurfaceView src = view_of(src_s);
  const SurfaceView dst = view_of(dst_s);
  cairo_surface_flush(cov_s);
  const uint8_t* cov = cairo_image_surface_get_data(cov_s);
  const int cov_stride = cairo_image_surface_get_stride(cov_s);
  if (!src.px || !dst.px || !cov) return;
  // Scene pixel (sx, sy) is src pixel (sx + src.ox, ...) and dst pixel (sx + dst.ox, ...).
  const int dx = static_cast<int>(dst.ox - src.ox), dy = static_cast<int>(dst.oy - src.oy);
  const float a_layer = unit(alpha);
  for (int y = 0; y < src.h; ++y) {
    const int ty = y + dy;
    if (ty < 0 || ty >= dst.h) continue;
    for (int x = 0; x < src.w; ++x) {
      const int tx = x + dx;
      if (tx < 0 || tx >= dst.w) continue;
      // The coverage surface is indexed on the source's pixel grid. Zero coverage leaves the
      // destination pixel untouched.
      const float c = cov[y * cov_stride + x] / 255.0f;
      if (c <= 0) continue;
      const uint32_t sp = src.px[y * src.stride + x];
      uint32_t& dp = dst.px[ty * dst.stride + tx];
      // Unpacks premultiplied ARGB32 words (alpha in the top byte) and scales the source by the
      // layer alpha.
      const float s[4] = {((sp >> 16) & 255) / 255.0f * a_layer,
                          ((sp >> 8) & 255) / 255.0f * a_layer, (sp & 255) / 255.0f * a_layer,
                          (sp >> 24) / 255.0f * a_layer};
      const float d[4] = {((dp >> 16) & 255) / 255.0f, ((dp >> 8) & 255) / 255.0f,
                          (dp & 255) / 255.0f, (dp >> 24) / 255.0f};
      float o[4];
      if (kind == LayerKind::Luminance) {
        // The layer's luminance (on premultiplied colour: luminance times alpha) keeps the
        // backdrop.
        const float m = unit(0.2125f * s[0] + 0.7154f * s[1] + 0.0721f * s[2]);
        for (int i = 0; i < 4; ++i) o[i] = d[i] * m;
      } else {
        float sm[3] = {s[0], s[1], s[2]};
        // Normal and Clip skip mixing, as does a transparent source, which would divide by zero.
        if (mix != Mix::Normal && mix != Mix::Clip && s[3] > 0) {
          const Rgb cs{s[0] / s[3], s[1] / s[3], s[2] / s[3]};
          const Rgb cb = d[3] > 0 ? Rgb{d[0] / d[3], d[1] / d[3], d[2] / d[3]} : Rgb{0, 0, 0};
          const Rgb b = blend(mix, cb, cs);
          // The source colour shows where the backdrop is transparent and the mixed colour where
          // it is opaque. The sum is premultiplied again by source alpha.
          for (int i = 0; i < 3; ++i) sm[i] = s[3] * ((1 - d[3]) * cs[i] + d[3] * unit(b[i]));
        }
        float fa, fb;
        pd_factors(compose, s[3], d[3], fa, fb);
        for (int i = 0; i < 3; ++i) o[i] = std::min(1.0f, sm[i] * fa + d[i] * fb);
        o[3] = std::min(1.0f, s[3] * fa + d[3] * fb);
      }
      // Moves from the backdrop toward the composite by coverage: c 1 takes the result, c 0.5 goes
      // halfway.
      for (int i = 0; i < 4; ++i) o[i] = d[i] + (o[i] - d[i]) * c;
      dp = pack_premul(o[0], o[1], o[2], o[3]);
    }
  }
  // Tells the library the pixels changed behind its back.
  cairo_surface_mark_dirty(dst_s);
}

}  // namespace vec::raster
