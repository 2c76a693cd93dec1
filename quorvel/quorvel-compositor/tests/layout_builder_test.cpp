/*
 * Tests the two-pass expansion of layout-builder views. The first pass mounts the view and lays it
 * out with text-only measuring. collect_builder_constraints then reads each builder node's
 * laid-out size in preorder, and expand_rec rebuilds a fresh copy of the view, handing the next
 * entry to each builder it calls through a shared cursor. Calls records which builder ran and with
 * what constraints, so each test can see how entries were matched to builders, including when
 * builders are nested or entries and layouts are missing.
 */
#include "quorvel-compositor/layout_builder.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "apoyo.hpp"
#include "quorvel-compositor/render/medicion.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

// One typesetter is allocated on first call and never freed, so every test in this file shares it.
quorvel_text::Typesetter& ts() {
  static quorvel_text::Typesetter* t = new quorvel_text::Typesetter();
  return *t;
}

// Records every builder call by name.
struct Calls {
  std::vector<std::pair<char, Constraints>> seen;
  V builder(char name, V placeholder_content = V()) {
    (void)placeholder_content;
    // The lambda captures `this`, so the Calls object must outlive the expansion; each call
    // replaces the builder with one text view named after it.
    return V().layout_builder([this, name](Constraints c) {
      seen.push_back({name, c});
      return V().text(std::string(1, name), 10, NEGRO);
    });
  }
};

// The two passes: the first view is mounted and laid out for its builders'
// sizes, the second expanded with them.
V resolve(std::function<V()> view, float w, float h,
          std::vector<Constraints>* collected = nullptr) {
  V first = view();
  // A view without builders is built only once and returned as is; the test at 487 counts the
  // calls to check this.
  if (!has_layout_builder(first)) return first;
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m = mount(tree, std::move(first));
  auto l = tree.compute_with_measure_reciclando(m.root, w, h, MeasureLeaf::text_only(ts(), m),
                                                std::nullopt);
  EXPECT_TRUE(l);
  std::vector<Constraints> c = collect_builder_constraints<Msg>(m.nodes, *l);
  if (collected) *collected = c;
  size_t cursor = 0;
  // The first view was moved into the mount, so `view()` is called again for a fresh tree; the
  // cursor starts at 0 and moves by one entry for each builder expanded.
  return expand_rec(view(), c, cursor);
}

TEST(LayoutBuilder, TreeWithoutBuildersIsUsedUnchanged) {
  int views = 0;
  V v = resolve(
      [&] {
        ++views;
        return V().child(V().child(V()));
      },
      100, 100);
  EXPECT_EQ(views, 1);
  EXPECT_FALSE(has_layout_builder(v));
}

TEST(LayoutBuilder, RootBuilderGetsTheWindowSize) {
  Calls calls;
  V v = resolve([&] { return calls.builder('r').child(V()).child(V()); }, 1280, 760);
  ASSERT_EQ(calls.seen.size(), 1u);
  // The root fills the whole 1280 x 760 window, so its constraints are the window size.
  EXPECT_EQ(calls.seen[0].second, (Constraints{1280, 760}));
  ASSERT_EQ(v.children().size(), 1u);
  // The expanded root keeps no builder, and its two children are replaced by the single text view
  // the builder returned.
  EXPECT_EQ(v.children()[0].text()->text, "r");
  EXPECT_FALSE(v.rare()->layout_builder);
}

TEST(LayoutBuilder, SiblingsAreMatchedInPreorder) {
  Calls calls;
  resolve(
      [&] {
        return V()
            .child(calls.builder('A').size(px(100), px(10)))
            .child(calls.builder('B').size(px(30), px(20)));
      },
      400, 300);
  ASSERT_EQ(calls.seen.size(), 2u);
  EXPECT_EQ(calls.seen[0], std::make_pair('A', Constraints{100, 10}));
  EXPECT_EQ(calls.seen[1], std::make_pair('B', Constraints{30, 20}));
}

TEST(LayoutBuilder, NestedBuildersShiftTheLaterEntries) {
  Calls calls;
  std::vector<Constraints> collected;
  resolve(
      [&] {
        return V()
            .child(calls.builder('A')
                       .size(px(100), px(10))
                       .child(calls.builder('B').size(px(40), px(5))))
            .child(calls.builder('C').size(px(70), px(7)));
      },
      400, 300, &collected);
  // Collection finds three builder nodes in preorder, A, B, C, and takes one entry from each.
  EXPECT_EQ(collected, (std::vector<Constraints>{{100, 10}, {40, 5}, {70, 7}}));
  // B is never called; C receives B's entry.
  ASSERT_EQ(calls.seen.size(), 2u);
  EXPECT_EQ(calls.seen[0], std::make_pair('A', Constraints{100, 10}));
  EXPECT_EQ(calls.seen[1], std::make_pair('C', Constraints{40, 5}));
}

TEST(LayoutBuilder, MissingEntriesAndLayoutsGiveZero) {
  Calls calls;
  // No layout for the builder node.
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m = mount(tree, calls.builder('x'));
  layout_bridge::ComputedLayout empty;
  // With an empty layout, the builder node still gets an entry, filled with {0, 0}.
  EXPECT_EQ(collect_builder_constraints<Msg>(m.nodes, empty), (std::vector<Constraints>{{0, 0}}));

  // More builders than entries; a builder's result is not expanded again.
  bool inner_called = false;
  V inner = V().layout_builder([&](Constraints) {
    inner_called = true;
    return V();
  });
  V outer = V().layout_builder([&inner](Constraints) { return std::move(inner); });
  V tree_view = V().child(std::move(outer)).child(calls.builder('y'));
  size_t cursor = 0;
  std::vector<Constraints> one{{5, 5}};
  V out = expand_rec(std::move(tree_view), one, cursor);
  // The outer builder takes entry 0, {5, 5}; builder 'y' takes index 1, past the end, and gets {0,
  // 0}; the inner builder returned by outer is not expanded, so it is never called.
  EXPECT_EQ(cursor, 2u);
  EXPECT_FALSE(inner_called);
  EXPECT_TRUE(has_layout_builder(out));  // the inner builder stays
  ASSERT_EQ(calls.seen.size(), 1u);
  EXPECT_EQ(calls.seen[0], std::make_pair('y', Constraints{0, 0}));
}

}  // namespace
}  // namespace quorvel_compositor
