/*
 * Tests the measuring of leaf nodes. measure_intrinsic fits a fixed intrinsic size to the width it
 * is offered. MeasureLeaf looks up a node's text, then its intrinsic size, by node id.
 * measure_text_node picks a width by the kind of question asked and stays finite on hostile input.
 * MeasureCache returns the same sizes as the uncached measure and keeps its size bounded. Expected
 * text sizes come from calling the typesetter's layout_clamped directly with the same parameters,
 * so the tests follow the typesetter rather than fixed numbers.
 */
#include "quorvel-compositor/render/medicion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "apoyo.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;
using layout::AvailableSpace;
using Known = KnownDimensions;
using Avail = quorvel_compositor::AvailableSpace;

// One typesetter is allocated on first call and never freed, and every test in the file shares it.
quorvel_text::Typesetter& ts() {
  static quorvel_text::Typesetter* t = new quorvel_text::Typesetter();
  return *t;
}

// A definite width with unbounded height; MAX and MIN ask for max-content and min-content width,
// with height also unbounded.
Avail definite(float w) { return {AvailableSpace::definite(w), AvailableSpace::max_content()}; }
const Avail MAX{AvailableSpace::max_content(), AvailableSpace::max_content()};
const Avail MIN{AvailableSpace::min_content(), AvailableSpace::max_content()};

TEST(MeasureLeaf, IntrinsicSizeFitsTheWidthGiven) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    IntrinsicSize size;
    Known known;
    Avail avail;
    layout::Size<float> want;
  } cases[] = {
      {{200, 100}, {}, definite(50), {50, 25}},
      {{200, 100}, {}, MAX, {200, 100}},
      {{200, 100}, {}, MIN, {0, 0}},
      {{200, 100}, {80, std::nullopt}, definite(50), {80, 40}},
      {{200, 100}, {std::nullopt, 7}, MAX, {200, 7}},
      {{0, 30}, {}, MAX, {0, 30}},
      {{-20, -5}, {}, MAX, {0, 0}},
      {{NaN, 40}, {}, definite(50), {0, 40}},
      {{200, 100}, {}, definite(-10), {0, 0}},
  };
  // Traced cases: 200x100 offered width 50 scales by 0.25 to 50x25; a known width of 80 keeps the
  // ratio, giving 80x40; a known height of 7 keeps width 200 without rescaling it; min-content,
  // negative sizes and a negative width all give 0, and a NaN width becomes 0 while the height of
  // 40 stays.
  for (const Case& c : cases) {
    auto got = measure_intrinsic(c.size, c.known, c.avail);
    EXPECT_EQ(got, c.want) << c.size.width << "x" << c.size.height;
  }
}

TEST(MeasureLeaf, LooksUpTextThenIntrinsicSizeThenNothing) {
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m = mount(
      tree,
      V().child(V().text("hola", 16, NEGRO)).child(V().intrinsic_size({200, 100})).child(V()));
  const MeasureLeaf frame = MeasureLeaf::frame(ts(), m);
  const MeasureLeaf text_only = MeasureLeaf::text_only(ts(), m);
  // Node 1 has text, node 2 an intrinsic size and node 3 neither; text_only ignores the intrinsic
  // size and answers 0x0 for node 2.
  EXPECT_GT(frame({}, MAX, m.nodes[1].node_id).width, 0);
  EXPECT_EQ(frame({}, MAX, m.nodes[2].node_id), (layout::Size<float>{200, 100}));
  EXPECT_EQ(text_only({}, MAX, m.nodes[2].node_id), (layout::Size<float>{0, 0}));
  EXPECT_EQ(frame({}, MAX, m.nodes[3].node_id), (layout::Size<float>{0, 0}));
}

// A 16-point measure of `s`, with every other field left at its default.
TextMeasure texto(std::string s) {
  TextSpec t;
  t.text = std::move(s);
  t.size = 16;
  return TextMeasure::of(t);
}

// Lays the text out, centred, at an optional maximum width and returns width(), which excludes the
// trailing blank that full_width() includes.
float clamped_width(const TextMeasure& m, std::optional<float> max) {
  auto l = ts().layout_clamped(m.text, m.size, max, quorvel_text::TextAlign::Center, m.line_height,
                               false, std::nullopt, m.weight, std::nullopt, false, false, false, 0,
                               0, false, "", "", 100);
  return l.width();
}

TEST(MeasureTextNode, WidthBoundsFollowTheQuestion) {
  const TextMeasure m = texto("una frase bastante larga para partir ");
  const auto full = ts().layout_clamped(
      m.text, m.size, std::nullopt, quorvel_text::TextAlign::Center, m.line_height, false,
      std::nullopt, m.weight, std::nullopt, false, false, false, 0, 0, false, "", "", 100);
  // The string ends in a space, so this checks the premise of the expectations below: full_width
  // is wider than width.
  ASSERT_GT(full.full_width(), full.width());  // the trailing blank

  // Unbounded questions answer with the trailing white space.
  EXPECT_EQ(measure_text_node(ts(), m, {}, MAX).width, full.full_width());
  TextMeasure sin_partir = m;
  sin_partir.no_wrap = true;
  // no_wrap answers like an unbounded question even when a definite width of 50 is offered.
  EXPECT_EQ(measure_text_node(ts(), sin_partir, {}, definite(50)).width, full.full_width());

  // Bounded ones without it, at the bound.
  EXPECT_EQ(measure_text_node(ts(), m, {100, std::nullopt}, MAX).width, clamped_width(m, 101));
  EXPECT_EQ(measure_text_node(ts(), m, {}, definite(120)).width, clamped_width(m, 120));
  const auto min = measure_text_node(ts(), m, {}, MIN);
  // Min-content lays out at a maximum width of 0, so each word takes its own line, and the result
  // is narrower and taller than the single max-content line.
  EXPECT_EQ(min.width, clamped_width(m, 0));
  EXPECT_LT(min.width, 120);
  EXPECT_GT(min.height, measure_text_node(ts(), m, {}, MAX).height);  // one word a line
}

TEST(MeasureTextNode, RichSpansAreLaidOutAsSpans) {
  TextMeasure m = texto("grande y chica");
  quorvel_text::TextSpan grande;
  // The span covers bytes 0 to 6, "grande", at size 40 against a base of 16, which makes the line
  // taller.
  grande.start = 0, grande.end = 6, grande.size = 40;
  m.spans = std::vector{grande};
  const auto got = measure_text_node(ts(), m, {}, MAX);
  const TextMeasure plain = texto("grande y chica");
  EXPECT_GT(got.height, measure_text_node(ts(), plain, {}, MAX).height);
}

TEST(MeasureTextNode, BadInputGivesAFiniteSize) {
  const float inf = std::numeric_limits<float>::infinity();
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  std::vector<TextMeasure> cases;
  // Size, line height and letter spacing all take the same hostile value.
  for (float size : {NaN, inf, -inf, -5.0f, 0.0f, 1e30f}) {
    TextMeasure m = texto("abc def");
    m.size = size;
    m.line_height = size;
    m.letter_spacing = size;
    cases.push_back(m);
  }
  cases.push_back(texto(""));
  cases.push_back(texto(std::string(200000, 'x') + " " + std::string(1000, 'y')));
  for (const TextMeasure& m : cases) {
    // 8 text cases × 5 available widths × 3 known widths gives 120 measurements, each checked to
    // be finite and non-negative.
    for (const Avail& a : {MAX, MIN, definite(NaN), definite(inf), definite(-3)}) {
      for (Known k : {Known{}, Known{NaN, std::nullopt}, Known{inf, std::nullopt}}) {
        const auto s = measure_text_node(ts(), m, k, a);
        EXPECT_TRUE(std::isfinite(s.width) && s.width >= 0) << m.size;
        EXPECT_TRUE(std::isfinite(s.height) && s.height >= 0) << m.size;
      }
    }
  }
  // Empty text measures exactly 0 wide.
  EXPECT_EQ(measure_text_node(ts(), texto(""), {}, MAX).width, 0);
}

}  // namespace
}  // namespace quorvel_compositor

namespace quorvel_compositor {
namespace {

using namespace prueba;

TEST(MeasureCache, ServesWhatTheTypesetterWouldAndStaysBounded) {
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m = mount(
      tree, V().child(V().text("una etiqueta", 14, NEGRO)).child(V().text("otra", 14, NEGRO)));
  MeasureCache cache;
  const MeasureLeaf plain = MeasureLeaf::frame(ts(), m);
  const MeasureLeaf cached = MeasureLeaf::frame(ts(), m).with_cache(cache);
  const layout::AvailableSpace mx = layout::AvailableSpace::max_content();
  const Avail questions[] = {{mx, mx},
                             {layout::AvailableSpace::definite(30), mx},
                             {layout::AvailableSpace::min_content(), mx}};
  // The first round fills the cache and the second reads from it; both are compared with the
  // uncached measure.
  for (int round = 0; round < 2; ++round)
    for (const Avail& a : questions)
      for (size_t i : {1, 2})
        EXPECT_EQ(cached({}, a, m.nodes[i].node_id), plain({}, a, m.nodes[i].node_id));
  // 3 questions × 2 text nodes make 6 entries, and the second round adds none.
  EXPECT_EQ(cache.size(), 6u);
  // A different text is a different key.
  TextMeasure t = m.measures.at(m.nodes[1].node_id);
  // The key depends on the text: one extra character gives a different key.
  const uint64_t k = measure_key(t, {}, questions[0]);
  t.text += "!";
  EXPECT_NE(measure_key(t, {}, questions[0]), k);

  // Three times the capacity in distinct keys must still leave at most twice the capacity stored.
  for (uint64_t i = 0; i < 3 * MeasureCache::CAPACITY; ++i) cache.put(i, {1, 1});
  EXPECT_LE(cache.size(), 2 * MeasureCache::CAPACITY);
}

}  // namespace
}  // namespace quorvel_compositor
