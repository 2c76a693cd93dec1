// Views come from application code: absurd numbers, huge and deep trees must
// give a layout or the engine's error, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apoyo.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/render/memo.hpp"
#include "quorvel-compositor/render/retenido.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

// One typesetter is allocated on first call and never freed, and every test in this file shares
// it.
quorvel_text::Typesetter& ts() {
  static quorvel_text::Typesetter* t = new quorvel_text::Typesetter();
  return *t;
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Mounts the view into `tree`, optionally reports the mounted node count, root included, and lays
// it out for a 1280 x 760 window with full-frame measuring; returns either the layout or the
// engine's error.
std::expected<layout_bridge::ComputedLayout, layout_bridge::LayoutError> lay_out(
    layout_bridge::LayoutTree& tree, V v, size_t* count = nullptr) {
  auto r = mount_incremental_reciclando<Msg>(tree, std::move(v), std::nullopt, std::nullopt);
  if (count) *count = r.mounted.nodes.size();
  return tree.compute_with_measure_reciclando(r.mounted.root, 1280, 760,
                                              MeasureLeaf::frame(ts(), r.mounted), std::nullopt);
}

TEST(HostileViews, NonFiniteNumbersStillLayOut) {
  V v;
  // Each pass appends four children built from one bad value, so the root ends with 16 children
  // covering NaN, both infinities and a huge negative.
  for (float bad : {NaN, INF, -INF, -1e30f}) {
    v = std::move(v)
            .child(V().size(px(bad), px(bad))
                       .padding(bad, bad, bad, bad)
                       .corner_radius(bad)
                       .opacity(bad))
            .child(V().text("texto", bad, NEGRO).text_with([bad](TextSpec& t) {
              t.line_height = bad;
              t.letter_spacing = bad;
            }))
            .child(V().intrinsic_size({bad, bad}))
            .child(
                V().flex_grow(bad).flex_shrink(bad).gap(bad, bad).child(V().text("x", 12, NEGRO)));
  }
  layout_bridge::LayoutTree tree;
  EXPECT_TRUE(lay_out(tree, std::move(v)));
}

TEST(HostileViews, HugeAndDeepTrees) {
  layout_bridge::LayoutTree tree;
  V wide;
  for (int i = 0; i < 100000; ++i) wide = std::move(wide).child(caja(1, 1));
  size_t count = 0;
  EXPECT_TRUE(lay_out(tree, std::move(wide), &count));
  // 100000 leaf children plus the root.
  EXPECT_EQ(count, 100001u);

  // 1 << 17 is 131072 characters with no break point.
  V huge_text = V().text(std::string(1 << 17, 'a'), 14, NEGRO);
  EXPECT_TRUE(lay_out(tree, std::move(huge_text)));

  // Too deep for the engine: its error, not a crash.
  V deep;
  // Each pass wraps the previous view in a new parent, giving a chain of 10001 nodes counting the
  // innermost empty view.
  for (int i = 0; i < 10000; ++i) deep = V().child(std::move(deep));
  auto r = lay_out(tree, std::move(deep), &count);
  // Mounting keeps all 10001 nodes; only the layout fails.
  EXPECT_EQ(count, 10001u);
  ASSERT_FALSE(r);
  // rfind from position 0 checks that the message starts with "layout: ".
  EXPECT_EQ(r.error().display().rfind("layout: ", 0), 0u);
}

// The memo's builder makes a 2000-deep chain; splice_memos lays out the memo content, and the
// expected death message puts the engine's "layout: " prefix after "layout memo: ".
TEST(HostileViewsDeathTest, TooDeepMemoIsTheMemoLayoutFailure) {
  auto frame = [] {
    layout_bridge::LayoutTree tree;
    V v = V().child(V().memo(1, 0, [] {
      V deep;
      for (int i = 0; i < 2000; ++i) deep = V().child(std::move(deep));
      return deep;
    }));
    std::vector<MemoBuilderRecord<Msg>> records;
    // The memo builders are taken out before mount consumes `v`, and splice_memos uses them
    // afterwards.
    take_memo_builders(v, records);
    Mounted<Msg> m = mount(tree, std::move(v));
    auto l = tree.compute_with_measure_reciclando(m.root, 100, 100, MeasureLeaf::frame(ts(), m),
                                                  std::nullopt);
    MemoRegistry<Msg> memos;
    splice_memos(m.nodes, *l, records, memos, ts());
  };
  EXPECT_DEATH(frame(), "layout memo: layout: ");
}

}  // namespace
}  // namespace quorvel_compositor
