/*
 * Portable and SSE2 drawing of thin-stroke capsules into the coverage mask, the portable set-up of
 * up to eight segments, stretch bounds, the walk that picks segments near a box, and the table of
 * kernels this CPU runs. ThinStroke runs a kernel's walk, then its prepare and rows for each eight
 * segments. prepare_portable writes each segment's capsule constants, row range and window bounds
 * into CapsuleRun. The row kernels read them back through row_window and capsule_byte and merge by
 * the largest byte, so segment order never changes the mask.
 */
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

// H(s) of Capsule. For a level segment (ux 1, uy 0), A is 1 and B is 0, so inv_2ab is 0 and k1
// equals k2 at 0.5: profile(0.3) is 0.3, and anything past 0.5 gives 0.5.
inline float profile(float s, const Capsule& c) {
  const float m = std::min(s, c.k2);
  const float e = std::max(m - c.k1, 0.0f);
  return m * c.inv_a - e * e * c.inv_2ab;
}

// The coverage byte of the pixel whose centre is (px, py) from the start.
inline uint8_t capsule_byte(float px, float py, const Capsule& c) {
  // t is the projection of the pixel centre onto the segment, clamped to [0, len], so q runs from
  // the nearest point of the segment and d is the distance. A zero-length segment keeps len 0, so
  // d is the distance to the start: a disc.
  const float t = std::min(std::max(px * c.ux + py * c.uy, 0.0f), c.len);
  const float qx = px - t * c.ux, qy = py - t * c.uy;
  const float d = std::sqrt(qx * qx + qy * qy);
  const float s1 = c.hw - d, s2 = c.hw + d;
  const float far = c.far_side >= 0 ? c.far_side : profile(s2, c);
  // The band covers [d - hw, d + hw] from the pixel centre. For a level segment with hw 1: d 0.2
  // gives 0.5 + 0.5 = 1; d 1.3 gives s1 -0.3, so -0.3 + 0.5 = 0.2. Profile never decreases, so cov
  // is not below 0.
  const float cov = std::copysign(profile(std::abs(s1), c), s1) + far;
  // Adding 0.5 before truncation rounds to the nearest level.
  return static_cast<uint8_t>(static_cast<int>(std::min(cov, 1.0f) * 255.0f + 0.5f));
}

// Floor and ceiling of values well within the int range.
inline int floor_int(double v) {
  // Truncation goes toward zero; for -1.5 t is -1, and v < t takes it down to -2.
  const int t = static_cast<int>(v);
  return t - (v < t);
}
// For 1.2 t is 1 and v > t makes 2; for -1.2 it stays -1.
inline int ceil_int(double v) {
  const int t = static_cast<int>(v);
  return t + (v > t);
}

// At most four kernels: portable, sse2, avx2 and avx512vl.
struct KernelList {
  ThinKernel items[4];
  size_t size = 0;
};

// Kernels are appended slowest first, since callers take back() as the fastest. Entries that give
// no absorb keep the nullptr default.
KernelList detect() {
  KernelList list;
  list.items[list.size++] = {"portable",
                             4,
                             capsule_rows_portable,
                             prepare_portable,
                             walk_portable,
                             stretch_bounds_portable};
#if defined(__SSE2__)
  list.items[list.size++] = {
      "sse2", 4, capsule_rows_sse2, prepare_portable, walk_portable, stretch_bounds_portable};
#endif
#if defined(__x86_64__) || defined(__i386__)
  // Fills the CPU feature data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    list.items[list.size++] = {"avx2",
                               8,
                               capsule_rows_avx2,
                               prepare_avx2,
                               walk_avx2,
                               stretch_bounds_avx2,
                               capsule_absorb_avx2};
    // The same kernel with 32 vector registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
      list.items[list.size++] = {"avx512vl",
                                 8,
                                 capsule_rows_avx512vl,
                                 prepare_avx512vl,
                                 walk_avx2,
                                 stretch_bounds_avx2,
                                 capsule_absorb_avx512vl};
  }
#endif
  return list;
}

}  // namespace

std::span<const ThinKernel> thin_kernels() {
  // A function-local static, so detection runs once, on the first call.
  static const KernelList LIST = detect();
  return {LIST.items, LIST.size};
}

namespace {

void portable_segment(const CapsuleRun& run, int k, const RowTarget& t) {
  const Capsule c = run.capsule(k);
  // The mask pointer starts at the segment's first row; y0 counts from the box's first row.
  uint8_t* mask = t.mask + static_cast<ptrdiff_t>(run.y0[k]) * t.stride;
  for (int r = 0; r <= run.y1[k] - run.y0[k]; ++r, mask += t.stride) {
    int xs, groups;
    // Shift 2: groups of four pixels, which the loop below walks whole.
    if (!row_window(run, k, r, 2, t, xs, groups)) continue;
    // The pixel centre's offset below the segment's start.
    const float py = static_cast<float>(t.by0 + run.y0[k] + r) + 0.5f - c.ay;
    for (int i = xs; i < xs + groups * 4; ++i) {
      const float px = static_cast<float>(i + t.bx0) + 0.5f - c.ax;
      // Taking the largest keeps overlapping capsules from adding up, whatever their order.
      mask[i] = std::max(mask[i], capsule_byte(px, py, c));
    }
  }
}

}  // namespace

void capsule_rows_portable(const CapsuleRun& run, int n, const RowTarget& t) {
  // A segment with y0 > y1 has no rows in the box.
  for (int k = 0; k < n; ++k)
    if (run.y0[k] <= run.y1[k]) portable_segment(run, k, t);
}

#if defined(__SSE2__)
namespace {

void sse2_segment(const CapsuleRun& run, int k, const RowTarget& t) {
  const Capsule c = run.capsule(k);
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
  uint8_t* mask = t.mask + static_cast<ptrdiff_t>(run.y0[k]) * t.stride;
  for (int row = 0; row <= run.y1[k] - run.y0[k]; ++row, mask += t.stride) {
    int xs, groups;
    if (!row_window(run, k, row, 2, t, xs, groups)) continue;
    // The row's bytes indexed by target column, its first column and groups.
    const struct {
      uint8_t* mask;
      int x, y, groups;
    } w{mask - t.bx0, xs + t.bx0, t.by0 + run.y0[k] + row, groups}, *r = &w;
    const __m128 vpy = _mm_set1_ps(static_cast<float>(r->y) + 0.5f - c.ay);
    const __m128 py_uy = _mm_mul_ps(vpy, uy);
    __m128i cols = _mm_add_epi32(_mm_set1_epi32(r->x), _mm_setr_epi32(0, 1, 2, 3));
    for (int g = 0; g < r->groups; ++g, cols = _mm_add_epi32(cols, _mm_set1_epi32(4))) {
      const __m128 px = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(cols), half), ax);
      const __m128 t = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(px, ux), py_uy), zero), len);
      const __m128 qx = _mm_sub_ps(px, _mm_mul_ps(t, ux)), qy = _mm_sub_ps(vpy, _mm_mul_ps(t, uy));
      const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)));
      const __m128 s1 = _mm_sub_ps(hw, d), s2 = _mm_add_ps(hw, d);
      // The sign of s1 ORed onto profile(|s1|): copysign, as in capsule_byte.
      const __m128 p1 = _mm_or_ps(prof(_mm_andnot_ps(sign, s1)), _mm_and_ps(s1, sign));
      const __m128 far = c.far_side >= 0 ? _mm_set1_ps(c.far_side) : prof(s2);
      const __m128 cov = _mm_min_ps(_mm_add_ps(p1, far), one);
      const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(cov, k255), half));
      // Saturating packs narrow 32-bit values to bytes; cov lies in [0, 1], so nothing clips.
      const __m128i w = _mm_packs_epi32(v, v);
      uint8_t* out = r->mask + r->x + g * 4;
      int old_word;
      // memcpy makes the four-byte load and store unaligned-safe; max_epu8 merges as the portable
      // kernel does.
      std::memcpy(&old_word, out, 4);
      const int merged =
          _mm_cvtsi128_si32(_mm_max_epu8(_mm_packus_epi16(w, w), _mm_cvtsi32_si128(old_word)));
      std::memcpy(out, &merged, 4);
    }
  }
}
}  // namespace

void capsule_rows_sse2(const CapsuleRun& run, int n, const RowTarget& t) {
  for (int k = 0; k < n; ++k)
    if (run.y0[k] <= run.y1[k]) sse2_segment(run, k, t);
}
#endif

void stretch_bounds(std::span<const Edge> segments, std::vector<Edge>& out) {
  // Short strokes are walked whole; the empty list tells walk there are no stretches.
  if (segments.size() <= static_cast<size_t>(THIN_SHORT)) {
    out.clear();
    return;
  }
  // Every element is written: a list kept from an earlier draw of the
  // same length is used as it is.
  out.resize((segments.size() + THIN_STRETCH - 1) / THIN_STRETCH);
  thin_kernels().back().bounds(segments, out.data());
}

void stretch_bounds_portable(std::span<const Edge> segments, Edge* out) {
  for (size_t at = 0; at < segments.size(); at += THIN_STRETCH, ++out) {
    const size_t end = std::min(at + THIN_STRETCH, segments.size());
    // Starts inverted, so the first point sets every bound; finite segments leave no stretch at
    // infinity.
    Edge bounds{{HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL}};
    for (size_t k = at; k < end; ++k)
      for (const Point& p : {segments[k].a, segments[k].b}) {
        if (p.x < bounds.a.x) bounds.a.x = p.x;
        if (p.y < bounds.a.y) bounds.a.y = p.y;
        if (p.x > bounds.b.x) bounds.b.x = p.x;
        if (p.y > bounds.b.y) bounds.b.y = p.y;
      }
    *out = bounds;
  }
}

size_t walk_portable(std::span<const Edge> segments, std::span<const Edge> stretches,
                     const Point& lo, const Point& hi, uint32_t* out) {
  const auto count = static_cast<uint32_t>(segments.size());
  size_t n = 0;
  auto take = [&](uint32_t at, uint32_t end) {
    for (; at < end; ++at) {
      // Written every time but kept only when n advances: a compaction without branches, which is
      // why `out` needs room past the last kept index.
      out[n] = at;
      n += segment_meets(segments[at].a, segments[at].b, lo, hi);
    }
  };
  if (stretches.empty()) {
    take(0, count);
  } else {
    // Stretch k holds segments from at = 8k; the last is cut at count.
    for (uint32_t k = 0, at = 0; k < stretches.size(); ++k, at += THIN_STRETCH)
      if (segment_meets(stretches[k].a, stretches[k].b, lo, hi))
        take(at, std::min<uint32_t>(at + THIN_STRETCH, count));
  }
  return n;
}

// Grows the buffers when the box needs more.
void ThinStroke::grow(size_t need, size_t rows) {
  // New bytes are 0 and new rows empty (INT_MAX, -1), keeping the state every draw expects.
  if (mask_.size() < need) mask_.resize(need, 0);
  if (lo_.size() < rows) {
    lo_.resize(rows, INT_MAX);
    hi_.resize(rows, -1);
  }
}

RunRows prepare_portable(const Edge* segments, const uint32_t* index, int n, float hw,
                         const PixelBox& box, CapsuleRun& run) {
  run.hw = hw;
  RunRows touched{INT_MAX, -1};
  for (int i = 0; i < n; ++i) {
    const Edge& s = segments[index[i]];
    Capsule c{};
    c.ax = static_cast<float>(s.a.x);
    c.ay = static_cast<float>(s.a.y);
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // A zero-length segment points along +x with len left 0 from c{}, drawn as a disc.
    c.ux = 1, c.uy = 0;
    if (len > 0) {
      c.ux = static_cast<float>(dx / len);
      c.uy = static_cast<float>(dy / len);
      c.len = static_cast<float>(len);
    }
    c.hw = hw;
    const float A = std::max(std::abs(c.ux), std::abs(c.uy));
    const float B = std::min(std::abs(c.ux), std::abs(c.uy));
    // For a diagonal, A = B = 0.7071: k1 0, k2 0.7071, inv_2ab 1, and H(k2) = 1 - 0.5 = 0.5, half
    // the pixel.
    c.k1 = 0.5f * (A - B);
    c.k2 = 0.5f * (A + B);
    c.inv_a = 1.0f / A;
    c.inv_2ab = B > 1e-4f ? 0.5f / (A * B) : 0.0f;
    // With B about 0 the quadratic term is dropped; k1 = k2 keeps e at 0, so H is m / A up to k2.
    if (c.inv_2ab == 0) c.k1 = c.k2;
    // When hw >= k2, s2 = hw + d is at least k2 for every pixel, so H(s2) is the fixed H(k2).
    c.far_side = c.hw >= c.k2 ? profile(c.k2, c) : -1;
    run.ax[i] = c.ax, run.ay[i] = c.ay, run.ux[i] = c.ux, run.uy[i] = c.uy, run.len[i] = c.len;
    run.k1[i] = c.k1, run.k2[i] = c.k2, run.inv_a[i] = c.inv_a, run.inv_2ab[i] = c.inv_2ab;
    run.far_side[i] = c.far_side;

    // Pixel centres farther than the reach from the segment get nothing.
    const double reach = static_cast<double>(c.hw) + c.k2 + 1e-3;
    const double ylo = std::min(s.a.y, s.b.y) - reach, yhi = std::max(s.a.y, s.b.y) + reach;
    // Rows whose centre y + 0.5 lies within [ylo, yhi]: ylo 3.2 gives ceil(2.7) = 3, centre 3.5;
    // row 2's centre 2.5 is outside.
    const int y0 = std::max(box.y0, ceil_int(ylo - 0.5));
    const int y1 = std::min(box.y1 - 1, floor_int(yhi - 0.5));
    run.y0[i] = y0 - box.y0;
    run.y1[i] = y1 - box.y0;
    if (y0 <= y1) {
      touched.lo = std::min(touched.lo, run.y0[i]);
      touched.hi = std::max(touched.hi, run.y1[i]);
    }

    // The rows' windows.
    const float R = (static_cast<float>(reach) + THIN_MARGIN) + THIN_MARGIN;
    const float fdx = static_cast<float>(dx);
    const bool crosses = std::abs(c.uy) >= THIN_NEAR_AXIS, runs = std::abs(c.ux) >= THIN_NEAR_AXIS;
    // Along-segment bounds -R and len + R turned into x offsets; min and max order them when ux is
    // negative.
    const float b0 = runs ? -R / c.ux : 0.0f, b1 = runs ? (c.len + R) / c.ux : 0.0f;
    run.slope[i] = crosses ? c.ux / c.uy : 0.0f;
    run.across[i] = crosses ? R / std::abs(c.uy) : THIN_UNBOUNDED;
    run.tilt[i] = runs ? c.uy / c.ux : 0.0f;
    run.back[i] = runs ? std::min(b0, b1) : -THIN_UNBOUNDED;
    run.ahead[i] = runs ? std::max(b0, b1) : THIN_UNBOUNDED;
    run.box_lo[i] = std::min(fdx, 0.0f) - R;
    run.box_hi[i] = std::max(fdx, 0.0f) + R;
    // Pixel column c of the box has its centre at c + box.x0 + 0.5, so adding col turns an x
    // offset from the start into a column.
    run.col[i] = c.ax - 0.5f - static_cast<float>(box.x0);
  }
  return touched;
}

}  // namespace vec::raster
