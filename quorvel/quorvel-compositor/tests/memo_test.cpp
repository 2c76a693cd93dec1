#include "quorvel-compositor/render/memo.hpp"

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "quorvel-compositor/render/retenido.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;
using layout_bridge::Rect;

quorvel_text::Typesetter& ts() {
  static quorvel_text::Typesetter* t = new quorvel_text::Typesetter();
  return *t;
}

// A frame as the runtime runs it: incremental mount taking the builders, layout, splice.
struct Frames {
  layout_bridge::LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted<Msg>> mounted;
  std::optional<layout_bridge::ComputedLayout> layout;
  MemoRegistry<Msg> memos;
  int built = 0;

  void frame(V v, bool drop_layout = false) {
    std::vector<MemoBuilderRecord<Msg>> records;
    auto r = mount_incremental_reciclando(tree, std::move(v), std::move(retained),
                                          std::move(mounted), &records);
    retained = std::move(r.retained);
    mounted = std::move(r.mounted);
    auto l = tree.compute_with_measure_reciclando(
        mounted->root, 800, 600, MeasureLeaf::frame(ts(), *mounted), std::move(layout));
    ASSERT_TRUE(l);
    layout = std::move(*l);
    if (drop_layout) layout = layout_bridge::ComputedLayout();
    splice_memos(mounted->nodes, *layout, records, memos, ts());
  }
  // A memo of the given size whose subtree is a box of 20 px inside padding 5, plus two children.
  V memo(uint64_t key, uint64_t hash, float w, float h) {
    return V().size(px(w), px(h)).memo(key, hash, [this] {
      ++built;
      return V()
          .padding(5, 5, 5, 5)
          .child(caja(20, 20).flex_shrink(0))
          .child(V().text("m", 10, NEGRO));
    });
  }
  Rect rect(size_t i) const { return *layout->get(mounted->nodes[i].node_id); }
};

// The memo sits at (x, y) inside a padded root, after one plain box.
V pantalla(Frames& f, float x, float y, uint64_t hash = 1, float w = 100, float h = 60) {
  return V()
      .padding(x, 0, y, 0)
      .flex_direction(layout::FlexDirection::Column)
      .child(V().child(f.memo(7, hash, w, h)))
      .child(caja(10, 10));
}

TEST(Memo, ReusedWhileHashAndSizeStay) {
  Frames f;
  f.frame(pantalla(f, 10, 10));
  EXPECT_EQ(f.built, 1);
  // root, wrapper of the memo, memo, [returned view, box, text], trailing box
  ASSERT_EQ(f.mounted->nodes.size(), 7u);
  EXPECT_EQ(subtree_ends(*f.mounted), (std::vector<size_t>{7, 6, 6, 6, 5, 6, 7}));
  EXPECT_EQ(f.rect(2), (Rect{10, 10, 100, 60}));
  EXPECT_EQ(f.rect(3), (Rect{10, 10, 100, 60}));  // the returned view fills the wrapper
  EXPECT_EQ(f.rect(4), (Rect{15, 15, 20, 20}));
  EXPECT_EQ(f.mounted->nodes[3].node_id, FIRST_SYNTHETIC_ID);
  EXPECT_EQ(f.mounted->nodes[5].node_id, FIRST_SYNTHETIC_ID - 2);

  // Moving the memo node does not rebuild; its nodes move along.
  f.frame(pantalla(f, 200, 50));
  EXPECT_EQ(f.built, 1);
  EXPECT_EQ(f.rect(4), (Rect{205, 55, 20, 20}));
  EXPECT_EQ(f.mounted->nodes.size(), 7u);

  // A new hash or one pixel more of width rebuilds.
  f.frame(pantalla(f, 200, 50, 2));
  EXPECT_EQ(f.built, 2);
  f.frame(pantalla(f, 200, 50, 2, 101));
  EXPECT_EQ(f.built, 3);
  EXPECT_EQ(f.rect(3).w, 101);
}

TEST(Memo, EntriesLiveWhileTheirKeyIsSeen) {
  Frames f;
  f.frame(pantalla(f, 10, 10));
  EXPECT_EQ(f.memos.entries.size(), 1u);
  // Without a rectangle nothing is spliced and the entry stays.
  f.frame(pantalla(f, 10, 10), /*drop_layout=*/true);
  EXPECT_EQ(f.mounted->nodes.size(), 4u);
  EXPECT_EQ(f.memos.entries.size(), 1u);
  f.frame(pantalla(f, 10, 10));
  EXPECT_EQ(f.built, 1);
  // The key is gone: released at the end of the frame.
  f.frame(V().child(V().child(caja(100, 60))).child(caja(10, 10)));
  EXPECT_TRUE(f.memos.entries.empty());
}

TEST(Memo, TwoMemosGetDescendingSyntheticIds) {
  Frames f;
  V v = V().child(f.memo(1, 0, 50, 50)).child(f.memo(2, 0, 50, 50));
  f.frame(std::move(v));
  // root, memo 1 [3 nodes], memo 2 [3 nodes]
  ASSERT_EQ(f.mounted->nodes.size(), 9u);
  EXPECT_EQ(subtree_ends(*f.mounted), (std::vector<size_t>{9, 5, 5, 4, 5, 9, 9, 8, 9}));
  EXPECT_EQ(f.mounted->nodes[2].node_id, FIRST_SYNTHETIC_ID);
  EXPECT_EQ(f.mounted->nodes[6].node_id, FIRST_SYNTHETIC_ID - 3);
  EXPECT_EQ(f.rect(7), (Rect{55, 5, 20, 20}));
}

// A memo put on a view with children of its own, or taken off it: the memo
// view mounts as a leaf, so the two frames differ in shape and the siblings
// after it are laid out beside it.
TEST(Memo, AMemoComingOrGoingOnAViewWithChildrenChangesTheShape) {
  auto arbol = [](bool memo) {
    V m = caja(100, 100).child(caja(10, 10)).child(caja(10, 10));
    if (memo) m = std::move(m).memo(1, 0, [] { return caja(10, 10); });
    return caja(400, 100).child(std::move(m)).child(caja(50, 50)).child(caja(60, 60));
  };
  for (const bool memo_first : {false, true}) {
    SCOPED_TRACE(memo_first ? "memo removed" : "memo added");
    Frames f;
    f.frame(arbol(memo_first));
    f.frame(arbol(!memo_first));
    const size_t n = f.mounted->nodes.size();
    ASSERT_EQ(n, memo_first ? 6u : 5u);
    EXPECT_EQ(f.rect(1), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(f.rect(n - 2), (Rect{100, 0, 50, 50}));
    EXPECT_EQ(f.rect(n - 1), (Rect{150, 0, 60, 60}));
  }
}

TEST(Memo, EmptyBuilderViewSplicesOneNode) {
  Frames f;
  f.frame(V().child(V().size(px(10), px(10)).memo(3, 0, [] { return V(); })));
  ASSERT_EQ(f.mounted->nodes.size(), 3u);
  EXPECT_EQ(subtree_ends(*f.mounted), (std::vector<size_t>{3, 3, 3}));
}

}  // namespace
}  // namespace quorvel_compositor
