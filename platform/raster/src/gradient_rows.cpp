#include "gradient_rows.hpp"

#include <cmath>
#include <numbers>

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
      for (int x = x0; x < x1; ++x) {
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
