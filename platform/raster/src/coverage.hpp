// Anti-aliased coverage of a set of edges over a pixel box, computed
// exactly from the signed area each edge sweeps in every pixel cell, in
// fixed point. The edges of a draw go in one at a time in any order; the
// fill rule is applied when the rows are read back.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vector/brush.hpp"
#include "vector/geometry.hpp"

namespace vec::raster {

// Half-open pixel rectangle in target coordinates.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// A directed edge in target pixels.
struct Edge {
  Point a, b;
};

// One row's cells as Coverage keeps them between its edges and its read-back.
struct CoverageRow {
  uint32_t* acc;   // cells 0..w + 1, in units of Coverage::FULL, wrapping
  uint64_t* bits;  // touched chunks
  uint8_t* mask;   // the row's bytes, with room for 32 past w + 1
  int c_lo, c_hi;  // first and last touched chunk
  int w;
};

// A box's cells and chunk bits as the edges' row pieces reach them.
struct CoverageCells {
  uint32_t* acc;   // w + 2 cells per row, and eight to spare past the last
  uint64_t* bits;  // touched chunks, `words` per row
  int x0, y0, y1, w, words;
};

// Coverage::line for each of `edges`, built for one kind of CPU: the
// same cells from each.
using LinesFn = void (*)(const CoverageCells& cells, std::span<const Edge> edges);
void lines_portable(const CoverageCells& cells, std::span<const Edge> edges);
void lines_avx2(const CoverageCells& cells, std::span<const Edge> edges);
// The AVX2 build's operations with the 32 vector registers of AVX-512VL.
void lines_avx512vl(const CoverageCells& cells, std::span<const Edge> edges);
// The builds this CPU runs, the portable one first and the fastest last.
std::span<const LinesFn> line_kernels();

// A covered run of a row, in the box's columns.
struct CellRun {
  int x0, x1;
};

// Resolves a non-zero row as Coverage::resolve does (the same bytes):
// its covered runs go to `runs` (room for one per two chunks, and two),
// their count returned; the cells and chunk bits are left clear.
int non_zero_row_avx2(const CoverageRow& row, CellRun* runs);

class Coverage {
 public:
  // Cells are visited in chunks: a row remembers which chunks an edge
  // touched, and between them its coverage is constant, so a thin shape
  // across a wide box costs its own width per row, not the box's.
  static constexpr int CHUNK_SHIFT = 3;
  static constexpr int CHUNK = 1 << CHUNK_SHIFT;
  // A whole pixel's area in the cells' fixed point. Sums of whole numbers
  // are the same in any order, so a pixel's coverage is the same whichever
  // column or row the box it is worked in starts at. Windings up to 32,767
  // deep are told apart under the non-zero rule; even-odd takes any depth.
  static constexpr int COVER_SHIFT = 16;
  static constexpr uint32_t FULL = uint32_t{1} << COVER_SHIFT;

  Coverage();
  // Whether non-zero rows are read back with AVX2 (where the CPU has it);
  // the tests compare both ways.
  void use_vectors(bool on) {
    vectors_ = on && vectors_ok_;
    lines_ = vectors_ ? line_kernels().back() : line_kernels().front();
  }
  // Which of line_kernels() walks the edges; the tests compare them.
  void use_lines(LinesFn f) { lines_ = f; }

  // Starts a draw over `box` (non-empty). Edges may reach anywhere; what
  // lies left of the box still counts for the winding inside it.
  void begin(const PixelBox& box);
  // One directed edge in target pixels. Every row piece is computed from
  // the edge's own end points, so a pixel's value never depends on which
  // rows or columns the box holds.
  void line(Point a, Point b);
  // line for each of `edges`, in order.
  void lines(std::span<const Edge> edges);
  const PixelBox& box() const { return box_; }

  // Reads the coverage back row by row, leaving the buffers clear for the
  // next draw. `emit(y, x0, x1, mask)` receives the covered runs of each
  // row in target columns; `mask[x]` (indexed by target column) holds
  // 0..255 within the run.
  template <class Emit>
  void resolve(Fill rule, Emit&& emit) {
    const bool vectors = vectors_ && rule == Fill::NonZero;
    for (int r = 0; r < box_.y1 - box_.y0; ++r) {
      auto run = [&](int x0, int x1) {
        if (x0 < x1) emit(box_.y0 + r, box_.x0 + x0, box_.x0 + x1, mask_.data() - box_.x0);
      };
      if (!vectors) {
        resolve_row(r, rule, run);
        continue;
      }
      CoverageRow row;
      if (!take_row(r, row)) continue;
      const int n = non_zero_row_avx2(row, runs_.data());
      for (int k = 0; k < n; ++k)
        run(runs_[static_cast<size_t>(k)].x0, runs_[static_cast<size_t>(k)].x1);
    }
  }

  // Row r of the box (non-zero), for kernels that composite straight from
  // its cells: false when no edge touched it. The kernel must leave the
  // cells and chunk bits clear, as resolve does.
  bool take_row(int r, CoverageRow& row) {
    const auto at = static_cast<size_t>(r);
    int lo, hi;
    if (!touched_span(at, lo, hi)) return false;
    row = {acc_.data() + at * static_cast<size_t>(w_ + 2),
           bits_.data() + at * static_cast<size_t>(words_),
           mask_.data(),
           lo,
           hi,
           w_};
    return true;
  }

 private:
  // The first and last chunk an edge touched in row r, read from its bits
  // when the row is read back, so that a piece only sets its bits; false
  // when none was.
  bool touched_span(size_t r, int& lo, int& hi) const {
    const uint64_t* bits = bits_.data() + r * static_cast<size_t>(words_);
    int k = 0;
    while (k < words_ && bits[k] == 0) ++k;
    if (k == words_) return false;
    int j = words_ - 1;
    while (bits[j] == 0) --j;
    lo = (k << 6) + std::countr_zero(bits[k]);
    hi = (j << 6) + 63 - std::countl_zero(bits[j]);
    return true;
  }
  CoverageCells cells() {
    return {acc_.data(), bits_.data(), box_.x0, box_.y0, box_.y1, w_, words_};
  }
  template <class Run>
  void resolve_row(int row, Fill rule, Run&& run);

  PixelBox box_;
  int w_ = 0, words_ = 0;
  std::vector<uint32_t> acc_;   // (w_ + 2) cells per row, all zero between draws
  std::vector<uint64_t> bits_;  // touched chunks, words_ per row, all zero between draws
  std::vector<uint8_t> mask_;
  std::vector<CellRun> runs_;  // a row's runs, read back with vectors
  bool vectors_ok_ = false, vectors_ = false;
  LinesFn lines_;
};

// The coverage byte of a running sum of cells under `rule`.
inline uint8_t coverage_byte(uint32_t sum, Fill rule) {
  constexpr uint32_t FULL = Coverage::FULL;
  uint32_t c;
  if (rule == Fill::EvenOdd) {
    c = sum & (2 * FULL - 1);
    if (c > FULL) c = 2 * FULL - c;
  } else {
    c = sum >> 31 ? 0u - sum : sum;
    if (c > FULL) c = FULL;
  }
  return static_cast<uint8_t>((c * 255 + FULL / 2) >> Coverage::COVER_SHIFT);
}

#if defined(__SSE2__)
// Four running sums' non-zero coverage bytes, as coverage_byte makes them,
// one to a lane.
inline __m128i non_zero_bytes(__m128i v) {
  const __m128i full = _mm_set1_epi32(static_cast<int>(Coverage::FULL));
  const __m128i sign = _mm_srai_epi32(v, 31);
  __m128i c = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
  // Past a whole pixel, or the one sum whose magnitude has no sign bit free.
  const __m128i over =
      _mm_or_si128(_mm_cmpgt_epi32(c, full), _mm_cmplt_epi32(c, _mm_setzero_si128()));
  c = _mm_or_si128(_mm_and_si128(over, full), _mm_andnot_si128(over, c));
  const __m128i scaled = _mm_sub_epi32(_mm_slli_epi32(c, 8), c);
  return _mm_srli_epi32(_mm_add_epi32(scaled, _mm_set1_epi32(Coverage::FULL / 2)),
                        Coverage::COVER_SHIFT);
}
#endif

// Eight cells of a non-zero row: their running sums from `sum` turned into
// mask bytes, the cells cleared; the last sum is returned.
inline uint32_t non_zero_chunk(uint32_t* acc, uint8_t* mask, uint32_t sum) {
#if defined(__SSE2__)
  auto* cells = reinterpret_cast<__m128i*>(acc);
  __m128i v0 = _mm_loadu_si128(cells), v1 = _mm_loadu_si128(cells + 1);
  _mm_storeu_si128(cells, _mm_setzero_si128());
  _mm_storeu_si128(cells + 1, _mm_setzero_si128());
  auto scan = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    return _mm_add_epi32(v, _mm_slli_si128(v, 8));
  };
  v0 = _mm_add_epi32(scan(v0), _mm_set1_epi32(static_cast<int>(sum)));
  v1 = _mm_add_epi32(scan(v1), _mm_shuffle_epi32(v0, 0xff));
  const __m128i w = _mm_packs_epi32(non_zero_bytes(v0), non_zero_bytes(v1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(mask), _mm_packus_epi16(w, w));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v1, 0xff)));
#else
  for (int x = 0; x < 8; ++x) {
    sum += acc[x];
    acc[x] = 0;
    mask[x] = coverage_byte(sum, Fill::NonZero);
  }
  return sum;
#endif
}

template <class Run>
void Coverage::resolve_row(int row, Fill rule, Run&& run) {
  const size_t r = static_cast<size_t>(row);
  uint32_t* acc = acc_.data() + r * static_cast<size_t>(w_ + 2);
  uint64_t* bits = bits_.data() + r * static_cast<size_t>(words_);
  uint8_t* mask = mask_.data();
  const int last_cell = w_ + 1;
  uint32_t sum = 0;
  int run_start = -1;
  int c_lo, c_hi;
  if (!touched_span(r, c_lo, c_hi)) return;
  for (int c = c_lo; c <= c_hi; ++c) {
    const int x0 = c << CHUNK_SHIFT, x1 = std::min(x0 + CHUNK, last_cell + 1);
    if (bits[c >> 6] >> (c & 63) & 1) {
      if (rule == Fill::NonZero && x1 - x0 == CHUNK) {
        sum = non_zero_chunk(acc + x0, mask + x0, sum);
      } else {
        for (int x = x0; x < x1; ++x) {
          sum += acc[x];
          acc[x] = 0;
          mask[x] = coverage_byte(sum, rule);
        }
      }
      if (run_start < 0) run_start = x0;
      continue;
    }
    // The coverage holds until the next touched chunk (there is one: the
    // last touched chunk lies past this one).
    int next = c + 1;
    while (next <= c_hi) {
      const uint64_t word = bits[next >> 6] >> (next & 63);
      if (word != 0) {
        next += std::countr_zero(word);
        break;
      }
      next = (next | 63) + 1;
    }
    const uint8_t b = coverage_byte(sum, rule);
    if (b == 0) {
      if (run_start >= 0) run(run_start, std::min(x0, w_));
      run_start = -1;
    } else {
      std::fill(mask + x0, mask + std::min(next << CHUNK_SHIFT, last_cell + 1), b);
      if (run_start < 0) run_start = x0;
    }
    c = next - 1;
  }
  for (int w = c_lo >> 6; w <= c_hi >> 6; ++w) bits[w] = 0;
  // Past the last chunk touched the coverage stays: an edge clipped off the
  // box's right side leaves the row covered up to the box's end.
  int end = std::min((c_hi + 1) << CHUNK_SHIFT, w_);
  const uint8_t rest = coverage_byte(sum, rule);
  if (rest != 0 && end < w_) {
    std::fill(mask + end, mask + w_, rest);
    if (run_start < 0) run_start = end;
    end = w_;
  }
  if (run_start >= 0 && run_start < end) run(run_start, end);
}

}  // namespace vec::raster
