/*
 * Tests incremental mounting, where each frame's view tree is mounted against the previous frame's
 * retained layout and mounted tree. Layout nodes are reused when the shape matches and rebuilt
 * when it does not, and only some nodes end up dirty. Frames carries the retained layout and the
 * last mount from one call to the next. mount must therefore run before dirty_then_layout, which
 * needs *last. The last test checks that measure_sig hashes only the text inputs that affect
 * shaping.
 */
#include "quorvel-compositor/render/retenido.hpp"

#include <gtest/gtest.h>

#include <string>

#include "apoyo.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

// A frame driver: mounts each new tree incrementally and lays it out.
struct Frames {
  // Shared by every frame: the retained node ids live in this engine, so a reused id must still be
  // found here.
  layout_bridge::LayoutTree tree;
  // Empty before the first mount, so the first call has nothing to reuse and reports recycled as
  // false.
  std::optional<RetainedLayout> retained;
  std::optional<Mounted<Msg>> last;
  bool recycled = false;

  const Mounted<Msg>& mount(V v) {
    // Both carried states are moved into the call and refilled from its result on the next lines,
    // so they must not be read in between.
    auto r = mount_incremental_reciclando(tree, std::move(v), std::move(retained), std::move(last));
    retained = std::move(r.retained);
    last = std::move(r.mounted);
    recycled = r.recycled;
    return *last;
  }
  // Dirty nodes right after mounting, then the tree is laid out so the next
  // frame starts clean.
  std::vector<NodeId> dirty_then_layout() {
    // Dirty ids are read before compute, while the marks from this mount are still present.
    auto d = dirty_ids(tree, *last);
    // A fixed 400 x 300 viewport; the expected dirty sets depend only on the tree, not on this
    // size.
    EXPECT_TRUE(tree.compute(last->root, 400, 300));
    return d;
  }
};

// Three nodes: a row holding a text leaf and a fixed 30 x 10 box.
V fila(std::string etiqueta, Color color = NEGRO) {
  return V().child(V().text(std::move(etiqueta), 14, color)).child(caja(30, 10));
}
// Seven nodes in preorder; only the first row's label and colour vary between frames.
V pantalla(std::string etiqueta, Color color = NEGRO) {
  return V().child(fila(std::move(etiqueta), color)).child(fila("fija"));
}

TEST(IncrementalMount, SameShapeReusesNodesAndMarksOnlyWhatChanged) {
  Frames f;
  f.mount(pantalla("1"));
  EXPECT_FALSE(f.recycled);
  f.dirty_then_layout();
  // The ids of the first frame, used to check that later frames keep them.
  std::vector<NodeId> ids = f.retained->ids;

  f.mount(pantalla("1"));
  EXPECT_TRUE(f.recycled);
  // Same ids in the same order: the layout nodes were restyled, not recreated.
  EXPECT_EQ(f.retained->ids, ids);
  EXPECT_TRUE(f.dirty_then_layout().empty());

  // A colour does not change the measured size.
  f.mount(pantalla("1", {1, 0, 0, 1}));
  EXPECT_TRUE(f.dirty_then_layout().empty());

  // preorder: 0 root, 1 row, 2 label, 3 box, 4 row, 5 label, 6 box
  f.mount(pantalla("2"));
  // Only the changed label and its ancestors are dirty: ids[2] label, ids[1] row, ids[0] root. The
  // second row, ids[4] to ids[6], stays clean.
  EXPECT_EQ(f.dirty_then_layout(), (std::vector<NodeId>{ids[0], ids[1], ids[2]}));
}

TEST(IncrementalMount, ShapeChangeRebuildsTheLayoutTree) {
  Frames f;
  f.mount(pantalla("1"));
  f.dirty_then_layout();
  std::vector<NodeId> old = f.retained->ids;

  // An extra empty child makes eight nodes, so the shape differs and nothing is recycled.
  f.mount(pantalla("1").child(V()));
  EXPECT_FALSE(f.recycled);
  EXPECT_EQ(f.last->nodes.size(), 8u);
  EXPECT_EQ(f.tree.engine().node_count(), 8u);
  // The rebuild drops every old id rather than keeping any of them alongside the new ones.
  for (NodeId id : old) EXPECT_FALSE(f.tree.engine().contains(id));
  // Shape lists the child count of each node in preorder. Here that is root 3, each row 2, each
  // leaf 0, and the new child 0.
  EXPECT_EQ(f.retained->shape, (std::vector<size_t>{3, 2, 0, 0, 2, 0, 0, 0}));
}

TEST(IncrementalMount, MovedChildWithEqualCountsIsRestyledInPlace) {
  Frames f;
  f.mount(V().child(V().child(caja(10, 10))).child(V().child(caja(20, 20))));
  f.dirty_then_layout();
  std::vector<NodeId> ids = f.retained->ids;
  // The boxes trade places: same counts per node, so the shape is equal.
  f.mount(V().child(V().child(caja(20, 20))).child(V().child(caja(10, 10))));
  EXPECT_TRUE(f.recycled);
  // All five nodes are dirty: both boxes changed size, and each box dirties its parent and the
  // root.
  EXPECT_EQ(f.dirty_then_layout(), ids);
  // ids[2] kept its position in the tree and took the other box's 20 x 20 style.
  EXPECT_EQ(**f.tree.engine().style(ids[2]), caja(20, 20).style());
}

TEST(IncrementalMount, NodesThatCannotBeComparedAreAlwaysDirty) {
  auto rica = [] {
    return V().child(V().text("rico", 12, NEGRO).text_with([](TextSpec& t) {
      // Setting spans, even to an empty list, makes the text node one that is not compared.
      t.spans = std::vector<quorvel_text::TextSpan>{};
    }));
  };
  Frames f;
  f.mount(rica());
  f.dirty_then_layout();
  f.mount(rica());
  // Both the root and the span-carrying child are dirty although the two frames are identical.
  EXPECT_EQ(f.dirty_then_layout().size(), 2u);
}

TEST(IncrementalMount, IntrinsicSizeChangeRemeasuresTheLeaf) {
  // A root whose first child has an intrinsic size and whose second child is empty.
  auto con = [](float w) { return V().child(V().intrinsic_size({w, 10})).child(V()); };
  Frames f;
  f.mount(con(100));
  f.dirty_then_layout();
  f.mount(con(100));
  EXPECT_TRUE(f.dirty_then_layout().empty());
  f.mount(con(120));
  // Width 100 to 120 dirties the leaf ids[1] and the root ids[0]. The sibling ids[2] stays clean.
  EXPECT_EQ(f.dirty_then_layout(), (std::vector<NodeId>{f.retained->ids[0], f.retained->ids[1]}));
}

TEST(IncrementalMount, NodeListShrinksOnlyWhenFarTooLarge) {
  // plano(n) is a flat root with n - 1 empty children, n nodes in all.
  auto plano = [](int n) {
    V v;
    for (int i = 1; i < n; ++i) v = std::move(v).child(V());
    return v;
  };
  Frames f;
  Mounted<Msg> reservado;
  // Pre-reserving 100 slots lets the test watch capacity across frames.
  reservado.nodes.reserve(100);
  f.last = std::move(reservado);
  f.mount(plano(100));
  EXPECT_EQ(f.last->nodes.capacity(), 100u);
  f.mount(plano(30));
  // 30 nodes in a 100-slot list keep the capacity.
  EXPECT_EQ(f.last->nodes.capacity(), 100u);
  f.mount(plano(10));
  // 10 nodes in 100 slots are too few, and here the list shrinks to 20.
  EXPECT_EQ(f.last->nodes.capacity(), 20u);
}

TEST(MeasureSignature, CoversShapingInputsOnly) {
  TextSpec base;
  base.text = "hola";
  // No second input, so the signature depends on the TextSpec alone.
  const auto sig = [](const TextSpec& t) { return measure_sig(t, std::nullopt); };
  const auto s0 = sig(base);
  ASSERT_TRUE(s0);
  // An absent spec gives 0, the value used for a node that is not measured.
  EXPECT_EQ(measure_sig(std::nullopt, std::nullopt), 0u);

  TextSpec t = base;
  t.color = {1, 0, 0, 1};
  t.underline = t.strikethrough = true;
  // Colour and decorations do not reach shaping, so the signature is unchanged.
  EXPECT_EQ(sig(t), s0);

  // Each entry changes one shaping input of a copy of base; the index is printed on failure.
  const std::vector<void (*)(TextSpec&)> cambios = {
      [](TextSpec& x) { x.text = "hola!"; },
      [](TextSpec& x) { x.size = 15; },
      [](TextSpec& x) { x.weight = 700; },
      [](TextSpec& x) { x.line_height = 1.5f; },
      [](TextSpec& x) { x.align = 0; },
      [](TextSpec& x) { x.italic = true; },
      [](TextSpec& x) { x.max_lines = 2; },
      [](TextSpec& x) { x.family = "Inter"; },
      [](TextSpec& x) { x.ellipsis = true; },
      [](TextSpec& x) { x.letter_spacing = 1; },
      [](TextSpec& x) { x.word_spacing = 1; },
      [](TextSpec& x) { x.no_wrap = true; },
      [](TextSpec& x) { x.break_anywhere = true; },
      [](TextSpec& x) { x.features = "liga"; },
      [](TextSpec& x) { x.variations = "wght"; },
      [](TextSpec& x) { x.width = 90; },
  };
  for (size_t i = 0; i < cambios.size(); ++i) {
    TextSpec c = base;
    cambios[i](c);
    EXPECT_NE(sig(c), s0) << "change " << i;
  }
  // Coloured runs are not measured; their leaf is sized by its style.
  t = base;
  t.runs = std::vector<TextRun>{};
  // Runs give the same 0 as an absent spec, even when empty.
  EXPECT_EQ(sig(t), 0u);
}

}  // namespace
}  // namespace quorvel_compositor
