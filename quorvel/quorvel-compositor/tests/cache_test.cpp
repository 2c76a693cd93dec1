/*
 * Checks the repaint cache, the boundary hash and the boundary detector against small trees whose
 * layout rects are fixed by hand. pagina builds one page from a Pagina description. cuadro paints
 * that page through paint_cached with a cache that lives across calls, then records the cache's
 * counters. cajas reads the scene's fill boxes back through leer, so a cached frame can be
 * compared with a direct paint. Each test makes its own cache or detector. The frames of one case
 * must run in order, because each frame's hit, miss and entry counts depend on what the frames
 * before it left in the cache.
 */
#include "quorvel-compositor/render/cache.hpp"

#include <gtest/gtest.h>

#include "pintura.hpp"
#include "quorvel-compositor/sugerencia.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

// One variant of the page. The defaults give the base frame, and each case changes one field to
// see whether the kept boundary picture survives the change.
struct Pagina {
  std::string texto = "hola";
  float dx = 0;  // the boundary's position
  bool boundary = true;
  bool opacidad = false;  // an opacity ancestor around the boundary
  // Gives the boundary a paint_with callback that draws nothing.
  bool pintor = false;
  // When set, the boundary gets an identity scale transform with this origin, so the origin is the
  // only thing that differs between frames.
  std::optional<TransformOrigin> origen;
};

// root(0) › [wrapper(1) ›] boundary(2) › {label(3), box(4)}, then sibling(5).
Arbol pagina(const Pagina& p) {
  // The boundary is 100×50 with a blue background, a text label and a red 10×10 box. These are
  // nodes 2, 3 and 4 of the preorder that the rect list below follows.
  V b = caja(100, 50)
            .background(AZUL)
            .child(caja(100, 20).text(p.texto, 12, NEGRO))
            .child(caja(10, 10).background(ROJO));
  // Without this the node still exists and keeps its index, so the rect list stays aligned; it
  // just is not a repaint boundary.
  if (p.boundary) b = std::move(b).repaint_boundary(7);
  if (p.pintor)
    b = std::move(b).paint_with([](vec::Scene&, quorvel_text::Typesetter&, const PaintRect&) {});
  if (p.origen) b = std::move(b).transform(vec::Affine::scale(1)).transform_origin(*p.origen);
  V w = caja(200, 200).child(std::move(b));
  // The opacity goes on the wrapper, so the boundary sits under an opacity ancestor.
  if (p.opacidad) w = std::move(w).opacity(0.5f);
  V root = caja(400, 400).child(std::move(w)).child(caja(10, 10).background(VERDE));
  // Only the boundary and its children shift with dx. For example, dx = 10 puts the boundary and
  // the label at x = 30 and the red box at x = 35, while root, wrapper and sibling stay where they
  // are.
  const float x = 20 + p.dx;
  // One rect per node in preorder: root, wrapper, boundary, label, box, sibling.
  return Arbol(std::move(root), {R{0, 0, 400, 400}, R{0, 0, 200, 200}, R{x, 30, 100, 50},
                                 R{x, 30, 100, 20}, R{x + 5, 60, 10, 10}, R{300, 300, 10, 10}});
}

// One frame's scene together with the cache counters read right after painting it.
struct Cuadro {
  vec::Scene scene;
  uint64_t hits, misses;
  size_t entries;
};

// Builds a fresh tree for the page and paints it with the shared cache. hovered is a node index,
// so 3 is the label inside the boundary and 5 is the sibling outside it.
Cuadro cuadro(RepaintCache& c, const Pagina& p, std::optional<size_t> hovered = {}) {
  Arbol a = pagina(p);
  Cuadro f;
  paint_cached(f.scene, a.m.nodes, a.layout, ts(), hovered, std::nullopt, c);
  // hits and misses are the cache's running totals, not per-frame counts, so each step's expected
  // numbers include every frame before it.
  f.hits = c.hits(), f.misses = c.misses(), f.entries = c.size();
  return f;
}

// Scene-space boxes of the fill commands only; glyph, stroke and layer commands are skipped.
std::vector<vec::Rect> cajas(const vec::Scene& s) {
  std::vector<vec::Rect> out;
  for (const Orden& o : leer(s))
    if (o.tipo == Tipo::Relleno) out.push_back(o.caja_escena());
  return out;
}

// Each case gets its own cache, and its steps share that cache, so the expected numbers are
// cumulative. Trace of the hover case: the first frame misses (0, 1, 1). Hovering the label inside
// the boundary paints it directly and drops the entry (0, 1, 0). The next frame without hover
// misses again (0, 2, 1).
TEST(RepaintCache, SequencesOfFrames) {
  struct Paso {
    Pagina pagina;
    std::optional<size_t> hovered;
    uint64_t hits, misses;
    size_t entries;
  };
  struct Case {
    const char* name;
    std::vector<Paso> pasos;
  };
  const Pagina base;
  Pagina movida = base;
  movida.dx = 10;
  Pagina otro_texto = base;
  otro_texto.texto = "adiós";
  Pagina sin = base;
  sin.boundary = false;
  Pagina opaca = base;
  opaca.opacidad = true;
  Pagina pintada = base;
  pintada.pintor = true;
  Pagina origen_a = base, origen_b = base;
  origen_a.origen = TransformOrigin{0, 0, 0.5, 0.5};
  origen_b.origen = TransformOrigin{0, 0, 0, 0};
  // A text change counts a second miss but still leaves one entry, so the new picture replaces the
  // old one. The moved page is a hit, so the boundary's position is not part of the key. The
  // opacity page and the custom-painter page never store anything.
  const Case cases[] = {
      {"unchanged: miss then hits",
       {{base, {}, 0, 1, 1}, {base, {}, 1, 1, 1}, {base, {}, 2, 1, 1}}},
      {"moved: still a hit", {{base, {}, 0, 1, 1}, {movida, {}, 1, 1, 1}}},
      {"text changed: a miss", {{base, {}, 0, 1, 1}, {otro_texto, {}, 0, 2, 1}}},
      {"hovered inside: painted directly and released",
       {{base, {}, 0, 1, 1}, {base, 3, 0, 1, 0}, {base, {}, 0, 2, 1}}},
      {"hover outside leaves it cached", {{base, {}, 0, 1, 1}, {base, 5, 1, 1, 1}}},
      {"inside an opacity ancestor: never cached", {{opaca, {}, 0, 0, 0}, {opaca, {}, 0, 0, 0}}},
      {"a frame without boundaries releases every entry",
       {{base, {}, 0, 1, 1}, {sin, {}, 0, 1, 0}, {base, {}, 0, 2, 1}}},
      {"a custom painter: painted directly every frame",
       {{pintada, {}, 0, 0, 0}, {pintada, {}, 0, 0, 0}}},
      {"the transform origin counts", {{origen_a, {}, 0, 1, 1}, {origen_b, {}, 0, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh cache, so every case's counters start at zero.
    RepaintCache cache;
    for (size_t i = 0; i < c.pasos.size(); ++i) {
      SCOPED_TRACE(i);
      const Paso& p = c.pasos[i];
      const Cuadro f = cuadro(cache, p.pagina, p.hovered);
      EXPECT_EQ(f.hits, p.hits);
      EXPECT_EQ(f.misses, p.misses);
      EXPECT_EQ(f.entries, p.entries);
    }
  }
}

// The miss frame, the hit frame and a direct paint of the same page must give the same fill boxes,
// so replaying a kept picture changes nothing on screen.
TEST(RepaintCache, CachedPictureMatchesTheDirectOne) {
  RepaintCache cache;
  const Cuadro miss = cuadro(cache, Pagina{});
  const Cuadro hit = cuadro(cache, Pagina{});
  Arbol a = pagina(Pagina{});
  const vec::Scene direct = a.pintar();
  EXPECT_EQ(cajas(miss.scene), cajas(direct));
  EXPECT_EQ(cajas(hit.scene), cajas(direct));
  // The kept scene is at the origin; a moved boundary is appended 10 further.
  Pagina movida;
  movida.dx = 10;
  const Cuadro moved = cuadro(cache, movida);
  // This is the third frame on the same cache, so two hits in total: the moved boundary reused the
  // picture kept from the first frame.
  ASSERT_EQ(moved.hits, 2u);
  const auto before = cajas(hit.scene), after = cajas(moved.scene);
  ASSERT_EQ(before.size(), after.size());
  // Root and wrapper have no background, so the first fill box is the boundary's blue one, at x 20
  // before the move and x 30 after.
  EXPECT_EQ(after[0].x0, before[0].x0 + 10);
  EXPECT_EQ(after.back(), before.back());  // the sibling outside stays
}

// Only the two ordinary boxes may reach the main scene. One entry and one miss show that only the
// first boundary is kept, and that the boundary which is also an over layer stores nothing.
TEST(RepaintCache, OverLayersStayOutOfTheMainScene) {
  // A boundary whose subtree ends at an over-layer sibling, and an over
  // layer that is itself a boundary.
  V root = caja(400, 400)
               .child(caja(10, 10).background(AZUL).repaint_boundary(1))
               .child(caja(10, 10).background(ROJO).over_layer(true))
               .child(caja(10, 10).background(VERDE).over_layer(true).repaint_boundary(2))
               .child(caja(10, 10).background(NEGRO));
  // All five nodes share one rect, because only paint order and over-layer status matter here.
  Arbol a(std::move(root), std::vector<std::optional<R>>(5, R{0, 0, 10, 10}));
  RepaintCache cache;
  vec::Scene s;
  paint_cached(s, a.m.nodes, a.layout, ts(), std::nullopt, std::nullopt, cache);
  std::vector<Color> colors;
  for (const Orden& o : leer(s)) colors.push_back(o.color());
  EXPECT_EQ(colors, (std::vector<Color>{AZUL, NEGRO}));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.misses(), 1u);
}

// A node inside a kept boundary that turns into an over layer leaves the
// main scene at once, and comes back when it stops being one.
TEST(RepaintCache, ANodeTurningIntoAnOverLayerRepaintsItsBoundary) {
  // Both orders run, each on its own cache. The two frames differ only in whether the red child is
  // an over layer, so replaying the first frame's kept picture would show the wrong colours.
  for (const bool first : {false, true}) {
    RepaintCache cache;
    for (const bool sobre : {first, !first}) {
      SCOPED_TRACE(sobre);
      V root = caja(400, 400).child(caja(20, 20).background(AZUL).repaint_boundary(1).child(
          caja(10, 10).background(ROJO).over_layer(sobre)));
      Arbol a(std::move(root), std::vector<std::optional<R>>(3, R{0, 0, 10, 10}));
      vec::Scene s;
      paint_cached(s, a.m.nodes, a.layout, ts(), std::nullopt, std::nullopt, cache);
      std::vector<Color> colors;
      for (const Orden& o : leer(s)) colors.push_back(o.color());
      const std::vector<Color> want =
          sobre ? std::vector<Color>{AZUL} : std::vector<Color>{AZUL, ROJO};
      EXPECT_EQ(colors, want);
    }
  }
}

// A sticky node's shift follows where layout put it, which a boundary's
// relative positions do not show: a boundary that moves with one in it is
// drawn where a direct paint draws it.
TEST(RepaintCache, StickyNodesAreDrawnWhereTheyStick) {
  struct Case {
    const char* name;
    bool boundary_sticky;  // else its child is
  };
  // Two frames per case on one cache, with the sticky node laid out at y −20 and then at y −30.
  // Each frame's cached paint must match a direct paint of the same tree.
  for (const Case& c : {Case{"the boundary's own node", true}, Case{"a node inside", false}}) {
    SCOPED_TRACE(c.name);
    RepaintCache cache;
    for (const float y : {-20.0f, -30.0f}) {
      SCOPED_TRACE(y);
      // Builds the tree anew on each call, so the cached paint and the direct reference paint work
      // on separate but identical trees.
      auto arbol = [&] {
        V hijo = caja(10, 10).background(ROJO);
        if (!c.boundary_sticky) hijo = std::move(hijo).sticky(StickyOffsets{0, {}, {}, {}});
        V b = caja(100, 40).background(AZUL).repaint_boundary(1).child(std::move(hijo));
        if (c.boundary_sticky) b = std::move(b).sticky(StickyOffsets{0, {}, {}, {}});
        return Arbol(caja(400, 400).child(std::move(b)),
                     {R{0, 0, 400, 400}, R{0, y, 100, 40}, R{5, y, 10, 10}});
      };
      Arbol a = arbol();
      vec::Scene s;
      paint_cached(s, a.m.nodes, a.layout, ts(), std::nullopt, std::nullopt, cache);
      EXPECT_EQ(cajas(s), cajas(arbol().pintar()));
    }
  }
}

TEST(BoundaryHash, InputsThatCountAndInputsThatDoNot) {
  // Applies f to a red 10×10 text node, lays it out at (5, 5) and hashes that single node with (5,
  // 5) passed as the last two arguments. The only input that can move the hash is the one f
  // changes.
  auto hash = [](auto&& f) {
    V v = caja(10, 10).background(ROJO).text("x", 10, NEGRO);
    v = f(std::move(v));
    Arbol a(std::move(v), {R{5, 5, 10, 10}});
    return boundary_hash(a.m.nodes, a.layout, 0, 1, 5, 5);
  };
  const uint64_t base = hash([](V v) { return v; });
  // Two builds of the same node hash alike.
  EXPECT_EQ(base, hash([](V v) { return v; }));
  EXPECT_NE(base, hash([](V v) { return std::move(v).background(AZUL); }));
  // Even a radius of negative zero hashes differently from leaving the radius unset.
  EXPECT_NE(base, hash([](V v) { return std::move(v).corner_radius(-0.0); }));
  EXPECT_NE(base, hash([](V v) { return std::move(v).border(1, NEGRO); }));
  EXPECT_NE(base,
            hash([](V v) { return std::move(v).text_with([](TextSpec& t) { t.align = 0; }); }));
  EXPECT_NE(base, hash([](V v) { return std::move(v).image(imagen(1, 1, {0, 0, 0, 0})); }));
  // Left out on purpose: hover fills, blend, filters.
  EXPECT_EQ(base, hash([](V v) { return std::move(v).hover_background(AZUL); }));
  EXPECT_EQ(base, hash([](V v) { return std::move(v).blend(vec::BlendMode(vec::Mix::Multiply)); }));
  // A node without layout hashes its marker.
  V v = caja(10, 10);
  Arbol a(std::move(v), {std::nullopt});
  // The node without layout is hashed with (0, 0) as the last two arguments, and its hash must
  // differ from the base hash.
  EXPECT_NE(boundary_hash(a.m.nodes, a.layout, 0, 1, 0, 0), base);
}

// root(0) › panel(1) › boxes. The root paints itself, so only the panel can
// be suggested.
Arbol panel(int cajas_hijas, std::string etiqueta, bool opacidad = false, bool animado = false) {
  // The panel carries the label text and cajas_hijas red boxes. With animado, the fourth box gets
  // an animation.
  V p = caja(300, 40).text(std::move(etiqueta), 10, NEGRO);
  for (int i = 0; i < cajas_hijas; ++i) {
    V c = caja(5, 5).background(ROJO);
    if (animado && i == 3) c = std::move(c).animation(AnimSpec{});
    p = std::move(p).child(std::move(c));
  }
  V root = caja(400, 400)
               .paint_with([](vec::Scene&, quorvel_text::Typesetter&, const PaintRect&) {})
               .child(std::move(p));
  if (opacidad) root = std::move(root).opacity(0.5f);
  // The panel's position is fractional; the boxes sit 6 apart along y 30.
  std::vector<std::optional<R>> rects{R{0, 0, 400, 400}, R{10.4f, 20.6f, 300, 40}};
  for (int i = 0; i < cajas_hijas; ++i) rects.push_back(R{float(i) * 6, 30, 5, 5});
  return Arbol(std::move(root), rects);
}

// Each of frames 1 to 31 rebuilds the same panel, and only frames 29, 30 and 31 are recorded. 15
// boxes plus the panel make the 16-node subtree. Hovering node 3, one of the boxes, on frame 2
// leaves frames 3 to 31, which is only 29 still frames, so nothing is suggested by frame 31.
TEST(DetectorBoundaries, StillSubtreesAreSuggested) {
  struct Case {
    const char* name;
    int hijas;
    bool opacidad, animado;
    std::optional<int> hover_frame;  // the frame with a node hovered
    std::vector<size_t> want;        // suggestions on frames 29, 30, 31
  };
  const Case cases[] = {
      {"16 nodes: on the 30th frame", 15, false, false, {}, {0, 1, 1}},
      {"15 nodes: never", 14, false, false, {}, {0, 0, 0}},
      {"inside an opacity node: never", 15, true, false, {}, {0, 0, 0}},
      {"with an animated node: never", 15, false, true, {}, {0, 0, 0}},
      {"hovered on frame 2: restarts", 15, false, false, 2, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetectorBoundaries d;
    std::vector<size_t> got;
    for (int frame = 1; frame <= 31; ++frame) {
      Arbol a = panel(c.hijas, "panel", c.opacidad, c.animado);
      const auto s = d.observar(a.m.nodes, a.layout,
                                c.hover_frame == frame ? std::optional<size_t>(3) : std::nullopt,
                                std::nullopt);
      if (frame >= 29) got.push_back(s.size());
      // Any suggestion must be node 1, the panel, since the root paints itself.
      for (const auto& x : s) EXPECT_EQ(x.nodo, 1u);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(DetectorBoundaries, OuterSuggestionCoversInner) {
  // With the detector built as (2, 2), two frames of this tree are enough for a suggestion, as the
  // frame count of 2 in the expected value shows.
  DetectorBoundaries d(2, 2);
  const std::string label = "una etiqueta de más de veintiocho caracteres";
  std::vector<SugerenciaBoundary> s;
  for (int frame = 0; frame < 2; ++frame) {
    V root = caja(400, 400)
                 .paint_with([](vec::Scene&, quorvel_text::Typesetter&, const PaintRect&) {})
                 .child(caja(300, 40).child(
                     caja(10, 10).child(caja(5, 5).text(label, 10, NEGRO)).child(caja(5, 5))));
    Arbol a(std::move(root), {R{0, 0, 400, 400}, R{10.4f, 20.6f, 300, 40}, R{0, 0, 10, 10},
                              R{0, 0, 5, 5}, R{5, 0, 5, 5}});
    s = d.observar(a.m.nodes, a.layout, std::nullopt, std::nullopt);
  }
  // Only the outer subtree: the one inside it is covered.
  ASSERT_EQ(s.size(), 1u);
  // The outer subtree is the panel, the 10×10 box and the two 5×5 boxes, 4 nodes in all. It takes
  // the nested text as its label, in full.
  EXPECT_EQ(s[0], (SugerenciaBoundary{label, 1, 4, 10.4f, 20.6f, 300, 40, 2}));
  SugerenciaBoundary p{
      "una etiqueta de más de veintiocho caracteres", 1, 5, 10.4f, 20.6f, 300, 40, 2};
  // describir rounds 10.4 to 10 and 20.6 to 21 and cuts the label to its first 28 characters. It
  // prints the node count it is given, here 5.
  EXPECT_EQ(
      describir(p),
      "  nodo 1 · 5 nodos · (10,21 300×40) · 2 cuadros quieto «una etiqueta de más de veint»");
  // Without a label, the quoted tail is left off.
  p.label.reset();
  EXPECT_EQ(describir(p), "  nodo 1 · 5 nodos · (10,21 300×40) · 2 cuadros quieto");
}

// An existing boundary is never suggested, nor anything inside it.
TEST(DetectorBoundaries, BoundariesAreNotSuggested) {
  DetectorBoundaries d(2, 1);
  V root = caja(100, 100).repaint_boundary(1).child(caja(5, 5).child(caja(2, 2)).child(caja(2, 2)));
  Arbol a(std::move(root), std::vector<std::optional<R>>(4, R{0, 0, 5, 5}));
  // A single frame is observed, and the result must already be empty.
  EXPECT_TRUE(d.observar(a.m.nodes, a.layout, std::nullopt, std::nullopt).empty());
}

}  // namespace
}  // namespace quorvel_compositor
