/*
 * Tests two node geometry helpers. resolve_node_transform builds a node's affine from an optional
 * transform, an optional shift given as a fraction of the box, and an optional origin over the box
 * (x, y, w, h). node_rrect turns a box, a radius, optional per-corner radii and an inset into a
 * rounded rect, which rrect_finito then checks.
 */
#include "quorvel-compositor/render/geometria.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvel_compositor {
namespace {

// A quarter-turn rotation leaves rounding error, so points are compared within 1e-9.
void expect_near(vec::Point got, vec::Point want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
}

TEST(NodeTransform, OriginAloneIsNoTransform) {
  // An origin alone, with neither a transform nor a fraction, yields no transform.
  EXPECT_FALSE(resolve_node_transform(std::nullopt, std::nullopt, TransformOrigin{5, 5, 0, 0}, 0, 0,
                                      100, 50));
}

TEST(NodeTransform, RotationHoldsTheOriginPoint) {
  const auto quarter = vec::Affine::rotate(std::numbers::pi / 2);
  // Default origin: the centre of (10, 10, 100, 50) is (60, 35).
  auto t = resolve_node_transform(quarter, std::nullopt, std::nullopt, 10, 10, 100, 50);
  ASSERT_TRUE(t);
  expect_near(t->apply({60, 35}), {60, 35});
  // The box's top-left corner turns about the centre: (10, 10) -> (85, -15).
  expect_near(t->apply({10, 10}), {85, -15});
  // An origin at the top-left corner plus (4, 0) holds (14, 10).
  t = resolve_node_transform(quarter, std::nullopt, TransformOrigin{4, 0, 0, 0}, 10, 10, 100, 50);
  ASSERT_TRUE(t);
  expect_near(t->apply({14, 10}), {14, 10});
}

TEST(NodeTransform, FractionTranslatesInTheParentAxes) {
  // Alone: a plain shift by half the box.
  auto t = resolve_node_transform(std::nullopt, std::array<double, 2>{-0.5, -0.5}, std::nullopt, 0,
                                  0, 100, 50);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, vec::Affine::translate(-50, -25));
  // With a rotation the shift is not rotated: the centre lands at (60 − 50, 35 − 25).
  t = resolve_node_transform(vec::Affine::rotate(std::numbers::pi / 2),
                             std::array<double, 2>{-0.5, -0.5}, std::nullopt, 10, 10, 100, 50);
  ASSERT_TRUE(t);
  expect_near(t->apply({60, 35}), {10, 10});
}

TEST(NodeRrect, RectangleAndRadii) {
  const double NaN = std::nan("");
  struct Case {
    const char* name;
    vec::Rect box;
    double radius;
    std::optional<CornerRadii> radii;
    double inset;
    vec::Rect rect;
    std::array<double, 4> want;
  };
  // Traces: a radius of 30 on a 40×20 box is capped at 10. Inset 2 gives (2, 2, 38, 18) and a
  // radius of 10 − 2 = 8. A radius of 1 minus inset 2 is 0, not −1. Per-corner radii replace the
  // single radius. Corners (50, 30, 10, 0) come out as (10, 0, 50, 30).
  const Case cases[] = {
      {"radius limited to half the shorter side",
       {0, 0, 40, 20},
       30,
       {},
       0,
       {0, 0, 40, 20},
       {10, 10, 10, 10}},
      {"inset shrinks box and radii", {0, 0, 40, 20}, 10, {}, 2, {2, 2, 38, 18}, {8, 8, 8, 8}},
      {"inset larger than a radius", {0, 0, 100, 40}, 1, {}, 2, {2, 2, 98, 38}, {0, 0, 0, 0}},
      {"per-corner radii win",
       {0, 0, 100, 100},
       7,
       CornerRadii{0, 20, 0, 20},
       0,
       {0, 0, 100, 100},
       {0, 20, 0, 20}},
      {"reversed corners are normalised", {50, 30, 10, 0}, 4, {}, 0, {10, 0, 50, 30}, {4, 4, 4, 4}},
      {"negative radius is 0", {0, 0, 10, 10}, -3, {}, 0, {0, 0, 10, 10}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vec::RoundedRect rr =
        node_rrect(c.box.x0, c.box.y0, c.box.x1, c.box.y1, c.radius, c.radii, c.inset);
    EXPECT_EQ(rr.rect, c.rect);
    EXPECT_EQ(rr.radii, vec::RoundedRectRadii(c.want[0], c.want[1], c.want[2], c.want[3]));
    // Every case must give a finite rounded rect.
    EXPECT_TRUE(rrect_finito(rr));
  }
  // A NaN radius is not hidden by the limits.
  const auto rr = node_rrect(0, 0, 10, 10, NaN, std::nullopt, 0);
  EXPECT_TRUE(std::isnan(rr.radii.top_left));
  EXPECT_FALSE(rrect_finito(rr));
}

}  // namespace
}  // namespace quorvel_compositor
