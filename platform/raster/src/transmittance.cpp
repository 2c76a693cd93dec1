/*
 * Quantizes a run's colour, runs the portable transmittance kernels, picks the kernel sets this
 * CPU supports, and sizes a Transmittance for a new run. The kernel list is built once, on first
 * use. open must come before mark, absorb and close, because it sets the origin, stride and row
 * count they index by.
 */
#include "transmittance.hpp"

namespace vec::raster {

uint64_t run_color(float r, float g, float b) {
  auto q = [](float v) {
    // Clamps to 0..1, scales by 255 * 64 and rounds: 0.5 gives 8160.5, truncated to 8160.
    return uint64_t{static_cast<uint32_t>((v > 0 ? (v < 1 ? v : 1.0f) : 0.0f) * 16320.0f + 0.5f)};
  };
  return q(b) | q(g) << 16 | q(r) << 32 | uint64_t{16320} << 48;
}

void absorb_span_portable(uint16_t* t, const uint8_t* mask, int n, uint32_t w) {
  // No coverage keeps the transmittance: no test is needed.
  for (int i = 0; i < n; ++i) t[i] = absorb_pixel(t[i], mask[i], w);
}

void absorb_block_portable(uint16_t* t, ptrdiff_t t_stride, const MaskRows& m, uint32_t w) {
  each_block_row(t, t_stride, m, [w](uint16_t* row, const uint8_t* mask, int n) {
    absorb_span_portable(row, mask, n, w);
  });
}

void run_composite_portable(uint32_t* dst, uint16_t* t, int n, uint64_t c64) {
  for (int i = 0; i < n; ++i) {
    // Covered pixels are composited, and every pixel is reset to OPEN so the next run starts open.
    if (t[i] != OPEN) dst[i] = run_pixel(dst[i], t[i], c64);
    t[i] = OPEN;
  }
}

namespace {

struct KernelList {
  TransmittanceKernels items[3];
  size_t size = 0;
};

KernelList detect() {
  KernelList list;
  list.items[list.size++] = {"portable", absorb_block_portable, absorb_span_portable,
                             run_composite_portable};
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) {
    list.items[list.size++] = {"sse4.1", absorb_block_sse41, absorb_span_sse41,
                               run_composite_sse41};
    // AVX2 is tested only after SSE4.1, so sets are added from narrowest to widest, at most three.
    if (__builtin_cpu_supports("avx2"))
      list.items[list.size++] = {"avx2", absorb_block_avx2, absorb_span_avx2, run_composite_avx2};
  }
#endif
  return list;
}

const KernelList& kernels() {
  static const KernelList LIST = detect();
  return LIST;
}

}  // namespace

// The last set added is the widest this CPU supports.
const TransmittanceKernels& transmittance_kernels() { return kernels().items[kernels().size - 1]; }

std::span<const TransmittanceKernels> available_transmittance_kernels() {
  return {kernels().items, kernels().size};
}

void Transmittance::open(const PixelBox& box, uint64_t c64) {
  // Room past the last column for the widest group a kernel stores. The
  // transmittance is all open between runs, so each run lays it out anew.
  stride_ = (static_cast<size_t>(std::max(box.x1 - box.x0, 0)) + 31) & ~size_t{15};
  const auto rows = static_cast<size_t>(std::max(box.y1 - box.y0, 0));
  if (t_.size() < stride_ * rows) t_.assign(stride_ * rows, OPEN);
  // Eight rows per group, plus one: 16 rows give 3 groups.
  const size_t groups = (rows >> GROUP_SHIFT) + 1;
  if (lo_.size() < groups) {
    // New groups start with lo above hi, which close skips.
    lo_.resize(groups, INT_MAX);
    hi_.resize(groups, -1);
  }
  x0_ = box.x0;
  y0_ = box.y0;
  rows_in_use_ = static_cast<int>(rows);
  c64_ = c64;
}

}  // namespace vec::raster
