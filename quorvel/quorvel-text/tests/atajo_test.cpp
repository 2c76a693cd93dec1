// The one-line shortcut must give the engine's layout bit for bit: two engines, one with it and
// one without, lay out a table of texts in a table of styles.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "construir.hpp"

namespace quorvel_text::detail {
namespace {

// Formats with %a, the exact hexadecimal form of a double, so two values that differ in their last
// bit still give different text; the leading space separates fields in the dump.
std::string exacto(double v) {
  char b[64];
  std::snprintf(b, sizeof b, " %a", v);
  return b;
}

// Every field of the layout, floats exact.
std::string volcado(const TextLayout& l) {
  // Fonts are written by family, path and their numbers rather than by pointer, so layouts from
  // two separate engines can compare equal; each section starts with its own tag, so fields of one
  // section cannot line up with another's.
  std::string o;
  auto f = [&](double v) { o += exacto(v); };
  auto n = [&](uint64_t v) { o += " " + std::to_string(v); };
  f(l.width()), f(l.full_width()), f(l.height()), n(l.text_len());
  for (const auto& fuente : l.fonts()) {
    o += "\nfont " + fuente->family + " " + fuente->path();
    n(fuente->index), f(fuente->size), n(fuente->synthetic_bold);
    // Each coordinate goes through uint16_t first, so a negative value such as -1 prints as 65535
    // instead of being sign-extended into a huge 64-bit number by n.
    for (const int16_t c : fuente->normalized_coords) n(static_cast<uint16_t>(c));
    // An absent transform writes nothing while a present one writes its four numbers, so one
    // engine having it and the other not shows as a difference.
    if (fuente->synthetic_transform)
      for (const float m : *fuente->synthetic_transform) f(m);
    f(fuente->underline_offset), f(fuente->underline_size), f(fuente->strikeout_offset),
        f(fuente->strikeout_size);
  }
  for (const LayoutLine& ln : l.lines()) {
    o += "\nline";
    n(ln.text_start), n(ln.text_end), f(ln.x), f(ln.top), f(ln.height), f(ln.baseline);
    f(ln.full_width), f(ln.width), n(ln.first_run), n(ln.run_count);
  }
  for (const GlyphRunInfo& r : l.runs()) {
    o += "\nrun";
    n(r.font), f(r.offset), f(r.baseline), f(r.advance), n(r.first_glyph), n(r.glyph_count);
    n(r.first_cluster), n(r.cluster_count), n(r.text_start), n(r.text_end), n(r.rtl);
    n(r.underline), n(r.strikethrough), f(r.brush.r), f(r.brush.g), f(r.brush.b), f(r.brush.a);
  }
  o += "\nglyphs";
  for (const LayoutGlyph& g : l.glyphs()) n(g.id), f(g.x), f(g.y);
  o += "\nclusters";
  for (const LayoutCluster& c : l.clusters())
    n(c.text_start), n(c.text_end), f(c.x), f(c.advance), n(c.rtl);
  return o;
}

// One row of the text table: the text, and whether the counter of the engine that has the shortcut
// must rise by exactly one for it on an unwrapped pass.
struct Texto {
  std::string_view text;
  bool atajo;  // plain characters in one font: the shortcut must take it unwrapped
};

// Labels, digits, punctuation and Latin-1, spaces at the edges and doubled, and texts whose
// shaping looks across spaces (contextual forms, kerning, ligatures); then what the shortcut
// leaves to the engine: other scripts, fallback fonts, right to left, emoji, marks, missing
// glyphs, controls, tabs, breaks, soft hyphens and no-break spaces, long texts.
const Texto TEXTOS[] = {
    {"estrella 12 \u00B7 3", true},
    {"Guardar", true},
    {"x", true},
    {" ", true},
    {"   ", true},
    {"  borde  ", true},
    {"dos  espacios", true},
    {"3 x 4 = 12", true},
    {"A (B) [C] {D} -> E: F", true},
    {"AV To Wa Yo LT 11 17 fi fl ffi", true},
    {"1/2 3/4 10:30 #1 *2 @3", true},
    {"caf\u00E9 ni\u00F1o \u00FCber \u00DF \u00E6 \u00F8 \u00C5", true},
    {"\u00A9 2026 \u00AE \u00B0C \u00B1 \u00D7 \u00F7 \u00BF\u00A1", true},
    {"!\"#$%&'()*+,-./;<=>?[\\]^_`{|}~", true},
    {"\u00AB cita \u00BB \u00A7 \u00B6 \u00B5 \u00BC", true},
    {"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439", false},
    {"\u03B1\u03B2\u03B3 abc", false},
    {"\u05E9\u05DC\u05D5\u05DD abc", false},
    {"abc \u0645\u0631\u062D\u0628\u0627 def", false},
    {"a \U0001F600 b", false},
    {"e\u0301 a\u0308", false},
    {"\u4E2D\u6587 abc", false},
    {"tab\there", false},
    {"uno\ndos", false},
    {"guion\u00ADblando", false},
    {"no\u00A0partir", false},
    {"\u200Bcero\u200D", false},
    {"", false},
    {"una frase bastante larga que pasa de lo que cabe en un atajo de una sola linea, "
     "porque sigue y sigue con palabras y mas palabras hasta llegar a mas de doscientos "
     "cincuenta y seis bytes, que es lo mas largo que se toma por el camino corto sin pasar "
     "por el motor entero",
     false},
};

// The text's defaults, and how it is fitted.
struct Estilo {
  // The base style shared by the whole text; an empty max_width means the style gives no width
  // limit.
  EstiloBase base;
  std::optional<float> max_width;
  TextAlign align = TextAlign::Start;
};

// Starts from the defaults and applies the lambda, so each table entry names only what it changes.
template <class F>
Estilo estilo(F cambio) {
  Estilo e;
  cambio(e);
  return e;
}

// The first entry is all defaults; the others vary size, line height, weight, italic, stretch,
// family lists, alignment and width limits, some of which are narrower than many of the texts.
const Estilo ESTILOS[] = {
    {},
    estilo([](Estilo& e) { e.base.size = 12, e.max_width = 120; }),
    estilo([](Estilo& e) { e.base.size = 9, e.base.line_height = 1, e.max_width = 500; }),
    estilo([](Estilo& e) { e.base.size = 10, e.max_width = 500, e.align = TextAlign::Center; }),
    estilo([](Estilo& e) {
      e.base.size = 17.5f, e.base.line_height = 1.5f, e.base.weight = 700, e.max_width = 300;
      e.align = TextAlign::End;
    }),
    estilo([](Estilo& e) { e.base.size = 31, e.base.italic = true, e.max_width = 40; }),
    estilo([](Estilo& e) { e.base.size = 13, e.base.family = "DejaVu Sans"; }),
    estilo([](Estilo& e) {
      e.base.size = 15, e.base.family = "Liberation Mono", e.max_width = 600,
      e.align = TextAlign::Center;
    }),
    estilo([](Estilo& e) {
      e.base.size = 11, e.base.weight = 300, e.base.family = "\"Liberation Mono\", serif";
    }),
    estilo([](Estilo& e) { e.base.size = 16, e.base.line_height = 0.8f, e.base.width = 75; }),
    estilo([](Estilo& e) {
      // A NaN line height goes in unchanged; %a prints it as text too, so both engines must still
      // agree on every field.
      e.base.size = 20, e.base.line_height = std::numeric_limits<float>::quiet_NaN(),
      e.max_width = 2000;
    }),
};

// Spans and brush runs are left at their defaults, so only the base style, width and alignment
// differ between requests.
Peticion peticion(std::string_view text, const Estilo& e) {
  Peticion p;
  p.text = text;
  p.base = e.base;
  p.max_width = e.max_width;
  p.align = e.align;
  return p;
}

TEST(AtajoDeUnaLinea, GivesTheEnginesLayoutOverScriptsStylesAndWidths) {
  // The engine built with false serves as the reference; the last check of the test expects it
  // never to take the shortcut.
  Motor con_atajo, sin_atajo(false);
  for (const Estilo& e : ESTILOS) {
    // The first text of a style gives the shortcut its line metrics.
    for (int vuelta = 0; vuelta < 2; ++vuelta)
      for (const Texto& t : TEXTOS) {
        // Snapshot of the counter, so the check below sees only what this one build added.
        const uint64_t antes = con_atajo.hechas_por_atajo();
        const Peticion p = peticion(t.text, e);
        // Both engines get the same request without a brush, and the two full dumps must match as
        // strings; on failure the text and size are printed.
        EXPECT_EQ(volcado(con_atajo.construir(p, false)), volcado(sin_atajo.construir(p, false)))
            << t.text << " at " << e.base.size << " px";
        // With a max width only the equal dumps are asserted; the shortcut count is checked just
        // for styles without one.
        if (vuelta == 1 && !e.max_width) {
          // An atajo text must add exactly one shortcut build, any other text none.
          EXPECT_EQ(con_atajo.hechas_por_atajo() - antes, t.atajo ? 1u : 0u) << t.text;
        }
      }
  }
  // The reference engine never takes the shortcut, whatever it was given.
  EXPECT_EQ(sin_atajo.hechas_por_atajo(), 0u);
}

// Spans, brushes, decorations, spacing and features are left to the engine.
TEST(AtajoDeUnaLinea, StylesBeyondTheFontAreLeftToTheEngine) {
  Motor con_atajo, sin_atajo(false);
  // A bold span over bytes [0, 3) of the text.
  TextSpan span;
  span.end = 3;
  span.weight = 700;
  // Paints bytes [0, 2) red, opaque.
  const BrushRun run{.start = 0, .end = 2, .brush = {1, 0, 0, 1}};
  // Builds the default request for the same text and applies one change, so each case differs from
  // the warm-up request in a single setting.
  auto con = [](auto cambio) {
    Peticion p = peticion("estrella 12", {});
    cambio(p);
    return p;
  };
  // Each case adds one thing beyond the font: a span, a brush run, underline, strikethrough,
  // letter or word spacing, font features or breaking anywhere.
  const Peticion casos[] = {
      con([&](Peticion& p) {
        p.spans = {&span, 1};
      }),
      con([&](Peticion& p) {
        p.runs = {&run, 1};
      }),
      con([](Peticion& p) { p.base.underline = true; }),
      con([](Peticion& p) { p.base.strikethrough = true; }),
      con([](Peticion& p) { p.base.letter_spacing = 1; }),
      con([](Peticion& p) { p.base.word_spacing = 2; }),
      con([](Peticion& p) { p.base.features = "\"smcp\""; }),
      con([](Peticion& p) { p.base.break_anywhere = true; }),
  };
  (void)con_atajo.construir(peticion("estrella 12", {}), false);
  // Read after the plain warm-up build, so that build, shortcut or not, is not counted against the
  // cases.
  const uint64_t antes = con_atajo.hechas_por_atajo();
  // Each case is built both with and without a brush and must match the reference dump either way.
  for (const Peticion& p : casos)
    for (const bool brushed : {false, true})
      EXPECT_EQ(volcado(con_atajo.construir(p, brushed)), volcado(sin_atajo.construir(p, brushed)));
  // An unchanged counter means none of the sixteen builds took the shortcut.
  EXPECT_EQ(con_atajo.hechas_por_atajo(), antes);
}

}  // namespace
}  // namespace quorvel_text::detail
