#include "clip_samples.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vec::raster {

namespace {

// sample_pixels for one rule, which its innermost loop would otherwise test
// at every pixel of every sample row.
template <bool EVEN_ODD>
void sample_pixels_by(std::span<const Edge> edges, int y, std::span<const int> xs,
                      PixelSamples* out) {
  for (size_t i = 0; i < xs.size(); ++i) out[i] = {};
  if (xs.empty()) return;
  // Only edges that reach the row can cross its sample rows; each kept with
  // what every sample row's crossing needs worked out once.
  struct Near {
    double lo, hi;  // its ends' y, lower first
    double ax, ay, dx, dy;
    int dir;
  };
  thread_local std::vector<Near> near;
  near.clear();
  for (const Edge& e : edges) {
    const double lo = std::min(e.a.y, e.b.y), hi = std::max(e.a.y, e.b.y);
    if (hi > y && lo < y + 1)
      near.push_back({lo, hi, e.a.x, e.a.y, e.b.x - e.a.x, e.b.y - e.a.y, e.a.y < e.b.y ? 1 : -1});
  }
  // A sample counts the crossings left of its centre. Sample columns are
  // counted along the whole row, column c of pixel x being 16 x + c, its
  // centre (16 x + c + 0.5) / 16 exactly: a crossing at cx counts from
  // the first column g with g + 0.5 > 16 cx on, found once per crossing.
  // Crossings beyond the pixels asked for count as at their ends.
  const double lo = CLIP_SAMPLES * static_cast<double>(xs.front()) - 1;
  const double hi = CLIP_SAMPLES * (static_cast<double>(xs.back()) + 1) + 1;
  auto first_column = [lo, hi](double cx) {
    double v = cx * CLIP_SAMPLES;
    v = v > lo ? (v < hi ? v : hi) : lo;
    // v - 0.5 rounded down: v is small enough for it to be exact.
    const double below = v - 0.5;
    auto f = static_cast<int64_t>(below);
    f -= static_cast<double>(f) > below;
    return f + 1;
  };
  struct Crossing {
    int64_t from;  // the first sample column it counts for
    int dir;
  };
  thread_local std::vector<Crossing> at;
  // One more for an end past every column, which stops the walks below.
  at.resize(near.size() + 1);
  auto inside = [](int w) { return EVEN_ODD ? (w & 1) != 0 : w != 0; };
  for (int s = 0; s < CLIP_SAMPLES; ++s) {
    const double yc = y + (s + 0.5) / CLIP_SAMPLES;
    // The row's crossings by the column they count from (mostly two or
    // four), which is all the winding of a sample depends on.
    size_t n = 0;
    for (const Near& e : near) {
      // Half open in y, so that a vertex on the sample row counts once.
      if (!(e.lo <= yc && yc < e.hi)) continue;
      const Crossing c{first_column(e.ax + (yc - e.ay) * e.dx / e.dy), e.dir};
      size_t j = n++;
      for (; j > 0 && at[j - 1].from > c.from; --j) at[j] = at[j - 1];
      at[j] = c;
    }
    if (n == 0) continue;
    at[n] = {std::numeric_limits<int64_t>::max(), 0};
    // A pixel starts with the winding left of it; each crossing within it
    // sets the columns from its own on to the winding it leaves.
    size_t k = 0;
    int winding = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      const int64_t g0 = int64_t{CLIP_SAMPLES} * xs[i], g1 = g0 + CLIP_SAMPLES;
      while (at[k].from <= g0) winding += at[k++].dir;
      uint32_t bits = inside(winding) ? 0xffffu : 0;
      for (; at[k].from < g1; ++k) {
        winding += at[k].dir;
        const uint32_t from_here = (0xffffu << (at[k].from - g0)) & 0xffffu;
        bits = inside(winding) ? bits | from_here : bits & ~from_here;
      }
      out[i][static_cast<size_t>(s)] = static_cast<uint16_t>(bits);
    }
  }
}

}  // namespace

void sample_pixels(std::span<const Edge> edges, Fill rule, int y, std::span<const int> xs,
                   PixelSamples* out) {
  if (rule == Fill::EvenOdd)
    sample_pixels_by<true>(edges, y, xs, out);
  else
    sample_pixels_by<false>(edges, y, xs, out);
}

namespace {

// Bits set in `v`, without the processor's own count, which the build does
// not assume.
int ones(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

}  // namespace

uint8_t both_coverage(uint8_t a, const PixelSamples& sa, uint8_t b, const PixelSamples& sb) {
  // Four sample rows to a word.
  constexpr size_t WORDS = sizeof(PixelSamples) / sizeof(uint64_t);
  uint64_t wa[WORDS], wb[WORDS];
  std::memcpy(wa, sa.data(), sizeof wa);
  std::memcpy(wb, sb.data(), sizeof wb);
  bool a_within_b = true, b_within_a = true;
  for (size_t k = 0; k < WORDS; ++k) {
    const uint64_t both = wa[k] & wb[k];
    a_within_b = a_within_b && both == wa[k];
    b_within_a = b_within_a && both == wb[k];
  }
  // Nested clips mostly hold one another: no samples need counting then.
  if (a_within_b || b_within_a) return std::min(a, b);
  int in_a = 0, in_both = 0;
  for (size_t k = 0; k < WORDS; ++k) {
    in_a += ones(wa[k]);
    in_both += ones(wa[k] & wb[k]);
  }
  if (in_a == 0) return 0;
  const int v = (a * in_both + in_a / 2) / in_a;
  return static_cast<uint8_t>(std::min<int>(v, std::min(a, b)));
}

}  // namespace vec::raster
