// Runs of draws of one colour composited once. Source-over of one colour
// C (straight, alpha 1) at alphas a1, a2, ... with coverages c1, c2, ... in
// turn leaves
//   D * T + C * (1 - T),  T = (1 - a1 c1) (1 - a2 c2) ...
// of the pixels D under them: each draw multiplies a per-pixel
// transmittance T, and the pixels are composited once at the run's end.
// T is kept in 16 bits (T / 65536): a draw that does not cover a pixel
// leaves its T as it was, bit for bit, so a pixel's value depends only on
// the draws that cover it, in their order. Every kernel does the same
// integer arithmetic, so the picture does not depend on the CPU.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "coverage.hpp"
#include "span.hpp"

namespace vec::raster {

// The transmittance of a pixel no draw of the run has covered.
inline constexpr uint16_t OPEN = 65535;

// The weight the kernels take for a draw of alpha `a` (0 to 1): a in 16
// bits, a * 65535 rounded.
inline uint32_t absorb_weight(float a) {
  return static_cast<uint32_t>((a > 0 ? (a < 1 ? a : 1.0f) : 0.0f) * 65535.0f + 0.5f);
}

// The pixel's transmittance through coverage m (0 to 255) of a draw of
// weight `w`: T - T * k / 65536, k = m 257 w / 65536 (a m / 255 in 16
// bits within a unit, at most 65534, so T never reaches 0). Coverage 0
// keeps T.
constexpr uint16_t absorb_pixel(uint32_t t, uint32_t m, uint32_t w) {
  const uint32_t k = (m * 257 * w) >> 16;
  return static_cast<uint16_t>(t - ((t * k) >> 16));
}

// The run's colour (channels 0 to 1, alpha 1) as the composite kernels
// take it: each channel times 255 * 64, rounded, in 16-bit lanes in the
// pixel word's byte order (B, G, R, A from the lowest).
uint64_t run_color(float r, float g, float b);

// One pixel `d` under the run's colour `c64` with transmittance `t`: each
// channel moves from d towards the colour by 1 - T, in steps of 1/64.
constexpr uint32_t run_pixel(uint32_t d, uint16_t t, uint64_t c64) {
  const int32_t o15 = static_cast<int32_t>((65536u - t) >> 1);
  uint32_t out = 0;
  for (int ch = 0; ch < 4; ++ch) {
    const int32_t d64 = static_cast<int32_t>((d >> (ch * 8)) & 255) << 6;
    const int32_t diff = static_cast<int32_t>((c64 >> (ch * 16)) & 0xffff) - d64;
    const int32_t v = d64 + ((diff * o15 + 16384) >> 15);
    out |= static_cast<uint32_t>((v + 32) >> 6) << (ch * 8);
  }
  return out;
}

// Multiplies the transmittance rows `t + r * t_stride` (indexed by
// column) by the coverage of every row of `m` of a draw of weight `w`, each row over the span a
// solid block composites (from lo[r] over whole groups of eight, or up to
// the limit), and zeroes the mask bytes from lo[r] to hi[r]. The kernels
// may read lo and hi up to seven rows past the last.
using AbsorbBlockFn = void (*)(uint16_t* t, ptrdiff_t t_stride, const MaskRows& m, uint32_t w);
// The same over one row of `n` coverage bytes.
using AbsorbSpanFn = void (*)(uint16_t* t, const uint8_t* mask, int n, uint32_t w);
// Composites `n` pixels under the run's colour through their
// transmittance, and opens the transmittance again.
using RunCompositeFn = void (*)(uint32_t* dst, uint16_t* t, int n, uint64_t c64);

struct TransmittanceKernels {
  const char* name;
  AbsorbBlockFn absorb_block;
  AbsorbSpanFn absorb_span;
  RunCompositeFn composite;
};

// The fastest kernels this CPU runs, chosen once.
const TransmittanceKernels& transmittance_kernels();
// Every kernel set this CPU runs, portable first.
std::span<const TransmittanceKernels> available_transmittance_kernels();

void absorb_block_portable(uint16_t* t, ptrdiff_t t_stride, const MaskRows& m, uint32_t w);
void absorb_span_portable(uint16_t* t, const uint8_t* mask, int n, uint32_t w);
void run_composite_portable(uint32_t* dst, uint16_t* t, int n, uint64_t c64);
void absorb_block_sse41(uint16_t* t, ptrdiff_t t_stride, const MaskRows& m, uint32_t w);
void absorb_span_sse41(uint16_t* t, const uint8_t* mask, int n, uint32_t w);
void run_composite_sse41(uint32_t* dst, uint16_t* t, int n, uint64_t c64);
void absorb_block_avx2(uint16_t* t, ptrdiff_t t_stride, const MaskRows& m, uint32_t w);
void absorb_span_avx2(uint16_t* t, const uint8_t* mask, int n, uint32_t w);
void run_composite_avx2(uint32_t* dst, uint16_t* t, int n, uint64_t c64);

// A band's transmittance over one run, over a box of the target, and for
// each eight rows the first and last column a draw of the run may have
// covered.
class Transmittance {
 public:
  Transmittance() : k_(transmittance_kernels()) {}
  explicit Transmittance(const TransmittanceKernels& k) : k_(k) {}

  // Starts a run of colour `c64` (see run_color) over `box`, in target
  // pixels.
  void open(const PixelBox& box, uint64_t c64);

  // Notes that the next draw covers nothing outside `area`.
  void mark(const PixelBox& area) {
    const int g0 = (area.y0 - y0_) >> GROUP_SHIFT, g1 = (area.y1 - 1 - y0_) >> GROUP_SHIFT;
    // Locals, so that the stores below are not taken to change them.
    const int x0 = area.x0, x1 = area.x1 - 1;
    int* const lo = lo_.data();
    int* const hi = hi_.data();
    for (int g = g0; g <= g1; ++g) {
      lo[g] = std::min(lo[g], x0);
      hi[g] = std::max(hi[g], x1);
    }
    group_lo_ = std::min(group_lo_, g0);
    group_hi_ = std::max(group_hi_, g1);
  }
  // Folds in the coverage of a draw of weight `w`: a block of rows whose
  // first row and column are target row `y` and column `x` (see MaskRows;
  // the mask is left all 0), or one row's bytes from column x0 to x1,
  // indexed by column.
  void absorb(int y, int x, const MaskRows& m, uint32_t w) {
    k_.absorb_block(at(y, x), static_cast<ptrdiff_t>(stride_), m, w);
  }
  void absorb(int y, int x0, int x1, const uint8_t* mask, uint32_t w) {
    if (x0 < x1) k_.absorb_span(at(y, x0), mask + x0, x1 - x0, w);
  }
  // The rows from target row `y` and column `x` on, for coverage that
  // multiplies them straight, of a draw of weight `w`; the limit is the
  // caller's to set.
  AbsorbRows rows(int y, int x, uint32_t w) {
    return {at(y, x), static_cast<ptrdiff_t>(stride_), 0, w};
  }
  // Forgets what the run left over `b`, whose pixels a draw of the run has
  // just set to its colour. Past the columns marked in its group a row is
  // open already: a run opened by such a draw (a window's background) has
  // nothing to forget.
  void clear(const PixelBox& b) {
    for (int y = b.y0; y < b.y1; ++y) {
      const auto g = static_cast<size_t>((y - y0_) >> GROUP_SHIFT);
      const int x0 = std::max(b.x0, lo_[g]), x1 = std::min(b.x1, hi_[g] + 1);
      if (x0 < x1) std::fill_n(at(y, x0), x1 - x0, OPEN);
    }
  }

  // Composites the run onto the target, whose row y starts at `row(y)`
  // (indexed by column), and ends it.
  template <class Row>
  void close(Row&& row) {
    for (int g = group_lo_; g <= group_hi_; ++g) {
      const auto i = static_cast<size_t>(g);
      const int x0 = lo_[i], x1 = hi_[i] + 1;
      if (x0 >= x1) continue;
      const int r1 = std::min(rows_in_use_, (g + 1) << GROUP_SHIFT);
      for (int r = g << GROUP_SHIFT; r < r1; ++r)
        k_.composite(row(y0_ + r) + x0, at(y0_ + r, x0), x1 - x0, c64_);
      lo_[i] = INT_MAX;
      hi_[i] = -1;
    }
    group_lo_ = INT_MAX;
    group_hi_ = -1;
  }

 private:
  static constexpr int GROUP_SHIFT = 3;

  uint16_t* at(int y, int x) {
    return t_.data() + static_cast<size_t>(y - y0_) * stride_ + static_cast<size_t>(x - x0_);
  }

  TransmittanceKernels k_;
  std::vector<uint16_t> t_;  // OPEN everywhere between runs
  std::vector<int> lo_, hi_;
  size_t stride_ = 0;
  int x0_ = 0, y0_ = 0, rows_in_use_ = 0, group_lo_ = INT_MAX, group_hi_ = -1;
  uint64_t c64_ = 0;
};

}  // namespace vec::raster
