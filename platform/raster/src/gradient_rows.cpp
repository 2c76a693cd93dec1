#include "gradient_rows.hpp"

#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vec::raster {

GradientRows::GradientRows(Kind kind, const Affine& device_to_brush, Point center, float from,
                           float to, const RampLut& ramp, Extend extend)
    : kind_(kind), to_brush_(device_to_brush), center_(center), from_(from), extend_(extend) {
  const double span = static_cast<double>(to) - from;
  inv_span_ = span != 0 && std::isfinite(span) ? 1 / span : 0;
  for (int i = 0; i < 256; ++i)
    packed_[i] = pack_premul(ramp[i][0], ramp[i][1], ramp[i][2], ramp[i][3]);
}

void GradientRows::row(int y, int x0, int x1, uint32_t* out) const {
  const Affine& m = to_brush_;
  // Brush coordinates of column x are m.a (x + 0.5) + row_x, m.b (x + 0.5) + row_y.
  const double row_x = m.c * (y + 0.5) + m.e - center_.x;
  const double row_y = m.d * (y + 0.5) + m.f - center_.y;
  auto pixel = [&](double t) {
    return packed_[static_cast<size_t>(extend_t(static_cast<float>(t), extend_) * 255.0f + 0.5f)];
  };
  if (kind_ == Kind::Concentric) {
    if (extend_ == Extend::Pad) {
      int x = x0;
#if defined(__SSE2__)
      // Four pixels at a time, the same double and float steps as below.
      const __m128d ma = _mm_set1_pd(m.a), mb = _mm_set1_pd(m.b);
      const __m128d rx = _mm_set1_pd(row_x), ry = _mm_set1_pd(row_y);
      const __m128d from = _mm_set1_pd(from_), inv = _mm_set1_pd(inv_span_);
      const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), inf = _mm_set1_ps(INFINITY);
      const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
      auto t2 = [&](int at) {
        const __m128d c =
            _mm_add_pd(_mm_cvtepi32_pd(_mm_setr_epi32(at, at + 1, 0, 0)), _mm_set1_pd(0.5));
        const __m128d bx = _mm_add_pd(_mm_mul_pd(ma, c), rx);
        const __m128d by = _mm_add_pd(_mm_mul_pd(mb, c), ry);
        const __m128d d = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(bx, bx), _mm_mul_pd(by, by)));
        return _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(d, from), inv));
      };
      for (; x + 4 <= x1; x += 4) {
        const __m128 t = _mm_movelh_ps(t2(x), t2(x + 2));
        const __m128 u = _mm_and_ps(_mm_cmplt_ps(t, inf), _mm_min_ps(_mm_max_ps(t, zero), one));
        alignas(16) int idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx),
                        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(u, k255), half)));
        for (int k = 0; k < 4; ++k) out[x - x0 + k] = packed_[idx[k]];
      }
#endif
      for (; x < x1; ++x) {
        const double bx = m.a * (x + 0.5) + row_x, by = m.b * (x + 0.5) + row_y;
        // As extend_t pads: within 0..1, and what is not finite to 0.
        const float t = static_cast<float>((std::sqrt(bx * bx + by * by) - from_) * inv_span_);
        const float u = t > 0 && t < INFINITY ? (t < 1 ? t : 1) : 0;
        out[x - x0] = packed_[static_cast<size_t>(u * 255.0f + 0.5f)];
      }
      return;
    }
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
