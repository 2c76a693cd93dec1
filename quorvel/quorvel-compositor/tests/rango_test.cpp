#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pintura.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

size_t cuenta(const std::vector<Orden>& v, Tipo t) {
  return size_t(std::count_if(v.begin(), v.end(), [&](const Orden& o) { return o.tipo == t; }));
}

// Runs of glyph draws counted as one text.
std::vector<Tipo> pasos(const std::vector<Orden>& v) {
  std::vector<Tipo> out;
  for (const Orden& o : v)
    if (!(o.tipo == Tipo::Texto && !out.empty() && out.back() == Tipo::Texto))
      out.push_back(o.tipo);
  return out;
}

TEST(PaintRange, StepsInTheirFixedOrder) {
  std::vector<PaintRect> seen;
  V v = caja(100, 40)
            .background(ROJO)
            .border(2, NEGRO)
            .clip_children(true)
            .text("hola", 12, NEGRO)
            .paint_with([&](vec::Scene& s, quorvel_text::Typesetter&, const PaintRect& r) {
              seen.push_back(r);
              s.fill(vec::Fill::NonZero, {}, AZUL, std::nullopt, vec::Rect{0, 0, 1, 1});
            })
            .with_rare([](ViewRare<Msg>& r) {
              r.shadow = BoxShadow{NEGRO, 3, 0, 2, 1};
              r.filters = {FilterOp{FilterOp::DropShadow{ROJO, 1, 0, 0, 0}},
                           FilterOp{FilterOp::Blur{2}},
                           FilterOp{FilterOp::DropShadow{VERDE, 1, 0, 0, 0}}};
              r.image = imagen(4, 4, {0, 0, 0, 255});
            })
            .child(caja(10, 10).background(VERDE));
  Arbol a(std::move(v), {R{10, 20, 100, 40}, R{10, 20, 10, 10}});
  const auto o = leer(a.pintar());
  using enum Tipo;
  EXPECT_EQ(pasos(o), (std::vector<Tipo>{Sombra, Sombra, Sombra, Relleno, Trazo, Capa, Imagen,
                                         FinCapa, Relleno, Texto, Capa, Relleno, FinCapa}));
  // Drop shadows from the last entry to the first, after the box shadow.
  EXPECT_EQ(o[0].color(), NEGRO);
  EXPECT_EQ(o[1].color(), VERDE);
  EXPECT_EQ(o[2].color(), ROJO);
  // The box shadow: offset (0, 2), spread 1, radius max(0, 0 + 1), std dev 3.
  EXPECT_FLOAT_EQ(o[0].dato(4), 9);
  EXPECT_FLOAT_EQ(o[0].dato(5), 21);
  EXPECT_FLOAT_EQ(o[0].dato(6), 111);
  EXPECT_FLOAT_EQ(o[0].dato(7), 63);
  EXPECT_FLOAT_EQ(o[0].dato(8), 1);
  EXPECT_FLOAT_EQ(o[0].dato(9), 3);
  EXPECT_EQ(seen, (std::vector<PaintRect>{{10, 20, 100, 40}}));
}

TEST(PaintRange, FillChoice) {
  const Color HOVER{0.5f, 0, 0, 1}, DROP{0, 0.5f, 0, 1}, FONDO{0, 0, 0.5f, 1};
  const auto gradiente = vec::Gradient::linear({0, 0}, {1, 0}).with_stops({{0, ROJO}, {1, AZUL}});
  struct Case {
    const char* name;
    bool hover_bg, drop_bg, gradient, bg;
    bool hovered, dropped;
    std::optional<Color> want;  // none: the gradient
  };
  const Case cases[] = {
      {"hovered with hover colour", true, false, true, true, true, false, HOVER},
      {"hovered without hover colour", false, false, true, true, true, false, FONDO},
      {"not hovered prefers the gradient", true, false, true, true, false, false, std::nullopt},
      {"drop colour over hover colour", true, true, true, true, true, true, DROP},
      {"drop target without drop colour", true, false, false, true, false, true, HOVER},
      {"hovered with only a gradient", false, false, true, false, true, false, std::nullopt},
      {"plain background", false, false, false, true, false, false, FONDO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V v = caja(100, 40);
    if (c.hover_bg) v = std::move(v).hover_background(HOVER);
    if (c.drop_bg) v = std::move(v).drop_background(DROP);
    if (c.gradient) v = std::move(v).gradient(gradiente);
    if (c.bg) v = std::move(v).background(FONDO);
    Arbol a(std::move(v), {R{0, 0, 100, 40}});
    const auto o = leer(a.pintar(c.hovered ? std::optional<size_t>(0) : std::nullopt,
                                 c.dropped ? std::optional<size_t>(0) : std::nullopt));
    ASSERT_EQ(o.size(), 1u);
    if (c.want) {
      EXPECT_EQ(o[0].tag, vec::draw_tag::COLOR);
      EXPECT_EQ(o[0].color(), *c.want);
    } else {
      EXPECT_EQ(o[0].tag, vec::draw_tag::LINEAR);
    }
  }
}

TEST(PaintRange, GradientBrushSpansTheBoxOnce) {
  // The brush maps the unit box onto the node's box; the current transform
  // reaches it only through the shape's transform.
  for (bool absolute : {false, true}) {
    Arbol a(caja(100, 40)
                .gradient(vec::Gradient::linear({0, 0}, {1, 0}).with_stops({{0, ROJO}, {1, AZUL}}))
                .with_rare([&](ViewRare<Msg>& r) { r.gradient_absolute = absolute; }),
            {R{10, 20, 100, 40}});
    const auto o = leer(a.pintar({}, {}, {}, vec::Affine::translate(500, 0)));
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].transform, vec::Affine::translate(500, 0));
    const std::vector<float> brush{o[0].dato(4), o[0].dato(5), o[0].dato(6),
                                   o[0].dato(7), o[0].dato(8), o[0].dato(9)};
    const std::vector<float> want =
        absolute ? std::vector<float>{1, 0, 0, 1, 0, 0} : std::vector<float>{100, 0, 0, 40, 10, 20};
    EXPECT_EQ(brush, want);
  }
}

TEST(PaintRange, LayerLimits) {
  // Five nested opacity nodes: the default limit of four layers.
  V v = caja(10, 10).opacity(0.5f);
  std::vector<std::optional<R>> rects(6, R{0, 0, 10, 10});
  for (int i = 0; i < 4; ++i) v = caja(10, 10).opacity(0.5f).child(std::move(v));
  {
    Arbol a(std::move(v), rects);
    EXPECT_EQ(cuenta(leer(a.pintar()), Tipo::Capa), 4u);
  }
  // Blend layers share the limit; a mask layer is opened beyond it.
  {
    V w = caja(10, 10).with_rare([](ViewRare<Msg>& r) {
      r.mask_image = imagen(1, 1, {255, 255, 255, 255});
    });
    for (int i = 0; i < 4; ++i)
      w = caja(10, 10).blend(vec::BlendMode(vec::Mix::Multiply)).child(std::move(w));
    Arbol a(std::move(w), rects);
    const auto o = leer(a.pintar());
    // Four blend layers, the content layer and the mask's own layer.
    EXPECT_EQ(cuenta(o, Tipo::Capa), 6u);
    EXPECT_EQ(cuenta(o, Tipo::FinCapa), 6u);
  }
  // Four nested clips: the innermost is not opened; a clip path that does
  // not parse opens nothing and does not count.
  {
    V c = caja(10, 10).clip_children(true);
    for (int i = 0; i < 3; ++i) c = caja(10, 10).clip_children(true).child(std::move(c));
    Arbol a(std::move(c), rects);
    EXPECT_EQ(cuenta(leer(a.pintar()), Tipo::Capa), 3u);
    V d = caja(10, 10).clip_children(true);
    for (int i = 0; i < 2; ++i) d = caja(10, 10).clip_children(true).child(std::move(d));
    d = caja(10, 10)
            .clip_children(true)
            .with_rare([](ViewRare<Msg>& r) {
              r.clip_path = ClipPath{"M 0 0 Q", 0};
            })
            .child(std::move(d));
    Arbol b(std::move(d), rects);
    EXPECT_EQ(cuenta(leer(b.pintar()), Tipo::Capa), 3u);
  }
}

TEST(PaintRange, BorderIsInsideTheBox) {
  Arbol a(caja(100, 40).border(4, NEGRO).corner_radius(10), {R{0, 0, 100, 40}});
  const auto o = leer(a.pintar());
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].tipo, Tipo::Trazo);
  EXPECT_EQ(o[0].caja, (vec::Rect{2, 2, 98, 38}));
  EXPECT_FLOAT_EQ(o[0].style.width(), 4);
  EXPECT_EQ(o[0].style.join(), vec::Join::Round);
  // The same border on a box with a NaN radius, and an infinite width, draw nothing.
  Arbol b(caja(100, 40).border(4, NEGRO).corner_radius(std::nan("")), {R{0, 0, 100, 40}});
  EXPECT_TRUE(leer(b.pintar()).empty());
  Arbol c(caja(100, 40).border(INFINITY, NEGRO), {R{0, 0, 100, 40}});
  EXPECT_TRUE(leer(c.pintar()).empty());
}

TEST(PaintRange, ImageFit) {
  struct Case {
    uint8_t fit;
    vec::Affine want;
  };
  // A 200 × 100 image in a 100 × 100 box at (10, 10).
  const Case cases[] = {
      {4, {0.5, 0, 0, 0.5, 10, 35}},                                 // contain: 25 from the top
      {0, {0.5, 0, 0, 0.5, 10, 35}}, {9, {0.5, 0, 0, 0.5, 10, 35}},  // unknown codes contain
      {1, {1, 0, 0, 1, -40, 10}},                                    // cover: 50 to the left
      {2, {0.5, 0, 0, 1, 10, 10}},                                   // stretch
      {3, {1, 0, 0, 1, -40, 10}},                                    // natural, centred
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fit));
    Arbol a(caja(100, 100).image(imagen(200, 100, {0, 0, 0, 255})).image_fit(c.fit),
            {R{10, 10, 100, 100}});
    const auto o = leer(a.pintar());
    ASSERT_EQ(pasos(o), (std::vector<Tipo>{Tipo::Capa, Tipo::Imagen, Tipo::FinCapa}));
    EXPECT_EQ(o[1].transform, c.want);
    EXPECT_EQ(o[1].caja, (vec::Rect{0, 0, 200, 100}));
  }
}

TEST(PaintRange, StickyShiftInsideItsContainer) {
  // A clipping container at y 100; its content scrolled up so the sticky
  // node's y is 70 (30 above the container's top) or 130 (below it).
  for (float y : {70.0f, 130.0f}) {
    SCOPED_TRACE(y);
    V v = caja(100, 100).clip_children(true).child(
        caja(100, 20).background(ROJO).sticky(StickyOffsets{0.0f, {}, {}, {}}));
    Arbol a(std::move(v), {R{0, 100, 100, 100}, R{0, y, 100, 20}});
    const auto o = leer(a.pintar());
    ASSERT_EQ(pasos(o), (std::vector<Tipo>{Tipo::Capa, Tipo::Relleno, Tipo::FinCapa}));
    EXPECT_EQ(o[1].caja_escena().y0, y < 100 ? 100 : y);
  }
  // With a bottom offset, a node past the container's bottom is pulled up.
  V v = caja(100, 100).clip_children(true).child(
      caja(100, 20).background(ROJO).sticky(StickyOffsets{{}, {}, 5.0f, {}}));
  Arbol a(std::move(v), {R{0, 0, 100, 100}, R{0, 150, 100, 20}});
  EXPECT_EQ(leer(a.pintar())[1].caja_escena().y1, 95);
}

TEST(PaintRange, TransformsNestAndEnd) {
  std::vector<PaintRect> seen;
  V v = caja(100, 100)
            .transform(vec::Affine::scale(2))
            .transform_origin(TransformOrigin{0, 0, 0, 0})
            .child(caja(10, 10).background(ROJO).paint_with(
                [&](vec::Scene&, quorvel_text::Typesetter&, const PaintRect& r) {
                  seen.push_back(r);
                }));
  V root = caja(300, 300).child(std::move(v)).child(caja(10, 10).background(AZUL));
  Arbol a(std::move(root),
          {R{0, 0, 300, 300}, R{10, 10, 100, 100}, R{20, 20, 10, 10}, R{200, 200, 10, 10}});
  const auto o = leer(a.pintar());
  ASSERT_EQ(o.size(), 2u);
  // Scaled about the parent box's corner (10, 10): (20, 20) lands at (30, 30).
  EXPECT_EQ(o[0].caja_escena(), (vec::Rect{30, 30, 50, 50}));
  // The sibling after the subtree is back under the base transform.
  EXPECT_EQ(o[1].caja_escena(), (vec::Rect{200, 200, 210, 210}));
  // The custom painter gets the layout rectangle untouched.
  EXPECT_EQ(seen, (std::vector<PaintRect>{{20, 20, 10, 10}}));
}

TEST(PaintRange, OverLayersAndRanges) {
  V v = caja(100, 100)
            .child(caja(10, 10).background(ROJO).over_layer(true).child(
                caja(5, 5).background(VERDE).child(caja(2, 2).background(AZUL).over_layer(true))))
            .child(caja(10, 10).background(NEGRO));
  const std::vector<std::optional<R>> rects(5, R{0, 0, 10, 10});
  Arbol a(std::move(v), rects);
  // The main pass skips the over layer and all its subtree.
  auto o = leer(a.pintar());
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].color(), NEGRO);
  // As the first node of a range it is painted, its nested over layer not.
  o = leer(a.pintar({}, {}, std::pair<size_t, size_t>{1, 4}));
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].color(), ROJO);
  EXPECT_EQ(o[1].color(), VERDE);
  // An empty range paints nothing.
  EXPECT_TRUE(leer(a.pintar({}, {}, std::pair<size_t, size_t>{2, 2})).empty());
  // A node without layout is passed over; its children are not.
  Arbol b(caja(10, 10).background(ROJO).child(caja(5, 5).background(AZUL)),
          {std::nullopt, R{0, 0, 5, 5}});
  o = leer(b.pintar());
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].color(), AZUL);
}

TEST(PaintRange, TextForms) {
  const std::string largo = "una frase bastante larga para varias lineas";
  struct Dibujo {
    size_t lineas;  // distinct baselines
    double arriba;  // where the text block starts
  };
  auto con = [&](bool runs, uint8_t align) {
    V v = caja(60, 200).text(largo, 12, NEGRO).text_with([&](TextSpec& t) {
      t.align = align;
      if (runs) t.runs = std::vector<TextRun>{{0, 3, {1, 0, 0, 1}}};
    });
    Arbol a(std::move(v), {R{0, 0, 60, 200}});
    const vec::Scene s = a.pintar();
    std::vector<float> ys;
    for (const vec::Glyph& g : s.encoding().resources.glyphs) ys.push_back(g.y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    const auto o = leer(s);
    EXPECT_FALSE(o.empty());
    for (const Orden& d : o) EXPECT_EQ(d.tipo, Tipo::Texto);
    return Dibujo{ys.size(), o.empty() ? -1 : o[0].transform.f};
  };
  // Coloured runs: one line at the top of the box, even centred.
  const Dibujo runs = con(true, 1);
  EXPECT_EQ(runs.lineas, 1u);
  EXPECT_EQ(runs.arriba, 0);
  // Plain: wrapped at the box width + 1 and centred vertically.
  const Dibujo plain = con(false, 1);
  EXPECT_GT(plain.lineas, 2u);
  EXPECT_GT(plain.arriba, 40);
  // Start alignment keeps it at the top.
  EXPECT_EQ(con(false, 0).arriba, 0);
}

TEST(PaintRange, NonFiniteGeometryDrawsNothing) {
  Arbol a(caja(10, 10).background(ROJO).corner_radius(std::nan("")).with_rare([](ViewRare<Msg>& r) {
    r.shadow = BoxShadow{NEGRO, INFINITY, 0, 0, 0};
  }),
          {R{0, 0, 10, 10}});
  EXPECT_TRUE(leer(a.pintar()).empty());
  // A NaN opacity opens no layer; the content is still drawn.
  Arbol b(caja(10, 10).opacity(std::nanf("")).background(ROJO), {R{0, 0, 10, 10}});
  EXPECT_EQ(pasos(leer(b.pintar())), (std::vector<Tipo>{Tipo::Relleno}));
  // A node whose rectangle is infinite draws no background.
  Arbol c(caja(10, 10).background(ROJO), {R{0, 0, INFINITY, 10}});
  EXPECT_TRUE(leer(c.pintar()).empty());
}

TEST(PaintRange, UnderlayUnderTheCurrentTransform) {
  auto ghost = std::make_shared<vec::Scene>();
  ghost->fill(vec::Fill::NonZero, {}, ROJO, std::nullopt, vec::Rect{0, 0, 5, 5});
  Arbol a(caja(10, 10).background(AZUL), {R{0, 0, 10, 10}});
  a.m.nodes[0].underlay = ghost;
  const auto o = leer(a.pintar({}, {}, {}, vec::Affine::translate(7, 0)));
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].color(), ROJO);
  EXPECT_EQ(o[0].caja_escena(), (vec::Rect{7, 0, 12, 5}));
}

TEST(FilterPasses, CollectedOncePerFilteredSubtree) {
  V v = caja(100, 100)
            .child(caja(10, 10)
                       .filters({FilterOp{FilterOp::Blur{2}},
                                 FilterOp{FilterOp::DropShadow{NEGRO, 1, 0, 0, 0}},
                                 FilterOp{FilterOp::ColorMatrix{{1}}}})
                       .child(caja(5, 5).filters({FilterOp{FilterOp::Blur{9}}})))
            .child(caja(10, 10)
                       .filters({FilterOp{FilterOp::Blur{3}}})
                       .child(caja(5, 5).filters({FilterOp{FilterOp::Blur{4}}})));
  Arbol a(std::move(v),
          {R{0, 0, 100, 100}, R{1, 2, 10, 10}, R{0, 0, 5, 5}, std::nullopt, R{7, 8, 5, 5}});
  const auto passes = collect_filter_passes(a.m.nodes, a.layout);
  const std::vector<FilterPass> want{
      {FilterPass::Blur{2}, 1, 2, 10, 10},
      {FilterPass::ColorMatrix{{1}}, 1, 2, 10, 10},
      // The unlaid-out node is passed over and its child visited.
      {FilterPass::Blur{4}, 7, 8, 5, 5},
  };
  EXPECT_EQ(passes, want);
}

}  // namespace
}  // namespace quorvel_compositor
