// Compositing of coverage spans onto target rows: source-over of a
// premultiplied colour scaled by 8-bit coverage. Pixels are native 32-bit
// words A << 24 | R << 16 | G << 8 | B, premultiplied. Every kernel does the
// same integer arithmetic, so the picture does not depend on the CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vec::raster {

// dst[i] = src * mask[i] + dst[i] * (1 - alpha(src) * mask[i]), in 8 bits:
// coverage m weighs by w = m + (m >> 7) (0 to 256), the target by the
// weight of what the source leaves of it, and each product is divided by
// 256, rounded.
using SolidSpanFn = void (*)(uint32_t* dst, const uint8_t* mask, int n, uint32_t src);
// The same with one source pixel per target pixel.
using SourceSpanFn = void (*)(uint32_t* dst, const uint8_t* mask, int n, const uint32_t* src);

// Native words to R, G, B, A bytes, in place.
using ToRgbaFn = void (*)(uint8_t* pixels, size_t n);

// A block of coverage rows, each indexed by column: row r's bytes start at
// `mask + r * stride` and hold something only from `lo[r]` to `hi[r]`
// (nothing when lo[r] > hi[r]); all others are 0. `lo` and `hi` can be
// read for seven rows past the last (kernels read them eight rows at a
// time, or ahead of the row they are at).
struct MaskRows {
  uint8_t* mask;
  ptrdiff_t stride;
  const int* lo;
  const int* hi;
  int rows;
  int limit;  // columns from here on are left alone
};

// Transmittance rows (see Transmittance) that a draw's coverage multiplies
// straight, with no mask between: `t` is the first row's first column,
// rows lie `stride` apart, columns from `limit` on are left alone, and `w`
// is the draw's weight.
struct AbsorbRows {
  uint16_t* t;
  ptrdiff_t stride;
  int limit;
  uint32_t w;
};

// Composites a solid colour through every row of `m` onto the target rows
// `dst + r * dst_stride` (indexed by column): each row as the span kernel
// does from lo[r] over whole groups of eight, or up to `limit`. The mask
// bytes from lo[r] to hi[r] are zeroed, so the block is all 0 after.
using SolidBlockFn = void (*)(uint32_t* dst, ptrdiff_t dst_stride, const MaskRows& m, uint32_t src);

struct SpanKernels {
  const char* name;
  SolidSpanFn solid;
  SourceSpanFn source;
  ToRgbaFn to_rgba;
  SolidBlockFn solid_block;
};

// The fastest kernels this CPU runs, chosen once.
const SpanKernels& span_kernels();
// Every kernel set this CPU runs, portable first.
std::span<const SpanKernels> available_span_kernels();

// Sets the `n` words at `dst` to `v`: sixteen bytes at a store, or a long
// run by the processor's string store.
void fill_words(uint32_t* dst, size_t n, uint32_t v);

// The premultiplied word of a colour given by channels in 0..1 with
// straight alpha, rounded as the reference renderer rounds it.
uint32_t premultiplied_word(float r, float g, float b, float a);

// The portable kernels, which the others must match bit for bit.
void solid_span_portable(uint32_t* dst, const uint8_t* mask, int n, uint32_t src);
void source_span_portable(uint32_t* dst, const uint8_t* mask, int n, const uint32_t* src);
void to_rgba_portable(uint8_t* pixels, size_t n);
void to_rgba_sse41(uint8_t* pixels, size_t n);
void to_rgba_avx2(uint8_t* pixels, size_t n);
void solid_span_sse41(uint32_t* dst, const uint8_t* mask, int n, uint32_t src);
void source_span_sse41(uint32_t* dst, const uint8_t* mask, int n, const uint32_t* src);
void solid_span_avx2(uint32_t* dst, const uint8_t* mask, int n, uint32_t src);
void solid_block_portable(uint32_t* dst, ptrdiff_t dst_stride, const MaskRows& m, uint32_t src);
void solid_block_sse41(uint32_t* dst, ptrdiff_t dst_stride, const MaskRows& m, uint32_t src);
void solid_block_avx2(uint32_t* dst, ptrdiff_t dst_stride, const MaskRows& m, uint32_t src);
void source_span_avx2(uint32_t* dst, const uint8_t* mask, int n, const uint32_t* src);

// The span row `r` of `m` composites: its first column and width, or
// false when it holds nothing.
inline bool block_row(const MaskRows& m, int r, int& x0, int& n) {
  x0 = m.lo[r];
  const int last = m.hi[r];
  if (x0 > last) return false;
  const int x1 = x0 + ((last + 8 - x0) & ~7);
  n = (x1 < m.limit ? x1 : m.limit) - x0;
  return true;
}

// Each row of the block through span(row, mask, n) over its written groups
// (`row` and `mask` at the row's first column), then its written bytes
// zeroed: the portable walk of every block kernel.
template <class T, class Span>
void each_block_row(T* row, ptrdiff_t row_stride, const MaskRows& m, Span&& span) {
  uint8_t* mask = m.mask;
  for (int r = 0; r < m.rows; ++r, mask += m.stride, row += row_stride) {
    int x0, n;
    if (!block_row(m, r, x0, n)) continue;
    if (n > 0) span(row + x0, mask + x0, n);
    std::memset(mask + x0, 0, static_cast<size_t>(m.hi[r] + 1 - x0));
  }
}

// x / 255 rounded to nearest, for x <= 255 * 255.
constexpr uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// The weight of coverage m out of 256: 0 for 0, 256 for 255.
constexpr uint32_t coverage_weight(uint32_t m) { return m + (m >> 7); }
// v * w / 256 rounded, for v <= 255 and w <= 256.
constexpr uint32_t scale256(uint32_t v, uint32_t w) { return (v * w + 128) >> 8; }

// One pixel of either kernel.
constexpr uint32_t over_pixel(uint32_t d, uint32_t s, uint32_t m) {
  const uint32_t w = coverage_weight(m);
  const uint32_t keep = coverage_weight(255 - scale256(s >> 24, w));
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t v = scale256((s >> shift) & 255, w) + scale256((d >> shift) & 255, keep);
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

}  // namespace vec::raster
