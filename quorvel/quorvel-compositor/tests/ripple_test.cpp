/*
 * Tests RippleRegistry, which paints splashes over the nodes whose ripple key matches. trigger
 * records a key, a press point in node coordinates, a colour, a duration and a start time. paint
 * draws each live splash as a circle clipped to its node's rounded box. The radius is eased toward
 * the distance from the press point to the farthest corner, and the alpha fades linearly. paint
 * drops finished splashes and returns whether any remain. Boton supplies a fixed two-node layout,
 * disco builds the expected scene, and misma_escena compares the two.
 */
#include "quorvel-compositor/ripple.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "maqueta.hpp"
#include "quorvel-compositor/render/geometria.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;
using namespace std::chrono_literals;

// Alpha 0.8: every expected splash alpha is a fraction of it.
constexpr Color TINTA{0.2f, 0.4f, 0.6f, 0.8f};

// A ripple-enabled node with key 6 at (10, 20), 100 x 100.
struct Boton : Maqueta {
  // The spec's 300ms is not what the tests time against; each trigger passes its own duration.
  explicit Boton(V v = V()) : Maqueta(V().child(std::move(v).ripple(RippleSpec{TINTA, 6, 300ms}))) {
    rect(0, 0, 0, 400, 400).rect(1, 10, 20, 100, 100);
  }
};

// What one splash at centre (cx, cy) with radius r and alpha a over `box` draws.
void disco(vec::Scene& s, const vec::RoundedRect& box, double cx, double cy, double r, float a) {
  // The layer clips to the node box; push, fill and pop must appear in this order to match paint's
  // output.
  s.push_layer(vec::BlendMode(), 1, vec::Affine::identity(), box);
  s.fill(vec::Fill::NonZero, vec::Affine::identity(), TINTA.with_alpha(a), std::nullopt,
         vec::Circle{{cx, cy}, r});
  s.pop_layer();
}

TEST(Ripple, GrowsFastFadesLinearlyAndFollowsItsNode) {
  Boton b;
  RippleRegistry reg;
  // Press at (50, 50) inside the node, lasting 200ms.
  reg.trigger(6, 50, 50, TINTA, 200ms, instante());
  vec::Scene got;
  // 100ms into 200ms gives progress 0.5; true because the splash is still alive.
  EXPECT_TRUE(reg.paint(got, b.nodes(), b.layout, instante(100)));
  vec::Scene want;
  // From (50, 50) every corner of the 100 x 100 box is hypot(50, 50) ≈ 70.71 away.
  const double reach = std::hypot(50.0, 50.0);
  // The centre is the node origin plus the press point: (10 + 50, 20 + 50). Alpha is 0.5 × 0.8 =
  // 0.4.
  disco(want, node_rrect(10, 20, 110, 120, 0, std::nullopt, 0), 60, 70,
        static_cast<double>(ease_out_cubic(0.5f)) * reach, 0.5f * TINTA.a);
  EXPECT_TRUE(misma_escena(got, want));
  // ease_out_cubic(0.5) = 1 − 0.5³ = 0.875, so the radius is about 61.87.
  EXPECT_NEAR(ease_out_cubic(0.5f) * reach, 0.875 * 70.7107, 1e-3);

  // The node moved: the splash goes with it, drawn without the node's transform.
  Boton moved(V().transform(vec::Affine::scale(3)));
  moved.rect(1, 200, 0, 100, 100);
  vec::Scene there, want_there;
  reg.paint(there, moved.nodes(), moved.layout, instante(100));
  // Same press offset from the new origin: (200 + 50, 0 + 50), same radius.
  disco(want_there, node_rrect(200, 0, 300, 100, 0, std::nullopt, 0), 250, 50,
        static_cast<double>(ease_out_cubic(0.5f)) * reach, 0.5f * TINTA.a);
  EXPECT_TRUE(misma_escena(there, want_there));

  // Done: removed at the next paint.
  vec::Scene after;
  // At 200ms progress reaches 1: nothing is drawn and the splash is removed.
  EXPECT_FALSE(reg.paint(after, b.nodes(), b.layout, instante(200)));
  EXPECT_TRUE(after.encoding().empty());
  EXPECT_TRUE(reg.splashes().empty());
}

TEST(Ripple, CornerPressReachesTheDiagonalAndRoundedNodesClip) {
  Boton b(V().corner_radius(12));
  RippleRegistry reg;
  // From corner (0, 0) the farthest corner is the diagonal, hypot(100, 100) ≈ 141.4.
  reg.trigger(6, 0, 0, TINTA, 100ms, instante());
  vec::Scene got, want;
  reg.paint(got, b.nodes(), b.layout, instante(50));
  // The clip box carries the node's radius of 12.
  disco(want, node_rrect(10, 20, 110, 120, 12, std::nullopt, 0), 10, 20,
        static_cast<double>(ease_out_cubic(0.5f)) * std::hypot(100.0, 100.0), 0.5f * TINTA.a);
  EXPECT_TRUE(misma_escena(got, want));
}

TEST(Ripple, ConcurrentSplashesDrawInOrderAndOrphansWait) {
  Boton b;
  RippleRegistry reg;
  reg.trigger(6, 10, 10, TINTA, 100ms, instante(0));
  reg.trigger(99, 10, 10, TINTA, 100ms, instante(0));  // no node has this key
  reg.trigger(6, 90, 90, TINTA, 100ms, instante(20));
  // Zero duration: already finished at the first paint, so it is removed without being drawn.
  reg.trigger(6, 5, 5, TINTA, 0ms, instante(20));  // over before it is drawn
  vec::Scene got, want;
  EXPECT_TRUE(reg.paint(got, b.nodes(), b.layout, instante(60)));
  // Three remain: the two drawn splashes at [0] and [2], and the orphan at [1], kept although no
  // node has key 99.
  EXPECT_EQ(reg.splashes().size(), 3u);
  const vec::RoundedRect box = node_rrect(10, 20, 110, 120, 0, std::nullopt, 0);
  // Both drawn presses, (10, 10) and (90, 90), are hypot(90, 90) from their farthest corner.
  const double reach = std::hypot(90.0, 90.0);
  const float p0 = reg.splashes()[0].raw(instante(60)), p2 = reg.splashes()[2].raw(instante(60));
  // p0 = 60 / 100 = 0.6 and p2 = (60 − 20) / 100 = 0.4.
  EXPECT_FLOAT_EQ(p0, 0.6f);
  EXPECT_FLOAT_EQ(p2, 0.4f);
  // Alphas (1 − p) × 0.8: 0.32 for the first splash and 0.48 for the later one, drawn in trigger
  // order.
  disco(want, box, 20, 30, static_cast<double>(ease_out_cubic(p0)) * reach, (1 - p0) * TINTA.a);
  disco(want, box, 100, 110, static_cast<double>(ease_out_cubic(p2)) * reach, (1 - p2) * TINTA.a);
  EXPECT_TRUE(misma_escena(got, want));

  // A node with an empty box draws nothing, the splash waits for its end.
  b.rect(1, 10, 20, 0, 100);
  vec::Scene none;
  EXPECT_TRUE(reg.paint(none, b.nodes(), b.layout, instante(70)));
  EXPECT_TRUE(none.encoding().empty());
  // At 120ms the first splash and the orphan ended at 100 and the third at 20 + 100, so none
  // remain.
  EXPECT_FALSE(reg.paint(none, b.nodes(), b.layout, instante(120)));
}

}  // namespace
}  // namespace quorvel_compositor
