/*
 * Checks that mounting a view tree into a layout tree gives a preorder list of nodes. In that list
 * each node's subtree_end is one past its last descendant, and the layout tree's child order
 * matches the views. Separate tests cover the registries that only leaves fill (text measures,
 * intrinsic sizes), the dropping of memo and layout builders after mounting, and the census of
 * views and rare parts. Others cover remounting against earlier ids, where only restyled nodes
 * turn dirty, and cloning a node. Shared-pointer use counts show when a captured callback has been
 * let go.
 */
#include "quorvel-compositor/render/montaje.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "apoyo.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

TEST(Mount, SingleViewIsOneLeaf) {
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m = mount(tree, V());
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].subtree_end, 1u);
  EXPECT_EQ(m.root, m.nodes[0].node_id);
  EXPECT_TRUE(tree.engine().children(m.root)->empty());
}

TEST(Mount, PreorderWithContiguousSubtrees) {
  layout_bridge::LayoutTree tree;
  V v = V().child(V().text("a", 10, NEGRO).child(V()).child(V())).child(V().background(NEGRO));
  Mounted<Msg> m = mount(tree, std::move(v));
  // Preorder indices are root 0, the text node 1 with its two leaves 2 and 3, and the background
  // node 4. Ends {5,4,3,4,5} mean node 1 spans indices 1..3 and each leaf ends right after itself.
  EXPECT_EQ(subtree_ends(m), (std::vector<size_t>{5, 4, 3, 4, 5}));
  // The layout tree has the view's child order.
  auto kids = *tree.engine().children(m.root);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], m.nodes[1].node_id);
  EXPECT_EQ(kids[1], m.nodes[4].node_id);
  EXPECT_EQ(m.nodes[4].background, NEGRO);
  // Only leaves register text: node 1 has children.
  EXPECT_TRUE(m.measures.empty());
}

TEST(Mount, MemoViewIsALeafAndItsChildrenAreReleased) {
  auto vivo = std::make_shared<int>(0);
  V memo = V().memo(9, 1, [] { return V(); })
               .child(V().paint_with(
                   [vivo](vec::Scene&, quorvel_text::Typesetter&, const PaintRect&) {}))
               .child(V())
               .child(V());
  // Two owners: the local pointer and the copy captured by the paint callback inside the memo's
  // first child.
  EXPECT_EQ(vivo.use_count(), 2);
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m = mount(tree, V().child(std::move(memo)));
  // The memo's three children are not mounted, so only the root and the memo node appear, and the
  // memo ends right after itself.
  ASSERT_EQ(m.nodes.size(), 2u);
  EXPECT_EQ(m.nodes[1].memo_key, 9u);
  EXPECT_EQ(m.nodes[1].subtree_end, 2u);
  EXPECT_FALSE(m.nodes[1].raro().memo);  // the builder is not kept
  // Back to one owner, so the memo's children and the callback they captured have been released.
  EXPECT_EQ(vivo.use_count(), 1);
}

TEST(Mount, LeafRegistrations) {
  layout_bridge::LayoutTree tree;
  V v = V().child(V().text("medida", 12, NEGRO))
            .child(V().text("a colores", 12, NEGRO).text_with([](TextSpec& t) {
              t.runs = std::vector<TextRun>{};
            }))
            .child(V().intrinsic_size({200, 100}))
            .child(V().intrinsic_size({50, 50}).child(V()));
  Mounted<Msg> m = mount(tree, std::move(v));
  // The root, four children and the one child of the last child make six nodes.
  ASSERT_EQ(m.nodes.size(), 6u);
  // The second text, given a runs override, is not registered as a measure, so only the plain text
  // at index 1 is.
  EXPECT_EQ(m.measures.size(), 1u);
  EXPECT_TRUE(m.measures.contains(m.nodes[1].node_id));
  EXPECT_EQ(m.measures.at(m.nodes[1].node_id).text, "medida");
  // Index 4 also has an intrinsic size but has a child, so only the leaf at index 3 is registered.
  EXPECT_EQ(m.intrinsic.size(), 1u);
  EXPECT_EQ(m.intrinsic.at(m.nodes[3].node_id), (IntrinsicSize{200, 100}));
}

TEST(Mount, LayoutBuilderIsNotedAndReleased) {
  auto vivo = std::make_shared<int>(0);
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m = mount(tree, V().layout_builder([vivo](Constraints) { return V(); }));
  // The node keeps just a flag; the closure is cleared, which the use count of 1 confirms.
  EXPECT_TRUE(m.nodes[0].has_layout_builder);
  EXPECT_FALSE(m.nodes[0].raro().layout_builder);
  EXPECT_EQ(vivo.use_count(), 1);
}

TEST(Mount, CensusCountsViewsAndRareParts) {
  std::pair<size_t, size_t> c{0, 0};
  censo_rec(V().child(V().focus_key(1)).child(V()), c);
  // Three views in all, and one of them, the focus-keyed child, carries a rare part.
  EXPECT_EQ(c, (std::pair<size_t, size_t>{3, 1}));
}

TEST(Mount, ReusedIdsMarkOnlyRestyledNodes) {
  auto arbol = [](float pad) {
    return V()
        .child(V().child(caja(10, 10).padding(pad, 0, 0, 0)).child(caja(5, 5)))
        .child(caja(20, 20));
  };
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m = mount(tree, arbol(0));
  // One layout pass runs before remounting, so any dirtiness seen afterwards comes from the
  // remount.
  ASSERT_TRUE(tree.compute(m.root, 300, 200));
  std::vector<NodeId> ids;
  for (auto& n : m.nodes) ids.push_back(n.node_id);

  // Remounts into the same layout tree, offering the first mount's ids in preorder so that
  // matching nodes take their old ids back.
  auto remount = [&](float pad) {
    Mounted<Msg> again;
    std::vector<NodeId> stack;
    again.root = mount_recursive(tree, arbol(pad), again.nodes, again.measures, again.intrinsic,
                                 &ids, stack);
    return again;
  };
  Mounted<Msg> same = remount(0);
  // Identical styles give back every id, including the root's, and leave nothing dirty.
  EXPECT_EQ(same.root, m.root);
  EXPECT_TRUE(dirty_ids(tree, same).empty());

  Mounted<Msg> padded = remount(4);
  // The restyled leaf and its ancestors; its sibling and the other subtree stay clean.
  EXPECT_EQ(dirty_ids(tree, padded), (std::vector<NodeId>{ids[0], ids[1], ids[2]}));
}

TEST(Mount, CloneSharesCallbacksAndCopiesTheRest) {
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m =
      mount(tree, V().on_click_at([](float, float, float, float) { return std::optional<Msg>(); })
                      .focus_key(3)
                      .text("t", 9, NEGRO));
  // The clone keeps the node id and text, gets its own rare part, and shares the click callback by
  // identity rather than copying it.
  MountedNode<Msg> c = m.nodes[0].clone();
  EXPECT_TRUE(c.raro().on_click_at.same(m.nodes[0].raro().on_click_at));
  EXPECT_NE(c.rare.get(), m.nodes[0].rare.get());
  EXPECT_EQ(c.raro().focus_key, 3u);
  EXPECT_EQ(c.text->text, "t");
  EXPECT_EQ(c.node_id, m.nodes[0].node_id);
}

}  // namespace
}  // namespace quorvel_compositor
