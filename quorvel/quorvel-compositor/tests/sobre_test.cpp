/*
 * Tests content painted over the main scene. over_bbox takes the bounds of nodes marked over_layer
 * or carrying an over painter, with their shadows. paint_over_layers_con paints outermost over
 * layers with their subtrees, shifted by an origin, and logs each layer to a FILE. paint_over_at
 * calls over painters with their laid-out rectangle shifted the same way.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "pintura.hpp"
#include "quorvel-compositor/render/capas.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

TEST(OverBounds, ExtentsOfOverContent) {
  struct Case {
    const char* name;
    std::optional<BoxShadow> shadow;
    bool second;  // a sibling over layer at (400, 300) 10 × 10
    std::optional<OverBounds> want;
  };
  // One layer at (100, 50) 200 × 80 gives bounds 8 px beyond the box on each side: 92, 42, 308,
  // 138. The shadow case extends that to 22 px left and right, 16 above and 28 below.
  const Case cases[] = {
      {"one layer", {}, false, OverBounds{92, 42, 308, 138}},
      {"with a shadow", BoxShadow{NEGRO, 4, 0, 6, 2}, false, OverBounds{78, 34, 322, 158}},
      {"two siblings", {}, true, OverBounds{92, 42, 418, 318}},
      {"a NaN shadow keeps the box", BoxShadow{NEGRO, std::nan(""), 0, 0, 0}, false,
       OverBounds{92, 42, 308, 138}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V layer = caja(200, 80).over_layer(true).child(caja(5, 5));
    if (c.shadow) layer = std::move(layer).shadow(*c.shadow);
    V root = caja(800, 600).child(std::move(layer));
    if (c.second) root = std::move(root).child(caja(10, 10).over_layer(true));
    Arbol a(std::move(root),
            {R{0, 0, 800, 600}, R{100, 50, 200, 80}, R{110, 60, 5, 5}, R{400, 300, 10, 10}});
    // Two siblings give the union: the second box ends at 410, 310, plus the 8 px margin gives
    // 418, 318.
    EXPECT_EQ(over_bbox(a.m.nodes, a.layout), c.want);
  }
  // Nothing over: no bounds; an over painter counts alone, without its children.
  Arbol plain(caja(10, 10).child(caja(5, 5)), {R{0, 0, 10, 10}, R{0, 0, 5, 5}});
  EXPECT_EQ(over_bbox(plain.m.nodes, plain.layout), std::nullopt);
  EXPECT_FALSE(has_over_painter(plain.m.nodes));
  EXPECT_FALSE(has_gpu_painter(plain.m.nodes));
  Arbol painted(caja(10, 10).child(caja(5, 5)
                                       .over_painter([](vec::Scene&, quorvel_text::Typesetter&,
                                                        const PaintRect&) {})
                                       .child(caja(50, 50))),
                {R{0, 0, 10, 10}, R{20, 20, 5, 5}, R{0, 0, 50, 50}});
  // The painter node at (20, 20) 5 × 5 plus 8 px gives 12, 12, 33, 33; its 50 × 50 child is not
  // counted.
  EXPECT_EQ(over_bbox(painted.m.nodes, painted.layout), (OverBounds{12, 12, 33, 33}));
  EXPECT_TRUE(has_over_painter(painted.m.nodes));
}

// Flushes and rewinds first, so what the painter wrote through the same FILE is read from its
// start.
std::string leer_archivo(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += char(c);
  return out;
}

TEST(OverLayers, PaintedApartWithTheirSubtrees) {
  V root = caja(800, 600)
               .background(NEGRO)
               .child(caja(200, 80).over_layer(true).background(ROJO).child(
                   caja(5, 5).background(AZUL).over_layer(true)))
               .child(caja(10, 10).over_layer(true).background(VERDE));
  Arbol a(std::move(root),
          {R{0, 0, 800, 600}, R{100, 50, 200, 80}, R{110, 60, 5, 5}, std::nullopt});
  vec::Scene s;
  std::FILE* log = std::tmpfile();
  // The origin (100, 50) is subtracted from every painted position.
  EXPECT_TRUE(paint_over_layers_con(s, a.m.nodes, a.layout, ts(), std::nullopt, std::nullopt, 100,
                                    50, log));
  // The outer layer only (the nested one is left out; the last has no layout),
  // moved by minus the origin.
  const auto o = leer(s);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].color(), ROJO);
  // The red layer at (100, 50) minus the origin lands at (0, 0) with its 200 × 80 size.
  EXPECT_EQ(o[0].caja_escena(), (vec::Rect{0, 0, 200, 80}));
  // Both top-level layers are logged and counted, even the one without layout that painted
  // nothing. The nested layer at index 2 lies inside the first one's subtree, which ends at 3, so
  // it gets no line.
  EXPECT_EQ(leer_archivo(log),
            "[over] capa #0 idx=1 subtree_end=3 rect=Some(Rect { x: 100.0, y: 50.0, w: 200.0, h: "
            "80.0 })\n"
            "[over] capa #1 idx=3 subtree_end=4 rect=None\n"
            "[over] total capas over pintadas: 2 (nodos=4)\n");
  std::fclose(log);

  Arbol none(caja(10, 10), {R{0, 0, 10, 10}});
  log = std::tmpfile();
  vec::Scene t;
  // False when no over layer exists; the log still gets the total line.
  EXPECT_FALSE(paint_over_layers_con(t, none.m.nodes, none.layout, ts(), std::nullopt, std::nullopt,
                                     0, 0, log));
  EXPECT_EQ(leer_archivo(log), "[over] total capas over pintadas: 0 (nodos=1)\n");
  std::fclose(log);
}

TEST(OverLayers, OverPaintersGetTheirShiftedRectangle) {
  std::vector<PaintRect> seen;
  auto painter = [&](vec::Scene&, quorvel_text::Typesetter&, const PaintRect& r) {
    seen.push_back(r);
  };
  Arbol a(caja(100, 100)
              .child(caja(10, 10).over_painter(painter))
              .child(caja(10, 10).over_painter(painter)),
          {R{0, 0, 100, 100}, R{30, 40, 10, 20}, std::nullopt});
  vec::Scene s;
  // Shift (10, 5): (30 − 10, 40 − 5) = (20, 35). The size 10 × 20 comes from the layout, not from
  // the 10 × 10 style.
  EXPECT_TRUE(paint_over_at(s, a.m.nodes, a.layout, ts(), 10, 5));
  EXPECT_EQ(seen, (std::vector<PaintRect>{{20, 35, 10, 20}}));
}

}  // namespace
}  // namespace quorvel_compositor
