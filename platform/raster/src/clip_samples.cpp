#include "clip_samples.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vec::raster {

void sample_pixels(std::span<const Edge> edges, Fill rule, int y, std::span<const int> xs,
                   PixelSamples* out) {
  for (size_t i = 0; i < xs.size(); ++i) out[i] = {};
  if (xs.empty()) return;
  // Only edges that reach the row can cross its sample rows.
  thread_local std::vector<Edge> near;
  near.clear();
  for (const Edge& e : edges)
    if (std::max(e.a.y, e.b.y) > y && std::min(e.a.y, e.b.y) < y + 1) near.push_back(e);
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
  at.resize(near.size());
  auto inside = [rule](int w) { return rule == Fill::EvenOdd ? (w & 1) != 0 : w != 0; };
  for (int s = 0; s < CLIP_SAMPLES; ++s) {
    const double yc = y + (s + 0.5) / CLIP_SAMPLES;
    // The row's crossings by the column they count from (mostly two or
    // four), which is all the winding of a sample depends on.
    size_t n = 0;
    for (const Edge& e : near) {
      // Half open in y, so that a vertex on the sample row counts once.
      const bool down = e.a.y <= yc && yc < e.b.y, up = e.b.y <= yc && yc < e.a.y;
      if (!down && !up) continue;
      const Crossing c{first_column(e.a.x + (yc - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y)),
                       down ? 1 : -1};
      size_t j = n++;
      for (; j > 0 && at[j - 1].from > c.from; --j) at[j] = at[j - 1];
      at[j] = c;
    }
    if (n == 0) continue;
    // Between two crossings the samples share their winding, so a pixel
    // takes a run of them at a time.
    size_t k = 0;
    int winding = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      const int64_t g0 = int64_t{CLIP_SAMPLES} * xs[i], g1 = g0 + CLIP_SAMPLES;
      uint32_t bits = 0;
      int64_t c = g0;
      for (;;) {
        while (k < n && at[k].from <= c) winding += at[k++].dir;
        const int64_t next = k < n && at[k].from < g1 ? at[k].from : g1;
        if (inside(winding)) bits |= ((1u << (next - g0)) - 1) & ~((1u << (c - g0)) - 1);
        if (next == g1) break;
        c = next;
      }
      out[i][static_cast<size_t>(s)] = static_cast<uint16_t>(bits);
    }
  }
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
  int in_a = 0, in_both = 0;
  bool a_within_b = true, b_within_a = true;
  for (size_t k = 0; k < WORDS; ++k) {
    const uint64_t both = wa[k] & wb[k];
    a_within_b = a_within_b && both == wa[k];
    b_within_a = b_within_a && both == wb[k];
    in_a += ones(wa[k]);
    in_both += ones(both);
  }
  if (a_within_b) return std::min(a, b);
  if (b_within_a) return std::min(a, b);
  if (in_a == 0) return 0;
  const int v = (a * in_both + in_a / 2) / in_a;
  return static_cast<uint8_t>(std::min<int>(v, std::min(a, b)));
}

}  // namespace vec::raster
