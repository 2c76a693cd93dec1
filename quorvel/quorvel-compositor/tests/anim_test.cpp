#include "quorvel-compositor/anim.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "maqueta.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;
using namespace std::chrono_literals;

constexpr Color ROJO{1, 0, 0, 1};
constexpr Color AZUL{0, 0, 1, 1};
constexpr Color VERDE{0, 1, 0, 1};

AnimSpec lineal_ms(uint64_t key, int ms) {
  AnimSpec a;
  a.key = key;
  a.duration = std::chrono::milliseconds(ms);
  a.easing = lineal;
  return a;
}

// Frames as the runtime drives them: a new tree mounted, then reconciled at
// one instant.
struct Cuadros {
  AnimRegistry reg;
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m;

  bool frame(V v, int ms) {
    m = mount(tree, std::move(v));
    return reg.reconcile(m.nodes, instante(ms));
  }
  MountedNode<Msg>& node(size_t i) { return m.nodes[i]; }
};

TEST(Easing, EaseOutCubic) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, float> cases[] = {{0, 0},   {0.5f, 0.875f},    {1, 1}, {2, 1}, {-1, 0},
                                           {nan, 0}, {0.25f, 0.578125f}};
  for (auto [t, want] : cases) EXPECT_FLOAT_EQ(ease_out_cubic(t), want) << t;
}

TEST(Progress, ZeroDurationIsDoneAtOnceAndTimeNeverRunsBackwards) {
  EXPECT_EQ(eased_progress(instante(), 0ms, lineal, instante()), 1);
  EXPECT_TRUE(transition_done(instante(), 0ms, instante()));
  // A clock read before the start counts as no time elapsed.
  EXPECT_EQ(linear_progress(instante(100), 200ms, instante(0)), 0);
  EXPECT_FALSE(transition_done(instante(100), 200ms, instante(0)));
  EXPECT_FLOAT_EQ(linear_progress(instante(), 200ms, instante(50)), 0.25f);
  EXPECT_EQ(linear_progress(instante(), 200ms, instante(900)), 1);
}

TEST(AnimRegistry, OpacityChangeAnimatesAndRetargetsFromTheCurrentValue) {
  Cuadros c;
  auto vista = [](float o) { return V().opacity(o).animation(lineal_ms(1, 200)); };
  // First sight without enter: shown at once at its own values.
  EXPECT_FALSE(c.frame(vista(1), 0));
  EXPECT_EQ(c.node(0).opacity, 1.0f);

  EXPECT_TRUE(c.frame(vista(0.5f), 1000));
  EXPECT_FLOAT_EQ(*c.node(0).opacity, 1.0f);
  EXPECT_TRUE(c.frame(vista(0.5f), 1100));
  EXPECT_FLOAT_EQ(*c.node(0).opacity, 0.75f);
  // Back to 1 halfway: from 0.75, not from the old start.
  EXPECT_TRUE(c.frame(vista(1), 1100));
  EXPECT_FLOAT_EQ(*c.node(0).opacity, 0.75f);
  EXPECT_TRUE(c.frame(vista(1), 1200));
  EXPECT_FLOAT_EQ(*c.node(0).opacity, 0.875f);
  EXPECT_FALSE(c.frame(vista(1), 1300));
  EXPECT_EQ(*c.node(0).opacity, 1.0f);

  // Settled at 0.5 once the duration has passed.
  c.frame(vista(0.5f), 2000);
  EXPECT_FALSE(c.frame(vista(0.5f), 2200));
  EXPECT_EQ(*c.node(0).opacity, 0.5f);
}

// A NaN target is reached like any other and then left alone: the registry
// reports no motion once the transition is done, frame after frame.
TEST(AnimRegistry, NaNTargetsSettle) {
  struct Case {
    const char* name;
    V (*vista)(bool nan);
  };
  const Case cases[] = {
      {"opacity", [](bool n) { return V().opacity(n ? NAN : 1.0f); }},
      {"radius", [](bool n) { return V().corner_radius(n ? NAN : 4.0); }},
      {"colour",
       [](bool n) {
         return V().background(n ? Color{NAN, 0, 0, 1} : ROJO);
       }},
      {"transform",
       [](bool n) {
         return V().transform(n ? vec::Affine{NAN, 0, 0, 1, 0, 0} : vec::Affine{});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cuadros f;
    auto vista = [&](bool n) { return c.vista(n).animation(lineal_ms(1, 200)); };
    EXPECT_FALSE(f.frame(vista(false), 0));
    EXPECT_TRUE(f.frame(vista(true), 1000));
    EXPECT_FALSE(f.frame(vista(true), 1200));
    EXPECT_FALSE(f.frame(vista(true), 1300));
    EXPECT_FALSE(f.frame(vista(true), 1301));
  }
}

TEST(AnimRegistry, EveryAnimatedPropertyIsWrittenBack) {
  Cuadros c;
  auto vista = [](double radius, Color bg, vec::Affine xf) {
    return V().corner_radius(radius).background(bg).transform(xf).animation(lineal_ms(7, 100));
  };
  c.frame(vista(0, ROJO, vec::Affine::identity()), 0);
  c.frame(vista(10, AZUL, vec::Affine::translate(40, -20)), 0);
  c.frame(vista(10, AZUL, vec::Affine::translate(40, -20)), 50);
  const MountedNode<Msg>& n = c.node(0);
  EXPECT_DOUBLE_EQ(n.corner_radius, 5);
  EXPECT_EQ(n.background, (Color{0.5f, 0, 0.5f, 1}));
  EXPECT_EQ(n.raro().transform, vec::Affine::translate(20, -10));
  EXPECT_FALSE(n.opacity);  // never set, never invented

  // A transform removed animates back towards the identity.
  c.frame(V().corner_radius(10).background(AZUL).animation(lineal_ms(7, 100)), 200);
  c.frame(V().corner_radius(10).background(AZUL).animation(lineal_ms(7, 100)), 250);
  EXPECT_EQ(c.node(0).raro().transform, vec::Affine::translate(20, -10));
}

TEST(AnimRegistry, EnterFadesInAndAKeyAbsentOneFrameStartsAfresh) {
  Cuadros c;
  auto entra = [] {
    AnimSpec a = lineal_ms(3, 100);
    a.enter = true;
    return V().child(V().background(VERDE).animation(a));
  };
  EXPECT_TRUE(c.frame(entra(), 0));
  EXPECT_EQ(*c.node(1).opacity, 0.0f);
  c.frame(entra(), 50);
  EXPECT_FLOAT_EQ(*c.node(1).opacity, 0.5f);
  EXPECT_FALSE(c.frame(entra(), 100));
  EXPECT_FALSE(c.node(1).opacity);  // the node's own opacity: none

  c.frame(V(), 200);
  EXPECT_EQ(c.reg.entry(3), nullptr);
  c.frame(entra(), 300);
  EXPECT_EQ(*c.node(1).opacity, 0.0f);

  // An enter transform is where the node comes from.
  AnimSpec a = lineal_ms(4, 100);
  a.enter = true;
  a.enter_transform = vec::Affine::translate(0, 100);
  c.frame(V().opacity(0.8f).animation(a), 0);
  c.frame(V().opacity(0.8f).animation(a), 50);
  EXPECT_EQ(c.node(0).raro().transform, vec::Affine::translate(0, 50));
  EXPECT_FLOAT_EQ(*c.node(0).opacity, 0.4f);
}

// A node with exit set whose snapshot was taken while it was shown.
struct ConSalida : Cuadros {
  AnimSpec spec = [] {
    AnimSpec a = lineal_ms(9, 200);
    a.exit = true;
    return a;
  }();
  V vista() { return V().child(V().animation(spec)); }
  void mostrar_y_fotografiar(int ms) {
    frame(vista(), ms);
    const auto due = reg.live_exit_nodes(m.nodes, instante(ms));
    ASSERT_EQ(due, (std::vector<LiveExitNode>{{1, 2, 9}}));
    reg.store_live_exit_en(9, muestra(ROJO), 50, 25, spec, instante(ms));
  }
};

TEST(AnimRegistry, ExitLeavesAFadingGhostThatTheNodesReturnRemoves) {
  ConSalida c;
  c.mostrar_y_fotografiar(0);
  EXPECT_FALSE(c.reg.ghost(9));
  EXPECT_TRUE(c.frame(V(), 100));
  ASSERT_TRUE(c.reg.ghost(9));
  EXPECT_FALSE(c.reg.live_exit(9));
  EXPECT_FLOAT_EQ(c.reg.ghost(9)->alpha(instante(200)), 0.5f);
  EXPECT_FALSE(c.reg.ghost(9)->xf(instante(200)));  // no exit transform: drawn as taken

  // Coming back in the next frame removes the ghost.
  EXPECT_FALSE(c.frame(c.vista(), 116));
  EXPECT_FALSE(c.reg.ghost(9));

  // Left alone, the ghost is gone once its duration has passed.
  c.mostrar_y_fotografiar(1000);
  c.frame(V(), 1000);
  EXPECT_TRUE(c.frame(V(), 1199));
  EXPECT_FALSE(c.frame(V(), 1200));
  EXPECT_EQ(c.reg.ghost_count(), 0u);
}

TEST(AnimRegistry, SnapshotsRefreshEvery120ms) {
  ConSalida c;
  EXPECT_TRUE(c.reg.toca_refrescar(9, instante()));  // nothing held at all
  c.mostrar_y_fotografiar(0);
  EXPECT_FALSE(c.reg.toca_refrescar(9, instante(100)));
  EXPECT_TRUE(c.reg.toca_refrescar(9, instante(120)));
  EXPECT_TRUE(c.reg.toca_refrescar(10, instante(1)));  // a key with none
  c.frame(c.vista(), 100);
  EXPECT_TRUE(c.reg.live_exit_nodes(c.m.nodes, instante(100)).empty());
  EXPECT_EQ(c.reg.live_exit_nodes(c.m.nodes, instante(120)).size(), 1u);
}

TEST(AnimRegistry, HeldGhostStaysOpaqueUntilItsEnd) {
  ConSalida c;
  c.spec.ghost_hold = true;
  c.spec.exit_transform = vec::Affine::scale(0);
  c.mostrar_y_fotografiar(0);
  c.frame(V(), 0);
  const Ghost& g = *c.reg.ghost(9);
  EXPECT_EQ(g.alpha(instante(0)), 1);
  EXPECT_EQ(g.alpha(instante(199)), 1);
  EXPECT_EQ(g.alpha(instante(200)), 0);
  // Shrinking towards the pivot (50, 25), which stays put.
  const vec::Affine half = *g.xf(instante(100));
  EXPECT_EQ(half.apply({50, 25}), (vec::Point{50, 25}));
  EXPECT_EQ(half.apply({150, 25}), (vec::Point{100, 25}));
  EXPECT_FALSE(c.frame(V(), 200));
}

TEST(AnimRegistry, GhostsReplayInTheOrderTheyStartedClippedToTheWindow) {
  // Many keys, so that any hash-map order would show.
  constexpr int N = 24;
  AnimRegistry reg;
  layout_bridge::LayoutTree tree;
  auto arbol = [](bool con_hijos) {
    V v;
    if (con_hijos)
      for (int k = 0; k < N; ++k) {
        AnimSpec a = lineal_ms(1000 + 37 * k, 100);
        a.exit = true;
        a.exit_transform = vec::Affine::translate(k, 0);
        v = std::move(v).child(V().animation(a));
      }
    return v;
  };
  Mounted<Msg> m = mount(tree, arbol(true));
  reg.reconcile(m.nodes, instante());
  for (const LiveExitNode& d : reg.live_exit_nodes(m.nodes, instante()))
    reg.store_live_exit_en(d.key, muestra(Color{d.index / 100.0f, 0, 0, 1}), 0, 0,
                           *m.nodes[d.index].raro().animation, instante());
  m = mount(tree, arbol(false));
  reg.reconcile(m.nodes, instante(50));

  vec::Scene got;
  EXPECT_TRUE(reg.replay_ghosts(got, instante(100), 640, 480));
  vec::Scene want;
  for (int k = 0; k < N; ++k) {
    want.push_layer(vec::BlendMode(), 0.5f, vec::Affine::identity(), vec::Rect{0, 0, 640, 480});
    want.append(muestra(Color{(k + 1) / 100.0f, 0, 0, 1}), vec::Affine::translate(k * 0.5, 0));
    want.pop_layer();
  }
  EXPECT_TRUE(misma_escena(got, want));

  reg.clear_exits();
  vec::Scene empty;
  EXPECT_FALSE(reg.replay_ghosts(empty, instante(50), 640, 480));
  EXPECT_TRUE(empty.encoding().empty());
}

// A crossfading node whose content is told by `token`.
V cruzado(std::shared_ptr<const void> token, bool under = false, bool fade = false) {
  AnimSpec a = lineal_ms(5, 100);
  a.crossfade = true;
  a.content_token = std::move(token);
  a.ghost_under = under;
  a.fade_on_change = fade;
  return V().opacity(0.8f).animation(a);
}

TEST(AnimRegistry, ContentChangeTurnsTheSnapshotIntoAGhostAndRestarts) {
  Cuadros c;
  auto uno = std::make_shared<int>(1);
  c.frame(cruzado(uno, false, true), 0);
  EXPECT_EQ(c.reg.new_tokens(), 1);
  c.reg.store_live_exit_en(5, muestra(AZUL), 0, 0, *c.node(0).raro().animation, instante());
  c.frame(cruzado(uno, false, true), 10);
  EXPECT_EQ(c.reg.new_tokens(), 0);
  EXPECT_EQ(c.reg.content_changes(), 0);
  EXPECT_FALSE(c.reg.ghost(5));

  // Equal contents in another object are new content: tokens are identities.
  EXPECT_TRUE(c.frame(cruzado(std::make_shared<int>(1), false, true), 20));
  EXPECT_EQ(c.reg.content_changes(), 1);
  EXPECT_EQ(c.reg.crossfade_ghosts(), 1);
  EXPECT_TRUE(c.reg.ghost(5));
  EXPECT_FALSE(c.reg.live_exit(5));
  EXPECT_EQ(*c.node(0).opacity, 0.0f);  // fades in again from 0
  c.frame(cruzado(nullptr, false, true), 30);
  EXPECT_EQ(c.reg.crossfade_ghosts(), 0);  // no snapshot held this time
}

TEST(AnimRegistry, TokensAreHeldWhileCompared) {
  Cuadros c;
  std::weak_ptr<int> visto;
  {
    auto t = std::make_shared<int>(1);
    visto = t;
    c.frame(cruzado(t), 0);
  }
  // The frame's tree is gone; the registry alone keeps the token, so no new
  // content can be allocated at its address and pass for the old one.
  c.m = Mounted<Msg>();
  EXPECT_FALSE(visto.expired());
  c.frame(V(), 10);  // key absent: its token is released
  EXPECT_TRUE(visto.expired());
}

TEST(AnimRegistry, UnderDrawnGhostBecomesTheNodesUnderlay) {
  Cuadros c;
  auto uno = std::make_shared<int>(1), dos = std::make_shared<int>(2);
  c.frame(cruzado(uno, true), 0);
  c.reg.store_live_exit_en(5, muestra(AZUL), 0, 0, *c.node(0).raro().animation, instante());
  c.frame(cruzado(dos, true), 0);
  c.reg.prepare_underlays(c.m.nodes, instante(25));
  ASSERT_TRUE(c.node(0).underlay);
  EXPECT_EQ(c.reg.underlay_keys(), std::vector<uint64_t>{5});
  vec::Scene want;
  want.push_layer(vec::BlendMode(), 0.75f, vec::Affine::identity(),
                  vec::Rect{-1e6, -1e6, 1e6, 1e6});
  want.append(muestra(AZUL));
  want.pop_layer();
  EXPECT_TRUE(misma_escena(*c.node(0).underlay, want));
  // Drawn under the node, so not again on top of the frame.
  vec::Scene top;
  EXPECT_TRUE(c.reg.replay_ghosts(top, instante(25), 100, 100));
  EXPECT_TRUE(top.encoding().empty());
}

// ---- size animations

V caja_animada(float w, float h, std::optional<Duration> d = 100ms) {
  return V()
      .size(px(w), px(h))
      .size_animation(SizeAnimSpec{.key = 2, .easing = lineal, .duration = d});
}

TEST(SizeAnim, FixedSizesAnimateAndAreWrittenBack) {
  SizeAnimRegistry reg;
  V v = V().child(caja_animada(100, 40));
  EXPECT_FALSE(reconcile_size_anim(v, reg, instante(0)));
  V w = V().child(caja_animada(200, 80));
  EXPECT_TRUE(reconcile_size_anim(w, reg, instante(10)));
  EXPECT_EQ(w.children()[0].style().size.width, px(100));
  V x = V().child(caja_animada(200, 80));
  EXPECT_TRUE(reconcile_size_anim(x, reg, instante(60)));
  EXPECT_EQ(x.children()[0].style().size.width, px(150));
  EXPECT_EQ(x.children()[0].style().size.height, px(60));
  EXPECT_TRUE(reg.is_animating(2, instante(60)));
  EXPECT_FALSE(reg.is_animating(2, instante(110)));
  V y = V().child(caja_animada(200, 80));
  EXPECT_FALSE(reconcile_size_anim(y, reg, instante(110)));
  EXPECT_EQ(y.children()[0].style().size.width, px(200));

  // Absent for one frame: forgotten.
  V vacio;
  reconcile_size_anim(vacio, reg, instante(200));
  EXPECT_EQ(reg.entry(2), nullptr);
}

TEST(SizeAnim, ANaNSizeIsNoChange) {
  SizeAnimRegistry reg;
  for (const int ms : {0, 10, 20}) {
    V v = V().child(caja_animada(std::numeric_limits<float>::quiet_NaN(), 40));
    EXPECT_FALSE(reconcile_size_anim(v, reg, instante(ms))) << ms;
  }
}

TEST(SizeAnim, OnlyFixedPixelSizesWithADurationTakePart) {
  SizeAnimRegistry reg;
  V pct_w = V().size(pct(50), px(10))
                .size_animation(SizeAnimSpec{.key = 2, .easing = lineal, .duration = 100ms});
  V sin_duracion = caja_animada(10, 10, std::nullopt);
  V arbol = V().child(std::move(pct_w)).child(std::move(sin_duracion));
  EXPECT_FALSE(reconcile_size_anim(arbol, reg, instante()));
  EXPECT_EQ(reg.entry(2), nullptr);
  EXPECT_EQ(arbol.children()[0].style().size.width, pct(50));
}

}  // namespace
}  // namespace quorvel_compositor
