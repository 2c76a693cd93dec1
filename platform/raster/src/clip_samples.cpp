#include "clip_samples.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vec::raster {

void sample_pixels(std::span<const Edge> edges, Fill rule, int y, std::span<const int> xs,
                   PixelSamples* out) {
  struct Crossing {
    double x;
    int dir;
  };
  thread_local std::vector<Crossing> at;
  for (size_t i = 0; i < xs.size(); ++i) out[i] = {};
  if (xs.empty()) return;
  // Only edges that reach the row can cross its sample rows.
  thread_local std::vector<Edge> near;
  near.clear();
  for (const Edge& e : edges)
    if (std::max(e.a.y, e.b.y) > y && std::min(e.a.y, e.b.y) < y + 1) near.push_back(e);
  for (int s = 0; s < CLIP_SAMPLES; ++s) {
    const double yc = y + (s + 0.5) / CLIP_SAMPLES;
    at.clear();
    for (const Edge& e : near) {
      // Half open in y, so that a vertex on the sample row counts once.
      const bool down = e.a.y <= yc && yc < e.b.y, up = e.b.y <= yc && yc < e.a.y;
      if (!down && !up) continue;
      at.push_back({e.a.x + (yc - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y), down ? 1 : -1});
    }
    std::sort(at.begin(), at.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
    // The winding at each sample, walking the crossings left to right.
    size_t k = 0;
    int winding = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      uint16_t bits = 0;
      for (int c = 0; c < CLIP_SAMPLES; ++c) {
        const double xc = xs[i] + (c + 0.5) / CLIP_SAMPLES;
        while (k < at.size() && at[k].x < xc) winding += at[k++].dir;
        const bool in = rule == Fill::EvenOdd ? (winding & 1) != 0 : winding != 0;
        bits |= static_cast<uint16_t>(in) << c;
      }
      out[i][static_cast<size_t>(s)] = bits;
    }
  }
}

uint8_t both_coverage(uint8_t a, const PixelSamples& sa, uint8_t b, const PixelSamples& sb) {
  int in_a = 0, in_both = 0;
  bool a_within_b = true, b_within_a = true;
  for (int s = 0; s < CLIP_SAMPLES; ++s) {
    const uint16_t both = sa[s] & sb[s];
    a_within_b = a_within_b && both == sa[s];
    b_within_a = b_within_a && both == sb[s];
    in_a += std::popcount(sa[s]);
    in_both += std::popcount(both);
  }
  if (a_within_b) return std::min(a, b);
  if (b_within_a) return std::min(a, b);
  if (in_a == 0) return 0;
  const int v = (a * in_both + in_a / 2) / in_a;
  return static_cast<uint8_t>(std::min<int>(v, std::min(a, b)));
}

}  // namespace vec::raster
