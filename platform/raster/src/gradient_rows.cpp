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

void padded_ring_portable(const PaddedRing& g, int x0, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    const float c = static_cast<float>(x0 + i) + 0.5f;
    const float bx = g.ma * c + g.rx, by = g.mb * c + g.ry;
    const float t = (std::sqrt(bx * bx + by * by) - g.from) * g.inv;
    // As extend_t pads: within 0..1, and what is not finite to 0.
    const float u = t > 0 && t < INFINITY ? (t < 1 ? t : 1) : 0;
    out[i] = g.lut[static_cast<int>(u * 255.0f + 0.5f)];
  }
}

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
    _mm_store_si128(reinterpret_cast<__m128i*>(idx),
                    _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(u, k255), half)));
    for (int k = 0; k < 4; ++k) out[i + k] = g.lut[idx[k]];
    c = _mm_add_ps(c, _mm_set1_ps(4.0f));
  }
#endif
  if (i < n) padded_ring_portable(g, x0 + i, n - i, out + i);
}

PaddedRingFn padded_ring_kernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (cpu_has_avx2()) return padded_ring_avx2;
#endif
  return padded_ring_sse2;
}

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

ColorTable::ColorTable(const RampLut& ramp) {
  for (int i = 0; i < 256; ++i)
    words[i] = pack_premul(ramp[i][0], ramp[i][1], ramp[i][2], ramp[i][3]);
}

const ColorTable& ColorTables::get(std::span<const ColorStop> stops) {
  static_assert(sizeof(ColorStop) == 5 * sizeof(float), "stops compare by their bytes");
  std::string key(reinterpret_cast<const char*>(stops.data()), stops.size_bytes());
  {
    const std::lock_guard lock(mu_);
    if (const auto it = tables_.find(key); it != tables_.end()) {
      it->second.used = true;
      return it->second.table;
    }
  }
  // Made outside the lock, so that pieces making other gradients' tables
  // do not wait for this one; a table two pieces make at once is kept once.
  Entry made{ColorTable(make_ramp(stops)), true};
  const std::lock_guard lock(mu_);
  const auto it = tables_.try_emplace(std::move(key), made).first;
  it->second.used = true;
  return it->second.table;
}

void ColorTables::end_render() {
  const std::lock_guard lock(mu_);
  std::erase_if(tables_, [](const auto& kv) { return !kv.second.used; });
  for (auto& [key, entry] : tables_) entry.used = false;
}

GradientRows::GradientRows(Kind kind, const Affine& device_to_brush, Point center, float from,
                           float to, const ColorTable& table, Extend extend)
    : kind_(kind),
      to_brush_(device_to_brush),
      center_(center),
      from_(from),
      extend_(extend),
      packed_(table.words) {
  const double span = static_cast<double>(to) - from;
  inv_span_ = span != 0 && std::isfinite(span) ? 1 / span : 0;
}

PaddedRing GradientRows::ring(int y) const {
  const Affine& m = to_brush_;
  return {static_cast<float>(m.a),
          static_cast<float>(m.b),
          static_cast<float>(m.c * (y + 0.5) + m.e - center_.x),
          static_cast<float>(m.d * (y + 0.5) + m.f - center_.y),
          static_cast<float>(from_),
          static_cast<float>(inv_span_),
          packed_};
}

void GradientRows::row(int y, int x0, int x1, uint32_t* out) const {
  if (padded_ring()) {
    static const PaddedRingFn ring_kernel = padded_ring_kernel();
    ring_kernel(ring(y), x0, x1 - x0, out);
    return;
  }
  const Affine& m = to_brush_;
  // Brush coordinates of column x are m.a (x + 0.5) + row_x, m.b (x + 0.5) + row_y.
  const double row_x = m.c * (y + 0.5) + m.e - center_.x;
  const double row_y = m.d * (y + 0.5) + m.f - center_.y;
  auto pixel = [&](double t) {
    return packed_[static_cast<size_t>(extend_t(static_cast<float>(t), extend_) * 255.0f + 0.5f)];
  };
  if (kind_ == Kind::Concentric) {
    for (int x = x0; x < x1; ++x) {
      const double bx = m.a * (x + 0.5) + row_x, by = m.b * (x + 0.5) + row_y;
      out[x - x0] = pixel((std::sqrt(bx * bx + by * by) - from_) * inv_span_);
    }
    return;
  }
  for (int x = x0; x < x1; ++x) {
    const double bx = m.a * (x + 0.5) + row_x, by = m.b * (x + 0.5) + row_y;
    double a = std::atan2(by, bx);
    if (a < 0) a += 2 * std::numbers::pi;
    out[x - x0] = pixel((a - from_) * inv_span_);
  }
}

}  // namespace vec::raster
