// Gradients of every kind (linear, two-circle, concentric and sweep) and
// the ramp they share, evaluated for any run of pixels of a row at the
// pixels' centres in scene coordinates: the bands paint them straight
// through their coverage spans, only where the shape covers something, and
// a pixel's colour does not depend on the piece it is drawn in.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vector/brush.hpp"
#include "vector/geometry.hpp"

namespace vec::raster {

// Stops with offsets made usable: NaN counts as 0, offsets kept within 0..1
// and never below an earlier stop's.
std::vector<ColorStop> sanitize_stops(std::span<const ColorStop> stops);

// The premultiplied native word of a premultiplied colour, channels kept
// within alpha.
inline uint32_t pack_premul(float r, float g, float b, float a) {
  auto q = [](float v) {
    return static_cast<uint32_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 255.0f + 0.5f);  // NaN -> 0
  };
  const uint32_t qa = q(a);
  return qa << 24 | std::min(q(r), qa) << 16 | std::min(q(g), qa) << 8 | std::min(q(b), qa);
}

// The colours of sanitised stops under an extend mode, premultiplied and
// interpolated premultiplied, for every gradient kind alike: position t,
// already mapped into 0..1 by the extend mode, takes the colour between the
// last stop at or before t and the next, so that of stops sharing an offset
// the last one holds from there on. Before the first stop the first colour
// holds and after the last the last, except under repeat, where the last
// stop runs on into the first one of the next period.
class Ramp {
 public:
  Ramp() = default;
  Ramp(std::span<const ColorStop> stops, Extend extend);

  // The premultiplied colour at t, channels 0..1.
  std::array<float, 4> color(float t) const;
  // The same, as the word pack_premul gives.
  uint32_t word(float t) const {
    const auto c = color(t);
    return pack_premul(c[0], c[1], c[2], c[3]);
  }
  bool empty() const { return stops_.empty(); }
  // Whether the colour jumps somewhere in [lo, hi] (two stops at one
  // offset with different colours).
  bool jumps_within(float lo, float hi) const;

 private:
  struct Stop {
    float offset;
    std::array<float, 4> color;  // premultiplied
  };
  std::vector<Stop> stops_;
};

// A ramp's colours as premultiplied native words, sampled at t = i / 255:
// position t takes entry t * 255 + 0.5. Where the ramp changes faster than
// the entries can follow within half a level, or jumps at a hard stop, the
// entry is marked, and t takes the ramp's own colour at t instead, so that
// hard stops stay where they are on gradients of any size.
struct ColorTable {
  uint32_t words[256] = {};
  uint8_t exact[256] = {};  // 1 where the ramp is read at t itself
  bool any_exact = false;
  Ramp ramp;
  ColorTable() = default;
  ColorTable(std::span<const ColorStop> stops, Extend extend);

  // The colour of position t within 0..1.
  uint32_t at(float t) const {
    const auto i = static_cast<size_t>(t * 255.0f + 0.5f);
    return exact[i] ? ramp.word(t) : words[i];
  }
};

// Colour tables kept from one render to the next by their stops, as the
// same gradients are mostly drawn again. Safe to use from several threads.
class ColorTables {
 public:
  // The table of sanitised `stops` under `extend`, made now unless it is
  // kept. It stays valid until end_render.
  const ColorTable& get(std::span<const ColorStop> stops, Extend extend);
  // Lets go of the tables not asked for since the last call.
  void end_render();

 private:
  struct Entry {
    ColorTable table;
    bool used = false;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Entry> tables_;  // by the extend and the stops' bytes
};

// Position t mapped into 0..1 by the extend mode (what is not finite to 0).
inline float extend_t(float t, Extend e) {
  if (!(std::abs(t) < INFINITY)) return 0;
  switch (e) {
    case Extend::Repeat:
      return t - std::floor(t);
    case Extend::Reflect: {
      const float m = std::fmod(std::abs(t), 2.0f);
      return m > 1 ? 2 - m : m;
    }
    case Extend::Pad:
      break;
  }
  return t > 0 ? (t < 1 ? t : 1) : 0;
}

// A padded concentric gradient over one row in single precision: column x
// (centre cx = x + 0.5) is at brush offset (ma cx + rx, mb cx + ry) from the
// centre, and takes lut[t * 255 + 0.5] for t = (distance - from) * inv
// within 0..1 (0 where it is not finite). Every kernel does the same float
// steps in the same order, without fused multiply-adds, so the picture
// does not depend on the CPU.
struct PaddedRing {
  float ma, mb, rx, ry, from, inv;
  const uint32_t* lut;
};
using PaddedRingFn = void (*)(const PaddedRing& g, int x0, int n, uint32_t* out);

void padded_ring_portable(const PaddedRing& g, int x0, int n, uint32_t* out);
void padded_ring_sse2(const PaddedRing& g, int x0, int n, uint32_t* out);
void padded_ring_avx2(const PaddedRing& g, int x0, int n, uint32_t* out);
// The fastest of them this CPU runs, chosen once.
PaddedRingFn padded_ring_kernel();

// A padded ring's columns x0..x0+n of a row composited source-over through
// the coverage bytes `mask` onto `dst` (both at column x0): the pixels of
// its row kernel and the source span kernel, with the ring worked out only
// where the coverage is not 0.
using RingSpanFn = void (*)(const PaddedRing& g, int x0, int n, const uint8_t* mask, uint32_t* dst);
// Through the chosen row and span kernels, a stretch of a row at a time.
void ring_span_rows(const PaddedRing& g, int x0, int n, const uint8_t* mask, uint32_t* dst);
void ring_span_avx2(const PaddedRing& g, int x0, int n, const uint8_t* mask, uint32_t* dst);
// The fastest of them this CPU runs, chosen once.
RingSpanFn ring_span_kernel();

class GradientRows {
 public:
  enum class Kind : uint8_t { Concentric, Sweep, Linear, TwoPoint };

  // `device_to_brush` maps pixel centres into gradient space. A concentric
  // gradient has colour ramp(t) at distance r0 + t (r1 - r0) from `center`;
  // a sweep at angle from + t (to - from), in radians. `table` holds the
  // ramp's colours and outlives the rows.
  GradientRows(Kind kind, const Affine& device_to_brush, Point center, float from, float to,
               const ColorTable& table, Extend extend);
  // A linear gradient: t is the position's projection on `start` to `end`,
  // 0 at the start and 1 at the end. When they coincide, t is 0 everywhere.
  static GradientRows linear(const Affine& device_to_brush, Point start, Point end,
                             const ColorTable& table, Extend extend);
  // A two-circle gradient: a position takes the largest t at which it lies
  // on the circle about c0 + t (c1 - c0) of radius r0 + t (r1 - r0) >= 0, and
  // stays clear where no such circle passes through it.
  static GradientRows two_point(const Affine& device_to_brush, Point c0, float r0, Point c1,
                                float r1, const ColorTable& table, Extend extend);

  // Premultiplied native words of columns x0..x1 of row y into out[0..x1-x0).
  void row(int y, int x0, int x1, uint32_t* out) const;
  // True when the rows are a padded concentric gradient of a table without
  // marked entries; `ring(y)` is then row y's, which the ring kernels make
  // the same words of as `row`.
  bool padded_ring() const {
    return kind_ == Kind::Concentric && extend_ == Extend::Pad && !table_->any_exact;
  }
  PaddedRing ring(int y) const;

 private:
  GradientRows(Kind kind, const Affine& device_to_brush, const ColorTable& table, Extend extend);
  uint32_t pixel(double t) const { return table_->at(extend_t(static_cast<float>(t), extend_)); }

  Kind kind_;
  Affine to_brush_;
  Point center_{};
  double from_ = 0, inv_span_ = 0;
  // Linear: the direction over its squared length. Two-point: the centres'
  // difference, the radii's, the first radius and the quadratic's a.
  Point dir_{};
  double dr_ = 0, r0_ = 0, qa_ = 0;
  Extend extend_;
  const ColorTable* table_;
};

}  // namespace vec::raster
