// The rasteriser's picture where it used to go wrong: clip edges, deep
// layers, strokes reaching far outside the target, and pathological fills.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "raster/raster.hpp"
#include "vector/vector.hpp"

namespace {

using namespace vec;
using namespace vec::raster;

constexpr Color BLACK{0, 0, 0, 1};
constexpr Color RED{1, 0, 0, 1};
constexpr Color WHITE{1, 1, 1, 1};

std::vector<uint8_t> draw(const Scene& s, uint32_t w, uint32_t h, unsigned threads = 1) {
  Rasterizer r(threads);
  std::vector<uint8_t> px(size_t{w} * h * 4);
  EXPECT_TRUE(r.render(s, w, h, BLACK, px).has_value());
  return px;
}

int red_at(const std::vector<uint8_t>& px, uint32_t w, int x, int y) {
  return px[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 4];
}

TEST(Picture, ClipEdgesAreAntiAliasedOnce) {
  // A clip whose right edge halves column 10, over a fill that covers it.
  Scene one;
  one.push_layer(Mix::Normal, 1, Affine(), Rect{0, 0, 10.5, 20});
  one.fill(Fill::NonZero, Affine(), WHITE, std::nullopt, Rect{0, 0, 20, 20});
  one.pop_layer();
  const auto a = draw(one, 20, 20);
  EXPECT_NEAR(red_at(a, 20, 10, 5), 128, 2);
  EXPECT_EQ(red_at(a, 20, 9, 5), 255);
  EXPECT_EQ(red_at(a, 20, 11, 5), 0);

  // Nested clips with edges of their own: each edge is counted once.
  Scene two;
  two.push_layer(Mix::Normal, 1, Affine(), Rect{0, 0, 10.5, 20});
  two.push_layer(Mix::Normal, 1, Affine(), Rect{0, 0, 20, 12.25});
  two.fill(Fill::NonZero, Affine(), WHITE, std::nullopt, Rect{0, 0, 20, 20});
  two.pop_layer();
  two.pop_layer();
  const auto b = draw(two, 20, 20);
  EXPECT_NEAR(red_at(b, 20, 10, 5), 128, 2);
  EXPECT_NEAR(red_at(b, 20, 5, 12), 64, 2);
  EXPECT_NEAR(red_at(b, 20, 10, 12), 32, 2);

  // Nested clips sharing their right edge, the middle one wider: the
  // shared edge halves its column once, not once per clip.
  Scene shared;
  shared.push_layer(Mix::Normal, 1, Affine(), Rect{0, 0, 10.5, 20});
  shared.push_layer(Mix::Normal, 1, Affine(), Rect{0, 0, 20, 20});
  shared.push_layer(Mix::Normal, 1, Affine(), Rect{2, 0, 10.5, 20});
  shared.fill(Fill::NonZero, Affine(), WHITE, std::nullopt, Rect{0, 0, 20, 20});
  for (int i = 0; i < 3; ++i) shared.pop_layer();
  for (unsigned threads : {1u, 3u}) {
    const auto c = draw(shared, 20, 20, threads);
    EXPECT_NEAR(red_at(c, 20, 10, 5), 128, 2) << threads;
    EXPECT_EQ(red_at(c, 20, 9, 5), 255) << threads;
    EXPECT_EQ(red_at(c, 20, 1, 5), 0) << threads;
  }
}

TEST(Picture, LayersDeeperThanSixtyFourKeepAlphaAndBlend) {
  // 70 open layers; the 69th multiplies with its backdrop, the 70th is half
  // transparent.
  Scene s;
  s.fill(Fill::NonZero, Affine(), Color{1, 1, 1, 1}, std::nullopt, Rect{0, 0, 20, 20});
  for (int i = 0; i < 68; ++i) s.push_layer(Mix::Normal, 1, Affine(), Rect{0, 0, 20, 20});
  s.push_layer(Mix::Multiply, 1, Affine(), Rect{0, 0, 20, 20});
  s.push_layer(Mix::Normal, 0.5f, Affine(), Rect{0, 0, 20, 20});
  s.fill(Fill::NonZero, Affine(), Color{1, 0.5f, 0, 1}, std::nullopt, Rect{0, 0, 20, 20});
  for (int i = 0; i < 70; ++i) s.pop_layer();
  const auto px = draw(s, 20, 20);
  // White multiplied by half of (1, 0.5, 0) over white.
  EXPECT_NEAR(px[4 * 25 + 0], 255, 2);
  EXPECT_NEAR(px[4 * 25 + 1], 191, 3);
  EXPECT_NEAR(px[4 * 25 + 2], 128, 3);
}

TEST(Picture, FarReachingStrokesAreDrawnWhereTheyCrossTheTarget) {
  const Stroke butt = Stroke::of_width(4).with_caps(Cap::Butt).with_join(Join::Miter);
  Scene s;
  s.stroke(butt, Affine(), RED, std::nullopt, Line{{-1e7, 10}, {1e7, 10}});
  BezPath curve;  // a cubic bulging ten million pixels out, back through column 30
  curve.move_to({30, -1e7});
  curve.curve_to({3e7, 0}, {-3e7, 0}, {30, 1e7});
  s.stroke(butt, Affine(), RED, std::nullopt, curve);
  const auto px = draw(s, 40, 20);
  for (int x : {0, 17, 39}) {
    EXPECT_EQ(red_at(px, 40, x, 9), 255) << x;
    EXPECT_EQ(red_at(px, 40, x, 13), 0) << x;
  }
}

TEST(Picture, FillsOfManyCrossingSegmentsRender) {
  // Ten thousand segments between random points, non-zero and even-odd:
  // the picture is the same on every thread count and plausible. On the
  // larger target one thread works the fill in strips of rows, and
  // several in bands: the same rows either way.
  for (const int side : {64, 300}) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-10, side + 10);
    BezPath p;
    p.move_to({u(rng), u(rng)});
    for (int i = 0; i < 10000; ++i) p.line_to({u(rng), u(rng)});
    const auto w = static_cast<uint32_t>(side);
    for (Fill rule : {Fill::NonZero, Fill::EvenOdd}) {
      Scene s;
      s.fill(rule, Affine(), WHITE, std::nullopt, p);
      const auto one = draw(s, w, w, 1);
      EXPECT_EQ(one, draw(s, w, w, 3));
      EXPECT_EQ(one, draw(s, w, w, 8));
      double mean = 0;
      for (size_t i = 0; i < one.size(); i += 4) mean += one[i];
      mean /= double(side) * side * 255;
      // Almost every point is wound many times; even-odd leaves about half.
      if (rule == Fill::NonZero)
        EXPECT_GT(mean, 0.95);
      else
        EXPECT_NEAR(mean, 0.5, 0.1);
    }
  }
}

}  // namespace
