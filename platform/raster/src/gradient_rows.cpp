/*
 * Evaluates gradients for runs of row pixels: GradientRows maps each pixel centre through the
 * device-to-brush affine, finds the gradient's t for its kind, and reads the colour from a
 * ColorTable after extend_t. A ColorTable samples a Ramp of premultiplied stops at 256 positions
 * and flags entries where the ramp must be read at t itself. ColorTables shares tables across
 * threads under one mutex, keyed by the extend mode and stop bytes, and end_render drops the
 * tables no get asked for since the previous call. Padded concentric gradients over tables without
 * flagged entries take a float kernel (portable, SSE2 or AVX2) chosen once per process.
 */
#include "gradient_rows.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cpu_avx2.hpp"
#include "span.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vec::raster {

// Each column is handled on its own in float, in the same order of steps as the vector kernels, so
// any mix of them gives the same words.
void padded_ring_portable(const PaddedRing& g, int x0, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    const float c = static_cast<float>(x0 + i) + 0.5f;
    const float bx = g.ma * c + g.rx, by = g.mb * c + g.ry;
    const float t = (std::sqrt(bx * bx + by * by) - g.from) * g.inv;
    // As extend_t pads: within 0..1, and what is not finite to 0.
    const float u = t > 0 && t < INFINITY ? (t < 1 ? t : 1) : 0;
    // u lies within 0..1, so the index lies within 0..255: u = 1 gives 255.5, which truncates to
    // 255, and u = 0.5 gives 128.
    out[i] = g.lut[static_cast<int>(u * 255.0f + 0.5f)];
  }
}

// Four columns per iteration. Columns left over, or all of them when SSE2 is not compiled in, go
// to the portable loop.
void padded_ring_sse2(const PaddedRing& g, int x0, int n, uint32_t* out) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 ma = _mm_set1_ps(g.ma), mb = _mm_set1_ps(g.mb);
  const __m128 rx = _mm_set1_ps(g.rx), ry = _mm_set1_ps(g.ry);
  const __m128 from = _mm_set1_ps(g.from), inv = _mm_set1_ps(g.inv);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), inf = _mm_set1_ps(INFINITY);
  const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  __m128 c = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x0, x0 + 1, x0 + 2, x0 + 3)), half);
  for (; i + 4 <= n; i += 4) {
    const __m128 bx = _mm_add_ps(_mm_mul_ps(ma, c), rx);
    const __m128 by = _mm_add_ps(_mm_mul_ps(mb, c), ry);
    const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by)));
    const __m128 t = _mm_mul_ps(_mm_sub_ps(d, from), inv);
    // max takes its second operand for NaN, and NaN fails the comparison.
    const __m128 u = _mm_and_ps(_mm_cmplt_ps(t, inf), _mm_min_ps(_mm_max_ps(t, zero), one));
    alignas(16) int idx[4];
    // Truncation matches the portable static_cast<int>.
    _mm_store_si128(reinterpret_cast<__m128i*>(idx),
                    _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(u, k255), half)));
    for (int k = 0; k < 4; ++k) out[i + k] = g.lut[idx[k]];
    c = _mm_add_ps(c, _mm_set1_ps(4.0f));
  }
#endif
  if (i < n) padded_ring_portable(g, x0 + i, n - i, out + i);
}

// On x86 the AVX2 kernel is used when the CPU reports it. Otherwise the SSE2 entry is used, which
// itself reduces to the portable loop without SSE2.
PaddedRingFn padded_ring_kernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (cpu_has_avx2()) return padded_ring_avx2;
#endif
  return padded_ring_sse2;
}

// Works through the row in stretches of at most 64 columns so the ring words fit in a stack
// buffer. For example, n = 150 gives stretches of 64, 64 and 22, each computed into src and then
// composited through its slice of the mask.
void ring_span_rows(const PaddedRing& g, int x0, int n, const uint8_t* mask, uint32_t* dst) {
  static const PaddedRingFn ring = padded_ring_kernel();
  const SourceSpanFn source = span_kernels().source;
  constexpr int STRETCH = 64;
  uint32_t src[STRETCH];
  for (int i = 0; i < n; i += STRETCH) {
    const int k = std::min(STRETCH, n - i);
    ring(g, x0 + i, k, src);
    source(dst + i, mask + i, k, src);
  }
}

RingSpanFn ring_span_kernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (cpu_has_avx2()) return ring_span_avx2;
#endif
  return ring_span_rows;
}

namespace {

// NaN fails v > 0 and so gives 0.
float unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN -> 0

}  // namespace

// Each channel and alpha are clamped to 0..1, and each channel is then multiplied by alpha. Two
// extra slots are reserved for the stops that repeat adds.
Ramp::Ramp(std::span<const ColorStop> stops, Extend extend) {
  stops_.reserve(stops.size() + 2);
  for (const ColorStop& s : stops) {
    const float a = unit(s.color.a);
    stops_.push_back(
        {s.offset, {unit(s.color.r) * a, unit(s.color.g) * a, unit(s.color.b) * a, a}});
  }
  // Repeated, the last stop leads into the first of the next period: the
  // stretches before the first stop and after the last are one.
  if (extend == Extend::Repeat && !stops_.empty()) {
    // For example, red at 0.2 and blue at 0.8 gain blue at -0.2 and red at 1.2. t = 0.9 then lies
    // a quarter of the way from blue to red, since (0.9 - 0.8) / 0.4 = 0.25.
    const Stop first = stops_.front(), last = stops_.back();
    stops_.insert(stops_.begin(), {last.offset - 1, last.color});
    stops_.push_back({first.offset + 1, first.color});
  }
}

std::array<float, 4> Ramp::color(float t) const {
  if (stops_.empty()) return {0, 0, 0, 0};
  // A NaN t fails the comparison and takes the first colour.
  if (!(t >= stops_.front().offset)) return stops_.front().color;
  // The last stop at or before t.
  const auto after = std::upper_bound(stops_.begin(), stops_.end(), t,
                                      [](float v, const Stop& s) { return v < s.offset; });
  // upper_bound finds the first stop whose offset is above t. When there is none, t is at or past
  // the last stop.
  if (after == stops_.end()) return stops_.back().color;
  const Stop& a = *(after - 1);
  const Stop& b = *after;
  // a.offset <= t < b.offset, so the divisor is positive. unit keeps rounding within 0..1.
  const float u = unit((t - a.offset) / (b.offset - a.offset));
  std::array<float, 4> c;
  for (int k = 0; k < 4; ++k) c[k] = a.color[k] + (b.color[k] - a.color[k]) * u;
  return c;
}

// Only neighbouring stops can share an offset, because the offsets never decrease.
bool Ramp::jumps_within(float lo, float hi) const {
  for (size_t i = 0; i + 1 < stops_.size(); ++i)
    if (stops_[i].offset == stops_[i + 1].offset && stops_[i].offset >= lo &&
        stops_[i].offset <= hi && stops_[i].color != stops_[i + 1].color)
      return true;
  return false;
}

ColorTable::ColorTable(std::span<const ColorStop> stops, Extend extend) : ramp(stops, extend) {
  // An entry stands for the positions within half a step of its own: it is
  // marked where the ramp jumps there, or strays from the entry's colour by
  // more than a level.
  constexpr float STRAY = 1.0f / 255;
  // For entry i the half-step window is lo = (i - 0.5) / 255 to hi = (i + 0.5) / 255, clipped to
  // 0..1. For i = 0 this gives 0 to 0.5 / 255.
  for (int i = 0; i < 256; ++i) {
    const float t = i / 255.0f;
    const auto c = ramp.color(t);
    words[i] = pack_premul(c[0], c[1], c[2], c[3]);
    const float lo = std::max(0.0f, (i - 0.5f) / 255), hi = std::min(1.0f, (i + 0.5f) / 255);
    bool mark = ramp.jumps_within(lo, hi);
    for (float at : {lo, hi}) {
      const auto d = ramp.color(at);
      // Stops as soon as one channel at either end of the window differs from the entry's colour
      // by more than 1/255.
      for (int k = 0; k < 4 && !mark; ++k) mark = std::abs(d[k] - c[k]) > STRAY;
    }
    exact[i] = mark;
    any_exact = any_exact || mark;
  }
}

const ColorTable& ColorTables::get(std::span<const ColorStop> stops, Extend extend) {
  // Without padding, equal bytes mean equal stop fields, so the raw bytes can serve as the key.
  static_assert(sizeof(ColorStop) == 5 * sizeof(float), "stops compare by their bytes");
  std::string key(1, static_cast<char>(extend));
  key.append(reinterpret_cast<const char*>(stops.data()), stops.size_bytes());
  {
    const std::lock_guard lock(mu_);
    if (const auto it = tables_.find(key); it != tables_.end()) {
      it->second.used = true;
      return it->second.table;
    }
  }
  // Made outside the lock, so that pieces making other gradients' tables
  // do not wait for this one; a table two pieces make at once is kept once.
  Entry made{ColorTable(stops, extend), true};
  const std::lock_guard lock(mu_);
  // If another thread stored this key first, try_emplace keeps that table and discards made.
  const auto it = tables_.try_emplace(std::move(key), made).first;
  it->second.used = true;
  // References into the unordered_map stay valid through later inserts and rehashes, until
  // end_render erases the entry.
  return it->second.table;
}

void ColorTables::end_render() {
  const std::lock_guard lock(mu_);
  // The flags are cleared afterwards, so a table survives the next call only if get asks for it
  // again.
  std::erase_if(tables_, [](const auto& kv) { return !kv.second.used; });
  for (auto& [key, entry] : tables_) entry.used = false;
}

GradientRows::GradientRows(Kind kind, const Affine& device_to_brush, const ColorTable& table,
                           Extend extend)
    : kind_(kind), to_brush_(device_to_brush), extend_(extend), table_(&table) {}

GradientRows::GradientRows(Kind kind, const Affine& device_to_brush, Point center, float from,
                           float to, const ColorTable& table, Extend extend)
    : GradientRows(kind, device_to_brush, table, extend) {
  center_ = center;
  from_ = from;
  const double span = static_cast<double>(to) - from;
  // For example, from = 10 and to = 30 give inv_span_ = 0.05, so distance 20 gives t = 0.5. A zero
  // or non-finite span makes the factor 0.
  inv_span_ = span != 0 && std::isfinite(span) ? 1 / span : 0;
}

GradientRows GradientRows::linear(const Affine& device_to_brush, Point start, Point end,
                                  const ColorTable& table, Extend extend) {
  GradientRows g(Kind::Linear, device_to_brush, table, extend);
  g.center_ = start;
  const Point d = end - start;
  const double len2 = d.x * d.x + d.y * d.y;
  // Dividing by the squared length turns the dot product into the fraction along the segment. For
  // start (0,0) and end (4,0), dir_ is (0.25,0), so x = 2 gives t = 0.5. A zero or non-finite
  // length leaves dir_ at zero, and t is 0 everywhere.
  if (len2 > 0 && std::isfinite(len2)) g.dir_ = {d.x / len2, d.y / len2};
  return g;
}

GradientRows GradientRows::two_point(const Affine& device_to_brush, Point c0, float r0, Point c1,
                                     float r1, const ColorTable& table, Extend extend) {
  GradientRows g(Kind::TwoPoint, device_to_brush, table, extend);
  g.center_ = c0;
  g.dir_ = c1 - c0;
  g.r0_ = r0;
  g.dr_ = static_cast<double>(r1) - r0;
  // Expanding |p - t d|^2 = (r0 + t dr)^2 gives a = d·d - dr², b = p·d + r0 dr and c = p·p - r0².
  g.qa_ = g.dir_.x * g.dir_.x + g.dir_.y * g.dir_.y - g.dr_ * g.dr_;
  return g;
}

PaddedRing GradientRows::ring(int y) const {
  const Affine& m = to_brush_;
  return {static_cast<float>(m.a),
          static_cast<float>(m.b),
          static_cast<float>(m.c * (y + 0.5) + m.e - center_.x),
          static_cast<float>(m.d * (y + 0.5) + m.f - center_.y),
          static_cast<float>(from_),
          static_cast<float>(inv_span_),
          table_->words};
}

void GradientRows::row(int y, int x0, int x1, uint32_t* out) const {
  if (padded_ring()) {
    // The kernel is chosen once for every GradientRows.
    static const PaddedRingFn ring_kernel = padded_ring_kernel();
    ring_kernel(ring(y), x0, x1 - x0, out);
    return;
  }
  const Affine& m = to_brush_;
  // Brush coordinates of column x are m.a (x + 0.5) + row_x, m.b (x + 0.5) + row_y,
  // from the gradient's first point: every pixel's whatever the piece it is drawn in.
  const double row_x = m.c * (y + 0.5) + m.e - center_.x;
  const double row_y = m.d * (y + 0.5) + m.f - center_.y;
  switch (kind_) {
    case Kind::Concentric:
      for (int x = x0; x < x1; ++x) {
        const double bx = m.a * (x + 0.5) + row_x, by = m.b * (x + 0.5) + row_y;
        out[x - x0] = pixel((std::sqrt(bx * bx + by * by) - from_) * inv_span_);
      }
      return;
    case Kind::Sweep:
      for (int x = x0; x < x1; ++x) {
        const double bx = m.a * (x + 0.5) + row_x, by = m.b * (x + 0.5) + row_y;
        double a = std::atan2(by, bx);
        // atan2 returns values in (-pi, pi]. Shifting the negative ones gives 0..2pi, so -pi/2
        // becomes 3pi/2.
        if (a < 0) a += 2 * std::numbers::pi;
        out[x - x0] = pixel((a - from_) * inv_span_);
      }
      return;
    case Kind::Linear:
      for (int x = x0; x < x1; ++x) {
        const double bx = m.a * (x + 0.5) + row_x, by = m.b * (x + 0.5) + row_y;
        out[x - x0] = pixel(bx * dir_.x + by * dir_.y);
      }
      return;
    case Kind::TwoPoint:
      break;
  }
  // |p - t d| = r0 + t dr: a t^2 - 2 b t + c = 0, its roots taken in the
  // stable form, the larger first.
  for (int x = x0; x < x1; ++x) {
    const double bx = m.a * (x + 0.5) + row_x, by = m.b * (x + 0.5) + row_y;
    const double b = bx * dir_.x + by * dir_.y + r0_ * dr_;
    const double c = bx * bx + by * by - r0_ * r0_;
    double t0 = NAN, t1 = NAN;
    // With a = 0 the equation is linear, -2bt + c = 0. If b is also 0, neither root is set.
    if (qa_ == 0) {
      if (b != 0) t0 = c / (2 * b);
    } else {
      const double disc = b * b - qa_ * c;
      if (disc >= 0) {
        // Adding the square root with b's sign avoids cancellation. The other root is then taken
        // as c / q.
        const double q = b + std::copysign(std::sqrt(disc), b);
        t0 = q / qa_;
        t1 = q != 0 ? c / q : t0;
        if (t1 > t0) std::swap(t0, t1);
      }
    }
    uint32_t word = 0;
    // For example, with equal centres, r0 = 0, r1 = 10 and a pixel at distance 5: qa = -100, b =
    // 0, c = 25 and q = 50. This gives t0 = 0.5 after the swap, with radius 5 >= 0. If neither
    // root is finite with a non-negative radius, the pixel gets word 0.
    if (std::isfinite(t0) && r0_ + t0 * dr_ >= 0)
      word = pixel(t0);
    else if (std::isfinite(t1) && r0_ + t1 * dr_ >= 0)
      word = pixel(t1);
    out[x - x0] = word;
  }
}

}  // namespace vec::raster
