#include "quorvel-compositor/hero.hpp"

#include <gtest/gtest.h>

#include "maqueta.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;
using namespace std::chrono_literals;
using layout_bridge::Rect;

// One hero node laid out wherever a frame says.
struct Escenario {
  HeroRegistry reg;
  Duration duration = 300ms;

  // The node's transform after reconciling a frame with the hero at `r`.
  std::optional<vec::Affine> frame(Rect r, int ms, bool* applied = nullptr) {
    Maqueta f(V().child(V().hero(HeroSpec{.key = 4, .easing = lineal, .duration = duration})));
    f.rect(0, 0, 0, 1000, 1000).rect(1, r.x, r.y, r.w, r.h);
    const bool a = reg.reconcile(f.nodes(), f.layout, instante(ms));
    if (applied) *applied = a;
    return f.nodes()[1].raro().transform;
  }
};

TEST(Hero, BackTransformMapsTheNewBoxOntoTheOld) {
  const vec::Affine b = back_transform({200, 0, 100, 100}, {0, 0, 100, 100});
  EXPECT_EQ(b, vec::Affine::translate(-200, 0));
  EXPECT_EQ(back_transform({0, 0, 100, 100}, {25, 25, 50, 50}), vec::Affine::scale(0.5));
  // A zero-sized new box is guarded, not divided by.
  EXPECT_EQ(back_transform({0, 0, 0, 10}, {0, 0, 10, 10}).a, 10.0 / double(1e-6f));
}

TEST(Hero, AMoveIsDrawnFromTheOldPlaceToTheNew) {
  Escenario e;
  bool applied = true;
  EXPECT_FALSE(e.frame({0, 0, 100, 100}, 0, &applied));
  EXPECT_FALSE(applied);  // first sight only records
  EXPECT_FALSE(e.frame({0, 0, 100, 100}, 10, &applied));
  EXPECT_FALSE(applied);  // unchanged: no tween
  EXPECT_FALSE(e.reg.tween(4));

  EXPECT_EQ(e.frame({200, 0, 100, 100}, 1000, &applied), vec::Affine::translate(-200, 0));
  EXPECT_TRUE(applied);
  EXPECT_EQ(e.frame({200, 0, 100, 100}, 1150), vec::Affine::translate(-100, 0));
  // The frame in which the tween ends draws the node without a transform.
  EXPECT_FALSE(e.frame({200, 0, 100, 100}, 1300, &applied));
  EXPECT_FALSE(applied);
  EXPECT_FALSE(e.reg.tween(4));
}

TEST(Hero, GrowingAboutTheSameCentreStartsScaledDown) {
  Escenario e;
  e.frame({25, 25, 50, 50}, 0);
  const vec::Affine s = *e.frame({0, 0, 100, 100}, 0);
  EXPECT_EQ(s, vec::Affine::scale(0.5));
}

TEST(Hero, ASecondChangeDuringATweenDoesNotRestartIt) {
  Escenario e;
  e.frame({0, 0, 100, 100}, 0);
  e.frame({200, 0, 100, 100}, 0);
  // Moved again halfway: still from (0, 0), still ending at 300 ms.
  EXPECT_EQ(e.frame({400, 0, 100, 100}, 150), vec::Affine::translate(-200, 0));
  EXPECT_EQ(e.reg.tween(4)->start, instante(0));
  EXPECT_FALSE(e.frame({400, 0, 100, 100}, 300));
}

TEST(Hero, AKeyMissingForAFrameShowsAtOnceWhereverItComesBack) {
  Escenario e;
  e.frame({0, 0, 100, 100}, 0);
  {
    Maqueta vacio{V()};
    vacio.rect(0, 0, 0, 10, 10);
    e.reg.reconcile(vacio.nodes(), vacio.layout, instante(10));
  }
  EXPECT_FALSE(e.frame({300, 300, 100, 100}, 20));
  // A hero without a layout counts as not seen, too.
  {
    Maqueta sin(V().child(V().hero(HeroSpec{.key = 4, .easing = lineal, .duration = 300ms})));
    e.reg.reconcile(sin.nodes(), sin.layout, instante(30));
  }
  EXPECT_FALSE(e.frame({0, 0, 100, 100}, 40));
}

TEST(Hero, ZeroDurationReachesTheTargetAtOnce) {
  Escenario e;
  e.duration = 0ms;
  e.frame({0, 0, 100, 100}, 0);
  bool applied = true;
  EXPECT_FALSE(e.frame({200, 0, 100, 100}, 0, &applied));
  EXPECT_FALSE(applied);
}

TEST(Hero, NodesWithoutADurationAreNoHeroes) {
  HeroRegistry reg;
  for (float x : {0.0f, 50.0f}) {
    Maqueta f(V().hero(HeroSpec{.key = 4, .easing = lineal, .duration = std::nullopt}));
    f.rect(0, x, 0, 10, 10);
    EXPECT_FALSE(reg.reconcile(f.nodes(), f.layout, instante()));
  }
  EXPECT_FALSE(reg.tween(4));
}

}  // namespace
}  // namespace quorvel_compositor
