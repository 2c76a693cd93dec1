/*
 * Tests the width and size measuring helpers against full layouts. text_width lays out nothing for
 * an empty text and must match text_width_with on a given Typesetter while ignoring trailing
 * blanks; measure must give the size of layout_block; and medir::medir_peticion applies a
 * request's letter spacing and line limit only when it has no spans, otherwise following the
 * spans' layout. The Typesetter's counter of built layouts shows how many full layouts each path
 * builds.
 */
#include "quorvel-text/medir.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "apoyo.hpp"

namespace quorvel_text {
namespace {

TEST(TextWidth, EmptyTextTouchesNothing) {
  // A thread of its own, so that no other test has built its typesetter.
  bool creado_tras_vacio = true, creado_tras_texto = false;
  float vacio = -1;
  // Empty text must return 0 before any typesetter exists; only the call with "x" builds one.
  std::thread([&] {
    vacio = text_width("", 12);
    creado_tras_vacio = measure_ts_creado();
    text_width("x", 12);
    creado_tras_texto = measure_ts_creado();
  }).join();
  EXPECT_EQ(vacio, 0);
  EXPECT_FALSE(creado_tras_vacio);
  EXPECT_TRUE(creado_tras_texto);
}

TEST(TextWidth, AgreesWithTheTypesetterAndIgnoresTrailingBlanks) {
  Typesetter ts;
  for (const char* t : {"arrastrando 3 archivos", "x", "\U0001F600 ok"}) {
    EXPECT_FLOAT_EQ(text_width(t, 12), text_width_with(ts, t, 12)) << t;
    EXPECT_FLOAT_EQ(text_width(t, 11), text_width_with(ts, t, 11)) << t;
  }
  // The trailing spaces and tab add no width.
  EXPECT_FLOAT_EQ(text_width("abc  \t", 12), text_width("abc", 12));
  EXPECT_GT(text_width("abc", 12), 0);
  EXPECT_EQ(text_width_with(ts, "", 12), 0);
  // Only text_width_with uses ts: three texts at two sizes build six layouts, and the empty text
  // adds none.
  EXPECT_EQ(ts.maquetas_construidas(), 3u * 2);
}

TEST(TextBlock, MeasureMatchesItsLayout) {
  Typesetter ts;
  TextBlock b;
  b.text = "un bloque de texto que se parte en varias lineas";
  b.size = 13;
  b.max_width = 90;
  b.family = "Liberation Mono";
  const PlainLayout l = layout_block(ts, b);
  const Medida m = measure(ts, b);
  EXPECT_GT(l.line_count(), 1u);
  EXPECT_FLOAT_EQ(m.width, l.width());
  EXPECT_FLOAT_EQ(m.height, l.height());
  EXPECT_EQ(prueba::familia_en(l, 0), "Liberation Mono");
  // Both calls build only one layout between them.
  EXPECT_EQ(ts.maquetas_construidas(), 1u);
}

TEST(MedirPeticion, SpansOrClampedLayout) {
  Typesetter ts;
  const std::string texto = "uno dos tres cuatro cinco seis siete ocho  ";
  medir::TextoWire r;
  r.size = 14;

  const auto simple = medir::medir_peticion(ts, texto, r, std::nullopt);
  // This text ends in two spaces, and full_width is expected to be larger than width.
  EXPECT_GT(simple.full_width, simple.width);
  const auto plano = prueba::simple(ts, texto);
  EXPECT_FLOAT_EQ(simple.width, plano.width());
  EXPECT_FLOAT_EQ(simple.height, plano.height());

  // Without spans the request's spacing and line limit apply.
  medir::TextoWire espaciada = r;
  espaciada.letter_spacing = 2;
  // With 2 px between each of some forty characters, the width must grow by well over 10.
  EXPECT_GT(medir::medir_peticion(ts, texto, espaciada, std::nullopt).width, simple.width + 10);
  medir::TextoWire limitada = r;
  limitada.max_lines = 1;
  limitada.ellipsis = true;
  // One line with an ellipsis at width 60 is expected to be as tall as the plain single-line
  // layout.
  const auto corta = medir::medir_peticion(ts, texto, limitada, 60.0f);
  EXPECT_NEAR(corta.height, plano.height(), 0.01);

  // With spans they do not; an empty span changes nothing.
  medir::TextoWire con_spans = r;
  medir::RangoWire vacio;
  // An empty span, start equal to end, whose 40 px size must change nothing.
  vacio.start = vacio.end = 3;
  vacio.size = 40;
  con_spans.spans.push_back(vacio);
  const auto base = medir::medir_peticion(ts, texto, con_spans, 60.0f);
  medir::TextoWire ignorada = con_spans;
  // With spans present, spacing, line limit, ellipsis, features, variations and stretch are all
  // expected to be ignored, so the size must equal base.
  ignorada.letter_spacing = 5, ignorada.word_spacing = 5, ignorada.max_lines = 1,
  ignorada.ellipsis = true;
  ignorada.features = "\"smcp\"", ignorada.variations = "\"wght\" 900", ignorada.width = 50;
  const auto m = medir::medir_peticion(ts, texto, ignorada, 60.0f);
  EXPECT_FLOAT_EQ(m.width, base.width);
  EXPECT_FLOAT_EQ(m.height, base.height);
  // A spans layout with no spans at width 60 gives the same size as the request with the empty
  // span.
  const auto sin = ts.layout_spans(texto, 14, RunBrush{}, 400, 1.2f, false, std::nullopt, false,
                                   false, {}, 60.0f, TextAlign::Start);
  EXPECT_FLOAT_EQ(base.width, sin.width());
  EXPECT_FLOAT_EQ(base.height, sin.height());

  // A span's size reaches the layout.
  medir::TextoWire grande = r;
  medir::RangoWire tres;
  tres.size = 28;
  tres.end = 3;
  grande.spans.push_back(tres);
  // The first three bytes at 28 px, twice the base 14, are expected to raise the height above 1.5
  // times the plain one.
  EXPECT_GT(medir::medir_peticion(ts, texto, grande, std::nullopt).height, simple.height * 1.5f);
}

}  // namespace
}  // namespace quorvel_text
