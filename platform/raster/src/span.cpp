/*
 * Composites colours through 8-bit coverage masks onto 32-bit pixel words, fills runs of words,
 * turns words into RGBA bytes and builds premultiplied colour words. The portable kernels and the
 * SSE4.1 and AVX2 ones are gathered once, on first use, by CPU feature checks. span_kernels hands
 * out the last set added, and available_span_kernels exposes them all.
 */
#include "span.hpp"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vec::raster {

void solid_span_portable(uint32_t* dst, const uint8_t* mask, int n, uint32_t src) {
  // An opaque source under full coverage replaces the pixel outright; any other nonzero byte goes
  // through over_pixel, and a zero byte leaves the pixel untouched.
  const bool opaque = (src >> 24) == 255;
  for (int i = 0; i < n; ++i) {
    const uint32_t m = mask[i];
    if (m == 0) continue;
    dst[i] = m == 255 && opaque ? src : over_pixel(dst[i], src, m);
  }
}

void source_span_portable(uint32_t* dst, const uint8_t* mask, int n, const uint32_t* src) {
  for (int i = 0; i < n; ++i)
    if (mask[i] != 0) dst[i] = over_pixel(dst[i], src[i], mask[i]);
}

namespace {

// Each row of the block through `span`, then its written bytes zeroed.
template <SolidSpanFn span>
void solid_block(uint32_t* dst, ptrdiff_t dst_stride, const MaskRows& m, uint32_t src) {
  each_block_row(dst, dst_stride, m,
                 [src](uint32_t* row, const uint8_t* mask, int n) { span(row, mask, n, src); });
}

}  // namespace

void solid_block_portable(uint32_t* dst, ptrdiff_t dst_stride, const MaskRows& m, uint32_t src) {
  solid_block<solid_span_portable>(dst, dst_stride, m, src);
}

void solid_block_sse41(uint32_t* dst, ptrdiff_t dst_stride, const MaskRows& m, uint32_t src) {
  solid_block<solid_span_sse41>(dst, dst_stride, m, src);
}

void to_rgba_portable(uint8_t* pixels, size_t n) {
  // The word is copied out before its bytes are overwritten in place: alpha from bits 24..31 moves
  // last, so word 0x80102030 becomes bytes 10 20 30 80.
  for (size_t i = 0; i < n; ++i, pixels += 4) {
    uint32_t v;
    std::memcpy(&v, pixels, 4);
    pixels[0] = static_cast<uint8_t>(v >> 16);
    pixels[1] = static_cast<uint8_t>(v >> 8);
    pixels[2] = static_cast<uint8_t>(v);
    pixels[3] = static_cast<uint8_t>(v >> 24);
  }
}

void fill_words(uint32_t* dst, size_t n, uint32_t v) {
#if defined(__x86_64__)
  constexpr size_t LONG_FILL_WORDS = 512;
  // A long run (a piece's background) as one string store, which writes
  // whole cache lines without reading them in first.
  if (n >= LONG_FILL_WORDS) {
    // The string store advances dst and counts n down, hence the read-write constraints; the
    // memory clobber stops the compiler keeping stale copies of the filled words.
    asm volatile("rep stosl" : "+D"(dst), "+c"(n) : "a"(v) : "memory");
    return;
  }
#endif
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i w = _mm_set1_epi32(static_cast<int>(v));
  // Two four-word stores per pass; up to seven leftover words fall to the scalar loop.
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), w);
  }
#endif
  for (; i < n; ++i) dst[i] = v;
}

namespace {

constexpr SpanKernels PORTABLE{"portable", solid_span_portable, source_span_portable,
                               to_rgba_portable, solid_block_portable};

struct KernelList {
  SpanKernels items[3];
  size_t size = 0;
};

KernelList detect() {
  KernelList list;
  list.items[list.size++] = PORTABLE;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) {
    list.items[list.size++] = {"sse4.1", solid_span_sse41, source_span_sse41, to_rgba_sse41,
                               solid_block_sse41};
    // AVX2 is tested only after SSE4.1 passes, so the list runs portable, SSE4.1, AVX2 and never
    // exceeds its three slots.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"))
      list.items[list.size++] = {"avx2", solid_span_avx2, source_span_avx2, to_rgba_avx2,
                                 solid_block_avx2};
  }
#endif
  return list;
}

const KernelList& kernels() {
  // A function-local static, so detection runs once even with concurrent first callers.
  static const KernelList LIST = detect();
  return LIST;
}

}  // namespace

const SpanKernels& span_kernels() { return kernels().items[kernels().size - 1]; }

std::span<const SpanKernels> available_span_kernels() { return {kernels().items, kernels().size}; }

uint32_t premultiplied_word(float r, float g, float b, float a) {
  // Clamps to [0, 1]; NaN fails v > 0 and becomes 0.
  auto unit = [](float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; };
  a = unit(a);
  // Through 16 bits and truncated to 8, as the reference renderer keeps colours.
  auto q = [](double v) { return (static_cast<uint32_t>(v * 65535.0 + 0.5) >> 8) & 255; };
  return q(a) << 24 | q(double{unit(r)} * a) << 16 | q(double{unit(g)} * a) << 8 |
         q(double{unit(b)} * a);
}

}  // namespace vec::raster
