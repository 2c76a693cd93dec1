#include "layout/tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace layout {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

Style sized(float w, float h) {
  Style s;
  s.size = {Length::px(w), Length::px(h)};
  return s;
}

Size<AvailableSpace> space(float w, float h) {
  return {AvailableSpace::definite(w), AvailableSpace::definite(h)};
}

// root → (a → a1, a2), b: a small tree whose leaves are measured.
struct Fixture {
  Tree tree;
  NodeId a1, a2, a, b, root;
  std::vector<NodeId> measured;

  Fixture() {
    a1 = *tree.new_leaf(Style{});
    a2 = *tree.new_leaf(Style{});
    a = *tree.new_with_children(Style{}, std::vector{a1, a2});
    b = *tree.new_leaf(Style{});
    Style column;
    column.flex_direction = FlexDirection::Column;
    root = *tree.new_with_children(column, std::vector{a, b});
  }

  void compute() {
    auto measure = [this](const MeasureFunction::Known& k, const MeasureFunction::Available&,
                          NodeId n) {
      measured.push_back(n);
      return Size<float>{k.width.value_or(20), k.height.value_or(10)};
    };
    ASSERT_TRUE(tree.compute_layout(root, space(200, 100), MeasureFunction(measure)));
  }
  size_t count(NodeId n) const { return size_t(std::count(measured.begin(), measured.end(), n)); }
};

TEST(Dirty, MarkingReachesAncestorsOnly) {
  Fixture f;
  f.compute();
  for (NodeId n : {f.root, f.a, f.a1, f.a2, f.b}) EXPECT_FALSE(*f.tree.dirty(n));
  ASSERT_TRUE(f.tree.mark_dirty(f.a1));
  EXPECT_TRUE(*f.tree.dirty(f.a1));
  EXPECT_TRUE(*f.tree.dirty(f.a));
  EXPECT_TRUE(*f.tree.dirty(f.root));
  EXPECT_FALSE(*f.tree.dirty(f.a2));
  EXPECT_FALSE(*f.tree.dirty(f.b));

  // Replacing a style marks the same way.
  f.compute();
  ASSERT_TRUE(f.tree.set_style(f.b, sized(5, 5)));
  EXPECT_TRUE(*f.tree.dirty(f.b));
  EXPECT_TRUE(*f.tree.dirty(f.root));
  EXPECT_FALSE(*f.tree.dirty(f.a));
}

TEST(Cache, CleanSubtreesAreNotMeasuredAgain) {
  Fixture f;
  f.compute();
  Layout before = *f.tree.layout(f.a2);
  EXPECT_GT(f.count(f.a1), 0u);

  f.measured.clear();
  f.compute();
  EXPECT_TRUE(f.measured.empty()) << "an unchanged tree needs no measuring";

  f.measured.clear();
  ASSERT_TRUE(f.tree.mark_dirty(f.a1));
  f.compute();
  EXPECT_GT(f.count(f.a1), 0u);
  EXPECT_EQ(f.count(f.b), 0u);
  EXPECT_EQ(*f.tree.layout(f.a2), before);

  // A different available size is a different question, answered afresh.
  f.measured.clear();
  auto measure = [&](const MeasureFunction::Known& k, const MeasureFunction::Available&, NodeId n) {
    f.measured.push_back(n);
    return Size<float>{k.width.value_or(20), k.height.value_or(10)};
  };
  ASSERT_TRUE(f.tree.compute_layout(f.root, space(300, 100), MeasureFunction(measure)));
  EXPECT_EQ(f.tree.layout(f.root)->size.width, 300);
}

TEST(Measure, ReceivesContentBoxSpaceAndIntrinsicQueries) {
  Tree tree;
  Style leaf;
  leaf.padding = {Length::px(3), Length::px(5), Length::px(1), Length::px(1)};
  NodeId text = *tree.new_leaf(leaf);
  Style row;
  row.size.height = Length::px(100);
  NodeId root = *tree.new_with_children(row, std::vector{text});
  std::vector<MeasureFunction::Available> asked;
  std::vector<MeasureFunction::Known> known;
  auto measure = [&](const MeasureFunction::Known& k, const MeasureFunction::Available& a,
                     NodeId n) {
    EXPECT_EQ(n, text);
    asked.push_back(a);
    known.push_back(k);
    return Size<float>{50, 10};
  };
  ASSERT_TRUE(tree.compute_layout(root, space(200, 100), MeasureFunction(measure)));
  // A row item's base size comes from a max-content query, which already knows
  // the stretched height of the single line (100 less 2 of padding).
  bool max_content = false;
  for (size_t i = 0; i < asked.size(); ++i) {
    if (asked[i].width.kind == AvailableSpace::Kind::MaxContent) {
      max_content = true;
      EXPECT_EQ(known[i].height, std::optional<float>(98));
      EXPECT_FALSE(known[i].width);
    }
  }
  EXPECT_TRUE(max_content);
  EXPECT_EQ(tree.layout(text)->size, (Size<float>{58, 100}));
}

TEST(Errors, StaleAndForeignIdsAreRefused) {
  Tree tree;
  NodeId old = *tree.new_leaf(Style{});
  tree.clear();
  EXPECT_FALSE(tree.contains(old));
  EXPECT_EQ(tree.layout(old).error().kind, Error::Kind::InvalidNode);
  EXPECT_EQ(tree.new_with_children(Style{}, std::vector{old}).error().kind,
            Error::Kind::InvalidChild);
  EXPECT_EQ(tree.compute_layout(old, space(1, 1)).error().kind, Error::Kind::InvalidNode);
  EXPECT_FALSE(tree.contains(0));

  NodeId child = *tree.new_leaf(Style{});
  EXPECT_EQ(tree.new_with_children(Style{}, std::vector{child, child}).error().kind,
            Error::Kind::ChildHasParent);
  ASSERT_TRUE(tree.new_with_children(Style{}, std::vector{child}));
  auto twice = tree.new_with_children(Style{}, std::vector{child});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, Error::Kind::ChildHasParent);
  EXPECT_FALSE(twice.error().display().empty());
}

// Every number a style or a caller can hold must give finite, non-negative sizes.
TEST(OutsideInput, NonFiniteValuesGiveFiniteLayouts) {
  struct Case {
    const char* name;
    void (*apply)(Style&);
  };
  const Case cases[] = {
      {"nan width", [](Style& s) { s.size.width = Length::px(NaN); }},
      {"inf height", [](Style& s) { s.size.height = Length::px(Inf); }},
      {"nan percent", [](Style& s) { s.size.width = Length::percent(NaN); }},
      {"negative size",
       [](Style& s) {
         s.size = {Length::px(-50), Length::px(-1)};
       }},
      {"nan padding", [](Style& s) { s.padding.left = Length::px(NaN); }},
      {"negative padding", [](Style& s) { s.padding = Edges<Length>::all(Length::px(-10)); }},
      {"nan margin", [](Style& s) { s.margin.top = Length::px(NaN); }},
      {"nan grow", [](Style& s) { s.flex_grow = NaN; }},
      {"inf grow", [](Style& s) { s.flex_grow = Inf; }},
      {"negative shrink", [](Style& s) { s.flex_shrink = -3; }},
      {"nan basis", [](Style& s) { s.flex_basis = Length::px(NaN); }},
      {"nan ratio", [](Style& s) { s.aspect_ratio = NaN; }},
      {"zero ratio", [](Style& s) { s.aspect_ratio = 0.f; }},
      {"inf ratio", [](Style& s) { s.aspect_ratio = Inf; }},
      {"nan min", [](Style& s) { s.min_size.width = Length::px(NaN); }},
      {"inf max", [](Style& s) { s.max_size.height = Length::px(Inf); }},
      {"nan gap",
       [](Style& s) {
         s.gap = {Length::px(NaN), Length::px(NaN)};
       }},
      {"nan inset",
       [](Style& s) {
         s.position = Position::Absolute;
         s.inset.left = Length::px(NaN);
       }},
  };
  for (Display display : {Display::Flex, Display::Block, Display::Grid}) {
    for (const Case& c : cases) {
      Tree tree;
      Style odd;
      c.apply(odd);
      NodeId leaf = *tree.new_leaf(odd);
      NodeId inner = *tree.new_with_children(odd, std::vector{leaf});
      Style parent;
      parent.display = display;
      c.apply(parent);
      parent.position = Position::Relative;
      NodeId sibling = *tree.new_leaf(sized(10, 10));
      NodeId root = *tree.new_with_children(parent, std::vector{inner, sibling});
      auto measure = [](const MeasureFunction::Known&, const MeasureFunction::Available&, NodeId) {
        return Size<float>{NaN, -Inf};
      };
      for (float w : {100.f, NaN, Inf, -Inf, -5.f}) {
        ASSERT_TRUE(tree.compute_layout(root, space(w, 100), MeasureFunction(measure)));
        for (NodeId n : {root, inner, leaf, sibling}) {
          for (bool rounded : {false, true}) {
            Layout l = rounded ? *tree.layout(n) : *tree.unrounded_layout(n);
            for (float v : {l.location.x, l.location.y, l.size.width, l.size.height})
              EXPECT_TRUE(std::isfinite(v)) << c.name << " available " << w;
            EXPECT_GE(l.size.width, 0) << c.name;
            EXPECT_GE(l.size.height, 0) << c.name;
          }
        }
      }
    }
  }
}

TEST(OutsideInput, HugeGridsAreBounded) {
  Tree tree;
  Style grid;
  grid.display = Display::Grid;
  grid.grid_template_columns = {repeat(4'000'000'000u, {TrackSize::px(1), TrackSize::fr(1)})};
  grid.grid_template_rows = {repeat(1'000'000u, {TrackSize::automatic()})};
  std::vector<NodeId> kids;
  for (auto [col, row] :
       {std::pair{GridLine{GridPlacement::line(INT32_MIN), GridPlacement::span(INT32_MAX)},
                  GridLine{GridPlacement::line(INT32_MAX), GridPlacement::automatic()}},
        std::pair{GridLine{GridPlacement::span(-5), GridPlacement::line(0)},
                  GridLine{GridPlacement::span(INT32_MAX), GridPlacement::automatic()}}}) {
    Style item;
    item.grid_column = col;
    item.grid_row = row;
    kids.push_back(*tree.new_leaf(item));
  }
  NodeId root = *tree.new_with_children(grid, kids);
  ASSERT_TRUE(tree.compute_layout(root, space(800, 600)));
  for (NodeId k : kids) EXPECT_TRUE(std::isfinite(tree.layout(k)->size.width));
}

// Alternating rows and columns with fractional padding: the same sizes reach
// each level along different float paths, and the cache must still see them
// as the same question, or the work doubles with every level.
TEST(Cache, DeepNestingStaysLinear) {
  Tree tree;
  NodeId n = *tree.new_leaf(Style{});
  NodeId leaf = n;
  for (int i = 0; i < 400; ++i) {
    Style s;
    s.flex_direction = i % 2 ? FlexDirection::Column : FlexDirection::Row;
    s.padding.left = Length::px(0.1f);
    n = *tree.new_with_children(s, std::vector{n});
  }
  size_t calls = 0;
  auto measure = [&](const MeasureFunction::Known&, const MeasureFunction::Available&, NodeId) {
    ++calls;
    return Size<float>{10, 10};
  };
  ASSERT_TRUE(tree.compute_layout(n, space(1280, 760), MeasureFunction(measure)));
  EXPECT_LT(calls, 50u);
  EXPECT_NEAR(tree.layout(leaf)->size.width, 10, 1e-3);
}

// Rows aligned by their baselines, each holding the next beside a measured
// leaf: every level asks its child for a baseline as well as for sizes, and
// a baseline found once per layout of a box keeps the work linear in the
// depth instead of doubling with every level.
TEST(Cache, NestedBaselineRowsStayLinear) {
  for (AlignItems align : {AlignItems::Baseline, AlignItems::Start}) {
    for (Display display : {Display::Flex, Display::Grid}) {
      Tree tree;
      NodeId n = *tree.new_leaf(Style{});
      const NodeId deepest = n;
      constexpr int depth = 20;
      for (int i = 0; i < depth; ++i) {
        Style s;
        s.display = display;
        s.align_items = align;
        s.padding.top = Length::px(float(i % 3));
        n = *tree.new_with_children(s, std::vector{n, *tree.new_leaf(Style{})});
      }
      size_t calls = 0;
      auto measure = [&](const MeasureFunction::Known& k, const MeasureFunction::Available&,
                         NodeId id) {
        ++calls;
        float h = id == deepest ? 30.f : 10.f;
        return Size<float>{k.width.value_or(10), k.height.value_or(h)};
      };
      ASSERT_TRUE(tree.compute_layout(n, space(1280, 760), MeasureFunction(measure)));
      EXPECT_LT(calls, 40u * depth) << int(align) << " " << int(display);
      // The deepest leaf's bottom is every level's baseline: each sibling
      // leaf ends where it does.
      if (align == AlignItems::Baseline && display == Display::Flex) {
        NodeId row = *tree.parent(deepest).value();
        NodeId sibling = tree.children(row).value()[1];
        EXPECT_FLOAT_EQ(tree.layout(sibling)->location.y + 10, 30);
      }
    }
  }
}

TEST(Errors, TreesNestedTooDeeplyAreRefused) {
  for (size_t depth : {MAX_LAYOUT_DEPTH, MAX_LAYOUT_DEPTH + 1, size_t(50'000)}) {
    Tree tree;
    NodeId n = *tree.new_leaf(sized(1, 1));
    for (size_t i = 1; i < depth; ++i) n = *tree.new_with_children(Style{}, std::vector{n});
    auto r = tree.compute_layout(n, space(100, 100));
    if (depth <= MAX_LAYOUT_DEPTH) {
      EXPECT_TRUE(r) << depth;
    } else {
      ASSERT_FALSE(r) << depth;
      EXPECT_EQ(r.error().kind, Error::Kind::TooDeep);
    }
  }
}

TEST(Rounding, AbsoluteEdgesSnapAndTheSwitchTurnsItOff) {
  Tree tree;
  Style third;
  third.flex_grow = 1;
  NodeId kids[3] = {*tree.new_leaf(third), *tree.new_leaf(third), *tree.new_leaf(third)};
  Style row = sized(100, 10);
  row.margin.left = Length::px(0.4f);
  NodeId root = *tree.new_with_children(row, kids);
  ASSERT_TRUE(tree.compute_layout(root, space(200, 50)));
  // Edges 0.4, 33.73, 67.07, 100.4 → 0, 34, 67, 100: adjacent boxes keep touching.
  float x = tree.layout(root)->location.x;
  EXPECT_EQ(x, 0);
  float widths[3] = {34, 33, 33};
  for (int i = 0; i < 3; ++i) {
    Layout l = *tree.layout(kids[i]);
    EXPECT_EQ(l.location.x + x, i == 0 ? 0 : (i == 1 ? 34 : 67));
    EXPECT_EQ(l.size.width, widths[i]);
  }
  tree.set_rounding(false);
  EXPECT_EQ(*tree.layout(kids[1]), *tree.unrounded_layout(kids[1]));
  // (Shares of free space come in 1/64 px steps: the middle one takes the
  // step the others leave over.)
  EXPECT_EQ(tree.layout(kids[1])->size.width, 2134.f / 64);
}

// A column of rows of boxes, two levels below each box, every size
// fractional so that rounding depends on where each box sits. Styles by
// preorder index; `build` makes the tree from them.
struct Rows {
  static constexpr int ROWS = 4, BOXES = 3;
  std::vector<Style> styles;
  Rows() {
    Style column;
    column.flex_direction = FlexDirection::Column;
    styles.push_back(column);
    for (int r = 0; r < ROWS; ++r) {
      Style row = sized(97.3f, 10.35f + r * 0.3f);
      row.padding.left = Length::px(0.45f);
      row.flex_shrink = 0;
      styles.push_back(row);
      for (int b = 0; b < BOXES; ++b) {
        Style box;
        box.flex_grow = 1 + b * 0.5f;
        box.padding.top = Length::px(0.3f * b);
        styles.push_back(box);
        styles.push_back(sized(5.5f, 3.25f));
      }
    }
  }
  // Node ids by preorder index.
  std::vector<NodeId> build(Tree& tree) const {
    std::vector<NodeId> ids(styles.size());
    std::vector<NodeId> rows;
    size_t at = 1;
    for (int r = 0; r < ROWS; ++r) {
      const size_t row = at++;
      std::vector<NodeId> boxes;
      for (int b = 0; b < BOXES; ++b) {
        const size_t box = at++;
        ids[at] = *tree.new_leaf(styles[at]);
        ids[box] = *tree.new_with_children(styles[box], std::vector{ids[at]});
        ++at;
        boxes.push_back(ids[box]);
      }
      ids[row] = *tree.new_with_children(styles[row], boxes);
      rows.push_back(ids[row]);
    }
    ids[0] = *tree.new_with_children(styles[0], rows);
    return ids;
  }
};

TEST(Rounding, LayingOutAgainGivesWhatAFreshTreeGives) {
  Rows rows;
  Tree kept;
  const std::vector<NodeId> ids = rows.build(kept);
  ASSERT_TRUE(kept.compute_layout(ids[0], space(120.6f, 80)));
  const uint64_t settled = kept.layout_version();
  ASSERT_TRUE(kept.compute_layout(ids[0], space(120.6f, 80)));
  EXPECT_EQ(kept.layout_version(), settled) << "nothing changed";

  // Each step changes the kept tree's styles in place; a tree built afresh
  // from the same styles must lay out to the same whole pixels.
  struct Step {
    size_t node;
    Style style;
  };
  Style taller = rows.styles[1];
  taller.size.height = Length::px(11.6f);
  Style hidden = rows.styles[5];
  hidden.display = Display::None;
  Style moved = rows.styles[9];
  moved.margin.left = Length::px(0.7f);
  const std::vector<Step> steps = {{1, taller},           // every row below moves by a fraction
                                   {5, hidden},           // a box and its child disappear
                                   {9, moved},            // one box deep in a row shifts
                                   {5, rows.styles[5]},   // and the hidden box comes back
                                   {1, rows.styles[1]}};  // everything goes back where it was
  for (size_t k = 0; k < steps.size(); ++k) {
    const uint64_t before = kept.layout_version();
    rows.styles[steps[k].node] = steps[k].style;
    ASSERT_TRUE(kept.set_style(ids[steps[k].node], steps[k].style));
    ASSERT_TRUE(kept.compute_layout(ids[0], space(120.6f, 80)));
    EXPECT_NE(kept.layout_version(), before) << "step " << k;
    Tree fresh;
    const std::vector<NodeId> fresh_ids = rows.build(fresh);
    ASSERT_TRUE(fresh.compute_layout(fresh_ids[0], space(120.6f, 80)));
    for (size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(*kept.layout(ids[i]), *fresh.layout(fresh_ids[i])) << "step " << k << " node " << i;
  }
}

// Rows of two measured leaves in a column; what each leaf measures is in
// `content`, by leaf number, and every measurement is counted.
struct MeasuredRows {
  static constexpr int ROWS = 5;
  Tree tree;
  std::vector<Size<float>> content;
  std::vector<NodeId> leaves, rows;
  NodeId root = 0;
  std::vector<int> measured;

  explicit MeasuredRows(const std::vector<Size<float>>& sizes) : content(sizes) {
    for (int r = 0; r < ROWS; ++r) {
      std::vector<NodeId> pair;
      for (int k = 0; k < 2; ++k) {
        Style leaf;
        leaf.flex_grow = float(k);
        pair.push_back(*tree.new_leaf(leaf));
        leaves.push_back(pair.back());
      }
      Style row;
      row.align_items = AlignItems::Center;
      row.padding.top = Length::px(0.35f);
      rows.push_back(*tree.new_with_children(row, pair));
    }
    Style column;
    column.flex_direction = FlexDirection::Column;
    root = *tree.new_with_children(column, rows);
  }
  void compute() {
    auto measure = [this](const MeasureFunction::Known& k, const MeasureFunction::Available& a,
                          NodeId n) {
      const size_t at = size_t(std::find(leaves.begin(), leaves.end(), n) - leaves.begin());
      measured.push_back(int(at));
      Size<float> c = content[at];
      // Content that wraps: narrower space makes it taller.
      if (a.width.is_definite() && a.width.value < c.width) {
        c.height *= std::ceil(c.width / std::max(1.f, a.width.value));
        c.width = a.width.value;
      }
      return Size<float>{k.width.value_or(c.width), k.height.value_or(c.height)};
    };
    ASSERT_TRUE(tree.compute_layout(root, space(90.5f, 200), MeasureFunction(measure)));
  }
};

TEST(Cache, AChangeThatLeavesASizeAloneStopsThere) {
  std::vector<Size<float>> sizes;
  for (int i = 0; i < 2 * MeasuredRows::ROWS; ++i) sizes.push_back({20.5f + i, 7.25f + i % 3});
  MeasuredRows kept(sizes);
  kept.compute();

  // Each step changes one leaf's content and marks it dirty; the kept tree
  // must lay out as a tree measured afresh, and a leaf whose answers stay
  // the same must not make any other leaf be measured again.
  struct Step {
    int leaf;
    Size<float> size;
    bool others_measured;
  };
  const std::vector<Step> steps = {
      {4, sizes[4], false},       // the same content again
      {4, {24.5f, 7.25f}, true},  // wider: its row's other leaf shrinks
      {7, {27.5f, 40.f}, true},   // taller: every row below moves down
      {7, sizes[7], true},        // and back
      {2, {80.f, 7.25f}, true},   // wider than its share: it wraps
  };
  for (size_t k = 0; k < steps.size(); ++k) {
    kept.content[steps[k].leaf] = steps[k].size;
    ASSERT_TRUE(kept.tree.mark_dirty(kept.leaves[steps[k].leaf]));
    EXPECT_TRUE(*kept.tree.dirty(kept.root));
    kept.measured.clear();
    kept.compute();
    EXPECT_FALSE(*kept.tree.dirty(kept.root));
    const bool others = std::any_of(kept.measured.begin(), kept.measured.end(),
                                    [&](int m) { return m != steps[k].leaf; });
    if (!steps[k].others_measured) {
      EXPECT_FALSE(others) << "step " << k;
    }
    MeasuredRows fresh(kept.content);
    fresh.compute();
    for (size_t i = 0; i < kept.leaves.size(); ++i) {
      EXPECT_EQ(*kept.tree.layout(kept.leaves[i]), *fresh.tree.layout(fresh.leaves[i]))
          << "step " << k << " leaf " << i;
      EXPECT_EQ(*kept.tree.unrounded_layout(kept.leaves[i]),
                *fresh.tree.unrounded_layout(fresh.leaves[i]))
          << "step " << k << " leaf " << i;
    }
    for (int r = 0; r < MeasuredRows::ROWS; ++r)
      EXPECT_EQ(*kept.tree.layout(kept.rows[r]), *fresh.tree.layout(fresh.rows[r]))
          << "step " << k << " row " << r;
  }

  // A style change of a row's leaf reaches the row, which reads its
  // children's styles itself.
  Style grown;
  grown.flex_grow = 3;
  ASSERT_TRUE(kept.tree.set_style(kept.leaves[0], grown));
  kept.compute();
  MeasuredRows fresh(kept.content);
  ASSERT_TRUE(fresh.tree.set_style(fresh.leaves[0], grown));
  fresh.compute();
  for (size_t i = 0; i < kept.leaves.size(); ++i)
    EXPECT_EQ(*kept.tree.layout(kept.leaves[i]), *fresh.tree.layout(fresh.leaves[i])) << i;
}

// Edges go to the nearest 1/64 px step, then halves round away from zero:
// a float error just below a half rounds as the half it stands for.
TEST(Rounding, HalvesOfStepsRoundAwayFromZeroAtAnyMagnitude) {
  const std::pair<float, float> cases[] = {{2.5f, 3.f},
                                           {-2.5f, -3.f},
                                           {-0.5f, -1.f},
                                           {0.49999997f, 1.f},
                                           {-0.49999997f, -1.f},
                                           {0.492f, 0.f},
                                           {-0.492f, 0.f},
                                           {1.5f, 2.f},
                                           {8388607.5f, 8388608.f},
                                           {-8388607.5f, -8388608.f},
                                           {3e9f, 3e9f},
                                           {-3e9f, -3e9f},
                                           {0.f, 0.f}};
  for (auto [v, want] : cases) {
    Tree tree;
    Style box = sized(10, 10);
    box.margin.left = Length::px(v);
    NodeId n = *tree.new_leaf(box);
    NodeId root = *tree.new_with_children(Style{}, std::vector{n});
    ASSERT_TRUE(tree.compute_layout(root, space(100, 100)));
    EXPECT_EQ(tree.layout(n)->location.x, want) << v;
  }
}

// The same two roundings over edges of every sign and magnitude the engine
// keeps in whole 1/64 px steps, and past that range: steps and halves of steps
// exactly, floats a few units off them, and the four edges of a box in and out
// of range together.
TEST(Rounding, EveryEdgeRoundsAsItsStepThenItsPixel) {
  auto whole = [](float v) { return std::round(std::round(v * 64.f) / 64.f); };
  std::vector<float> values;
  for (float scale : {1.f / 64, 1.f, 37.f, 1021.f, 131071.f, 131072.f, 1e6f}) {
    for (int k = -40; k <= 40; ++k) {
      const float step = scale * float(k) / 32.f;
      values.push_back(step);
      values.push_back(std::nextafter(step, 1e30f));
      values.push_back(std::nextafter(step, -1e30f));
      values.push_back(step + 1.f / 128);
      values.push_back(step - 0.37f / 64);
    }
  }
  Tree tree;
  std::vector<NodeId> boxes;
  for (size_t i = 0; i < values.size(); ++i) {
    Style box;
    box.position = Position::Absolute;
    box.inset.left = Length::px(values[i]);
    box.inset.top = Length::px(values[(i * 7 + 3) % values.size()]);
    box.size = {Length::px(std::fabs(values[(i * 13 + 5) % values.size()])),
                Length::px(std::fabs(values[(i * 3 + 1) % values.size()]))};
    boxes.push_back(*tree.new_leaf(box));
  }
  NodeId root = *tree.new_with_children(Style{}, boxes);
  ASSERT_TRUE(tree.compute_layout(root, space(100, 100)));
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Layout u = *tree.unrounded_layout(boxes[i]);
    const Layout l = *tree.layout(boxes[i]);
    const float left = whole(u.location.x), top = whole(u.location.y);
    EXPECT_EQ(l.location.x, left) << values[i];
    EXPECT_EQ(l.location.y, top) << values[i];
    EXPECT_EQ(l.size.width, whole(u.location.x + u.size.width) - left) << values[i];
    EXPECT_EQ(l.size.height, whole(u.location.y + u.size.height) - top) << values[i];
  }
}

TEST(Style, EqualityComparesEveryField) {
  Style a, b;
  EXPECT_EQ(a, b);
  b.padding.left = Length::px(1);
  EXPECT_NE(a, b);
  b = a;
  b.grid_template_columns = {track(TrackSize::fr(1))};
  EXPECT_NE(a, b);
  b = a;
  b.align_self = AlignItems::Center;
  EXPECT_NE(a, b);
  // A percentage is not the same length as the same number of pixels.
  EXPECT_NE(Length::percent(50), Length::px(0.5f));
}

TEST(Style, SameBitsSeesAChangeOfAnyField) {
  using M = void (*)(Style&);
  const M changes[] = {
      [](Style& s) { s.display = Display::Grid; },
      [](Style& s) { s.position = Position::Absolute; },
      [](Style& s) { s.inset.bottom = Length::px(0); },
      [](Style& s) { s.size.height = Length::percent(10); },
      [](Style& s) { s.min_size.width = Length::px(1); },
      [](Style& s) { s.max_size.height = Length::px(1); },
      [](Style& s) { s.aspect_ratio = 1.5f; },
      [](Style& s) { s.margin.right = Length::automatic(); },
      [](Style& s) { s.padding.top = Length::px(2); },
      [](Style& s) { s.border.left = Length::px(1); },
      [](Style& s) { s.gap.height = Length::px(3); },
      [](Style& s) { s.overflow_x = Overflow::Hidden; },
      [](Style& s) { s.overflow_y = Overflow::Scroll; },
      [](Style& s) { s.flex_direction = FlexDirection::Column; },
      [](Style& s) { s.flex_wrap = FlexWrap::Wrap; },
      [](Style& s) { s.flex_grow = 1; },
      [](Style& s) { s.flex_shrink = 0; },
      [](Style& s) { s.flex_basis = Length::px(4); },
      [](Style& s) { s.align_items = AlignItems::Start; },
      [](Style& s) { s.align_self = AlignItems::Start; },
      [](Style& s) { s.justify_items = AlignItems::Start; },
      [](Style& s) { s.justify_self = AlignItems::Start; },
      [](Style& s) { s.align_content = AlignContent::Start; },
      [](Style& s) { s.justify_content = AlignContent::Start; },
      [](Style& s) { s.grid_template_columns = {track(TrackSize::fr(1))}; },
      [](Style& s) { s.grid_template_rows = {repeat(2, {TrackSize::px(5)})}; },
      [](Style& s) { s.grid_auto_columns = {TrackSize::min_content()}; },
      [](Style& s) { s.grid_auto_rows = {TrackSize::max_content()}; },
      [](Style& s) { s.grid_column.start = GridPlacement::line(2); },
      [](Style& s) { s.grid_row.end = GridPlacement::span(2); },
  };
  Style base;
  base.grid_template_rows = {repeat(2, {TrackSize::px(4)})};
  EXPECT_TRUE(same_bits(base, Style(base)));
  for (size_t k = 0; k < std::size(changes); ++k) {
    Style changed = base;
    changes[k](changed);
    EXPECT_FALSE(same_bits(base, changed)) << "change " << k;
    EXPECT_FALSE(same_bits(changed, base)) << "change " << k;
  }
  // Floats by their bits: a NaN is the same as itself, -0 is not 0.
  Style nan = base, also_nan = base, negative_zero = base;
  nan.flex_grow = also_nan.flex_grow = NaN;
  EXPECT_TRUE(same_bits(nan, also_nan));
  negative_zero.flex_grow = -0.f;
  EXPECT_FALSE(same_bits(base, negative_zero));
  // The bytes between fields do not count: copies made over different
  // garbage are the same, and a change among them is still seen.
  alignas(Style) unsigned char zeros[sizeof(Style)], junk[sizeof(Style)];
  std::memset(zeros, 0, sizeof zeros);
  std::memset(junk, 0xa5, sizeof junk);
  Style* clean = new (zeros) Style(base);
  Style* dirty = new (junk) Style(base);
  EXPECT_TRUE(same_bits(*clean, *dirty));
  dirty->flex_basis = Length::px(4);
  EXPECT_FALSE(same_bits(*clean, *dirty));
  std::destroy_at(clean);
  std::destroy_at(dirty);
}

TEST(Display, NoneTakesNoRoomAndLaysOutNothing) {
  Tree tree;
  NodeId inner = *tree.new_leaf(sized(30, 30));
  Style hidden = sized(50, 50);
  hidden.display = Display::None;
  NodeId gone = *tree.new_with_children(hidden, std::vector{inner});
  NodeId after = *tree.new_leaf(sized(10, 10));
  NodeId root = *tree.new_with_children(Style{}, std::vector{gone, after});
  ASSERT_TRUE(tree.compute_layout(root, space(100, 100)));
  EXPECT_EQ(*tree.layout(gone), Layout{});
  EXPECT_EQ(*tree.layout(inner), Layout{});
  EXPECT_EQ(tree.layout(after)->location.x, 0);
}

}  // namespace
}  // namespace layout
