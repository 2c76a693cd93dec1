// The frame's pieces without a window: the drag preview, view resolution, the geometry snapshot,
// the accessible tree and its actions, the blur walk, the road choice and the acquire policy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "captura.hpp"
#include "quorvel-ui/a11y.hpp"
#include "quorvel-ui/detail/runtime_impl.hpp"
#include "quorvel-ui/fantasma.hpp"
#include "quorvel-ui/geometria.hpp"

namespace {

using namespace quorvel_ui;
using namespace quorvel_ui::detail;
namespace qc = quorvel_compositor;
using qc::px;
using qc::View;
using testing::ElementsAre;

// Each case is traced on an 800 by 600 window: the box sits 14 px right of and below the pointer,
// so (100,100) gives (114,114). Its width runs from 64 to 260, and a content width of 100 gives
// 120. At x 790, 790+14+120 passes 800, so the box flips to 790-14-120 = 656. At y 590 it flips up
// to 590-14-26 = 550.
TEST(Fantasma, TheBoxSitsBesideThePointerAndFlipsAtTheWindowsEdges) {
  struct Caso {
    float px, py, ancho;
    fantasma::Caja caja;
  } casos[] = {
      {100, 100, 0, {114, 114, 64, 26}},     // an empty label: the narrowest box
      {100, 100, 500, {114, 114, 260, 26}},  // a long one: the widest
      {100, 100, 100, {114, 114, 120, 26}},  //
      {790, 100, 100, {656, 114, 120, 26}},  // 10 px from the right edge: left of the pointer
      {100, 590, 100, {114, 550, 120, 26}},  // near the bottom: above it
      {50, 20, 300, {64, 34, 260, 26}},     {790, 595, 900, {516, 555, 260, 26}},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(fantasma::caja(c.px, c.py, c.ancho, 800, 600), c.caja) << c.px << "," << c.py;
  // On a 120 by 30 window neither side fits: flipping gives 50-14-64 = -14 and 10-14-26 = -30, and
  // both are clamped to 0.
  EXPECT_EQ(fantasma::caja(50, 10, 0, 120, 30), (fantasma::Caja{0, 0, 64, 26}));
  // A content width that is not a number still gets the narrowest box of 64.
  EXPECT_EQ(fantasma::caja(0, 0, std::nanf(""), 800, 600).width, 64);
}

TEST(Fantasma, ThePreviewNamesThePayloadAndCountsSeveralItems) {
  qc::CargaArrastre una{"estrella", 1, {}};
  qc::CargaArrastre diez{"estrellas", 10, {}};
  // An empty payload name measures zero, which is what makes the 64 px minimum box above.
  EXPECT_EQ(fantasma::ancho_contenido(qc::CargaArrastre{"", 1, {}}), 0);
  // A count above one adds the 18 px badge, so ten items measure wider than one item by more than
  // the badge.
  EXPECT_GT(fantasma::ancho_contenido(diez), fantasma::ancho_contenido(una) + 18);

  layout_bridge::LayoutTree arbol;
  auto m = qc::mount(arbol, fantasma::vista<int>(diez, {30, 40, 120, 26}));
  ASSERT_EQ(m.nodes.size(), 4u);  // root, box, label, badge
  EXPECT_EQ(m.nodes[2].text->text, "estrellas");
  EXPECT_EQ(m.nodes[3].text->text, "10");
  quorvel_text::Typesetter ts;
  // Only text leaves are measured here, so the box and badge sizes come from the view itself.
  auto layout = arbol.compute_with_measure_reciclando(
      m.root, 800, 600, qc::MeasureLeaf::text_only(ts, m), std::nullopt);
  ASSERT_TRUE(layout);
  // The box node takes exactly the rectangle passed to the view, whatever the window size.
  EXPECT_EQ(layout->get(m.nodes[1].node_id), (layout_bridge::Rect{30, 40, 120, 26}));
  EXPECT_EQ(layout->get(m.nodes[3].node_id)->w, 18);
  EXPECT_EQ(layout->get(m.nodes[3].node_id)->h, 18);
  EXPECT_EQ(qc::mount(arbol, fantasma::vista<int>(una, {0, 0, 64, 26})).nodes.size(), 3u);
}

// These are process globals that ConBuilders::view and its builders write; each case resets them
// before resolving.
int LLAMADAS = 0;
std::vector<qc::Constraints> RECIBIDAS;
// The model is how many layout builders the view holds: zero, one at the root, or two on
// fixed-size children.
struct ConBuilders {
  using Model = int;  // how many builders the view holds
  using Msg = int;
  static Model init(const Handle<Msg>&) { return 0; }
  static View<Msg> view(const Model& builders) {
    ++LLAMADAS;
    auto builder = [](qc::Constraints c) {
      RECIBIDAS.push_back(c);
      return View<Msg>();
    };
    // One builder at the root gets the whole window as its constraints.
    if (builders == 1) return View<Msg>().layout_builder(builder);
    View<Msg> v;
    // Two children with fixed sizes, so each builder should receive its own child's size and not
    // the window's.
    if (builders == 2)
      v = std::move(v)
              .child(View<Msg>().size(px(100), px(50)).layout_builder(builder))
              .child(View<Msg>().size(px(30), px(20)).layout_builder(builder));
    return v;
  }
  static Model update(Model m, Msg) { return m; }
  static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent&) { return {}; }
};

// A view with no builders is built once. With builders it is built twice: a first pass lays it
// out, and the builders then run with their laid-out sizes. The root gets 640 by 480, and the
// children get 100 by 50 and 30 by 20.
TEST(ViewResolution, BuildersGetTheirLaidOutSizeFromAFirstPass) {
  quorvel_text::Typesetter ts;
  struct Caso {
    int builders;
    int llamadas;
    std::vector<qc::Constraints> recibidas;
  } casos[] = {
      {0, 1, {}},
      {1, 2, {{640, 480}}},
      {2, 2, {{100, 50}, {30, 20}}},
  };
  for (const Caso& c : casos) {
    LLAMADAS = 0;
    RECIBIDAS.clear();
    View<int> v = eventloop::resolve_layout_builders<ConBuilders>(c.builders, 640, 480, ts);
    EXPECT_EQ(LLAMADAS, c.llamadas);
    EXPECT_EQ(RECIBIDAS, c.recibidas);
    // Whatever the case, the resolved view has no builders left in it.
    EXPECT_FALSE(qc::has_layout_builder(v));
  }
}

TEST(Geometria, MeasuredNodesArePublishedWithAGenerationAndLookedUpByKey) {
  layout_bridge::LayoutTree arbol;
  // Nodes 1 and 3 share measure key 5; node 2 has no key.
  auto m = qc::mount(arbol, View<int>()
                                .child(View<int>().measure_key(5))
                                .child(View<int>())
                                .child(View<int>().measure_key(5).size(px(10), px(10))));
  layout_bridge::ComputedLayout layout;
  // The snapshot and its generation counter are shared by the whole process, so this check runs
  // only if nothing was published before in it.
  if (geometria::CUADRO.load() == 0) {
    // Only the root is passed, and it has no measure key.
    geometria::publicar_de<int>(std::span(m.nodes).subspan(0, 1), layout);
    EXPECT_FALSE(geometria::geometria());  // nothing measured, nothing ever published
  }
  // Only nodes 1 and 3 get boxes; node 2 has no key, so it would be skipped even with a box.
  layout.insert(m.nodes[1].node_id, {1, 2, 3, 4});
  layout.insert(m.nodes[3].node_id, {5, 6, 7, 8});
  const auto antes = geometria::CUADRO.load();
  geometria::publicar_de<int>(m.nodes, layout);
  auto g = geometria::geometria();
  ASSERT_TRUE(g);
  // Each publish with measured nodes raises the generation by one.
  EXPECT_EQ(g->cuadro, antes + 1);
  // Each entry holds the box, the key and the node's index, in node order.
  EXPECT_THAT(g->medidos, ElementsAre(geometria::Medido{{1, 2, 3, 4}, 5, 1},
                                      geometria::Medido{{5, 6, 7, 8}, 5, 3}));
  // With a duplicated key, lookup gives the first node's box, that of node 1.
  EXPECT_EQ(g->rect(5), (layout_bridge::Rect{1, 2, 3, 4}));
  // A key that no node carries gives no box.
  EXPECT_EQ(g->rect(6), std::nullopt);
  // Once something was published, an empty frame publishes an empty snapshot.
  geometria::publicar_de<int>(std::span(m.nodes).subspan(0, 1), layout);
  EXPECT_TRUE(geometria::geometria()->medidos.empty());
}

// Every node built here gets the box (10,20) sized 40 by 30, so offsets in the tests below can be
// traced from it.
qc::NodoAccesible nodo(std::vector<uint32_t> hijos, bool pulsable = false) {
  qc::NodoAccesible n;
  n.hijos = std::move(hijos);
  n.pulsable = pulsable;
  n.rect = {10, 20, 40, 30};
  return n;
}

TEST(A11y, IdsMapToMountedNodesOnlyInTheirRange) {
  using a11y_arbol::mounted_idx_for;
  // Ids below 1000 are not mounted nodes; id 1 is the window root, as the tree tests show.
  EXPECT_EQ(mounted_idx_for(1), std::nullopt);
  EXPECT_EQ(mounted_idx_for(999), std::nullopt);
  // Mounted node i has id 1000 + i, up to just below EXTERNO_BASE, where external ids begin.
  EXPECT_EQ(mounted_idx_for(1000), 0u);
  EXPECT_EQ(mounted_idx_for(a11y_arbol::EXTERNO_BASE - 1), a11y_arbol::EXTERNO_BASE - 1001);
  EXPECT_EQ(mounted_idx_for(a11y_arbol::EXTERNO_BASE), std::nullopt);
}

TEST(A11y, ExternalTreesAreGraftedFromTheirRootThroughForwardLinksOnly) {
  qc::ArbolAccesible t;
  // Node 0 links to 2, to itself and to a missing 9. Node 2 links back to 1 and on to 3. Only
  // links to a higher, existing index are followed, so the graft is 0, 2, 3.
  t.nodos = {nodo({2, 0, 9}), nodo({}), nodo({1, 3}, true), nodo({})};
  t.nodos[3].expandido = true;
  t.nodos[3].pulsable = true;
  t.nodos[3].rol = qc::SemanticRole::TextInput;
  t.nodos[3].nombre = "campo";
  t.foco = 1;  // reachable only backwards from node 2
  a11y::TreeUpdate u;
  // The tree's focus is on node 1, which the walk never reaches, so no focus id is returned.
  EXPECT_EQ(a11y_arbol::injertar_externo(u, 7, t, 100, 200, true), std::nullopt);
  const auto id = [](std::uint64_t k) { return a11y_arbol::id_externo(7, k); };
  ASSERT_EQ(u.nodes.size(), 3u);
  EXPECT_EQ(u.nodes[0].id, id(0));
  EXPECT_THAT(u.nodes[0].children, ElementsAre(id(2)));
  EXPECT_EQ(u.nodes[1].id, id(2));
  EXPECT_THAT(u.nodes[1].children, ElementsAre(id(3)));
  // A pressable node offers Click and ScrollIntoView.
  EXPECT_EQ(u.nodes[1].actions, (a11y::Actions{a11y::Action::Click, a11y::Action::ScrollIntoView}));
  // The box is moved by the offset and given as corners: (10+100, 20+200) to (10+100+40,
  // 20+200+30).
  EXPECT_EQ(u.nodes[1].bounds, (a11y::Rect{110, 220, 150, 250}));
  EXPECT_EQ(u.nodes[2].role, a11y::Role::TextInput);
  EXPECT_EQ(u.nodes[2].name, "campo");
  // A text input adds Focus, and an expanded node adds Collapse.
  EXPECT_EQ(u.nodes[2].actions,
            (a11y::Actions{a11y::Action::Click, a11y::Action::Focus, a11y::Action::Collapse,
                           a11y::Action::ScrollIntoView}));
  t.foco = 3;
  a11y::TreeUpdate u2;
  // Once the focus is a reached node, its grafted id comes back.
  EXPECT_EQ(a11y_arbol::injertar_externo(u2, 7, t, 0, 0, false), id(3));
}

TEST(A11y, ExternalActionsReachTheHostsHandlers) {
  std::vector<std::string> llamadas;
  auto arbol = std::make_shared<qc::ArbolAccesible>();
  arbol->nodos = {nodo({1}), nodo({}, true)};
  // Node 1's centre is (110,0); the click below reports (100,0), inside the host's 100 by 50 box.
  arbol->nodos[1].rect = {90, -5, 40, 10};  // its centre lies right of and above the host's box
  arbol->nodos[1].expandido = false;
  layout_bridge::LayoutTree lt;
  auto m = qc::mount(
      lt, View<int>().child(
              View<int>()
                  .external_tree(arbol)
                  .on_click_at([&](float x, float y, float w, float h) -> std::optional<int> {
                    llamadas.push_back(fmt::format("click {},{} of {}x{}", x, y, w, h));
                    return 1;
                  })
                  .on_external_action([&](uint32_t k) -> std::optional<int> {
                    llamadas.push_back(fmt::format("scroll {}", k));
                    return 2;
                  })));
  layout_bridge::ComputedLayout layout;
  layout.insert(m.nodes[1].node_id, {0, 0, 100, 50});
  const auto accion = [&](std::uint64_t k, a11y::Action a, std::size_t host = 1) {
    return a11y_arbol::accion_externa<int>(m.nodes, layout, a11y_arbol::id_externo(host, k), a);
  };
  // Click and Expand on a pressable, collapsed node both go to the host's click-at handler with
  // the node's point.
  EXPECT_EQ(accion(1, a11y::Action::Click), 1);
  EXPECT_EQ(accion(1, a11y::Action::Expand), 1);
  // Collapse is refused because the node is not expanded.
  EXPECT_EQ(accion(1, a11y::Action::Collapse), std::nullopt);
  EXPECT_EQ(accion(0, a11y::Action::Click), std::nullopt);  // not pressable
  // ScrollIntoView goes to the external action handler with the node's index, here 0.
  EXPECT_EQ(accion(0, a11y::Action::ScrollIntoView), 2);
  EXPECT_EQ(accion(2, a11y::Action::Click), std::nullopt);     // no such node
  EXPECT_EQ(accion(1, a11y::Action::Click, 0), std::nullopt);  // the host has no tree
  EXPECT_EQ(accion(1, a11y::Action::Click, 5), std::nullopt);  // no such host
  // An action with no mapping, such as SetValue, yields no message.
  EXPECT_EQ(accion(1, a11y::Action::SetValue), std::nullopt);
  // Refused actions call no handler; only three calls were made.
  EXPECT_THAT(llamadas, ElementsAre("click 100,0 of 100x50", "click 100,0 of 100x50", "scroll 0"));
}

// The label is set only when one is given, so a node can keep its own text or alt text as its
// name.
qc::SemanticsSpec sem(qc::SemanticRole role, const char* label = nullptr) {
  qc::SemanticsSpec s;
  s.role = role;
  if (label) s.label = qc::shared_text(label);
  return s;
}

// A mounted list with a box for every node, by index.
struct Montado {
  layout_bridge::LayoutTree lt;
  qc::Mounted<int> m;
  layout_bridge::ComputedLayout layout;
  // Node i gets the box x = 10i, y = 5, 100 by 40, so node 2 spans 20..120 across.
  explicit Montado(View<int> v) : m(qc::mount(lt, std::move(v))) {
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
      layout.insert(m.nodes[i].node_id, {float(10 * i), 5, 100, 40});
  }
  a11y::TreeUpdate arbol(std::optional<std::size_t> foco = std::nullopt) const {
    // Root name "raíz" and tree id 9 are fixed, so tests compare against them.
    return a11y_arbol::build_tree(m.nodes, layout, foco, "raíz", a11y::TreeId{9});
  }
};

TEST(A11y, TheTreeHoldsTheWindowAndEveryNodeOutsideHiddenSubtrees) {
  using a11y::Action;
  qc::SemanticsSpec oculto;
  oculto.hidden = true;
  qc::SemanticsSpec boton = sem(qc::SemanticRole::Button, "Abrir");
  boton.expanded = false;
  boton.description = qc::shared_text("abre el menú");
  boton.pressed = true;
  Montado f(
      View<int>()
          .child(View<int>().semantics(boton).child(View<int>().on_click(3)))  // 1, 2
          .child(View<int>().semantics(oculto).child(
              View<int>().text("nada", 10, qc::Color::rgba8(0, 0, 0))))  // 3, 4
          .child(View<int>().text("hola", 10, qc::Color::rgba8(0, 0, 0)).focus_key(5))
          .child(View<int>().alt_text("imagen").semantics(sem(qc::SemanticRole::Image))));  // 6
  const a11y::TreeUpdate u = f.arbol();
  EXPECT_EQ(u.root, 1u);
  EXPECT_EQ(u.tree_id, a11y::TreeId{9});
  std::vector<a11y::NodeId> ids;
  for (const auto& n : u.nodes) ids.push_back(n.id);
  // The window root is id 1, and mounted nodes are 1000 + index. Hidden node 3 and its child 4 are
  // left out.
  EXPECT_THAT(ids, ElementsAre(1, 1000, 1001, 1002, 1005, 1006));
  const a11y::Node& raiz = u.nodes[0];
  EXPECT_EQ(raiz.role, a11y::Role::Window);
  EXPECT_EQ(raiz.name, "raíz");
  EXPECT_THAT(raiz.children, ElementsAre(1000));
  EXPECT_THAT(u.find(1000)->children, ElementsAre(1001, 1005, 1006));
  EXPECT_EQ(u.find(1000)->role, a11y::Role::GenericContainer);
  // Bounds are corners: node 0's box (0,5) sized 100 by 40 becomes (0,5)..(100,45).
  EXPECT_EQ(u.find(1000)->bounds, (a11y::Rect{0, 5, 100, 45}));
  const a11y::Node& b = *u.find(1001);
  EXPECT_EQ(b.role, a11y::Role::Button);
  EXPECT_EQ(b.name, "Abrir");
  EXPECT_EQ(b.description, "abre el menú");
  // A pressed node is reported as toggled, and expanded = false offers Expand next to Click.
  EXPECT_EQ(b.toggled, true);
  EXPECT_EQ(b.expanded, false);
  EXPECT_EQ(b.actions, (a11y::Actions{Action::Click, Action::Expand}));
  EXPECT_EQ(b.bounds, (a11y::Rect{10, 5, 110, 45}));
  EXPECT_EQ(u.find(1002)->actions, a11y::Actions{Action::Click});
  EXPECT_EQ(u.find(1005)->name, "hola");
  // A focusable text node takes its text as its name and offers only Focus.
  EXPECT_EQ(u.find(1005)->actions, a11y::Actions{Action::Focus});
  EXPECT_EQ(u.find(1006)->name, "imagen");
  EXPECT_EQ(u.find(1006)->role, a11y::Role::Image);
  EXPECT_TRUE(u.find(1006)->actions.empty());
  // With no focus asked for anywhere, the window root holds it.
  EXPECT_EQ(u.focus, 1u);

  // An empty list is the root alone, focused; a hidden first node leaves the root childless.
  Montado vacio(View<int>().semantics(oculto).child(View<int>()));
  const a11y::TreeUpdate h = vacio.arbol();
  ASSERT_EQ(h.nodes.size(), 1u);
  EXPECT_TRUE(h.nodes[0].children.empty());
  EXPECT_EQ(h.focus, 1u);
  const a11y::TreeUpdate e =
      a11y_arbol::build_tree<int>({}, {}, std::nullopt, "raíz", a11y::ROOT_TREE_ID);
  ASSERT_EQ(e.nodes.size(), 1u);
  EXPECT_EQ(e.focus, 1u);
}

TEST(A11y, FocusGoesToTheRuntimesNodeThenToAClaimThenToAnExternalFocus) {
  qc::SemanticsSpec pide;
  pide.focused = true;
  qc::SemanticsSpec oculto;
  oculto.hidden = true;
  auto arbol = std::make_shared<qc::ArbolAccesible>();
  arbol->nodos = {nodo({1}), nodo({})};
  arbol->foco = 1;
  Montado f(View<int>()
                .child(View<int>().semantics(pide))       // 1
                .child(View<int>().external_tree(arbol))  // 2
                .child(View<int>().semantics(oculto)));   // 3
  const a11y::NodeId ext1 = a11y_arbol::id_externo(2, 1);
  struct Caso {
    std::optional<std::size_t> runtime;
    a11y::NodeId foco;
  };
  // Runtime focus on node 0 wins (1000). On the external host 2 it becomes the graft's own focus.
  // On hidden node 3 it falls back to the claim of node 1 (1001), as it does with no runtime
  // focus.
  for (const Caso& c : {Caso{std::nullopt, 1001}, Caso{0, 1000}, Caso{2, ext1}, Caso{3, 1001}})
    EXPECT_EQ(f.arbol(c.runtime).focus, c.foco) << c.runtime.value_or(99);
  // The graft hangs under its host, placed at the host's box.
  const a11y::TreeUpdate u = f.arbol();
  EXPECT_THAT(u.find(1002)->children, ElementsAre(a11y_arbol::id_externo(2, 0)));
  // Host 2's box starts at (20,5); the external node's (10,20) sized 40 by 30 lands at
  // (30,25)..(70,55).
  EXPECT_EQ(u.find(ext1)->bounds, (a11y::Rect{30, 25, 70, 55}));

  Montado sin_pedido(View<int>().child(View<int>().external_tree(arbol)));
  // With no claim and no runtime focus, the external tree's own focus wins, here under host 1.
  EXPECT_EQ(sin_pedido.arbol().focus, a11y_arbol::id_externo(1, 1));
}

TEST(A11y, OwnActionsActAsAClickOnTheClickTarget) {
  using a11y::Action;
  std::vector<std::string> llamadas;
  // Each handler records its tag with the point and size it was given, and answers 7.
  auto en = [&](const char* que) {
    return [&llamadas, que](float x, float y, float w, float h) -> std::optional<int> {
      llamadas.push_back(fmt::format("{} {},{} of {}x{}", que, x, y, w, h));
      return 7;
    };
  };
  qc::SemanticsSpec abierto = sem(qc::SemanticRole::Button, "menú");
  abierto.expanded = true;
  // Indices: 0 root, 1 board, 2 Jugar, 3 its text, 4 its clickable child, 5 the open menu, 6 and 7
  // a plain container, 8 the group and its children 9 and 10, and 11 with both handlers.
  Montado f(View<int>()
                .child(View<int>().on_click_at(en("tablero")))  // 1
                .child(View<int>()
                           .semantics(sem(qc::SemanticRole::Button, "Jugar"))  // 2
                           .child(View<int>().text("Jugar", 10, qc::Color::rgba8(0, 0, 0)))
                           .child(View<int>().on_click_at(en("hijo"))))  // 4
                .child(View<int>().semantics(abierto).on_click(4))       // 5
                .child(View<int>().child(View<int>().on_click(5)))       // 6, 7
                .child(View<int>()
                           .semantics(sem(qc::SemanticRole::Group))  // 8
                           .child(View<int>().on_click(1))
                           .child(View<int>().on_click(2)))
                .child(View<int>().on_click(6).on_click_at(en("ambos"))));  // 11: the message
  // The board: no name, offers a click, which reaches its handler at its box's centre.
  const a11y::TreeUpdate u = f.arbol();
  EXPECT_EQ(u.find(1001)->name, std::nullopt);
  EXPECT_EQ(u.find(1001)->actions, a11y::Actions{Action::Click});
  EXPECT_EQ(u.find(1002)->actions, a11y::Actions{Action::Click});
  // The group has two clickable children, so no single target is offered.
  EXPECT_TRUE(u.find(1008)->actions.empty());  // two clickable parts: no single target
  struct Caso {
    std::size_t i;
    Action a;
    std::optional<int> msg;
  };
  for (const Caso& c :
       {Caso{1, Action::Click, 7}, Caso{2, Action::Click, 7}, Caso{5, Action::Expand, std::nullopt},
        Caso{5, Action::Collapse, 4}, Caso{5, Action::Click, 4},
        Caso{5, Action::Focus, std::nullopt}, Caso{1, Action::Collapse, std::nullopt},
        Caso{6, Action::Click, std::nullopt}, Caso{8, Action::Click, std::nullopt},
        Caso{7, Action::Click, 5}, Caso{11, Action::Click, 6},
        Caso{40, Action::Click, std::nullopt}})
    EXPECT_EQ(a11y_arbol::accion_propia<int>(f.m.nodes, f.layout, c.i, c.a), c.msg)
        << c.i << " " << a11y::name(c.a);
  // Click-at handlers get the point at the centre of their box, 50,20 in a 100 by 40 box. The node
  // 11 handler was never asked.
  EXPECT_THAT(llamadas, ElementsAre("tablero 50,20 of 100x40", "hijo 50,20 of 100x40"));
  // Without a box the click-at handler cannot be asked.
  layout_bridge::ComputedLayout sin_cajas;
  // Without a box there is no point to give, so no message comes.
  EXPECT_EQ(a11y_arbol::accion_propia<int>(f.m.nodes, sin_cajas, 1, Action::Click), std::nullopt);
}

TEST(Redraw, TheSelectionIsHighlightedOnlyOnTheFirstNodeWithItsIdWhenItsTextIsPlain) {
  quorvel_text::Typesetter ts;
  const qc::Color negro = qc::Color::rgba8(0, 0, 0);
  auto texto = [&](std::uint64_t id, bool con_runs) {
    return View<int>().text("hola mundo", 16, negro).selectable(id).text_with([&](auto& t) {
      // Setting runs marks the text as not plain, which turns off highlighting for that node.
      if (con_runs) t.runs.emplace();
    });
  };
  struct Caso {
    bool runs_primero;
    std::uint64_t id;
    std::uint32_t trazos;
  };
  // A plain first node with id 4 draws one path. Runs on the first node draw none even though the
  // second is plain, and id 9 matches no node.
  for (const Caso& c : {Caso{false, 4, 1}, Caso{true, 4, 0}, Caso{false, 9, 0}}) {
    Montado f(View<int>().child(texto(4, c.runs_primero)).child(texto(4, false)));
    vec::Scene escena;
    // The selection spans from offset 0 to offset 4 in the text whose id is c.id.
    const eventloop::input::Seleccion sel{{0}, {4}, c.id};
    eventloop::pintar_seleccion<int>(escena, f.m.nodes, f.layout, sel, ts);
    EXPECT_EQ(escena.encoding().n_paths, c.trazos) << c.runs_primero << " " << c.id;
  }
}

TEST(Redraw, TheOverLayerCropSnapsOutwardToTheGridAndFallsBackToTheWholeFrame) {
  using eventloop::Caja;
  using eventloop::Recorte;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Caso {
    std::optional<Caja> caja;
    bool sin_recorte;
    Recorte r;
  };
  // The whole frame, with the crop flag off.
  const Recorte entero{0, 0, 800, 600, false};
  for (const Caso& c : {
           // Corners snap outward to a 32 px grid: x 10..50 becomes 0..64 and y 40..70 becomes
           // 32..96, hence 64 by 64 at (0,32).
           Caso{Caja{10, 40, 50, 70}, false, {0, 32, 64, 64, true}},
           Caso{Caja{-20, 590, 900, 700}, false, {0, 576, 800, 24, true}},  // cut to the frame
           Caso{Caja{64, 64, 64, 64}, false, entero},                       // empty once snapped
           Caso{Caja{900, 10, 950, 20}, false, entero},                     // outside
           Caso{Caja{10, 40, 50, 70}, true, entero},
           Caso{std::nullopt, false, entero},
       })
    EXPECT_EQ(eventloop::recorte_over(c.caja, 800, 600, c.sin_recorte), c.r)
        << (c.caja ? (*c.caja)[0] : -1);
  // A corner that is not a number gives way to the other box's.
  EXPECT_EQ(eventloop::unir_cajas(Caja{nan, 5, 10, nan}, Caja{1, 2, 3, 4}), (Caja{1, 2, 10, 4}));
  // With no first box, the union is the second box.
  EXPECT_EQ(eventloop::unir_cajas(std::nullopt, Caja{1, 2, 3, 4}), (Caja{1, 2, 3, 4}));
  // 64 × 64 = 4096 of 800 × 600 = 480000 pixels, which rounds to 0.9%.
  EXPECT_EQ(eventloop::linea_recorte({0, 32, 64, 64, true}, 800, 600),
            "[over] recorte 64x64 en (0,32) — 0.9% del frame 800x600");
}

TEST(Redraw, RegionBlursTakeTheirSubtreesPlaceAndNodesWithoutARectangleArePassedOver) {
  layout_bridge::LayoutTree lt;
  // Indices: 0 root, 1 blur 2 with child 2 blur 9, and 3 blur 3 with child 4 blur 4.
  auto m = qc::mount(lt, View<int>()
                             .child(View<int>().blur(2).child(View<int>().blur(9)))
                             .child(View<int>().blur(3).child(View<int>().blur(4))));
  layout_bridge::ComputedLayout layout;
  // Node 3 gets no box, and each box's x is its index, so the results can be told apart by x.
  for (std::size_t i : {0, 1, 2, 4}) layout.insert(m.nodes[i].node_id, {float(i), 0, 10, 10});
  std::vector<std::pair<float, float>> vistos;
  for (const auto& b : eventloop::blurs_de_region<int>(m.nodes, layout))
    vistos.emplace_back(b.rect.x, b.sigma);
  // Node 2 lies inside node 1's blur; node 3 has no rectangle, so its child 4 is blurred alone.
  EXPECT_THAT(vistos, ElementsAre(std::pair{1.0f, 2.0f}, std::pair{4.0f, 4.0f}));
}

TEST(Redraw, TheFastPathNeedsEveryConditionToHold) {
  const std::pair<std::uint32_t, std::uint32_t> tam{800, 600};
  // A state that meets every condition: a render cache, no GPU passes, and the last frame the same
  // size.
  auto listo = [&] {
    RuntimeState<ConBuilders> s;
    s.render_cache.emplace();
    s.frame_gpu_passes = GPU_NONE;
    s.last_frame_size = tam;
    return s;
  };
  EXPECT_TRUE(eventloop::camino_rapido(listo(), tam));
  // A default state has no render cache and no last size, so the first frame never takes the fast
  // path.
  EXPECT_FALSE(eventloop::camino_rapido(RuntimeState<ConBuilders>{}, tam));  // the first frame
  // Each change breaks just one condition, so the loop shows each is needed on its own.
  std::vector<std::function<void(RuntimeState<ConBuilders>&)>> cambios{
      [](auto& s) { s.render_cache.reset(); },
      [](auto& s) { s.drag.emplace(); },
      [](auto& s) {
        s.long_press = PendingLongPress<int>{std::optional<int>{}, {}, {}};
      },
      [](auto& s) { s.frame_gpu_passes = GPU_USED; },
      [](auto& s) { s.frame_gpu_passes = GPU_NO_FRAME; },
      [](auto& s) { s.frame_animating = true; },
      [](auto& s) { s.frame_ripples = true; },
      [](auto& s) { s.frame_overlay = true; },
      [](auto& s) {
        // A size one pixel off is enough to leave the fast path.
        s.last_frame_size = {800, 599};
      },
  };
  for (std::size_t i = 0; i < cambios.size(); ++i) {
    auto s = listo();
    cambios[i](s);
    EXPECT_FALSE(eventloop::camino_rapido(s, tam)) << i;
  }
}

TEST(Redraw, AcquireFailuresCountToEightAndAnOccludedOrLostSurfaceDoesNotCount) {
  using eventloop::TrasAcquire;
  using quorvel_hal::SurfaceError;
  // Standard error is captured so the policy's messages can be compared word for word below.
  CapturaStderr err;
  std::uint32_t fallos = 0;
  bool rehacer = false;
  // An occluded surface skips the frame and counts nothing.
  EXPECT_EQ(eventloop::politica_acquire(fallos, rehacer, {SurfaceError::Kind::Occluded, {}}),
            TrasAcquire::Saltar);
  // A lost device asks to rebuild at once, sets the flag, and also counts nothing.
  EXPECT_EQ(eventloop::politica_acquire(fallos, rehacer, {SurfaceError::Kind::DeviceLost, {}}),
            TrasAcquire::Rehacer);
  EXPECT_EQ(fallos, 0u);
  // Reads and clears the rebuild flag in one step, so the later checks start from false.
  EXPECT_TRUE(std::exchange(rehacer, false));
  // Seven other failures in a row each retry; only the first three are written out, as the text
  // below shows.
  for (int i = 1; i <= 7; ++i)
    EXPECT_EQ(eventloop::politica_acquire(fallos, rehacer, {SurfaceError::Kind::Other, "x"}),
              TrasAcquire::Reintentar);
  EXPECT_FALSE(rehacer);
  // After those seven, a lost surface is reported as the eighth failure in a row, asks for a
  // rebuild and resets the count to zero.
  EXPECT_EQ(eventloop::politica_acquire(fallos, rehacer, {SurfaceError::Kind::Lost, {}}),
            TrasAcquire::Rehacer);
  EXPECT_TRUE(rehacer);
  EXPECT_EQ(fallos, 0u);
  EXPECT_EQ(err.texto(),
            "quorvel-ui: acquire falló (Other(\"x\")), salteo el frame (1/8)\n"
            "quorvel-ui: acquire falló (Other(\"x\")), salteo el frame (2/8)\n"
            "quorvel-ui: acquire falló (Other(\"x\")), salteo el frame (3/8)\n"
            "quorvel-ui: 8 acquire fallidos seguidos (último: Lost) → rehago el stack GPU\n");
}

}  // namespace
