/*
 * Table-driven tests of accessible naming, of direct children that skip hidden subtrees, and of
 * forwarding a role node's click to one plain clickable descendant.
 */
#include "quorvel-compositor/accesible.hpp"

#include <gtest/gtest.h>

#include "apoyo.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

// label is optional; without it the spec carries only the role.
SemanticsSpec rol(SemanticRole r, const char* label = nullptr) {
  SemanticsSpec s;
  s.role = r;
  if (label) s.label = shared_text(label);
  return s;
}

SemanticsSpec oculto() {
  SemanticsSpec s;
  s.hidden = true;
  return s;
}

Mounted<Msg> montar(V v) {
  // All calls mount onto one shared tree, allocated once and never freed.
  static layout_bridge::LayoutTree* tree = new layout_bridge::LayoutTree();
  return mount(*tree, std::move(v));
}

TEST(Accesible, Etiqueta) {
  struct Caso {
    const char* que;
    V v;
    std::optional<std::string_view> nombre;
  };
  // Precedence tried here: label, then text, then alt text. Alt text names a node only when
  // semantics are present.
  Caso casos[] = {
      {"plain text", V().text("hola", 12, NEGRO), "hola"},
      {"alt text without semantics is not a name", V().alt_text("foto"), std::nullopt},
      {"semantics without label or text: alt text",
       V().alt_text("foto").semantics(rol(SemanticRole::Image)), "foto"},
      {"label beats text", V().text("hola", 12, NEGRO).semantics(rol(SemanticRole::Button, "OK")),
       "OK"},
      {"text beats alt text",
       V().text("hola", 12, NEGRO).alt_text("foto").semantics(rol(SemanticRole::Label)), "hola"},
      {"nothing at all", V().semantics(rol(SemanticRole::Group)), std::nullopt},
  };
  for (Caso& c : casos) {
    Mounted<Msg> m = montar(std::move(c.v));
    // Each case is judged on the root, node 0.
    EXPECT_EQ(accesible::etiqueta(m.nodes[0]), c.nombre) << c.que;
  }
}

TEST(Accesible, DirectChildrenLeaveOutHiddenSubtrees) {
  // 0 ─┬─ 1 ── 2
  //    ├─ 3 (hidden) ── 4
  //    └─ 5
  Mounted<Msg> m = montar(V().child(V().child(V()))
                              .child(V().semantics(oculto()).child(V().text("x", 9, NEGRO)))
                              .child(V()));
  // Hidden node 3 and its child 4 are both left out.
  EXPECT_EQ(accesible::direct_children(m.nodes, 0), (std::vector<size_t>{1, 5}));
  EXPECT_EQ(accesible::direct_children(m.nodes, 1), (std::vector<size_t>{2}));
  EXPECT_TRUE(accesible::direct_children(m.nodes, 5).empty());
}

TEST(Accesible, ClickTargetForwardsToASinglePlainClickableDescendant) {
  // Builds a labelled button with the given number of plain clickable children.
  auto boton = [](int clickables) {
    V b = V().semantics(rol(SemanticRole::Button, "enviar"));
    for (int i = 0; i < clickables; ++i) b = std::move(b).child(V().on_click(Msg{i}));
    return b;
  };
  struct Caso {
    const char* que;
    V v;
    bool target;
  };
  // A target exists when the node is clickable itself, or when it holds a role and exactly one
  // plain clickable descendant. Clickables that carry a role of their own do not count.
  Caso casos[] = {
      {"clickable itself", V().on_click(Msg{1}), true},
      {"click-at handler",
       V().on_click_at([](float, float, float, float) { return std::optional<Msg>(); }), true},
      {"role with one plain clickable", boton(1), true},
      {"role with two", boton(2), false},
      {"role with none", boton(0), false},
      {"plain, clickable below", V().child(V().on_click(Msg{1})), false},
      {"generic container role counts as plain",
       V().semantics(rol(SemanticRole::GenericContainer)).child(V().on_click(Msg{1})), false},
      // A labelled clickable is passed over, the plain one below it counts.
      {"nested roles are passed over, not their subtrees",
       V().semantics(rol(SemanticRole::Group))
           .child(V().semantics(rol(SemanticRole::Button)).on_click(Msg{1}))
           .child(V().semantics(rol(SemanticRole::ListItem)).child(V().on_click(Msg{2}))),
       true},
  };
  for (Caso& c : casos) {
    Mounted<Msg> m = montar(std::move(c.v));
    EXPECT_EQ(accesible::click_target(m.nodes, 0), c.target) << c.que;
  }
  // The scan stops at the node's subtree: a sibling's click is not borrowed.
  Mounted<Msg> m = montar(V().child(boton(0)).child(V().on_click(Msg{3})));
  EXPECT_FALSE(accesible::click_target(m.nodes, 1));
  EXPECT_FALSE(accesible::click_target(m.nodes, 99));
}

}  // namespace
}  // namespace quorvel_compositor
