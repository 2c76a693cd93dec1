#include "fast_stroke.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vec::raster {

namespace {

float word_float(uint32_t w) { return std::bit_cast<float>(w); }

struct Seg {
  float ax, ay, bx, by;
  // False when the chord continues the previous one, whose end disc already
  // covers this one's start.
  bool start_disc = true;
};

// Flattens a cubic into chords whose distance from the curve stays below
// `tol` pixels.
void flatten_cubic(Point p0, Point p1, Point p2, Point p3, double tol, std::vector<Seg>& out) {
  const double ddx = std::max(std::abs(p0.x - 2 * p1.x + p2.x), std::abs(p1.x - 2 * p2.x + p3.x));
  const double ddy = std::max(std::abs(p0.y - 2 * p1.y + p2.y), std::abs(p1.y - 2 * p2.y + p3.y));
  const double dd = std::sqrt(ddx * ddx + ddy * ddy);
  // The chord error of n even pieces is at most 6 dd / (8 n^2).
  int n = static_cast<int>(std::ceil(std::sqrt(0.75 * dd / tol)));
  n = std::clamp(n, 1, 128);
  Point prev = p0;
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const Point q = i == n ? p3 : p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    out.push_back({static_cast<float>(prev.x), static_cast<float>(prev.y), static_cast<float>(q.x),
                   static_cast<float>(q.y), i == 1});
    prev = q;
  }
}

}  // namespace

std::optional<double> fast_stroke_width(const Encoding& enc, const DrawCmd& c, const Affine& t) {
  if ((c.tag & 0xff) != draw_tag::COLOR || c.glyph_run >= 0 || c.style < 0 || c.huge) return std::nullopt;
  const Style& s = enc.styles[static_cast<size_t>(c.style)];
  if (!s.is_stroke() || s.join() != Join::Round || s.start_cap() != Cap::Round || s.end_cap() != Cap::Round)
    return std::nullopt;
  // A rotation with uniform scale keeps a circle a circle.
  const double scale2 = t.a * t.a + t.b * t.b;
  if (!(scale2 > 0) || std::abs(t.a - t.d) > 1e-6 * (1 + std::abs(t.a)) ||
      std::abs(t.b + t.c) > 1e-6 * (1 + std::abs(t.b)))
    return std::nullopt;
  const double w = s.width() * std::sqrt(scale2);
  if (!(w > 0) || !std::isfinite(w) || w > 64) return std::nullopt;
  return w;
}

void fast_stroke(cairo_surface_t* target, const Encoding& enc, const DrawCmd& c, const Affine& t, double width,
                 const float rgba[4], const IBox& box, std::vector<float>& scratch) {
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return;
  cairo_surface_flush(target);
  double ox, oy;
  cairo_surface_get_device_offset(target, &ox, &oy);
  const int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
  const IBox area = box.intersect({static_cast<int>(-ox), static_cast<int>(-oy), static_cast<int>(-ox) + sw,
                                   static_cast<int>(-oy) + sh});
  if (area.empty()) return;

  // The path in pixels, as chords.
  std::vector<Seg> segs;
  segs.reserve(32);
  uint32_t w = c.data_begin;
  const auto& pd = enc.path_data;
  auto pt = [&] {
    const Point p = t.apply({word_float(pd[w]), word_float(pd[w + 1])});
    w += 2;
    return p;
  };
  Point cur, start;
  bool open = false;
  auto dot = [&](Point p) {  // a lone point still shows its round caps
    segs.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.x), static_cast<float>(p.y)});
  };
  for (uint32_t k = c.tags_begin; k < c.tags_end; ++k) {
    switch (enc.path_tags[k]) {
      case path_tag::MOVE_TO:
        cur = start = pt();
        open = true;
        break;
      case path_tag::LINE_TO: {
        const Point p = pt();
        segs.push_back({static_cast<float>(cur.x), static_cast<float>(cur.y), static_cast<float>(p.x),
                        static_cast<float>(p.y)});
        cur = p;
        break;
      }
      case path_tag::QUAD_TO: {
        const Point q = pt(), p = pt();
        flatten_cubic(cur, cur + (q - cur) * (2.0 / 3), p + (q - p) * (2.0 / 3), p, 0.2, segs);
        cur = p;
        break;
      }
      case path_tag::CUBIC_TO: {
        const Point p1 = pt(), p2 = pt(), p3 = pt();
        flatten_cubic(cur, p1, p2, p3, 0.2, segs);
        cur = p3;
        break;
      }
      case path_tag::CLOSE:
        if (open)
          segs.push_back({static_cast<float>(cur.x), static_cast<float>(cur.y), static_cast<float>(start.x),
                          static_cast<float>(start.y)});
        cur = start;
        break;
    }
  }
  if (segs.empty() && open) dot(cur);
  for (const Seg& s : segs)
    if (!std::isfinite(s.ax) || !std::isfinite(s.ay) || !std::isfinite(s.bx) || !std::isfinite(s.by)) return;

  // Coverage: 1 within half the width, falling to 0 over one pixel around
  // it. `scratch` is all zeros between calls; only the touched span of each
  // row is read and cleared again.
  const float hw = static_cast<float>(width / 2);
  const int bw = area.x1 - area.x0, bh = area.y1 - area.y0;
  if (scratch.size() < static_cast<size_t>(bw) * bh) scratch.resize(static_cast<size_t>(bw) * bh, 0.0f);
  thread_local std::vector<int> span_lo, span_hi;
  span_lo.assign(static_cast<size_t>(bh), bw);
  span_hi.assign(static_cast<size_t>(bh), 0);
  const float reach = hw + 0.5f;
  const float reach2 = reach * reach;
  for (const Seg& s : segs) {
    const int x0 = std::max(area.x0, static_cast<int>(std::floor(std::min(s.ax, s.bx) - reach)));
    const int x1 = std::min(area.x1, static_cast<int>(std::ceil(std::max(s.ax, s.bx) + reach)));
    const int y0 = std::max(area.y0, static_cast<int>(std::floor(std::min(s.ay, s.by) - reach)));
    const int y1 = std::min(area.y1, static_cast<int>(std::ceil(std::max(s.ay, s.by) + reach)));
    if (x0 >= x1 || y0 >= y1) continue;
    const float dx = s.bx - s.ax, dy = s.by - s.ay;
    const float len2 = dx * dx + dy * dy;
    const float inv = len2 > 0 ? 1 / len2 : 0;
    const float L = std::sqrt(len2);
    const float inv_dx = dx != 0 ? 1 / dx : 0, inv_dy = dy != 0 ? 1 / dy : 0, rl = reach * L;
    for (int y = y0; y < y1; ++y) {
      const size_t r = static_cast<size_t>(y - area.y0);
      float* row = &scratch[r * bw] - area.x0;
      const float py = y + 0.5f - s.ay;
      // The row meets the capsule (a convex union of the two end discs and
      // the slab along the chord) in one interval of x; only it is visited.
      float ilo = INFINITY, ihi = -INFINITY;
      auto disc = [&](float cx, float cy) {
        const float t = reach2 - cy * cy;
        if (t > 0) {
          const float h = std::sqrt(t);
          ilo = std::min(ilo, cx - h);
          ihi = std::max(ihi, cx + h);
        }
      };
      if (s.start_disc) disc(0, py);
      disc(dx, py - dy);
      if (len2 > 0) {
        // Perpendicular distance below reach: |x dy - py dx| < reach L.
        float plo = -INFINITY, phi = INFINITY;
        if (dy != 0) {
          const float a = (py * dx - rl) * inv_dy, b = (py * dx + rl) * inv_dy;
          plo = std::min(a, b), phi = std::max(a, b);
        } else if (std::abs(py) >= reach) {
          plo = INFINITY;
        }
        // Projection within the chord: 0 <= x dx + py dy <= len2.
        float qlo = -INFINITY, qhi = INFINITY;
        if (dx != 0) {
          const float a = -py * dy * inv_dx, b = (len2 - py * dy) * inv_dx;
          qlo = std::min(a, b), qhi = std::max(a, b);
        } else if (py * dy < 0 || py * dy > len2) {
          qlo = INFINITY;
        }
        const float lo = std::max(plo, qlo), hi = std::min(phi, qhi);
        if (lo < hi) {
          ilo = std::min(ilo, lo);
          ihi = std::max(ihi, hi);
        }
      }
      if (!(ilo < ihi)) continue;
      // Pixels whose centre x + 0.5 - ax lies in [ilo, ihi]; rounding at the
      // ends only touches pixels of no coverage, which the distance test drops.
      const int lo = std::max(x0, static_cast<int>(std::floor(ilo + s.ax - 0.5f)));
      const int hi = std::min(x1, static_cast<int>(std::floor(ihi + s.ax - 0.5f)) + 1);
      int tlo = std::numeric_limits<int>::max(), thi = std::numeric_limits<int>::min();
      for (int x = lo; x < hi; ++x) {
        const float px = x + 0.5f - s.ax;
        float u = (px * dx + py * dy) * inv;
        u = u < 0 ? 0 : (u > 1 ? 1 : u);
        const float ex = px - u * dx, ey = py - u * dy;
        const float d2 = ex * ex + ey * ey;
        if (d2 >= reach2) continue;
        const float cov = hw - std::sqrt(d2) + 0.5f;
        if (cov > row[x]) row[x] = cov;
        tlo = std::min(tlo, x);
        thi = x + 1;
      }
      if (tlo < thi) {
        span_lo[r] = std::min(span_lo[r], tlo - area.x0);
        span_hi[r] = std::max(span_hi[r], thi - area.x0);
      }
    }
  }

  // Source-over of the premultiplied colour scaled by coverage.
  auto* base = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  const float cr = rgba[0] * rgba[3] * 255, cg = rgba[1] * rgba[3] * 255, cb = rgba[2] * rgba[3] * 255,
              ca = rgba[3] * 255;
  // A stroke thinner than a pixel covers at most its width of any pixel.
  const float cap = std::min(1.0f, static_cast<float>(width));
  for (int y = area.y0; y < area.y1; ++y) {
    const size_t r = static_cast<size_t>(y - area.y0);
    if (span_lo[r] >= span_hi[r]) continue;
    float* row = &scratch[r * bw];
    auto* out = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y + static_cast<int>(oy)) * stride) +
                static_cast<int>(ox) + area.x0;
    for (int x = span_lo[r]; x < span_hi[r]; ++x) {
      float cov = row[x];
      if (cov <= 0) continue;
      row[x] = 0;
      cov = std::min(cov, cap);
      const uint32_t d = out[x];
      const float sa = ca * cov, keep = 1 - sa / 255;
      const float rr = cr * cov + ((d >> 16) & 255) * keep;
      const float g = cg * cov + ((d >> 8) & 255) * keep;
      const float b = cb * cov + (d & 255) * keep;
      const float a = sa + (d >> 24) * keep;
      out[x] = static_cast<uint32_t>(a + 0.5f) << 24 | static_cast<uint32_t>(rr + 0.5f) << 16 |
               static_cast<uint32_t>(g + 0.5f) << 8 | static_cast<uint32_t>(b + 0.5f);
    }
  }
  cairo_surface_mark_dirty(target);
}

}  // namespace vec::raster
