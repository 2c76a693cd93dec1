// Anti-aliased coverage of a set of edges over a pixel box, computed
// exactly from the signed area each edge sweeps in every pixel cell. The
// edges of a draw go in one at a time in any order; the fill rule is
// applied when the rows are read back.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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
  float* acc;      // cells 0..w + 1
  uint64_t* bits;  // touched chunks
  uint8_t* mask;   // the row's bytes, with room for 32 past w + 1
  int c_lo, c_hi;  // first and last touched chunk
  int w;
};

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

  Coverage();
  // Whether non-zero rows are read back with AVX2 (where the CPU has it);
  // the tests compare both ways.
  void use_vectors(bool on) { vectors_ = on && vectors_ok_; }

  // Starts a draw over `box` (non-empty). Edges may reach anywhere; what
  // lies left of the box still counts for the winding inside it.
  void begin(const PixelBox& box);
  // One directed edge in target pixels. Every row piece is computed from
  // the edge's own end points, so a pixel's value never depends on which
  // rows the box holds.
  void line(Point a, Point b);
  const PixelBox& box() const { return box_; }

  // Reads the coverage back row by row, leaving the buffers clear for the
  // next draw. `emit(y, x0, x1, mask)` receives the covered runs of each
  // row in target columns; `mask[x]` (indexed by target column) holds
  // 0..255 within the run.
  template <class Emit>
  void resolve(Fill rule, Emit&& emit) {
    const bool vectors = vectors_ && rule == Fill::NonZero;
    for (int r = 0; r < box_.y1 - box_.y0; ++r) {
      const auto at = static_cast<size_t>(r);
      auto run = [&](int x0, int x1) {
        if (x0 < x1) emit(box_.y0 + r, box_.x0 + x0, box_.x0 + x1, mask_.data() - box_.x0);
      };
      if (!vectors) {
        if (lo_[at] <= hi_[at]) resolve_row(r, rule, run);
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
    if (lo_[at] > hi_[at]) return false;
    row = cells_of(r);
    lo_[at] = words_ << 6;
    hi_[at] = -1;
    return true;
  }

 private:
  CoverageRow cells_of(int r) {
    const auto at = static_cast<size_t>(r);
    return {acc_.data() + at * static_cast<size_t>(w_ + 2),
            bits_.data() + at * static_cast<size_t>(words_),
            mask_.data(),
            lo_[at],
            hi_[at],
            w_};
  }
  // Where a row notes the chunks its pieces touch.
  struct Touched {
    uint64_t* bits;
    int* lo;
    int* hi;
  };
  Touched touched(int row) {
    const auto r = static_cast<size_t>(row);
    return {bits_.data() + r * static_cast<size_t>(words_), lo_.data() + r, hi_.data() + r};
  }
  void piece(int row, double xa, double xb, double d);
  static void cells(float* acc, const Touched& t, float xa, float xb, float d);
  static void touch(const Touched& t, int x0, int x1) {  // cells x0..x1 inclusive
    const int c0 = x0 >> CHUNK_SHIFT, c1 = x1 >> CHUNK_SHIFT;
    const int n = c1 - c0;
    if ((c0 >> 6) == (c1 >> 6)) {
      t.bits[c0 >> 6] |= ((uint64_t{2} << n) - 1) << (c0 & 63);
    } else {
      for (int c = c0; c <= c1; ++c) t.bits[c >> 6] |= uint64_t{1} << (c & 63);
    }
    if (c0 < *t.lo) *t.lo = c0;
    if (c1 > *t.hi) *t.hi = c1;
  }
  template <class Run>
  void resolve_row(int row, Fill rule, Run&& run);

  PixelBox box_;
  int w_ = 0, words_ = 0;
  std::vector<float> acc_;      // (w_ + 2) cells per row, all zero between draws
  std::vector<uint64_t> bits_;  // touched chunks, words_ per row, all zero between draws
  std::vector<int> lo_, hi_;    // first and last touched chunk of each row
  std::vector<uint8_t> mask_;
  std::vector<CellRun> runs_;  // a row's runs, read back with vectors
  bool vectors_ok_ = false, vectors_ = false;
};

inline uint8_t coverage_byte(float sum, Fill rule) {
  float c = sum < 0 ? -sum : sum;
  if (rule == Fill::EvenOdd) {
    if (c >= 2) c = std::fmod(c, 2.0f);
    if (c > 1) c = 2 - c;
  } else if (c > 1) {
    c = 1;
  }
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// Eight cells of a non-zero row: their running sums from `sum` turned into
// mask bytes, the cells cleared. The sums are formed in a fixed order of
// pairs, the same with or without vector registers.
inline float non_zero_chunk(float* acc, uint8_t* mask, float sum) {
#if defined(__SSE2__)
  __m128 v0 = _mm_loadu_ps(acc), v1 = _mm_loadu_ps(acc + 4);
  _mm_storeu_ps(acc, _mm_setzero_ps());
  _mm_storeu_ps(acc + 4, _mm_setzero_ps());
  auto scan = [](__m128 v) {
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    return _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
  };
  v0 = _mm_add_ps(scan(v0), _mm_set1_ps(sum));
  v1 = _mm_add_ps(scan(v1), _mm_shuffle_ps(v0, v0, 0xff));
  const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f);
  const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  auto bytes = [&](__m128 v) {
    const __m128 c = _mm_min_ps(_mm_andnot_ps(sign, v), one);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k255), half));
  };
  const __m128i w = _mm_packs_epi32(bytes(v0), bytes(v1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(mask), _mm_packus_epi16(w, w));
  return _mm_cvtss_f32(_mm_shuffle_ps(v1, v1, 0xff));
#else
  float out[8];
  for (int h = 0; h < 8; h += 4) {
    const float a0 = acc[h], a1 = acc[h + 1], a2 = acc[h + 2], a3 = acc[h + 3];
    const float s0 = a0, s1 = a1 + a0, s2 = a2 + a1, s3 = a3 + a2;
    out[h] = s0 + sum;
    out[h + 1] = s1 + sum;
    out[h + 2] = (s2 + s0) + sum;
    out[h + 3] = (s3 + s1) + sum;
    sum = out[h + 3];
  }
  for (int x = 0; x < 8; ++x) {
    acc[x] = 0;
    mask[x] = coverage_byte(out[x], Fill::NonZero);
  }
  return sum;
#endif
}

template <class Run>
void Coverage::resolve_row(int row, Fill rule, Run&& run) {
  const size_t r = static_cast<size_t>(row);
  float* acc = acc_.data() + r * static_cast<size_t>(w_ + 2);
  uint64_t* bits = bits_.data() + r * static_cast<size_t>(words_);
  uint8_t* mask = mask_.data();
  const int last_cell = w_ + 1;
  float sum = 0;
  int run_start = -1;
  const int c_lo = lo_[r], c_hi = hi_[r];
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
  lo_[r] = words_ << 6;
  hi_[r] = -1;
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
