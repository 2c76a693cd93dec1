/*
 * Tests the View<Msg> builder. A fresh view fills its parent and has no rare part. Rarely used
 * properties go into a rare part that builders create only when one is set. Setting text replaces
 * the whole TextSpec. Handlers and painters are held so that copies share one callable. Builders
 * chain on rvalues, so each step moves the view along.
 */
#include "quorvel-compositor/view.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel_compositor {
namespace {

// Equality lets optional<Msg> results from handlers be compared directly.
struct Msg {
  int n = 0;
  friend bool operator==(const Msg&, const Msg&) = default;
};
using V = View<Msg>;

constexpr Color BLANCO{1, 1, 1, 1};
constexpr Color ROJO{1, 0, 0, 1};

TEST(View, NewViewFillsItsParentAndHasNoRarePart) {
  V v;
  EXPECT_EQ(v.style().size.width, pct(100));
  EXPECT_EQ(v.style().size.height, pct(100));
  EXPECT_EQ(v.rare(), nullptr);
  EXPECT_FALSE(v.text());
  EXPECT_TRUE(v.children().empty());
}

TEST(View, TextReplacesTheWholeSpecWithDefaults) {
  // ellipsis(3) sets max_lines to 3, and text_with edits the spec already set.
  V v = V().text("uno", 14, ROJO).ellipsis(3).text_with([](TextSpec& t) { t.align = 0; });
  ASSERT_TRUE(v.text());
  EXPECT_EQ(v.text()->max_lines, 3u);
  // Calling text again discards max_lines, ellipsis and the changed align, back to the defaults
  // checked below.
  v = std::move(v).text("dos", 20, BLANCO);
  const TextSpec& t = *v.text();
  EXPECT_EQ(t.text, "dos");
  EXPECT_EQ(t.size, 20);
  EXPECT_EQ(t.color, BLANCO);
  EXPECT_FALSE(t.max_lines);
  EXPECT_FALSE(t.ellipsis);
  EXPECT_EQ(t.align, 1);
  EXPECT_EQ(t.weight, 400);
  EXPECT_FLOAT_EQ(t.line_height, 1.2f);
  EXPECT_EQ(t.width, 100);
}

TEST(View, AssigningAViewItsOwnChildKeepsTheChild) {
  V v = V().child(V().text("hijo", 10, ROJO).child(V()));
  // The moved-from child lives inside v's own child list, which this assignment replaces; the test
  // checks that its contents survive.
  v = std::move(v.children()[0]);
  ASSERT_TRUE(v.text());
  EXPECT_EQ(v.text()->text, "hijo");
  EXPECT_EQ(v.children().size(), 1u);
}

TEST(View, EllipsisNeedsTextAndKeepsAtLeastOneLine) {
  V con = V().text("x", 10, ROJO).ellipsis(0);
  // A count of 0 is raised to 1 line.
  EXPECT_EQ(con.text()->max_lines, 1u);
  EXPECT_TRUE(con.text()->ellipsis);
  // With no text, ellipsis changes nothing and does not create the rare part.
  V sin = V().ellipsis(0);
  EXPECT_FALSE(sin.text());
  EXPECT_EQ(sin.rare(), nullptr);
}

TEST(View, TextAndSemanticsAskedForButNeverSetAreTakenAsAbsent) {
  V v;
  (void)v.text();
  (void)v.semantics();
  // Merely reading text and semantics must not leave an empty value for take_* to return.
  EXPECT_FALSE(v.take_text());
  EXPECT_FALSE(v.take_semantics());
  V w = V().text("x", 10, ROJO);
  const std::optional<TextSpec> t = w.take_text();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text, "x");
  // take_text moved the text out; semantics, never set, stays absent.
  EXPECT_FALSE(std::as_const(w).semantics());
}

TEST(View, RareBuildersCreateTheRarePartWithDefaults) {
  V v = V().background(ROJO).corner_radius(4).border(2, BLANCO);
  ASSERT_NE(v.rare(), nullptr);
  const ViewRare<Msg>& r = *v.rare();
  ASSERT_TRUE(r.border);
  EXPECT_EQ(r.border->width, 2);
  EXPECT_EQ(r.border->color, BLANCO);
  // Fields not set by a builder keep the rare part's defaults.
  EXPECT_EQ(r.image_fit, 4);
  EXPECT_FALSE(r.cursor);
  EXPECT_FALSE(r.blend);
  EXPECT_FALSE(r.on_click_at);
  EXPECT_FALSE(r.on_pointer_leave);
  EXPECT_TRUE(r.filters.empty());
  // The inline properties are untouched.
  EXPECT_EQ(v.background(), ROJO);
  EXPECT_EQ(v.corner_radius(), 4);
}

TEST(View, SecondPainterReleasesTheFirst) {
  auto primero = std::make_shared<int>(1);
  auto segundo = std::make_shared<int>(2);
  V v = V().paint_with([primero](vec::Scene&, quorvel_text::Typesetter&, const PaintRect&) {});
  // Two owners of primero: the local and the closure stored in the view.
  EXPECT_EQ(primero.use_count(), 2);
  v = std::move(v).paint_with(
      [segundo](vec::Scene&, quorvel_text::Typesetter&, const PaintRect&) {});
  // Replacing the painter destroyed the first closure and its captured pointer.
  EXPECT_EQ(primero.use_count(), 1);
  EXPECT_EQ(segundo.use_count(), 2);
}

TEST(View, CopyingAHandlerSharesTheCallable) {
  auto capturado = std::make_shared<int>(0);
  V v = V().on_click_at([capturado](float x, float y, float, float) -> std::optional<Msg> {
    return Msg{int(x + y)};
  });
  PointHandler<Msg> copia = v.rare()->on_click_at;
  EXPECT_TRUE(copia.same(v.rare()->on_click_at));
  // One callable, two handles: the view's and the copy.
  EXPECT_EQ(copia.use_count(), 2);
  EXPECT_EQ(capturado.use_count(), 2);  // the closure itself was not copied
  EXPECT_EQ(copia(2, 3, 0, 0), Msg{5});

  // Callable from several threads at once.
  std::vector<std::thread> hilos;
  std::vector<int> vistos(4);
  for (int i = 0; i < 4; ++i)
    hilos.emplace_back([&, i] { vistos[i] = copia(float(i), 1, 0, 0)->n; });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(vistos, (std::vector<int>{1, 2, 3, 4}));
}

TEST(View, ChainedBuildersSetStyleMessagesAndChildren) {
  // padding(1, 2, 3, 4) puts 1 on the left and 4 at the bottom; gap(5, 6) puts 6 in the height.
  V v = V().size(px(100), pct(50))
            .padding(1, 2, 3, 4)
            .gap(5, 6)
            .flex_grow(2)
            .on_click(Msg{7})
            .on_pointer_leave(Msg{8})
            .children({})
            .child(V().text("a", 12, ROJO))
            .child(V());
  EXPECT_EQ(v.style().size.width, px(100));
  EXPECT_EQ(v.style().padding.left, px(1));
  EXPECT_EQ(v.style().padding.bottom, px(4));
  EXPECT_EQ(v.style().gap.height, px(6));
  EXPECT_EQ(v.style().flex_grow, 2);
  // on_click is stored on the view, while on_pointer_leave goes into the rare part.
  EXPECT_EQ(v.on_click(), Msg{7});
  EXPECT_EQ(v.rare()->on_pointer_leave, Msg{8});
  ASSERT_EQ(v.children().size(), 2u);
  EXPECT_TRUE(v.children()[0].text());
}

}  // namespace
}  // namespace quorvel_compositor
