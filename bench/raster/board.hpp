// A scene shaped like the game board at 1280 by 760: cell squares, flow
// lines along a sine band as stroked cubic segments, glow discs and stars.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "vector/vector.hpp"

// `lines` is the number of flow lines (the game's densest setting draws 6,000).
inline vec::Scene board_scene(double phase = 0, int lines = 900) {
  using namespace vec;
  Scene s;
  const double W = 1280, H = 760;
  s.fill(Fill::NonZero, Affine(), Color{0.04f, 0.05f, 0.09f, 1}, std::nullopt, Rect{0, 0, W, H});
  // 64 by 32 cells.
  const double u = 18, gx = (W - 64 * u) / 2, gy = (H - 32 * u) / 2;
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 64; ++i)
      s.fill(Fill::NonZero, Affine(),
             Color{0.3f, 0.5f, 0.9f, 0.05f + 0.1f * ((i * 7 + j * 3) % 5) / 4}, std::nullopt,
             Rect::from_xywh(gx + i * u, gy + j * u, u, u));
  // Flow lines of 12 Catmull-Rom segments each.
  const Stroke line = Stroke::of_width(1.5).with_caps(Cap::Round).with_join(Join::Round);
  for (int k = 0; k < lines; ++k) {
    const double t = k / static_cast<double>(lines);
    const double yoff = (t - 0.5) * 9 * u;
    Point p[13];
    for (int i = 0; i < 13; ++i) {
      const double x = gx + std::fmod(t * 613 * u + phase + i * 2.2 * u, 64 * u);
      const double c =
          gy + 16 * u + 6 * u * std::sin(2 * std::numbers::pi * (x - gx) / (64 * u) * 2);
      p[i] = {x, c + yoff};
    }
    for (int i = 0; i + 1 < 13; ++i) {
      const Point a = p[i > 0 ? i - 1 : 0], b = p[i], c = p[i + 1], d = p[i + 2 < 13 ? i + 2 : 12];
      if (c.x < b.x) continue;  // wrapped round the period
      BezPath seg;
      seg.move_to(b);
      seg.curve_to(b + (c - a) * (1.0 / 6), c - (d - b) * (1.0 / 6), c);
      s.stroke(line, Affine(), Color{0.55f, 0.85f, 1, 0.35f}, std::nullopt, seg);
    }
  }
  // 40 glow discs.
  for (int i = 0; i < 40; ++i) {
    const Point c{gx + (i * 97 % 64) * u, gy + (i * 37 % 32) * u};
    s.fill(Fill::NonZero, Affine(),
           Gradient::radial(c, 4 * u).with_stops(
               {{0, Color{1, 0.9f, 0.6f, 0.8f}}, {1, Color{1, 0.9f, 0.6f, 0}}}),
           std::nullopt, Circle{c, 4 * u});
  }
  // 60 stars with rings.
  const Stroke ring = Stroke::of_width(1.4).with_caps(Cap::Round).with_join(Join::Round);
  for (int i = 0; i < 60; ++i) {
    const Point c{gx + (i * 53 % 64 + 0.5) * u, gy + (i * 29 % 32 + 0.5) * u};
    s.fill(Fill::NonZero, Affine(), Color{1, 1, 1, 1}, std::nullopt, Circle{c, 1.8});
    s.stroke(ring, Affine(), Color{0.9f, 0.95f, 1, 0.55f}, std::nullopt, Circle{c, 3 * u});
  }
  return s;
}

// 100,000 dots of 1.5 px spread over 1280 by 760 in a fixed pattern.
inline vec::Scene dots_scene() {
  using namespace vec;
  Scene s;
  uint32_t x = 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 100000; ++i) {
    const double px = next() % 12790 / 10.0, py = next() % 7590 / 10.0;
    s.fill(Fill::NonZero, Affine(), Color{0.9f, 0.8f, 0.3f, 0.7f}, std::nullopt,
           Rect::from_xywh(px, py, 1.5, 1.5));
  }
  return s;
}
