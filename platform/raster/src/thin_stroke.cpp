#include "thin_stroke.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vec::raster {

namespace {

inline float profile(float s, const Capsule& c) {
  const float m = std::min(s, c.k2);
  const float e = std::max(m - c.k1, 0.0f);
  return m * c.inv_a - e * e * c.inv_2ab;
}

// The coverage byte of the pixel whose centre is (px, py) from the start.
inline uint8_t capsule_byte(float px, float py, const Capsule& c) {
  const float t = std::min(std::max(px * c.ux + py * c.uy, 0.0f), c.len);
  const float qx = px - t * c.ux, qy = py - t * c.uy;
  const float d = std::sqrt(qx * qx + qy * qy);
  const float s1 = c.hw - d, s2 = c.hw + d;
  const float far = c.far_side >= 0 ? c.far_side : profile(s2, c);
  const float cov = std::copysign(profile(std::abs(s1), c), s1) + far;
  return static_cast<uint8_t>(static_cast<int>(std::min(cov, 1.0f) * 255.0f + 0.5f));
}

// Floor and ceiling of values well within the int range.
inline int floor_int(double v) {
  const int t = static_cast<int>(v);
  return t - (v < t);
}
inline int ceil_int(double v) {
  const int t = static_cast<int>(v);
  return t + (v > t);
}

struct KernelList {
  ThinKernel items[3];
  size_t size = 0;
};

KernelList detect() {
  KernelList list;
  list.items[list.size++] = {"portable", 4, capsule_rows_portable};
#if defined(__SSE2__)
  list.items[list.size++] = {"sse2", 4, capsule_rows_sse2};
#endif
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) list.items[list.size++] = {"avx2", 8, capsule_rows_avx2};
#endif
  return list;
}

}  // namespace

std::span<const ThinKernel> thin_kernels() {
  static const KernelList LIST = detect();
  return {LIST.items, LIST.size};
}

void capsule_rows_portable(const Capsule& c, const RowSweep& s) {
  uint8_t* mask = s.mask;
  for (int y = s.y0; y <= s.y1; ++y, mask += s.stride) {
    int xs, groups;
    if (!row_window(s, y - s.y0, 2, xs, groups)) continue;
    const float py = static_cast<float>(y) + 0.5f - c.ay;
    for (int i = xs; i < xs + groups * 4; ++i) {
      const float px = static_cast<float>(i + s.bx0) + 0.5f - c.ax;
      mask[i] = std::max(mask[i], capsule_byte(px, py, c));
    }
  }
}

#if defined(__SSE2__)
void capsule_rows_sse2(const Capsule& c, const RowSweep& s) {
  const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f);
  const __m128 half = _mm_set1_ps(0.5f), k255 = _mm_set1_ps(255.0f);
  const __m128 ax = _mm_set1_ps(c.ax), ux = _mm_set1_ps(c.ux), uy = _mm_set1_ps(c.uy);
  const __m128 len = _mm_set1_ps(c.len), hw = _mm_set1_ps(c.hw);
  const __m128 k1 = _mm_set1_ps(c.k1), k2 = _mm_set1_ps(c.k2);
  const __m128 inv_a = _mm_set1_ps(c.inv_a), inv_2ab = _mm_set1_ps(c.inv_2ab);
  auto prof = [&](__m128 s) {
    const __m128 m = _mm_min_ps(s, k2);
    const __m128 e = _mm_max_ps(_mm_sub_ps(m, k1), zero);
    return _mm_sub_ps(_mm_mul_ps(m, inv_a), _mm_mul_ps(_mm_mul_ps(e, e), inv_2ab));
  };
  uint8_t* mask = s.mask;
  for (int y = s.y0; y <= s.y1; ++y, mask += s.stride) {
    int xs, groups;
    if (!row_window(s, y - s.y0, 2, xs, groups)) continue;
    // The row's bytes indexed by target column, its first column and groups.
    const struct {
      uint8_t* mask;
      int x, y, groups;
    } w{mask - s.bx0, xs + s.bx0, y, groups}, *r = &w;
    const __m128 vpy = _mm_set1_ps(static_cast<float>(r->y) + 0.5f - c.ay);
    const __m128 py_uy = _mm_mul_ps(vpy, uy);
    __m128i cols = _mm_add_epi32(_mm_set1_epi32(r->x), _mm_setr_epi32(0, 1, 2, 3));
    for (int g = 0; g < r->groups; ++g, cols = _mm_add_epi32(cols, _mm_set1_epi32(4))) {
      const __m128 px = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(cols), half), ax);
      const __m128 t = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(px, ux), py_uy), zero), len);
      const __m128 qx = _mm_sub_ps(px, _mm_mul_ps(t, ux)), qy = _mm_sub_ps(vpy, _mm_mul_ps(t, uy));
      const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)));
      const __m128 s1 = _mm_sub_ps(hw, d), s2 = _mm_add_ps(hw, d);
      const __m128 p1 = _mm_or_ps(prof(_mm_andnot_ps(sign, s1)), _mm_and_ps(s1, sign));
      const __m128 far = c.far_side >= 0 ? _mm_set1_ps(c.far_side) : prof(s2);
      const __m128 cov = _mm_min_ps(_mm_add_ps(p1, far), one);
      const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(cov, k255), half));
      const __m128i w = _mm_packs_epi32(v, v);
      uint8_t* out = r->mask + r->x + g * 4;
      int old_word;
      std::memcpy(&old_word, out, 4);
      const int merged =
          _mm_cvtsi128_si32(_mm_max_epu8(_mm_packus_epi16(w, w), _mm_cvtsi32_si128(old_word)));
      std::memcpy(out, &merged, 4);
    }
  }
}
#endif

void ThinStroke::begin(const PixelBox& box) {
  box_ = box;
  stride_ = box.x1 - box.x0 + PAD;
  const int h = box.y1 - box.y0;
  const size_t need = static_cast<size_t>(stride_) * static_cast<size_t>(h);
  if (mask_.size() < need) mask_.resize(need, 0);
  if (lo_.size() < static_cast<size_t>(h + ROW_PAD)) {
    lo_.resize(static_cast<size_t>(h + ROW_PAD), INT_MAX);
    hi_.resize(static_cast<size_t>(h + ROW_PAD), -1);
  }
  row_lo_ = h;
  row_hi_ = -1;
}

void ThinStroke::segment(const Edge& s, float half_width) {
  Capsule c{};
  c.ax = static_cast<float>(s.a.x);
  c.ay = static_cast<float>(s.a.y);
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  c.ux = 1, c.uy = 0;
  if (len > 0) {
    c.ux = static_cast<float>(dx / len);
    c.uy = static_cast<float>(dy / len);
    c.len = static_cast<float>(len);
  }
  c.hw = half_width;
  const float A = std::max(std::abs(c.ux), std::abs(c.uy));
  const float B = std::min(std::abs(c.ux), std::abs(c.uy));
  c.k1 = 0.5f * (A - B);
  c.k2 = 0.5f * (A + B);
  c.inv_a = 1.0f / A;
  c.inv_2ab = B > 1e-4f ? 0.5f / (A * B) : 0.0f;
  if (c.inv_2ab == 0) c.k1 = c.k2;
  c.far_side = c.hw >= c.k2 ? profile(c.k2, c) : -1;

  // Pixel centres farther than the reach from the segment get nothing.
  const double reach = static_cast<double>(c.hw) + c.k2 + 1e-3;
  const double ylo = std::min(s.a.y, s.b.y) - reach, yhi = std::max(s.a.y, s.b.y) + reach;
  const int y0 = std::max(box_.y0, ceil_int(ylo - 0.5));
  const int y1 = std::min(box_.y1 - 1, floor_int(yhi - 0.5));

  if (y0 > y1) return;
  // The rows' windows, as RowSweep gives them.
  const bool level = !(std::abs(dy) > 1e-9 * len);
  // Far more than single precision loses over the picture's extent.
  constexpr float MARGIN = 0.01f, UNBOUNDED = 1e30f;
  const float fdx = static_cast<float>(dx);
  const double col = s.a.x - 0.5 - box_.x0;
  const ptrdiff_t stride = stride_;
  const RowSweep rows{mask_.data() + static_cast<ptrdiff_t>(y0 - box_.y0) * stride,
                      stride,
                      lo_.data() + (y0 - box_.y0),
                      hi_.data() + (y0 - box_.y0),
                      y0,
                      y1,
                      box_.x0,
                      box_.x1 - box_.x0 - 1,
                      static_cast<float>(y0 + 0.5 - s.a.y),
                      static_cast<float>(reach) + MARGIN,
                      level ? 0.0f : fdx / static_cast<float>(dy),
                      level ? -UNBOUNDED : 0.0f,
                      level ? UNBOUNDED : 0.0f,
                      std::min(fdx, 0.0f),
                      std::max(fdx, 0.0f),
                      static_cast<float>(col - reach) - MARGIN,
                      static_cast<float>(col + reach) + MARGIN};
  kernel_.rows(c, rows);
  row_lo_ = std::min(row_lo_, y0 - box_.y0);
  row_hi_ = std::max(row_hi_, y1 - box_.y0);
}

}  // namespace vec::raster
