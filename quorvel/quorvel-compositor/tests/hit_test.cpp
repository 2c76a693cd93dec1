#include "quorvel-compositor/render/hit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "maqueta.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;
using namespace hit;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

V clic(int n) { return V().on_click(Msg{n}); }

// The answer of the walk over every node, checked against the walk that
// passes over subtrees by the index.
std::optional<size_t> clic_en(Maqueta& f, float x, float y) {
  const std::optional<size_t> todo = hit_test_click(f.nodes(), f.layout, x, y);
  EXPECT_EQ(hit_test_click(f.nodes(), f.layout, hit_index(f.nodes(), f.layout), x, y), todo)
      << x << ", " << y;
  return todo;
}

TEST(HitTest, LaterNodesAndChildrenAreOnTop) {
  // 0 root ─┬─ 1 clickable (0,0,100,100) ── 2 clickable child (10,10,20,20)
  //         └─ 3 clickable sibling (50,50,100,100)
  Maqueta f(V().child(clic(1).child(clic(2))).child(clic(3)));
  f.rect(0, 0, 0, 200, 200)
      .rect(1, 0, 0, 100, 100)
      .rect(2, 10, 10, 20, 20)
      .rect(3, 50, 50, 100, 100);
  const std::pair<vec::Point, std::optional<size_t>> cases[] = {
      {{15, 15}, 2},
      {{5, 5}, 1},
      {{60, 60}, 3},
      {{120, 120}, 3},
      {{170, 20}, std::nullopt},
      // Half-open: the left and top edges belong to a node, the right and bottom do not.
      {{0, 0}, 1},
      {{30, 15}, 1},
      {{15, 30}, 1},
      {{150, 60}, std::nullopt},
      {{NAN_F, 5}, std::nullopt},
  };
  for (auto [p, want] : cases)
    EXPECT_EQ(clic_en(f, float(p.x), float(p.y)), want) << p.x << ", " << p.y;
}

TEST(HitTest, OverLayersBeatEverythingOutsideThem) {
  // 0 root ─┬─ 1 over layer ── 2 clickable
  //         └─ 3 clickable, later in the list, over the same place
  Maqueta f(V().child(V().over_layer(true).child(clic(2))).child(clic(3)));
  f.rect(0, 0, 0, 200, 200).rect(1, 0, 0, 50, 50).rect(2, 0, 0, 50, 50).rect(3, 0, 0, 100, 100);
  EXPECT_EQ(clic_en(f, 10, 10), 2u);
  EXPECT_EQ(clic_en(f, 70, 70), 3u);
  // The scroll chain keeps plain preorder: over layers do not reorder it.
  Maqueta g(V().on_scroll([](float, float) { return std::optional<Msg>(); })
                .child(V().over_layer(true).on_scroll(
                    [](float, float) { return std::optional<Msg>(); })));
  g.rect(0, 0, 0, 100, 100).rect(1, 0, 0, 100, 100);
  EXPECT_EQ(hit_test_scroll_chain(g.nodes(), g.layout, 5, 5), (std::vector<size_t>{1, 0}));
}

TEST(HitTest, OneWalkAnswersEveryPredicateAsItsOwnQuery) {
  // Over layers, a clip, a transform and nodes that match one predicate, both or neither:
  // 0 root ─┬─ 1 even (0,0,100,100) ─┬─ 2 odd, over layer ── 3 even
  //         │                        └─ 4 clips (50,50,50,50) ── 5 odd, sticking out
  //         ├─ 6 turned 90° ── 7 even
  //         └─ 8 odd over everything at the bottom right
  Maqueta f(V().child(clic(10)
                          .child(clic(11).over_layer(true).child(clic(12)))
                          .child(V().clip_children(true).child(clic(13))))
                .child(V().transform(vec::Affine::rotate(std::numbers::pi / 2)).child(clic(14)))
                .child(clic(15)));
  f.rect(0, 0, 0, 200, 200)
      .rect(1, 0, 0, 100, 100)
      .rect(2, 0, 0, 40, 40)
      .rect(3, 10, 10, 10, 10)
      .rect(4, 50, 50, 50, 50)
      .rect(5, 60, 60, 100, 100)
      .rect(6, 100, 140, 100, 20)
      .rect(7, 100, 140, 50, 20)
      .rect(8, 80, 80, 120, 120);
  auto par = [](const MountedNode<Msg>& n) { return n.on_click && n.on_click->n % 2 == 0; };
  auto impar = [](const MountedNode<Msg>& n) { return n.on_click && n.on_click->n % 2 == 1; };
  auto nada = [](const MountedNode<Msg>&) { return false; };
  const HitIndex index = hit_index(f.nodes(), f.layout);
  for (float x = -5; x < 210; x += 7.5f)
    for (float y = -5; y < 210; y += 7.5f) {
      const auto [a, b, c] = hit_test_each(f.nodes(), f.layout, index, x, y, par, impar, nada);
      EXPECT_EQ(a, hit_test_pred(f.nodes(), f.layout, x, y, par)) << x << ", " << y;
      EXPECT_EQ(b, hit_test_pred(f.nodes(), f.layout, x, y, impar)) << x << ", " << y;
      EXPECT_EQ(c, std::nullopt);
    }
  // Spot checks that the grid meets the cases above.
  EXPECT_EQ(hit_test_each(f.nodes(), f.layout, index, 15, 15, par, impar)[0], 3u);
  EXPECT_EQ(hit_test_each(f.nodes(), f.layout, index, 15, 15, par, impar)[1], 2u);
  EXPECT_EQ(hit_test_each(f.nodes(), f.layout, index, 90, 90, par, impar)[1], 8u);
}

TEST(HitTest, ClippingAndMissingRectangles) {
  // A child sticking out of its parent: hit outside it unless the parent clips.
  for (bool clip : {false, true}) {
    Maqueta f(V().child(V().clip_children(clip).child(clic(2))));
    f.rect(0, 0, 0, 300, 300).rect(1, 0, 0, 100, 100).rect(2, 80, 80, 100, 100);
    EXPECT_EQ(clic_en(f, 150, 150), clip ? std::nullopt : std::optional<size_t>(2)) << clip;
    EXPECT_EQ(clic_en(f, 90, 90), 2u);
  }
  // A clickable node without a rectangle is never hit, but its children are.
  Maqueta g(V().child(clic(1).child(clic(2))));
  g.rect(0, 0, 0, 100, 100).rect(2, 0, 0, 10, 10);
  EXPECT_EQ(clic_en(g, 5, 5), 2u);
  EXPECT_EQ(clic_en(g, 50, 50), std::nullopt);
}

TEST(HitTest, TransformsAsDrawn) {
  // A 100 x 20 bar turned 90° about its centre (50, 50) stands upright.
  Maqueta f(V().child(clic(1).transform(vec::Affine::rotate(std::numbers::pi / 2)).child(clic(2))));
  f.rect(0, 0, 0, 200, 200).rect(1, 0, 40, 100, 20).rect(2, 0, 40, 10, 20);
  EXPECT_EQ(clic_en(f, 50, 20), 1u);
  EXPECT_EQ(clic_en(f, 10, 50), std::nullopt);  // where it is laid out, not drawn
  // The child turns with it: its laid-out left end is now at the top or bottom.
  const bool top = clic_en(f, 50, 5) == 2u, bottom = clic_en(f, 50, 95) == 2u;
  EXPECT_NE(top, bottom);

  // Scaled to nothing on one axis: neither the node nor its subtree is hit.
  Maqueta g(V().child(clic(1).transform(vec::Affine::scale(0, 1)).child(clic(2))).child(V()));
  g.rect(0, 0, 0, 200, 200).rect(1, 0, 0, 100, 100).rect(2, 0, 0, 100, 100).rect(3, 0, 0, 1, 1);
  EXPECT_EQ(clic_en(g, 50, 50), std::nullopt);

  // A fraction translation moves the node by part of its own size.
  Maqueta h(V().child(clic(1).with_rare([](auto& r) { r.translate_fraction = {{-0.5, 0}}; })));
  h.rect(0, 0, 0, 200, 200).rect(1, 100, 0, 100, 100);
  EXPECT_EQ(clic_en(h, 60, 50), 1u);
  EXPECT_EQ(clic_en(h, 160, 50), std::nullopt);
}

TEST(HitTest, StuckHeadersAreHitWhereTheyAreDrawn) {
  // A clipping list scrolled by 30: its sticky header is laid out at
  // y = -30 but drawn at the list's top, and its child goes with it.
  StickyOffsets top;
  top.top = 0;
  Maqueta f(
      V().child(V().clip_children(true).child(clic(2).sticky(top).child(clic(3))).child(clic(4))));
  f.rect(0, 0, 0, 300, 300)
      .rect(1, 0, 0, 100, 100)
      .rect(2, 0, -30, 100, 20)
      .rect(3, 0, -30, 20, 20)
      .rect(4, 0, 20, 100, 200);
  EXPECT_EQ(clic_en(f, 50, 5), 2u);
  EXPECT_EQ(clic_en(f, 10, 5), 3u);
  EXPECT_EQ(clic_en(f, 50, 25), 4u);

  // Stuck to the bottom-right of the list when it would leave it there.
  StickyOffsets bottom_right;
  bottom_right.bottom = 5;
  bottom_right.right = 0;
  Maqueta g(V().child(V().clip_children(true).child(clic(2).sticky(bottom_right))));
  g.rect(0, 0, 0, 300, 300).rect(1, 0, 0, 100, 100).rect(2, 95, 95, 10, 10);
  EXPECT_EQ(clic_en(g, 91, 86), 2u);
  EXPECT_EQ(clic_en(g, 97, 97), std::nullopt);
}

TEST(HitTest, EveryQueryFindsItsOwnKind) {
  using Q = std::function<bool(Maqueta&)>;
  auto none = [](float, float, float, float) { return std::optional<Msg>(); };
  struct Caso {
    const char* que;
    std::function<V()> nodo;
    Q found;
  };
#define FINDS(q) [](Maqueta& f) { return q(f.nodes(), f.layout, 5, 5) == 1u; }
  const Caso casos[] = {
      {"click at", [&] { return V().on_click_at(none); }, FINDS(hit_test_click)},
      {"drag",
       [] { return V().on_drag([](DragPhase, float, float) { return std::optional<Msg>(); }); },
       FINDS(hit_test_click)},
      {"hover", [] { return V().hover_background(NEGRO); }, FINDS(hit_test_hover)},
      {"drop", [] { return V().on_drop([](uint64_t) { return std::optional<Msg>(); }); },
       FINDS(hit_test_drop)},
      {"pointer move", [&] { return V().on_pointer_move_at(none); }, FINDS(hit_test_pointer_move)},
      {"double tap", [] { return V().on_double_tap(Msg{1}); }, FINDS(hit_test_double_tap)},
      {"long press at", [&] { return V().on_long_press_at(none); }, FINDS(hit_test_long_press)},
      {"right click global", [&] { return V().on_right_click_global(none); },
       FINDS(hit_test_right_click)},
      {"middle click", [] { return V().on_middle_click(Msg{1}); }, FINDS(hit_test_middle_click)},
      {"ripple",
       [] {
         return V().ripple(RippleSpec{NEGRO, 1, std::nullopt});
       },
       FINDS(hit_test_ripple)},
      {"selectable", [] { return V().selectable(3); }, FINDS(hit_test_selectable)},
      {"cursor", [] { return V().cursor(uint8_t{1}); },
       [](Maqueta& f) { return hit_test_cursor(f.nodes(), f.layout, 5, 5) == 1; }},
      {"focus key", [] { return V().focus_key(77); },
       [](Maqueta& f) { return hit_test_focusable(f.nodes(), f.layout, 5, 5) == 77u; }},
  };
#undef FINDS
  for (const Caso& c : casos) {
    Maqueta f(V().child(c.nodo()));
    f.rect(0, 0, 0, 10, 10).rect(1, 0, 0, 10, 10);
    EXPECT_TRUE(c.found(f)) << c.que;
    // Another kind of handler on top does not hide it.
    Maqueta g(V().child(c.nodo()).child(
        V().on_scale([](GesturePhase, float, float, float) { return std::optional<Msg>(); })));
    g.rect(0, 0, 0, 10, 10).rect(1, 0, 0, 10, 10).rect(2, 0, 0, 10, 10);
    EXPECT_TRUE(c.found(g)) << c.que;
    EXPECT_EQ(hit_test_scale(g.nodes(), g.layout, 5, 5), 2u);
  }
  Maqueta vacio{V()};
  vacio.rect(0, 0, 0, 10, 10);
  EXPECT_EQ(hit_test_cursor(vacio.nodes(), vacio.layout, 5, 5), CURSOR_NONE);
  EXPECT_EQ(hit_test_focusable(vacio.nodes(), vacio.layout, 5, 5), std::nullopt);
}

// ---- scrolling

struct Registro {
  std::vector<std::pair<float, float>> offered;
};

// A scroll-rest handler that hands back (rest_x, rest_y) and names itself.
V resto(std::shared_ptr<Registro> log, float rest_x, float rest_y, int n) {
  return V().on_scroll_rest([=](float dx, float dy) {
    log->offered.emplace_back(dx, dy);
    return ScrollRest<Msg>{Msg{n}, rest_x, rest_y};
  });
}
V desplaza(std::shared_ptr<Registro> log, std::optional<Msg> m) {
  return V().on_scroll([=](float dx, float dy) {
    log->offered.emplace_back(dx, dy);
    return m;
  });
}

TEST(ScrollChain, InnermostFirstAndTheRestGoesOutwards) {
  struct Caso {
    float handed_back;
    std::vector<std::pair<float, float>> offered;
  };
  // Inner hands back 10 of 30: the outer gets 10. Hands back 40: clamped to 30.
  for (const Caso& c : {Caso{10, {{0, 30}, {0, 10}}}, Caso{40, {{0, 30}, {0, 30}}}}) {
    auto log = std::make_shared<Registro>();
    Maqueta f(desplaza(log, Msg{1}).child(V().child(resto(log, 0, c.handed_back, 2))));
    f.rect(0, 0, 0, 100, 100).rect(1, 0, 0, 100, 100).rect(2, 0, 0, 50, 50);
    const auto chain = hit_test_scroll_chain(f.nodes(), f.layout, 10, 10);
    ASSERT_EQ(chain, (std::vector<size_t>{2, 0}));
    EXPECT_EQ(consume_scroll_chain(f.nodes(), chain, 0, 30), (std::vector<Msg>{{2}, {1}}));
    EXPECT_EQ(log->offered, c.offered);
  }
}

TEST(ScrollChain, StopsAtATakerOrWhenNothingIsLeft) {
  auto log = std::make_shared<Registro>();
  Maqueta f(desplaza(log, Msg{1}).child(desplaza(log, Msg{2}).child(desplaza(log, std::nullopt))));
  f.rect(0, 0, 0, 100, 100).rect(1, 0, 0, 100, 100).rect(2, 0, 0, 100, 100);
  const auto chain = hit_test_scroll_chain(f.nodes(), f.layout, 10, 10);
  // The innermost declines, the middle one takes everything.
  EXPECT_EQ(consume_scroll_chain(f.nodes(), chain, 3, 4), std::vector<Msg>{{2}});
  EXPECT_EQ(log->offered, (std::vector<std::pair<float, float>>{{3, 4}, {3, 4}}));

  log->offered.clear();
  EXPECT_TRUE(consume_scroll_chain(f.nodes(), chain, 0.00005f, 0).empty());
  EXPECT_TRUE(log->offered.empty());

  // A rest handler that keeps everything leaves nothing for the outer one.
  auto log2 = std::make_shared<Registro>();
  Maqueta g(desplaza(log2, Msg{1}).child(resto(log2, 0, 0, 2)));
  g.rect(0, 0, 0, 100, 100).rect(1, 0, 0, 100, 100);
  EXPECT_EQ(consume_scroll_chain(g.nodes(), std::vector<size_t>{1, 0}, 0, 30),
            std::vector<Msg>{{2}});
  EXPECT_EQ(log2->offered.size(), 1u);

  // A handed-back NaN becomes 0 instead of travelling on.
  auto log3 = std::make_shared<Registro>();
  Maqueta h(desplaza(log3, Msg{1}).child(resto(log3, NAN_F, NAN_F, 2)));
  EXPECT_EQ(consume_scroll_chain(h.nodes(), std::vector<size_t>{1, 0}, 5, 5),
            std::vector<Msg>{{2}});
  EXPECT_EQ(log3->offered.size(), 1u);
}

TEST(ScrollChain, AnIndexOutsideTheListIsFatal) {
  Maqueta f{V()};
  EXPECT_DEATH(consume_scroll_chain(f.nodes(), std::vector<size_t>{3}, 0, 1), "scroll chain");
}

TEST(ScrollChain, ClampRest) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::tuple<float, float, float> cases[] = {
      {5, 10, 5},      {15, 10, 10},  {-5, 10, 0},       {-5, -10, -5}, {-15, -10, -10},
      {5, -10, 0},     {0, 0, 0},     {3, 0, 0},         {inf, 10, 10}, {NAN_F, 10, 0},
      {NAN_F, -10, 0}, {5, NAN_F, 0}, {NAN_F, NAN_F, 0},
  };
  for (auto [v, r, want] : cases) EXPECT_EQ(clamp_rest(v, r), want) << v << " in " << r;
}

// ---- focus

TEST(Focus, OrderIsPreorderOfLaidOutKeys) {
  Maqueta f(V().child(V().focus_key(3).child(V().focus_key(1)))
                .child(V().focus_key(2))
                .child(V().focus_key(9)));
  // Node 4 (key 9) has no rectangle; position and transforms do not matter.
  f.rect(0, 0, 0, 10, 10).rect(1, 500, 500, 1, 1).rect(2, -50, 0, 1, 1).rect(3, 0, 0, 0, 0);
  EXPECT_EQ(focus_order(f.nodes(), f.layout), (std::vector<uint64_t>{3, 1, 2}));
}

TEST(Focus, NextFocusWraps) {
  const std::vector<uint64_t> order{3, 1, 2};
  struct Caso {
    std::optional<uint64_t> current;
    bool backwards;
    std::optional<uint64_t> want;
  };
  const Caso cases[] = {
      {3, false, 1},
      {2, false, 3},
      {3, true, 2},
      {1, true, 3},
      {std::nullopt, false, 3},
      {std::nullopt, true, 2},
      {42, false, 3},
      {42, true, 2},
  };
  for (const Caso& c : cases)
    EXPECT_EQ(next_focus(order, c.current, c.backwards), c.want)
        << c.current.value_or(0) << (c.backwards ? " back" : " fwd");
  EXPECT_EQ(next_focus({}, 3, false), std::nullopt);
  // A repeated key moves on from its first occurrence.
  EXPECT_EQ(next_focus(std::vector<uint64_t>{5, 6, 5, 7}, 5, false), 6u);
}

}  // namespace
}  // namespace quorvel_compositor
