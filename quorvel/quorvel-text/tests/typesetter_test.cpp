#include "quorvel-text/typesetter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "apoyo.hpp"

namespace quorvel_text {
namespace {

using prueba::familia_en;
using prueba::run_en;
using prueba::simple;

constexpr RunBrush NEGRO{0, 0, 0, 1};
constexpr RunBrush ROJO{1, 0, 0, 1};
constexpr RunBrush VERDE{0, 1, 0, 1};
const char* const LARGO =
    "uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce";

TEST(PilaMonoespaciada, PicksOneNerdFontAfterLiberationMono) {
  struct Caso {
    std::vector<std::string> familias;
    std::string pila;
  } casos[] = {
      {{}, "Liberation Mono"},
      {{"Inter", "DejaVu Sans"}, "Liberation Mono"},
      {{"Hack Nerd Font", "Hack Nerd Font Mono"}, "Liberation Mono, Hack Nerd Font Mono"},
      {{"Zed Nerd Font Mono", "Abc Nerd Font Mono", "Abc Nerd Font"},
       "Liberation Mono, Abc Nerd Font Mono"},
      {{"Fira Nerd Font Propo", "Zed Nerd Font"}, "Liberation Mono, Zed Nerd Font"},
      {{"Fira Nerd Font Propo"}, "Liberation Mono, Fira Nerd Font Propo"},
      // Byte-wise order: upper case sorts before lower case.
      {{"b Nerd Font", "B Nerd Font"}, "Liberation Mono, B Nerd Font"},
  };
  for (const auto& c : casos) EXPECT_EQ(elegir_pila_monoespaciada(c.familias), c.pila);
  Typesetter ts;
  EXPECT_EQ(ts.pila_monoespaciada(), "Liberation Mono");
}

TEST(Typesetter, FamilyQueriesSeeTheRegisteredFonts) {
  Typesetter ts;
  EXPECT_EQ(ts.familias_disponibles(),
            (std::vector<std::string>{"DejaVu Sans", "Inter", "Liberation Mono"}));
  EXPECT_TRUE(ts.hay_familia("Inter"));
  EXPECT_TRUE(ts.hay_familia("liberation MONO"));
  EXPECT_FALSE(ts.hay_familia("Liberation Mon"));
  EXPECT_FALSE(ts.hay_familia("Comic Neue"));
  EXPECT_FALSE(ts.hay_fuente_de_emoji());
}

TEST(Typesetter, FamiliesResolveToTheRegisteredFonts) {
  Typesetter ts;
  EXPECT_EQ(familia_en(simple(ts, "Hola"), 0), "Inter");  // the default is sans-serif, Inter first
  EXPECT_EQ(familia_en(simple(ts, "Hola", std::nullopt, TextAlign::Start, "sans-serif"), 0),
            "Inter");
  EXPECT_EQ(familia_en(simple(ts, "Hola", std::nullopt, TextAlign::Start, "Liberation Mono"), 0),
            "Liberation Mono");
  EXPECT_EQ(
      familia_en(
          simple(ts, "Hola", std::nullopt, TextAlign::Start, "'No Such', \"Liberation Mono\""), 0),
      "Liberation Mono");
  // Characters Inter lacks fall back, DejaVu Sans last.
  EXPECT_EQ(familia_en(simple(ts, "a\u2614"), 1), "DejaVu Sans");

  const auto regular = ts.layout("abc", 14, std::nullopt, TextAlign::Start, 1.2f, false,
                                 "Liberation Mono", 400, false, false, 0, 0);
  const auto bold = ts.layout("abc", 14, std::nullopt, TextAlign::Start, 1.2f, false,
                              "Liberation Mono", 700, false, false, 0, 0);
  EXPECT_NE(regular.font(regular.runs()[0]).path(), bold.font(bold.runs()[0]).path());
}

TEST(Typesetter, WidthsLinesAndAlignment) {
  Typesetter ts;
  const auto sin = simple(ts, "Hola mundo");
  const auto con = simple(ts, "Hola mundo   ");
  EXPECT_GT(sin.width(), 0);
  EXPECT_FLOAT_EQ(con.width(), sin.width());
  EXPECT_GT(con.full_width(), con.width());
  EXPECT_EQ(sin.line_count(), 1u);
  EXPECT_EQ(simple(ts, "uno\ndos\n\ntres").line_count(), 4u);

  const float max = 120;
  for (TextAlign a : {TextAlign::Start, TextAlign::Center, TextAlign::End, TextAlign::Justify}) {
    const auto l = simple(ts, LARGO, max, a);
    ASSERT_GT(l.line_count(), 2u);
    EXPECT_LE(l.width(), max);
    EXPECT_FLOAT_EQ(l.height(), l.lines().back().top + l.lines().back().height);
    for (std::size_t i = 0; i < l.line_count(); ++i) {
      const auto& ln = l.lines()[i];
      const bool ultima = i + 1 == l.line_count();
      switch (a) {
        case TextAlign::Start:
          EXPECT_FLOAT_EQ(ln.x, 0);
          break;
        case TextAlign::Center:
          EXPECT_NEAR(ln.x + ln.full_width / 2, max / 2, 1.0);
          break;
        case TextAlign::End:
          EXPECT_NEAR(ln.x + ln.full_width, max, 0.01);
          break;
        case TextAlign::Justify:
          if (!ultima) {
            EXPECT_NEAR(ln.full_width, max, 1.0);
          }
          break;
      }
    }
  }
  // Without a maximum, lines align within the widest line.
  const auto centrado = simple(ts, "a\nancho ancho", std::nullopt, TextAlign::Center);
  EXPECT_NEAR(centrado.lines()[0].x + centrado.lines()[0].width / 2, centrado.width() / 2, 1.0);

  // Line height is a multiple of the font size.
  const auto alta = ts.layout("uno\ndos", 10, std::nullopt, TextAlign::Start, 3.0f, false,
                              std::nullopt, 400, false, false, 0, 0);
  EXPECT_NEAR(alta.height(), 60.0, 0.01);
}

TEST(Typesetter, LetterAndWordSpacing) {
  Typesetter ts;
  auto ancho = [&](std::string_view t, float letter, float word) {
    return ts
        .layout(t, 14, std::nullopt, TextAlign::Start, 1.2f, false, std::nullopt, 400, false, false,
                letter, word)
        .width();
  };
  const float base = ancho("a b c", 0, 0);
  EXPECT_NEAR(ancho("a b c", 0, 10), base + 20, 0.01);  // two separators
  EXPECT_NEAR(ancho("abc", 0, 10), ancho("abc", 0, 0), 0.01);
  EXPECT_GT(ancho("abcd", 3, 0), ancho("abcd", 0, 0) + 8);
  EXPECT_NEAR(ancho("a b c", std::numeric_limits<float>::quiet_NaN(), 0), base, 0.01);
}

TEST(Typesetter, BreakAnywhereSplitsLongWordsWithoutHyphens) {
  Typesetter ts;
  const std::string palabra = "supercalifragilistico";
  auto con = [&](bool anywhere) {
    return ts.layout_inner(
        {.text = palabra, .size = 14, .max_width = 30.0f, .break_anywhere = anywhere});
  };
  const auto normal = con(false);
  EXPECT_EQ(normal.line_count(), 1u);
  EXPECT_GT(normal.width(), 30);
  const auto partida = con(true);
  EXPECT_GT(partida.line_count(), 2u);
  EXPECT_LE(partida.width(), 30);
  EXPECT_EQ(partida.glyphs().size(), palabra.size());  // nothing inserted

  // A word of thousands of letters after a short justified line: it starts a
  // line of its own and fills every line greedily, one cluster more would
  // not fit; the line before it is still justified.
  std::string larga;
  for (int i = 0; i < 4000; ++i) larga += "AVWaverfiTyo"[i % 12];
  const std::string texto = "uno dos " + larga + " tres";
  for (float max : {57.0f, 131.0f, 390.0f}) {
    const auto l = ts.layout_inner({.text = texto,
                                    .size = 14,
                                    .max_width = max,
                                    .align = TextAlign::Justify,
                                    .break_anywhere = true});
    ASSERT_GT(l.line_count(), 3u);
    EXPECT_EQ(l.lines()[0].text_end, 8u);
    EXPECT_NEAR(l.lines()[0].full_width, max, 1.0) << max;
    EXPECT_EQ(l.clusters().size(), texto.size());
    for (std::size_t i = 1; i + 1 < l.line_count(); ++i) {
      const auto& ln = l.lines()[i];
      ASSERT_EQ(ln.text_start, l.lines()[i - 1].text_end);
      EXPECT_LE(ln.width, max + 1) << max << " line " << i;
      const auto siguiente =
          std::find_if(l.clusters().begin(), l.clusters().end(),
                       [&](const LayoutCluster& c) { return c.text_start == ln.text_end; });
      ASSERT_NE(siguiente, l.clusters().end());
      if (ln.text_end < 8 + larga.size()) {
        EXPECT_GT(ln.width + siguiente->advance, max) << max << " line " << i;
      }
    }
  }
}

// Every position of a layout, bit for bit.
std::string posiciones(const TextLayout& l) {
  char b[64];
  std::string out = std::to_string(l.text_len());
  auto f = [&](float v) {
    std::snprintf(b, sizeof b, " %a", static_cast<double>(v));
    out += b;
  };
  f(l.width()), f(l.full_width()), f(l.height());
  for (const LayoutLine& ln : l.lines()) f(ln.x), f(ln.top), f(ln.width), f(ln.full_width);
  for (const GlyphRunInfo& r : l.runs()) f(r.offset), f(r.baseline), f(r.advance);
  for (const LayoutGlyph& g : l.glyphs()) out += " " + std::to_string(g.id), f(g.x), f(g.y);
  for (const LayoutCluster& c : l.clusters()) f(c.x), f(c.advance);
  return out;
}

// A text that fits its width may be laid out without the engine's wrapping,
// which must not show: it matches the justified layout (always wrapped by the
// engine, its paragraphs' last lines not stretched), keeps its length, and
// its lines are aligned within the width, not within the text's own width.
TEST(Typesetter, TextsThatFitTheirWidthLayOutAsWrapped) {
  Typesetter ts;
  const float max = 201;
  for (const std::string_view texto : {"estrella 12 \u00B7 3", "uno\ndos tres",
                                       "\u05E9\u05DC\u05D5\u05DD abc", "a \U0001F600 b"}) {
    auto con = [&](TextAlign align) {
      return ts.layout_inner({.text = texto, .size = 14, .max_width = max, .align = align});
    };
    const PlainLayout inicio = con(TextAlign::Start);
    EXPECT_EQ(posiciones(inicio), posiciones(con(TextAlign::Justify))) << texto;
    EXPECT_EQ(inicio.text_len(), texto.size()) << texto;
    if (texto.starts_with("\u05E9")) continue;  // right to left: placed from the right
    const PlainLayout centro = con(TextAlign::Center), fin = con(TextAlign::End);
    for (std::size_t i = 0; i < inicio.line_count(); ++i) {
      const float sobra = max - inicio.lines()[i].full_width;
      EXPECT_EQ(inicio.lines()[i].x, 0) << texto;
      EXPECT_EQ(centro.lines()[i].x, std::floor(sobra / 2 + 0.5f)) << texto;
      EXPECT_EQ(fin.lines()[i].x, sobra) << texto;
    }
  }
}

TEST(ShapeCache, RepeatsHitAndGenerationsSwap) {
  Typesetter ts;
  simple(ts, "hola");
  simple(ts, "hola");
  EXPECT_EQ(ts.maquetas_construidas(), 1u);
  simple(ts, "hola", 100.0f);  // every input is part of the key
  EXPECT_EQ(ts.maquetas_construidas(), 2u);
  const auto a = ts.layout_inner({.text = "w", .size = 14, .width = 100.0f});
  const auto b = ts.layout_inner({.text = "w", .size = 14, .width = 100.005f});
  EXPECT_EQ(ts.maquetas_construidas(), 4u);  // no font width applied, still a key of its own
  EXPECT_FLOAT_EQ(a.width(), b.width());
  const auto c = ts.layout_inner({.text = "w", .size = -0.0f + 14, .letter_spacing = -0.0f});
  EXPECT_EQ(ts.maquetas_construidas(), 5u);  // -0 letter spacing differs from 0 by its bits
  (void)c;

  Typesetter t2;
  for (int i = 0; i < 512; ++i) simple(t2, "t" + std::to_string(i));
  EXPECT_EQ(t2.cache().current_len(), 512u);
  EXPECT_EQ(t2.cache().previous_len(), 0u);
  simple(t2, "nuevo");
  EXPECT_EQ(t2.cache().current_len(), 1u);
  EXPECT_EQ(t2.cache().previous_len(), 512u);
  const auto construidas = t2.maquetas_construidas();
  const auto temprano = simple(t2, "t0");  // served from the previous generation
  EXPECT_EQ(t2.maquetas_construidas(), construidas);
  EXPECT_EQ(t2.cache().current_len(), 2u);
  EXPECT_EQ(t2.cache().previous_len(), 511u);
  EXPECT_GT(temprano.width(), 0);
  // A full generation later, entries never used again are gone.
  for (int i = 0; i < 511; ++i) simple(t2, "u" + std::to_string(i));
  simple(t2, "v");
  simple(t2, "t1");
  EXPECT_EQ(t2.maquetas_construidas(), construidas + 513);
  simple(t2, "t0");  // used in the last generation: still there
  EXPECT_EQ(t2.maquetas_construidas(), construidas + 513);

  ts.font_context_mut();
  EXPECT_EQ(ts.cache().current_len() + ts.cache().previous_len(), 0u);
  simple(ts, "hola");
  EXPECT_EQ(ts.maquetas_construidas(), 6u);
}

// What a layout shows: every line, run and glyph with its font's file and size.
std::string volcado(const TextLayout& l) {
  std::string out = std::to_string(l.width()) + " " + std::to_string(l.height()) + "\n";
  for (const LayoutLine& ln : l.lines()) {
    out += "line " + std::to_string(ln.text_start) + "-" + std::to_string(ln.text_end) + " " +
           std::to_string(ln.x) + " " + std::to_string(ln.baseline) + "\n";
    for (const GlyphRunInfo& r : l.runs(ln)) {
      out += " run " + l.font(r).path() + " " + std::to_string(l.font(r).size) + " " +
             std::to_string(r.offset) + " " + std::to_string(r.advance) + ":";
      for (const LayoutGlyph& g : l.glyphs(r))
        out += " " + std::to_string(g.id) + "@" + std::to_string(g.x) + "," + std::to_string(g.y);
      out += "\n";
    }
  }
  return out;
}

TEST(Typesetter, LayoutsMadeAheadOnOtherThreadsAreTheSameAndAreCached) {
  auto encargo = [](std::string_view text) {
    Encargo e;
    e.text = text;
    e.size = 14;
    return e;
  };
  std::vector<Encargo> encargos;
  encargos.push_back(encargo("estrella 7 · 3"));
  encargos.push_back(encargo(LARGO));
  encargos.back().max_width = 90;
  encargos.back().align = TextAlign::Justify;
  encargos.push_back(encargo("centrado"));
  encargos.back().align = TextAlign::Center;
  encargos.back().max_width = 200;
  encargos.push_back(encargo("código"));
  encargos.back().family = "Liberation Mono";
  encargos.push_back(encargo("inclinado y espaciado"));
  encargos.back().italic = true;
  encargos.back().letter_spacing = 1.5f;
  encargos.back().weight = 700;
  encargos.push_back(encargo("supercalifragilisticoespialidoso"));
  encargos.back().break_anywhere = true;
  encargos.back().max_width = 40;
  encargos.push_back(encargo("estrella 7 · 3"));  // asked for twice, made once
  encargos.push_back(encargo("Inter"));
  encargos.back().family = "Inter";
  encargos.back().size = 30;

  auto inner = [](Typesetter& ts, const Encargo& e) { return ts.layout_inner(e); };
  Typesetter solo;
  std::vector<std::string> esperado;
  for (const Encargo& e : encargos) esperado.push_back(volcado(inner(solo, e)));

  Typesetter ts;
  ts.anticipar(encargos, 1);  // one thread: left for when they are asked for
  EXPECT_EQ(ts.maquetas_construidas(), 0u);
  (void)inner(ts, encargos[0]);  // one already cached is not made again
  ts.anticipar(encargos, 4);
  EXPECT_EQ(ts.maquetas_construidas(), encargos.size() - 1);
  EXPECT_EQ(ts.cache().current_len(), encargos.size() - 1);
  for (std::size_t i = 0; i < encargos.size(); ++i)
    EXPECT_EQ(volcado(inner(ts, encargos[i])), esperado[i]) << encargos[i].text;
  EXPECT_EQ(ts.maquetas_construidas(), encargos.size() - 1);
}

TEST(Typesetter, LayoutsMadeAheadSeeFontsRegisteredLater) {
  std::ifstream f("/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
                  std::ios::binary);
  if (!f) GTEST_SKIP() << "Liberation Mono Italic is not installed";
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), {});
  std::vector<std::string> textos;
  for (int i = 0; i < 40; ++i) textos.push_back("cursiva " + std::to_string(i));
  auto encargos = [&](bool italic) {
    std::vector<Encargo> out;
    for (const auto& t : textos) {
      Encargo e;
      e.text = t;
      e.italic = italic;
      e.family = "Liberation Mono";
      out.push_back(e);
    }
    return out;
  };
  Typesetter ts;
  ts.anticipar(encargos(false), 4);  // the helpers and their engines are made
  ASSERT_FALSE(ts.font_context_mut().register_font(bytes).empty());
  const std::vector<Encargo> italicas = encargos(true);
  ts.anticipar(italicas, 4);
  Typesetter despues;
  for (const Encargo& e : italicas) {
    const auto l = ts.layout(e.text, 16, std::nullopt, TextAlign::Start, 1.2f, true, e.family, 400,
                             false, false, 0, 0);
    const auto d = despues.layout(e.text, 16, std::nullopt, TextAlign::Start, 1.2f, true, e.family,
                                  400, false, false, 0, 0);
    EXPECT_EQ(l.font(l.runs()[0]).path(), d.font(d.runs()[0]).path()) << e.text;
  }
}

TEST(Typesetter, ClampedLayouts) {
  Typesetter ts;
  auto clamped = [&](std::string_view t, float max_width, std::optional<std::size_t> lines,
                     bool ellipsis, bool anywhere = false) {
    return ts.layout_clamped(t, 14, max_width, TextAlign::Start, 1.2f, false, std::nullopt, 400,
                             lines, ellipsis, false, false, 0, 0, anywhere, {}, {}, 100);
  };
  const auto completo = simple(ts, LARGO, 90.0f);
  ASSERT_GE(completo.line_count(), 5u);
  EXPECT_EQ(clamped(LARGO, 90, 0, true).line_count(), completo.line_count());
  EXPECT_EQ(clamped(LARGO, 90, std::nullopt, true).line_count(), completo.line_count());
  EXPECT_EQ(clamped(LARGO, 90, 50, true).line_count(), completo.line_count());

  // Without ellipsis: the text of the first two lines, trailing blank removed.
  const auto cortado = clamped(LARGO, 90, 2, false);
  EXPECT_EQ(cortado.line_count(), 2u);
  EXPECT_EQ(cortado.text_len(), completo.lines()[1].text_end - 1);

  const uint32_t elipsis = simple(ts, "\u2026").glyphs().back().id;
  const auto con = clamped(LARGO, 90, 2, true);
  EXPECT_LE(con.line_count(), 2u);
  EXPECT_EQ(con.glyphs().back().id, elipsis);
  EXPECT_LE(con.text_len(), completo.lines()[1].text_end + 2);

  // A last word padded with hundreds of combining marks: dropping them one by
  // one would cost a layout each; the result is the same, found in few.
  std::string relleno = "ab c";
  for (int i = 0; i < 600; ++i) relleno += "\u0301";
  relleno += "d";
  const float justo = simple(ts, relleno).width();
  const std::string hostil = relleno + " siguiente linea";
  const auto antes = ts.maquetas_construidas();
  const auto breve = clamped(hostil, justo, 1, true);
  EXPECT_LT(ts.maquetas_construidas() - antes, 100u);
  EXPECT_EQ(breve.line_count(), 1u);
  EXPECT_EQ(breve.text_len(), 5u);  // "ab…"
  EXPECT_EQ(breve.glyphs().back().id, elipsis);

  // Nothing fits beside the ellipsis: it stands alone.
  const auto solo = clamped("uno dos", 1, 1, true, true);
  EXPECT_EQ(solo.text_len(), 3u);
  EXPECT_EQ(solo.glyphs().size(), 1u);
  EXPECT_EQ(solo.glyphs()[0].id, elipsis);

  // Cut after its last allowed line, a text can take more lines on its own (here each
  // wide-spaced character of a bidirectional text at width 0): the cut is shortened.
  const std::string bidi(
      "2\x07\x0c?\0\0\0\0\xff\xff\xfe\0\xc3( \xd7\xa9\xd7\x9c\xd7\xba"
      "\xd7o//\x1b"
      "celf/fd/7\0+\0\0\x94\nunf",
      44);
  for (bool ellipsis : {false, true}) {
    const auto l = ts.layout_clamped(bidi, 14, 0.0f, TextAlign::End, 1.2f, false, std::nullopt, 700,
                                     3, ellipsis, false, true, 100, 0, true, {}, {}, 100);
    EXPECT_LE(l.line_count(), 3u) << ellipsis;
    EXPECT_GT(l.line_count(), 0u) << ellipsis;
  }
}

TEST(Typesetter, BrushedRuns) {
  Typesetter ts;
  const BrushRun runs[] = {{0, 4, ROJO}, {2, 4, VERDE}, {5, 99, VERDE}, {3, 3, VERDE}};
  const auto l = ts.layout_runs("hola mundo", 14, NEGRO, runs, TextAlign::Start, 1.2f, 400, true,
                                false, std::nullopt);
  EXPECT_EQ(l.line_count(), 1u);
  EXPECT_EQ(run_en(l, 0)->brush, ROJO);
  EXPECT_EQ(run_en(l, 2)->brush, VERDE);  // later runs win
  EXPECT_EQ(run_en(l, 6)->brush, NEGRO);  // the run past the end is ignored
  for (const auto& r : l.runs()) EXPECT_TRUE(r.underline);
  // No wrapping, ever.
  EXPECT_EQ(
      ts.layout_runs(LARGO, 14, NEGRO, {}, TextAlign::Start, 1.2f, 400, false, false, std::nullopt)
          .line_count(),
      1u);
}

TEST(Typesetter, StyledSpans) {
  Typesetter ts;
  std::vector<TextSpan> spans(4);
  spans[0].start = 0, spans[0].end = 4, spans[0].size = 20, spans[0].brush = ROJO;
  spans[1].start = 5, spans[1].end = 10, spans[1].underline = false, spans[1].strikethrough = true;
  spans[2].start = 2, spans[2].end = 2, spans[2].size = 40;   // empty: skipped
  spans[3].start = 8, spans[3].end = 11, spans[3].size = 40;  // past the end: skipped
  const auto l = ts.layout_spans("hola mundo", 14, NEGRO, 400, 1.2f, false, std::nullopt, true,
                                 false, spans, std::nullopt, TextAlign::Start);
  EXPECT_FLOAT_EQ(l.font(*run_en(l, 0)).size, 20);
  EXPECT_EQ(run_en(l, 0)->brush, ROJO);
  EXPECT_TRUE(run_en(l, 0)->underline);
  EXPECT_FLOAT_EQ(l.font(*run_en(l, 4)).size, 14);
  EXPECT_FALSE(run_en(l, 6)->underline);
  EXPECT_TRUE(run_en(l, 6)->strikethrough);
  EXPECT_FLOAT_EQ(l.font(*run_en(l, 9)).size, 14);
  EXPECT_NEAR(l.height(), 24, 0.01);  // the larger span's line height

  // Wrapping at the maximum width.
  EXPECT_GT(ts.layout_spans(LARGO, 14, NEGRO, 400, 1.2f, false, std::nullopt, false, false, {},
                            80.0f, TextAlign::Start)
                .line_count(),
            3u);
}

TEST(Typesetter, EmojiKeepTheEmojiFamilyInsideSpans) {
  Typesetter ts;
  // "a" then the keycap 1️⃣: the keycap's digit exists in every font, so only
  // the emoji family can take it away from the span's Liberation Mono.
  const std::string t = "a1\uFE0F\u20E3";
  TextSpan s;
  s.start = 0, s.end = t.size(), s.family = "Liberation Mono";
  const auto l = ts.layout_spans(t, 14, NEGRO, 400, 1.2f, false, std::nullopt, false, false,
                                 std::span(&s, 1), std::nullopt, TextAlign::Start);
  const auto emoji = simple(ts, "1", std::nullopt, TextAlign::Start, "emoji");
  EXPECT_EQ(familia_en(l, 0), "Liberation Mono");
  EXPECT_EQ(familia_en(l, 1), familia_en(emoji, 0));
  EXPECT_NE(familia_en(l, 1), "Liberation Mono");
  // Plain layouts do the same over a requested family.
  EXPECT_EQ(familia_en(simple(ts, t, std::nullopt, TextAlign::Start, "Liberation Mono"), 1),
            familia_en(emoji, 0));
}

TEST(Typesetter, RegisteredFontAndUprightSpanInItalicText) {
  std::ifstream f("/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
                  std::ios::binary);
  if (!f) GTEST_SKIP() << "Liberation Mono Italic is not installed";
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), {});
  Typesetter ts;
  EXPECT_TRUE(ts.font_context_mut().register_font(std::vector<unsigned char>{1, 2, 3}).empty());
  EXPECT_EQ(ts.font_context_mut().register_font(bytes),
            (std::vector<std::string>{"Liberation Mono"}));

  TextSpan s;
  s.start = 0, s.end = 3, s.italic = false;
  const auto l = ts.layout_spans("abcdef", 14, NEGRO, 400, 1.2f, true, "Liberation Mono", false,
                                 false, std::span(&s, 1), std::nullopt, TextAlign::Start);
  const auto& recto = l.font(*run_en(l, 0));
  const auto& cursiva = l.font(*run_en(l, 4));
  EXPECT_NE(recto.path(), cursiva.path());
  const auto italica = ts.layout("x", 14, std::nullopt, TextAlign::Start, 1.2f, true,
                                 "Liberation Mono", 400, false, false, 0, 0);
  EXPECT_EQ(cursiva.path(), italica.font(italica.runs()[0]).path());
}

TEST(Typesetter, HostileInputsGiveSaneLayouts) {
  Typesetter ts;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto ok = [](const TextLayout& l) {
    EXPECT_TRUE(std::isfinite(l.width()) && std::isfinite(l.full_width()) &&
                std::isfinite(l.height()));
    for (const auto& g : l.glyphs()) EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y));
  };
  for (float size : {nan, inf, -3.0f, 0.0f, 1e9f}) {
    const auto l = ts.layout("abc", size, std::nullopt, TextAlign::Start, 1.2f, false, std::nullopt,
                             400, false, false, 0, 0);
    ok(l);
  }
  EXPECT_EQ(ts.layout("abc", nan, std::nullopt, TextAlign::Start, 1.2f, false, std::nullopt, 400,
                      false, false, 0, 0)
                .line_count(),
            0u);
  for (float max : {nan, inf, -inf, -5.0f, 0.0f, 3e38f}) ok(simple(ts, LARGO, max));
  EXPECT_EQ(simple(ts, "uno dos", nan).line_count(), 1u);
  EXPECT_EQ(simple(ts, "uno dos", -5.0f).line_count(), 2u);
  for (float v : {nan, inf, -inf, 1e30f}) {
    ok(ts.layout("a b", 14, std::nullopt, TextAlign::Start, v, false, std::nullopt, v, false, false,
                 v, v));
    ok(ts.layout_inner({.text = "a b",
                        .size = 14,
                        .features = "\"liga\" 0, garbage",
                        .variations = "\"wght\" 700, ???",
                        .width = v}));
  }
  // Bytes that are not UTF-8 keep their offsets.
  const std::string roto("a\xff\xfe\0b\xe2\x82", 7);
  const auto l = simple(ts, roto);
  ok(l);
  EXPECT_EQ(l.text_len(), roto.size());
  EXPECT_EQ(l.lines()[0].text_end, roto.size());
  ok(ts.layout_spans(roto, 14, NEGRO, 400, 1.2f, false, "'unterminated", false, false, {}, 10.0f,
                     static_cast<TextAlign>(200)));

  // A combining mark alone after a space, between right-to-left letters: the
  // engine's character wrapping used to abort on it.
  const std::string marca = "\u05E8b \u0301\u0645";
  for (float max : {0.0f, 1.0f, 2400.0f, 3000.0f, 4000.0f}) {
    const auto partida =
        ts.layout_inner({.text = marca, .size = 14, .max_width = max, .break_anywhere = true});
    ok(partida);
    EXPECT_EQ(partida.lines().back().text_end, marca.size()) << max;
  }
}

// Line by line, what callers rely on: lines in order and covering the text,
// clusters of each line inside it and in visual order, sizes that add up.
void coherente(const TextLayout& l, std::string_view texto) {
  ASSERT_GT(l.line_count(), 0u);
  EXPECT_EQ(l.lines().front().text_start, 0u);
  EXPECT_EQ(l.lines().back().text_end, texto.size());
  float alto = 0;
  for (std::size_t i = 0; i < l.line_count(); ++i) {
    const auto& ln = l.lines()[i];
    if (i > 0) {
      const auto& previa = l.lines()[i - 1];
      ASSERT_GE(ln.text_start, previa.text_end) << i;
      ASSERT_LE(ln.text_start, previa.text_end + 1) << i;  // at most the line break between them
      ASSERT_NEAR(ln.top, previa.top + previa.height, 0.1) << i;
    }
    alto = ln.top + ln.height;
    float x = -1e30f;
    for (const auto& r : l.runs(ln)) {
      ASSERT_GE(r.text_start, ln.text_start) << i;
      ASSERT_LE(r.text_end, std::max(ln.text_end, ln.text_start + 1)) << i;
      ASSERT_LT(r.font, l.fonts().size());
      for (const auto& c : l.clusters(r)) {
        ASSERT_GE(c.x, x) << i;
        x = c.x;
        ASSERT_TRUE(c.text_start >= r.text_start && c.text_end <= r.text_end) << i;
      }
    }
  }
  EXPECT_NEAR(l.height(), alto, 0.1);
}

TEST(Typesetter, TextsOfAMegabyteAreLaidOutWhole) {
  Typesetter ts;
  std::string parrafo;
  while (parrafo.size() < (1u << 20)) parrafo += "palabra ";
  const float max = 400;
  const auto corto = simple(ts, std::string_view(parrafo).substr(0, 4000), max);
  const auto largo = simple(ts, parrafo, max);
  coherente(largo, parrafo);
  // Every line of the periodic text holds what the first line of a short cut does.
  const auto& modelo = corto.lines()[0];
  EXPECT_GT(largo.line_count(), parrafo.size() / (modelo.text_end - modelo.text_start) - 2);
  for (std::size_t i = 0; i + 1 < largo.line_count(); ++i) {
    const auto& ln = largo.lines()[i];
    ASSERT_EQ(ln.text_end - ln.text_start, modelo.text_end - modelo.text_start) << i;
    ASSERT_FLOAT_EQ(ln.width, modelo.width) << i;
  }
  EXPECT_FLOAT_EQ(largo.width(), modelo.width);
  // Carets and selections deep inside the text.
  const auto& medio = largo.lines()[largo.line_count() / 2];
  const auto caret = largo.caret_at(-1, medio.top + medio.height / 2);
  EXPECT_EQ(caret.index, medio.text_start);
  const auto rects = largo.selection_rects(medio.text_start, medio.text_end);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_FLOAT_EQ(rects[0].y, medio.top);

  // No wrapping: one line across every piece, its runs coloured as asked.
  const std::string_view trozo = "ab c\u00e9 ";
  std::string linea;
  while (linea.size() < (1u << 20)) linea += trozo;
  const BrushRun runs[] = {{10, linea.size() - 10, ROJO}};
  const auto una =
      ts.layout_runs(linea, 14, NEGRO, runs, TextAlign::End, 1.2f, 400, false, false, std::nullopt);
  coherente(una, linea);
  ASSERT_EQ(una.line_count(), 1u);
  EXPECT_NEAR(una.full_width(),
              simple(ts, trozo).full_width() * static_cast<float>(linea.size() / trozo.size()),
              1.0f);
  EXPECT_FLOAT_EQ(una.lines()[0].x, 0);
  for (const auto& r : una.runs()) {
    ASSERT_EQ(r.brush, (r.text_start >= 10 && r.text_end <= linea.size() - 10) ? ROJO : NEGRO)
        << r.text_start;
  }

  // Many centred paragraphs of different lengths: aligned together.
  std::string varios;
  for (int i = 0; varios.size() < 600000; ++i) varios += std::string(1 + i % 40, 'w') + "\n";
  const auto centrado = simple(ts, varios, std::nullopt, TextAlign::Center);
  coherente(centrado, varios);
  for (const auto& ln : centrado.lines()) {
    if (ln.full_width > 0) {
      ASSERT_NEAR(ln.x + ln.full_width / 2, centrado.full_width() / 2, 1.0);
    }
  }
}

// Long words broken anywhere: each line inside the word holds as many
// clusters as fit, never ends inside a grapheme, and is justified like the
// engine's wrapped lines; the text around the word is laid out as usual.
TEST(Typesetter, LongWordsBrokenAnywhereFillLinesAtGraphemeBoundaries) {
  Typesetter ts;
  std::string palabra;  // kerning pairs, a ligature, combining marks
  while (palabra.size() < 6000) palabra += "AVWave\u0301rfiTyo\u0308";
  std::string hebreo;  // right to left
  while (hebreo.size() < 1200) hebreo += "\u05D0\u05D1\u05D2\u05D3";
  const std::string antes = "uno dos ";
  // The last paragraph runs right to left: its lines are placed from the right.
  const std::string derecha = "\n\u05E9\u05DC\u05D5\u05DD " + palabra;
  const std::string texto = antes + palabra + " tres cuatro\n" + palabra + " " + hebreo + derecha;
  const std::size_t segunda = texto.find(palabra, antes.size() + 1);
  const std::size_t palabras[][2] = {{antes.size(), antes.size() + palabra.size()},
                                     {segunda, segunda + palabra.size()}};
  const std::size_t rtl = segunda + palabra.size() + 1;  // where right-to-left text starts
  const auto todo = ts.layout_inner({.text = texto, .size = 14, .break_anywhere = true});
  auto dentro_de_grafema = [&](std::size_t i) {
    const std::string_view resto = std::string_view(texto).substr(i);
    return resto.starts_with("\u0301") || resto.starts_with("\u0308");
  };
  auto clusters_en = [](const TextLayout& l, const std::size_t* p) {
    return std::count_if(l.clusters().begin(), l.clusters().end(), [&](const LayoutCluster& c) {
      return c.text_start >= p[0] && c.text_end <= p[1];
    });
  };
  for (float max : {0.0f, 57.0f, 131.0f, 390.0f})
    for (TextAlign align : {TextAlign::Start, TextAlign::Justify, TextAlign::Center}) {
      const auto l = ts.layout_inner(
          {.text = texto, .size = 14, .max_width = max, .align = align, .break_anywhere = true});
      coherente(l, texto);
      for (const auto& p : palabras) EXPECT_EQ(clusters_en(l, p), clusters_en(todo, p)) << max;
      if (max > 0) {
        EXPECT_EQ(l.lines()[0].text_end, antes.size()) << max;
      }
      std::size_t interiores = 0;
      for (std::size_t i = 0; i + 1 < l.line_count(); ++i) {
        const auto& ln = l.lines()[i];
        const auto& sig = l.lines()[i + 1];
        ASSERT_FALSE(dentro_de_grafema(sig.text_start)) << max << " line " << i + 1;
        const bool interior = std::any_of(std::begin(palabras), std::end(palabras), [&](auto p) {
          return ln.text_start >= p[0] && sig.text_start < p[1];
        });
        if (!interior) continue;
        ++interiores;
        const float siguiente = l.clusters(l.runs(sig)[0])[0].advance;
        EXPECT_GT(ln.width + siguiente, max) << max << " line " << i;
        if (max == 0) continue;  // every cluster overflows
        if (align == TextAlign::Justify) {
          EXPECT_NEAR(ln.width, max, 0.5f) << max << " line " << i;
        } else {
          EXPECT_LE(ln.width, max) << max << " line " << i;
        }
      }
      EXPECT_GT(interiores, 2 * palabra.size() * 14 / std::max(max, 14.0f) / 16) << max;
      // The word's shaping is kept between widths; a typesetter that never saw it lays it out
      // alike.
      if (max == 131.0f && align == TextAlign::Justify) {
        Typesetter nuevo;
        const auto fresca = nuevo.layout_inner(
            {.text = texto, .size = 14, .max_width = max, .align = align, .break_anywhere = true});
        ASSERT_EQ(fresca.line_count(), l.line_count());
        ASSERT_EQ(fresca.glyphs().size(), l.glyphs().size());
        for (std::size_t i = 0; i < l.line_count(); ++i) {
          EXPECT_EQ(fresca.lines()[i].text_end, l.lines()[i].text_end) << i;
          EXPECT_EQ(fresca.lines()[i].width, l.lines()[i].width) << i;
        }
        for (std::size_t i = 0; i < l.glyphs().size(); ++i) {
          ASSERT_EQ(fresca.glyphs()[i].x, l.glyphs()[i].x) << i;
          ASSERT_EQ(fresca.glyphs()[i].y, l.glyphs()[i].y) << i;
        }
      }
      // Nor does another word, size or style take the kept shaping of this one.
      if (max == 131.0f && align == TextAlign::Start) {
        std::string otra = palabra;
        std::replace(otra.begin(), otra.end(), 'W', 'i');
        auto ends = [&](Typesetter& t, const std::string& s, float size, bool mono) {
          const auto hecha = t.layout_inner(
              {.text = s,
               .size = size,
               .max_width = max,
               .align = align,
               .family = mono ? std::optional<std::string_view>("Liberation Mono") : std::nullopt,
               .break_anywhere = true});
          std::vector<uint64_t> v;
          for (const auto& ln : hecha.lines()) v.push_back(ln.text_end);
          return v;
        };
        for (const auto& [s, size, mono] :
             {std::tuple{otra, 14.0f, false}, std::tuple{palabra, 15.0f, false},
              std::tuple{palabra, 14.0f, true}}) {
          Typesetter nuevo;
          EXPECT_EQ(ends(ts, s, size, mono), ends(nuevo, s, size, mono)) << size << mono;
        }
      }
      // Right-to-left text keeps the engine's breaking, within the width too.
      for (const auto& ln : l.lines()) {
        if (ln.text_start < rtl || max == 0) continue;
        EXPECT_LE(ln.width, max + 1) << max;
        if (ln.text_start > texto.size() - derecha.size() && align == TextAlign::Start) {
          EXPECT_NEAR(ln.x + ln.width, max, 1.0f) << max;
        }
      }
    }
}

// A text where lines could break inside graphemes at every turn (a joiner or
// a combining mark after a space), broken anywhere: paragraphs come out as
// they do alone, and the long one, laid out in parts, keeps within the width
// and never starts a line inside a grapheme.
TEST(Typesetter, PlacesToBreakInsideGraphemesAreSpreadOverParts) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto mezcla = [&](std::size_t n, bool parrafos) {
    std::string s;
    while (s.size() < n) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const char* piezas[] = {"a", "b", "c", "e", " ", " \u200D", " \u0301", "\u200D", "\n"};
      s += piezas[x % (parrafos ? 9 : 8)];
    }
    return s;
  };
  const std::string cortos = mezcla(3000, true);
  const std::string largo = mezcla(3000, false);
  const std::string texto = cortos + "\n" + largo;
  auto dentro_de_grafema = [&](std::size_t i) {
    const std::string_view resto = std::string_view(texto).substr(i);
    return resto.starts_with("\u0301") || resto.starts_with("\u200D");
  };
  Typesetter ts;
  auto partido = [&](std::string_view s, float max, TextAlign align) {
    return ts.layout_inner(
        {.text = s, .size = 14, .max_width = max, .align = align, .break_anywhere = true});
  };
  for (float max : {37.0f, 300.0f, 2000.0f})
    for (TextAlign align : {TextAlign::Start, TextAlign::Justify}) {
      const auto l = partido(texto, max, align);
      coherente(l, texto);
      std::size_t i = 0;
      for (std::size_t desde = 0; desde < cortos.size();) {
        const std::size_t fin = texto.find('\n', desde) + 1;
        const auto solo = partido(std::string_view(texto).substr(desde, fin - desde), max, align);
        for (const auto& ln : solo.lines()) {
          if (ln.text_start == fin - desde) break;  // the empty line after the paragraph's end
          ASSERT_LT(i, l.line_count());
          ASSERT_EQ(l.lines()[i].text_start, desde + ln.text_start) << max << " line " << i;
          ASSERT_FLOAT_EQ(l.lines()[i].width, ln.width) << max << " line " << i;
          ++i;
        }
        desde = fin;
      }
      for (; i < l.line_count(); ++i) {
        const auto& ln = l.lines()[i];
        ASSERT_FALSE(dentro_de_grafema(ln.text_start)) << max << " line " << i;
        // The engine's justification may stretch a short line past the width.
        if (align == TextAlign::Start) {
          ASSERT_LE(ln.width, max + 0.5f) << max << " line " << i;
        }
      }
    }
}

TEST(TextLayout, CaretsAndSelectionRectangles) {
  Typesetter ts;
  const auto l = simple(ts, "abc def\nghi");
  ASSERT_EQ(l.line_count(), 2u);
  const auto& l0 = l.lines()[0];
  const float y0 = l0.top + l0.height / 2, y1 = l.lines()[1].top + 1;
  EXPECT_EQ(l.caret_at(-10, y0).index, 0u);
  EXPECT_EQ(l.caret_at(1e6f, y0).index, 7u);
  EXPECT_EQ(l.caret_at(-10, 1e6f).index, 8u);
  EXPECT_EQ(l.caret_at(1e6f, y1).index, 11u);
  // Each half of a glyph snaps to its nearer edge.
  const auto& b = l.clusters()[1];
  EXPECT_EQ(l.caret_at(b.x + b.advance * 0.25f, y0).index, 1u);
  EXPECT_EQ(l.caret_at(b.x + b.advance * 0.75f, y0).index, 2u);

  const auto rects = l.selection_rects(5, 10);  // "ef\ngh"
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_FLOAT_EQ(rects[0].x, l.clusters()[5].x);
  EXPECT_NEAR(rects[0].width, l.clusters()[5].advance + l.clusters()[6].advance, 1e-3);
  EXPECT_FLOAT_EQ(rects[1].x, 0);
  EXPECT_FLOAT_EQ(rects[1].y, l.lines()[1].top);
  EXPECT_EQ(l.selection_rects(10, 5).size(), 2u);
  EXPECT_TRUE(l.selection_rects(3, 3).empty());
  EXPECT_EQ(PlainLayout{}.caret_at(5, 5).index, 0u);

  // The end of a wrapped line is the next line's start: upstream keeps it here.
  const auto partida = simple(ts, "uno dos", 5.0f);
  ASSERT_EQ(partida.line_count(), 2u);
  const auto fin = partida.caret_at(1e6f, 1);
  EXPECT_EQ(fin, (Caret{4, Caret::Affinity::Upstream}));
  EXPECT_EQ(partida.caret_at(-1, partida.lines()[1].top + 1),
            (Caret{4, Caret::Affinity::Downstream}));
}

TEST(TextLayout, RightToLeftRunsKeepVisualOrder) {
  Typesetter ts;
  // "ab " then four Hebrew letters (two bytes each), set right to left.
  const auto l = simple(ts, "ab שלום");
  ASSERT_EQ(l.runs().size(), 2u);
  const auto& rtl = l.runs()[1];
  EXPECT_TRUE(rtl.rtl);
  const auto cs = l.clusters(rtl);
  ASSERT_EQ(cs.size(), 4u);
  for (std::size_t i = 1; i < cs.size(); ++i) {
    EXPECT_GT(cs[i].x, cs[i - 1].x);
    EXPECT_LT(cs[i].text_start, cs[i - 1].text_start);  // logical order runs leftwards
  }
  const float y = l.lines()[0].top + 1;
  // The leftmost Hebrew letter is the last one: its left edge is the text's end.
  EXPECT_EQ(l.caret_at(cs[0].x + 0.5f, y).index, 11u);
  EXPECT_EQ(l.caret_at(cs[3].x + cs[3].advance - 0.5f, y).index, 3u);
  // The first two letters, logically, are the two rightmost clusters.
  const auto rects = l.selection_rects(3, 7);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_FLOAT_EQ(rects[0].x, cs[2].x);
  EXPECT_NEAR(rects[0].width, cs[2].advance + cs[3].advance, 1e-3);
}

}  // namespace
}  // namespace quorvel_text
