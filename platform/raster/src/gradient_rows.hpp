// The gradients drawn here rather than by the drawing library (sweeps, and
// radials whose circles share a centre), evaluated for any run of pixels
// of a row: the bands paint them straight through their coverage spans,
// and only where the shape covers something.
#pragma once

#include <algorithm>
#include <array>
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

// 256 premultiplied colours sampled evenly from sanitised stops.
using RampLut = std::array<std::array<float, 4>, 256>;
RampLut make_ramp(std::span<const ColorStop> stops);

// The premultiplied native word of a premultiplied colour, channels kept
// within alpha.
inline uint32_t pack_premul(float r, float g, float b, float a) {
  auto q = [](float v) {
    return static_cast<uint32_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 255.0f + 0.5f);  // NaN -> 0
  };
  const uint32_t qa = q(a);
  return qa << 24 | std::min(q(r), qa) << 16 | std::min(q(g), qa) << 8 | std::min(q(b), qa);
}

// A ramp's colours as premultiplied native words, which the rows are made of.
struct ColorTable {
  uint32_t words[256] = {};
  ColorTable() = default;
  explicit ColorTable(const RampLut& ramp);
};

// Colour tables kept from one render to the next by their stops, as the
// same gradients are mostly drawn again. Safe to use from several threads.
class ColorTables {
 public:
  // The table of sanitised `stops`, made now unless it is kept. It stays
  // valid until end_render.
  const ColorTable& get(std::span<const ColorStop> stops);
  // Lets go of the tables not asked for since the last call.
  void end_render();

 private:
  struct Entry {
    ColorTable table;
    bool used = false;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Entry> tables_;  // by the stops' bytes
};

// Position t mapped into 0..1 by the extend mode.
float extend_t(float t, Extend e);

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
  enum class Kind : uint8_t { Concentric, Sweep };

  // `device_to_brush` maps pixel centres into gradient space. A concentric
  // gradient has colour ramp(t) at distance r0 + t (r1 - r0) from `center`;
  // a sweep at angle from + t (to - from), in radians. `table` holds the
  // ramp's colours and outlives the rows.
  GradientRows(Kind kind, const Affine& device_to_brush, Point center, float from, float to,
               const ColorTable& table, Extend extend);

  // Premultiplied native words of columns x0..x1 of row y into out[0..x1-x0).
  void row(int y, int x0, int x1, uint32_t* out) const;
  // True when the rows are a padded concentric gradient; `ring(y)` is then
  // row y's, which the ring kernels make the same words of as `row`.
  bool padded_ring() const { return kind_ == Kind::Concentric && extend_ == Extend::Pad; }
  PaddedRing ring(int y) const;

 private:
  Kind kind_;
  Affine to_brush_;
  Point center_;
  double from_, inv_span_;
  Extend extend_;
  const uint32_t* packed_;
};

}  // namespace vec::raster
