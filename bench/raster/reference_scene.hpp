// The reference scene the rasteriser is measured on against Cairo: 2048
// opaque squares, 40 radial-gradient discs, 900 translucent curved lines
// and 60 ringed dots, generated from a fixed seed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vector/vector.hpp"

namespace reference {

inline constexpr uint32_t WIDTH = 1280, HEIGHT = 760;
inline const vec::Color BACKGROUND{20 / 255.0f, 24 / 255.0f, 28 / 255.0f, 1};

struct Rgb {
  double r, g, b;  // 0..1
};
struct Square {
  double x, y;
  Rgb color;
};
struct Disc {
  double x, y;
  Rgb color;
};
struct Line {
  vec::Point p[13];
  Rgb color;
};
struct Dot {
  double x, y;
  Rgb color;
};

struct Scene {
  std::vector<Square> squares;
  std::vector<Disc> discs;
  std::vector<Line> lines;
  std::vector<Dot> dots;
  double checksum = 0;
};

Scene generate();
vec::Scene encode(const Scene& s);
// Cairo's own rendering of the scene into R G B A bytes, premultiplied.
void render_cairo(const Scene& s, std::span<uint8_t> rgba);

}  // namespace reference
