/*
 * Tests the bridge end to end: absolute positions and preorder positions from flatten, reuse of
 * the previous map across computations, trimming by limpiar, growth and replacement in the map,
 * measure callbacks, and engine error conversion. Each test builds a small LayoutTree, computes it
 * and compares rectangles exactly, relying on the tree's pixel rounding.
 */
#include <gtest/gtest.h>

#include <vector>

#include "layout-bridge/layout_tree.hpp"

namespace layout_bridge {
namespace {

using layout::Length;
using layout::Style;

Style sized(float w, float h) {
  Style s;
  s.size = {Length::px(w), Length::px(h)};
  return s;
}

// Gives every leaf zero content, so sizes come from styles only.
auto no_content = [](const KnownDimensions&, const AvailableSpace&, NodeId) {
  return layout::Size<float>{0, 0};
};

TEST(Flatten, AddsTheParentsAbsolutePosition) {
  LayoutTree tree;
  NodeId child = *tree.leaf(sized(20, 20));
  Style parent_style;
  // The results below show the first value acting on the left and the third on the top: the child
  // sits at (10, 5) and the parent is 20 + 5 = 25 high.
  parent_style.padding = {Length::px(10), Length::zero(), Length::px(5), Length::zero()};
  NodeId parent = *tree.node(parent_style, std::vector{child});
  ASSERT_TRUE(tree.compute(parent, 300, 200));

  ComputedLayout out;
  // Flattening from the child alone with a parent corner of (100, 50) adds the child's own (10, 5)
  // offset to it.
  ASSERT_TRUE(flatten(tree.engine(), child, 100, 50, out));
  EXPECT_EQ(out.get(child), (Rect{110, 55, 20, 20}));

  // From the root, every node lands at its absolute place, preorder.
  ComputedLayout all;
  ASSERT_TRUE(flatten(tree.engine(), parent, 0, 0, all));
  EXPECT_EQ(all.size(), 2u);
  // The root takes the whole 300 width offered; its height is the child's 20 plus the top padding
  // of 5.
  EXPECT_EQ(all.get(parent), (Rect{0, 0, 300, 25}));
  EXPECT_EQ(all.get(child), (Rect{10, 5, 20, 20}));

  // Entries keep the flattening's preorder: a node is found by its index,
  // and a wrong index still finds it.
  EXPECT_EQ(all.get_at(parent, 0), (Rect{0, 0, 300, 25}));
  EXPECT_EQ(all.get_at(child, 1), (Rect{10, 5, 20, 20}));
  // Position 0 holds the parent, so this falls back to the hashed lookup; position 7 is past the
  // end and falls back as well.
  EXPECT_EQ(all.get_at(child, 0), (Rect{10, 5, 20, 20}));
  EXPECT_EQ(all.get_at(child, 7), (Rect{10, 5, 20, 20}));
  // Replacing keeps the entry at its first position, so position 1 still finds the new rectangle.
  all.insert(child, {1, 2, 3, 4});
  EXPECT_EQ(all.get_at(child, 1), (Rect{1, 2, 3, 4}));
  // All ones is no node here: the position check fails and so does the hashed lookup.
  EXPECT_FALSE(all.get_at(~NodeId(0), 1));
}

TEST(Compute, RecyclesThePreviousMap) {
  LayoutTree tree;
  NodeId a = *tree.leaf(sized(10, 10));
  NodeId root = *tree.node(Style{}, std::vector{a});

  auto first = tree.compute_with_measure_reciclando(root, 100, 100, no_content, std::nullopt);
  ASSERT_TRUE(first);
  // With no previous map a new ComputedLayout is made, and with it a new seed.
  auto fresh = tree.compute_with_measure_reciclando(root, 100, 100, no_content, std::nullopt);
  ASSERT_TRUE(fresh);
  // Maps made afresh get their own hash seeds.
  EXPECT_NE(first->seed(), fresh->seed());

  uint64_t seed = first->seed();
  size_t capacity = first->capacity();
  // Handing the first map back keeps its seed and its slot table, since limpiar does not trim a
  // table sized for this tree.
  auto second = tree.compute_with_measure_reciclando(root, 100, 100, no_content, std::move(*first));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->seed(), seed);
  EXPECT_EQ(second->capacity(), capacity);
  EXPECT_EQ(second->get(a), (Rect{0, 0, 10, 10}));

  // Handed back untouched, the map of an unchanged layout is what a fresh
  // flatten would make; one the caller added to, or one from before a
  // change, is emptied and filled again.
  auto third = tree.compute_with_measure_reciclando(root, 100, 100, no_content, std::move(*second));
  ASSERT_TRUE(third);
  // The second map came back untouched, so compute_impl returned it as it was, with its two
  // entries.
  EXPECT_EQ(third->size(), 2u);
  EXPECT_EQ(third->get(a), (Rect{0, 0, 10, 10}));
  const NodeId foreign = ~NodeId(0);
  // The insert clears the source mark, so the next compute refills the map and the foreign entry
  // is gone.
  third->insert(foreign, {1, 2, 3, 4});
  auto fourth = tree.compute_with_measure_reciclando(root, 100, 100, no_content, std::move(*third));
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->size(), 2u);
  EXPECT_FALSE(fourth->get(foreign));
  // The copy keeps the source mark of the fourth map; after the style change below the layout
  // version no longer matches it.
  ComputedLayout stale = *fourth;
  ASSERT_TRUE(tree.engine().set_style(a, sized(30, 10)));
  auto fifth = tree.compute_with_measure_reciclando(root, 100, 100, no_content, std::move(*fourth));
  ASSERT_TRUE(fifth);
  // Width 30 from the new style: the map was refilled because the version changed.
  EXPECT_EQ(fifth->get(a), (Rect{0, 0, 30, 10}));
  // A copy kept from before the change no longer holds the layout.
  auto sixth = tree.compute_with_measure_reciclando(root, 100, 100, no_content, std::move(stale));
  ASSERT_TRUE(sixth);
  EXPECT_EQ(sixth->get(a), (Rect{0, 0, 30, 10}));
}

TEST(ComputedLayout, LimpiarTrimsOnlyFarOversizedStorage) {
  ComputedLayout m;
  // 5000 entries need slots_for(5000) slots, a capacity above 4000.
  m.reserve(5000);
  ASSERT_GT(m.capacity(), 4000u);
  // Keys are shifted up 32 bits so none of them is 0, the free-slot key.
  for (NodeId i = 1; i <= 1000; ++i) m.insert(i << 32, {});
  // Capacity above 4 × 1000, so the table is trimmed to slots_for(2000), a capacity of 2001.
  m.limpiar();
  EXPECT_EQ(m.size(), 0u);
  EXPECT_GE(m.capacity(), 2000u);
  EXPECT_LE(m.capacity(), 4000u);
  EXPECT_FALSE(m.get(uint64_t(7) << 32));

  // Sized for about twice the frame: kept as it is.
  size_t kept = m.capacity();
  for (NodeId i = 1; i <= 1000; ++i) m.insert(i << 32, {});
  // 2001 is at most 4 × 1000, so limpiar only wipes the slots and the capacity stays.
  m.limpiar();
  EXPECT_EQ(m.capacity(), kept);

  ComputedLayout empty;
  empty.reserve(100);
  // With no entries, limpiar counts them as 1 and sizes for 2: three slots, capacity 3.
  empty.limpiar();
  EXPECT_GE(empty.capacity(), 2u);
  EXPECT_LE(empty.capacity(), 4u);
}

TEST(ComputedLayout, InsertReplacesAndGrows) {
  ComputedLayout m;
  // 300 inserts from an empty map go through several rebuilds, each keeping entries in order.
  for (NodeId i = 1; i <= 300; ++i) m.insert(i << 32 | i, {float(i), 0, 0, 0});
  // An existing key replaces its rectangle and adds no entry, so the size stays 300.
  m.insert(uint64_t(5) << 32 | 5, {-1, 0, 0, 0});
  EXPECT_EQ(m.size(), 300u);
  EXPECT_EQ(m.get(uint64_t(5) << 32 | 5)->x, -1);
  EXPECT_EQ(m.get(uint64_t(300) << 32 | 300)->x, 300);
  // Key 0 is refused by get because it marks free slots.
  EXPECT_FALSE(m.get(0));
}

TEST(Compute, NodeCreatedAfterTheComputationIsAbsent) {
  LayoutTree tree;
  NodeId root = *tree.leaf(sized(10, 10));
  auto out = tree.compute(root, 50, 50);
  ASSERT_TRUE(out);
  // A node made after computing is not in the map, which holds only what flatten stored.
  NodeId later = *tree.leaf(sized(5, 5));
  EXPECT_TRUE(out->get(root));
  EXPECT_FALSE(out->get(later));
}

TEST(Compute, MeasureCallbackSizesLeavesUnchanged) {
  LayoutTree tree;
  Style text;
  text.padding = layout::Edges<Length>::all(Length::px(2));
  NodeId label = *tree.leaf(text);
  Style column;
  column.flex_direction = layout::FlexDirection::Column;
  column.align_items = layout::AlignItems::FlexStart;
  NodeId root = *tree.node(column, std::vector{label});

  std::vector<NodeId> seen;
  auto measure = [&](const KnownDimensions& known, const AvailableSpace& space, NodeId n) {
    seen.push_back(n);
    // Content boxes: the window's 200 less the padding, or the width already
    // settled for the leaf.
    if (space.width.is_definite()) {
      // When the width is definite it must equal the known width or, with none known, 200 less 2 +
      // 2 of padding, 196.
      EXPECT_FLOAT_EQ(space.width.value, known.width.value_or(196));
    }
    return layout::Size<float>{33.25f, 12.5f};
  };
  auto out = tree.compute_with_measure_reciclando(root, 200, 100, measure, std::nullopt);
  ASSERT_TRUE(out);
  ASSERT_FALSE(seen.empty());
  // Only the leaf is measured; the column node has a child and is sized by the engine.
  for (NodeId n : seen) EXPECT_EQ(n, label);
  // Rounded: 33.25 + 4 → 37, 12.5 + 4 → 17 (edges 0 and 16.5 round to 0 and 17).
  EXPECT_EQ(out->get(label), (Rect{0, 0, 37, 17}));
}

TEST(Errors, EngineErrorsBecomeLayoutErrors) {
  LayoutTree tree;
  NodeId stale = *tree.leaf(Style{});
  tree.clear();
  // After clear the old id names no node, so the engine refuses it as a child.
  auto node = tree.node(Style{}, std::vector{stale});
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error().kind, LayoutError::Kind::Engine);
  EXPECT_EQ(node.error().display().rfind("layout: ", 0), 0u);
  EXPECT_EQ(node.error().debug().rfind("Engine(\"", 0), 0u);

  // Computing from the stale id fails in compute_layout, before any flatten.
  auto computed = tree.compute(stale, 10, 10);
  ASSERT_FALSE(computed);
  EXPECT_NE(computed.error().message.find("not a node of this tree"), std::string::npos);

  // After clear() the tree is still usable.
  NodeId fresh = *tree.leaf(sized(3, 4));
  EXPECT_EQ(tree.compute(fresh, 10, 10)->get(fresh), (Rect{0, 0, 3, 4}));
}

TEST(Compute, ToolkitTreeFillsTheWindow) {
  // The toolkit's default style: 100% of the parent on both axes.
  Style full;
  full.size = {Length::percent(100), Length::percent(100)};
  LayoutTree tree;
  NodeId bar = *tree.leaf([] {
    Style s;
    s.size = {Length::percent(100), Length::px(40)};
    // flex_shrink 0 keeps the bar at 40 in the column, so the growing body takes the rest.
    s.flex_shrink = 0;
    return s;
  }());
  NodeId body = *tree.leaf([&] {
    Style s = full;
    s.flex_grow = 1;
    return s;
  }());
  Style column = full;
  column.flex_direction = layout::FlexDirection::Column;
  NodeId root = *tree.node(column, std::vector{bar, body});
  auto out = tree.compute(root, 1280, 760);
  ASSERT_TRUE(out);
  // The body grows to 760 − 40 = 720 and starts below the bar.
  EXPECT_EQ(out->get(root), (Rect{0, 0, 1280, 760}));
  EXPECT_EQ(out->get(bar), (Rect{0, 0, 1280, 40}));
  EXPECT_EQ(out->get(body), (Rect{0, 40, 1280, 720}));
}

}  // namespace
}  // namespace layout_bridge
