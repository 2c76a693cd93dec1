// Thin strokes with round caps and joins, drawn straight from their
// segments without an outline: such a stroke is the union of one capsule
// (the segment grown by the half width) per segment, so a pixel's coverage
// is the largest any of its capsules gives it. A capsule's coverage of a
// pixel is that of a band of the stroke's width crossing the pixel square
// at the segment's angle, at the pixel centre's distance from the segment:
// exact along straight runs, and within a few levels at ends and bends.
// Each pixel's value depends only on the segments, never on the rows a box
// holds, and the largest of several is the same in any order.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coverage.hpp"
#include "span.hpp"

namespace vec::raster {

// Strokes up to this wide (target pixels) are drawn this way.
inline constexpr double THIN_STROKE_MAX_WIDTH = 2.5;

// One capsule in single precision, relative to its start point.
struct Capsule {
  float ax, ay;  // start point
  float ux, uy;  // unit direction (+x for a disc)
  float len;
  float hw;
  // The band profile at the segment's angle: with A and B the larger and
  // smaller of |ux| and |uy|, the area of the pixel square within distance
  // s past the band's middle line is H(s) = m / A - max(m - k1, 0)^2 / 2AB
  // for m = min(s, k2), k1 = (A - B) / 2, k2 = (A + B) / 2.
  float k1, k2, inv_a, inv_2ab;
  // H(hw + d) when it is the same for every pixel (hw >= k2: the band's far
  // side misses the pixel whatever the distance), else negative.
  float far_side;
};

// Window margin, far more than single precision loses over the picture's
// extent, and the bound of a window that has none.
inline constexpr float THIN_MARGIN = 0.01f, THIN_UNBOUNDED = 1e30f;
// A segment this close to level (or to upright) is bounded by its box
// alone across (or along): the bounds would lose more to rounding than
// the margin allows.
inline constexpr float THIN_NEAR_AXIS = 1.0f / 64;

// Up to eight segments set up for drawing, one array per quantity, so
// that kernels find each segment's values by index and a vector set-up
// writes eight segments' side by side.
//
// Segment i is a capsule (see Capsule) whose rows run from `y0` to `y1`
// (counted from the box's first row, none when y0 > y1). A row's window
// is where its line of pixel centres, `py` below the start, crosses the
// capsule's bounding rectangle along the segment, and its box: across it,
// within `across` of `py * slope`; along it, within `back` and `ahead`
// less `py * tilt`; and within `box_lo` and `box_hi`, all from the start
// (a bound a segment near level or upright would lose to rounding is left
// unbounded). Adding `col` gives box columns. The bounds are grown by a
// margin far larger than their rounding: a window may hold a pixel more
// than it needs, whose coverage is then computed as 0, and never one
// less. It runs in whole groups (the last may reach past it, into pixels
// too far for the capsule to give anything).
struct CapsuleRun {
  static constexpr int N = 8;
  float ax[N], ay[N], ux[N], uy[N], len[N], k1[N], k2[N], inv_a[N], inv_2ab[N], far_side[N];
  int y0[N], y1[N];
  float slope[N], across[N], tilt[N], back[N], ahead[N], box_lo[N], box_hi[N], col[N];
  float hw;

  Capsule capsule(int i) const {
    return {ax[i], ay[i], ux[i],    uy[i],      len[i],     hw,
            k1[i], k2[i], inv_a[i], inv_2ab[i], far_side[i]};
  }
};

// The rows a run of segments touches, from the box's first: the least y0
// and the greatest y1 of those with rows, INT_MAX and -1 when none has.
struct RunRows {
  int lo, hi;
};

// Sets up the `n` (at most CapsuleRun::N) segments of `segments` that
// `index` gives, in increasing order, of half width `hw`, over `box`, and
// gives the rows they touch. Every set-up gives the same values.
using PrepareFn = RunRows (*)(const Edge* segments, const uint32_t* index, int n, float hw,
                              const PixelBox& box, CapsuleRun& run);
RunRows prepare_portable(const Edge* segments, const uint32_t* index, int n, float hw,
                         const PixelBox& box, CapsuleRun& run);
RunRows prepare_avx2(const Edge* segments, const uint32_t* index, int n, float hw,
                     const PixelBox& box, CapsuleRun& run);
RunRows prepare_avx512vl(const Edge* segments, const uint32_t* index, int n, float hw,
                         const PixelBox& box, CapsuleRun& run);

// Whether the bounds from `a` to `b` (either way round) meet those from
// `lo` to `hi`.
inline bool segment_meets(const Point& a, const Point& b, const Point& lo, const Point& hi) {
#if defined(__SSE2__)
  const __m128d va = _mm_loadu_pd(&a.x), vb = _mm_loadu_pd(&b.x);
  const __m128d in = _mm_and_pd(_mm_cmpge_pd(_mm_max_pd(va, vb), _mm_loadu_pd(&lo.x)),
                                _mm_cmple_pd(_mm_min_pd(va, vb), _mm_loadu_pd(&hi.x)));
  return _mm_movemask_pd(in) == 3;
#else
  return std::max(a.y, b.y) >= lo.y && std::min(a.y, b.y) <= hi.y && std::max(a.x, b.x) >= lo.x &&
         std::min(a.x, b.x) <= hi.x;
#endif
}

// A long stroke's segments come in stretches of this many: a box that
// misses a stretch's bounds skips it whole. Strokes of up to THIN_SHORT
// segments are walked whole, with no stretches.
inline constexpr int THIN_STRETCH = 8, THIN_SHORT = 16;
// The bounds of each stretch of `segments` from the first, as an edge from
// the least coordinates to the greatest, in `out`; none for a short stroke.
// Segments are finite (a path with a point that is not draws nothing).
void stretch_bounds(std::span<const Edge> segments, std::vector<Edge>& out);
// Writes the bounds of each stretch to `out`, one per stretch.
using StretchBoundsFn = void (*)(std::span<const Edge> segments, Edge* out);
void stretch_bounds_portable(std::span<const Edge> segments, Edge* out);
void stretch_bounds_avx2(std::span<const Edge> segments, Edge* out);

// Writes to `out` the index of each of `segments` that segment_meets the
// bounds from `lo` to `hi`, in order, and gives their number. Stretches
// whose bounds (`stretches`, see stretch_bounds, or none) miss them are
// skipped. `out` has room for every segment and CapsuleRun::N more. Bounds
// from -HUGE_VAL to HUGE_VAL across leave the rows alone to test.
using WalkFn = size_t (*)(std::span<const Edge> segments, std::span<const Edge> stretches,
                          const Point& lo, const Point& hi, uint32_t* out);
size_t walk_portable(std::span<const Edge> segments, std::span<const Edge> stretches,
                     const Point& lo, const Point& hi, uint32_t* out);
size_t walk_avx2(std::span<const Edge> segments, std::span<const Edge> stretches, const Point& lo,
                 const Point& hi, uint32_t* out);

// Where a draw's rows go: the mask's bytes and each row's first and last
// written column, all from the box's first row.
struct RowTarget {
  uint8_t* mask;  // indexed by box column
  ptrdiff_t stride;
  int* lo;
  int* hi;
  int bx0, by0, last_col;  // the box's corner and last column
};

// The window of row `r` (from y0) of segment `i`: the first box column and
// the number of groups of 1 << `shift` pixels, noted in the row's first
// and last written columns. False when it is empty. Kernels that find
// several rows' windows at once do the same arithmetic.
inline bool row_window(const CapsuleRun& s, int i, int r, int shift, const RowTarget& t, int& xs,
                       int& groups) {
  const float py = static_cast<float>(t.by0 + s.y0[i] + r) + 0.5f - s.ay[i];
  const float mid = py * s.slope[i], off = py * s.tilt[i];
  const float wl = std::max(std::max(mid - s.across[i], s.box_lo[i]), s.back[i] - off);
  const float wh = std::min(std::min(mid + s.across[i], s.box_hi[i]), s.ahead[i] - off);
  if (wl > wh) return false;
  // Both ends within the box's bounds, so that they convert.
  xs = std::max(0, static_cast<int>(std::ceil(std::min(wl, s.box_hi[i]) + s.col[i])));
  const int xe =
      std::min(t.last_col, static_cast<int>(std::floor(std::max(wh, s.box_lo[i]) + s.col[i])));
  if (xs > xe) return false;
  groups = ((xe - xs) >> shift) + 1;
  const int row = s.y0[i] + r;
  t.lo[row] = std::min(t.lo[row], xs);
  t.hi[row] = std::max(t.hi[row], xs + (groups << shift) - 1);
  return true;
}

// Merges the coverage bytes of each of the first `n` segments over each of
// their rows' windows into the mask by their largest. Every kernel does the
// same single precision arithmetic, so the picture does not depend on the
// CPU.
using CapsuleRowsFn = void (*)(const CapsuleRun& run, int n, const RowTarget& t);

// Multiplies the rows by the coverage of the first segment of `run` alone,
// each pixel as absorb_block would through the mask that capsule_rows
// leaves (the mask, lo and hi of `t` are not used).
using CapsuleAbsorbFn = void (*)(const CapsuleRun& run, const RowTarget& t, const AbsorbRows& a);

struct ThinKernel {
  const char* name;
  int group;  // pixels per group
  CapsuleRowsFn rows;
  PrepareFn prepare;
  WalkFn walk;
  StretchBoundsFn bounds;
  CapsuleAbsorbFn absorb = nullptr;  // none: a one-segment draw takes the mask too
};

// Every kernel this CPU runs, portable first; the last is the fastest.
std::span<const ThinKernel> thin_kernels();

void capsule_rows_portable(const CapsuleRun& run, int n, const RowTarget& t);
void capsule_rows_sse2(const CapsuleRun& run, int n, const RowTarget& t);
void capsule_rows_avx2(const CapsuleRun& run, int n, const RowTarget& t);
void capsule_rows_avx512vl(const CapsuleRun& run, int n, const RowTarget& t);
void capsule_absorb_avx2(const CapsuleRun& run, const RowTarget& t, const AbsorbRows& a);
void capsule_absorb_avx512vl(const CapsuleRun& run, const RowTarget& t, const AbsorbRows& a);

// Where a draw's box lies, as far as its caller knows, against the box it
// is drawn over: anywhere, within its columns, or within it.
enum class BoxFit { Anywhere, InColumns, Within };

class ThinStroke {
 public:
  ThinStroke() : kernel_(thin_kernels().back()) {}
  explicit ThinStroke(const ThinKernel& k) : kernel_(k) {}

  // Computes the coverage of the stroke of `segments` (each one capsule;
  // a zero-length one is a disc) with `half_width` within `box`, and calls
  // `emit(y, x0, x1, mask)` for each touched row as Coverage::resolve does.
  // Rows come in whole groups of eight pixels where the target has the
  // room (columns below `room_x1`; those past the box hold 0), so that the
  // compositor has no pixels left over. `stretches` holds the bounds of
  // the segments' stretches (see stretch_bounds), or none.
  template <class Emit>
  void cover(std::span<const Edge> segments, std::span<const Edge> stretches, float half_width,
             const PixelBox& box, Emit&& emit, int room_x1 = 0) {
    if (!compute(segments, stretches, half_width, box)) return;
    const int w = std::max(box.x1, room_x1) - box.x0;
    // Locals, so that neither the stores nor the calls below are taken to
    // change them.
    const int stride = stride_;
    int* const lo = lo_.data();
    int* const hi = hi_.data();
    uint8_t* row = mask_.data() + static_cast<ptrdiff_t>(row_lo_) * stride;
    for (int r = row_lo_, r_end = row_hi_; r <= r_end; ++r, row += stride) {
      const int x0 = lo[r], last = hi[r];
      if (x0 > last) continue;
      lo[r] = INT_MAX;
      hi[r] = -1;
      // Rows go out in whole groups of eight where the room allows: the
      // row's bytes past its last written column are 0 up to the stride.
      const int x1 = std::min({x0 + ((last + 8 - x0) & ~7), w, stride});
      if (x0 < x1) emit(box.y0 + r, box.x0 + x0, box.x0 + x1, row - box.x0);
      clear(row + x0, last + 1 - x0, stride - x0);
    }
  }

  // The same coverage handed over as one block of rows: `block(y, x, rows)`
  // gets the target row and column of the block's first row and column and
  // the rows (see MaskRows), whose written bytes it must zero. Each row
  // spans what `cover` would give it. Where the caller knows the stroke to
  // lie within the box (`fit`), every segment is drawn, none looked for;
  // within its columns, only the rows are looked at. (A segment taken that
  // misses the box after all draws nothing there.)
  template <class Block>
  void cover_block(std::span<const Edge> segments, std::span<const Edge> stretches,
                   float half_width, const PixelBox& box, Block&& block, int room_x1 = 0,
                   BoxFit fit = BoxFit::Anywhere) {
    if (!compute(segments, stretches, half_width, box, fit)) return;
    const int w = std::max(box.x1, room_x1) - box.x0;
    const auto first = static_cast<size_t>(row_lo_);
    const auto rows = static_cast<size_t>(row_hi_ - row_lo_ + 1);
    const MaskRows m{mask_.data() + first * static_cast<size_t>(stride_),
                     stride_,
                     lo_.data() + first,
                     hi_.data() + first,
                     static_cast<int>(rows),
                     std::min(w, stride_)};
    block(box.y0 + row_lo_, box.x0, m);
    unwrite(first, rows);
  }

  // A stroke of one segment has no capsules to take the largest of: where
  // the kernel can, its coverage multiplies the transmittance rows `a`
  // (AbsorbRows, with `limit` left to this) straight, as cover_block
  // through absorb_block would, without the mask's stores, loads and
  // clearing. False when the kernel cannot; the caller takes cover_block.
  bool absorb_one(const Edge& segment, float half_width, const PixelBox& box, AbsorbRows a,
                  int room_x1 = 0) {
    if (!kernel_.absorb) return false;
    if (box.empty() || !(half_width > 0)) return true;
    const Point lo{box.x0 - half_width - 1.0, box.y0 - half_width - 1.0};
    const Point hi{box.x1 + half_width + 1.0, box.y1 + half_width + 1.0};
    if (!segment_meets(segment.a, segment.b, lo, hi)) return true;
    // One segment's values, found one at a time: a vector set-up would
    // fill seven lanes for nothing (every set-up gives the same values).
    const uint32_t first = 0;
    const RunRows rows = prepare_portable(&segment, &first, 1, half_width, box, run_);
    if (rows.lo > rows.hi) return true;
    // The columns cover_block would hand over.
    a.limit = std::min(std::max(box.x1, room_x1) - box.x0, box.x1 - box.x0 + PAD);
    const RowTarget t{nullptr, 0, nullptr, nullptr, box.x0, box.y0, box.x1 - box.x0 - 1};
    kernel_.absorb(run_, t, a);
    return true;
  }

 private:
  // Computes the coverage into the mask; false when no row is written.
  bool compute(std::span<const Edge> segments, std::span<const Edge> stretches, float half_width,
               const PixelBox& box, BoxFit fit = BoxFit::Anywhere) {
    if (box.empty() || segments.empty() || !(half_width > 0)) return false;
    begin(box);
    if (fit == BoxFit::Within) {
      // Every segment, in order.
      if (every_.size() < segments.size()) {
        const auto from = static_cast<uint32_t>(every_.size());
        every_.resize(segments.size());
        for (uint32_t i = from; i < every_.size(); ++i) every_[i] = i;
      }
      return run_all(segments.data(), every_.data(), segments.size(), half_width);
    }
    // Segments whose reach misses the box cost a comparison or two, and
    // stretches of them one for all: a band, or a column of one, takes only
    // the few of a long stroke that cross it.
    Point lo{box.x0 - half_width - 1.0, box.y0 - half_width - 1.0};
    Point hi{box.x1 + half_width + 1.0, box.y1 + half_width + 1.0};
    if (segments.size() <= static_cast<size_t>(THIN_SHORT)) {
      // A short stroke's few, here.
      uint32_t near[THIN_SHORT];
      int n = 0;
      for (uint32_t i = 0; i < segments.size(); ++i) {
        near[n] = i;
        n += segment_meets(segments[i].a, segments[i].b, lo, hi);
      }
      return run_all(segments.data(), near, static_cast<size_t>(n), half_width);
    }
    if (fit == BoxFit::InColumns) lo.x = -HUGE_VAL, hi.x = HUGE_VAL;
    if (near_.size() < segments.size() + CapsuleRun::N)
      near_.resize(segments.size() + CapsuleRun::N);
    uint32_t* const near = near_.data();
    const size_t n = kernel_.walk(segments, stretches, lo, hi, near);
    return run_all(segments.data(), near, n, half_width);
  }

  // Room past a row's last column for the widest group, and past the last
  // row for the widest run of rows.
  static constexpr int PAD = 8;
  static constexpr int ROW_PAD = 8;

  void begin(const PixelBox& box) {
    box_ = box;
    stride_ = box.x1 - box.x0 + PAD;
    const int h = box.y1 - box.y0;
    const size_t need = static_cast<size_t>(stride_) * static_cast<size_t>(h);
    const auto rows = static_cast<size_t>(h + ROW_PAD);
    if (mask_.size() < need || lo_.size() < rows) [[unlikely]]
      grow(need, rows);
    row_lo_ = h;
    row_hi_ = -1;
    target_ = {mask_.data(), stride_, lo_.data(), hi_.data(), box.x0, box.y0, box.x1 - box.x0 - 1};
  }
  void grow(size_t need, size_t rows);
  // Draws the `n` segments `index` gives, eight at a time; false when no
  // row is written.
  bool run_all(const Edge* segments, const uint32_t* index, size_t n, float half_width) {
    for (size_t k = 0; k < n; k += CapsuleRun::N)
      run(segments, index + k, static_cast<int>(std::min<size_t>(CapsuleRun::N, n - k)),
          half_width);
    return row_lo_ <= row_hi_;
  }
  // Sets up and draws the `n` segments `index` gives.
  void run(const Edge* segments, const uint32_t* index, int n, float half_width) {
    const RunRows rows = kernel_.prepare(segments, index, n, half_width, box_, run_);
    kernel_.rows(run_, n, target_);
    row_lo_ = std::min(row_lo_, rows.lo);
    row_hi_ = std::max(row_hi_, rows.hi);
  }

  // Marks the `rows` rows from `first` unwritten, four at a time where
  // that is there (the rows past the last have room for it).
  void unwrite(size_t first, size_t rows) {
    int* const lo = lo_.data() + first;
    int* const hi = hi_.data() + first;
#if defined(__SSE2__)
    const __m128i none_lo = _mm_set1_epi32(INT_MAX), none_hi = _mm_set1_epi32(-1);
    for (size_t r = 0; r < rows; r += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + r), none_lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + r), none_hi);
    }
#else
    std::fill_n(lo, rows, INT_MAX);
    std::fill_n(hi, rows, -1);
#endif
  }

  // Zeroes the `n` bytes at `p`, which has `room` bytes to the row's end:
  // a row's few groups in up to four stores where they fit.
  static void clear(uint8_t* p, int n, int room) {
#if defined(__SSE2__)
    if (n <= 64 && room >= 64) {
      const __m128i z = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), z);
      if (n > 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), z);
      if (n > 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), z);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), z);
      }
      return;
    }
#endif
    std::memset(p, 0, static_cast<size_t>(n));
  }

  ThinKernel kernel_;
  CapsuleRun run_;
  PixelBox box_;
  RowTarget target_{};  // the mask and row bounds over box_
  int stride_ = 0;
  std::vector<uint8_t> mask_;  // stride_ bytes per row, all zero between draws
  // First and last written column of each row, empty between draws, with
  // room past the last row for kernels that note eight rows at a time.
  std::vector<int> lo_, hi_;
  int row_lo_ = 0, row_hi_ = -1;  // the rows written
  std::vector<uint32_t> near_;    // a long stroke's segments that reach the box
  std::vector<uint32_t> every_;   // 0, 1, 2 and on: every segment of a stroke
};

}  // namespace vec::raster
