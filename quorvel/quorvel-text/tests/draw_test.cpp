/*
 * Tests drawing laid-out text into a vec::Scene and checks the encoding it leaves: one glyph run
 * per layout run carrying the font blob, size, transform and glyph positions, draw tags with their
 * brush colours, filled bars for underline and strikethrough, and shear or extra stroke for
 * made-up italic and bold. The helpers turn the encoding's 32-bit words back into floats, compare
 * two scenes stream by stream, and find the extent of the last filled path. Layouts come from one
 * Typesetter per test, mostly through prueba::simple at 14 px.
 */
#include "quorvel-text/draw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <variant>

#include "apoyo.hpp"

namespace quorvel_text {
namespace {

// Opaque blue as RGBA.
constexpr std::array<float, 4> AZUL{0, 0, 1, 1};

// The encoding keeps path and draw data as raw 32-bit words; bit_cast reads each back as the float
// it holds.
std::vector<float> floats(std::span<const uint32_t> words) {
  std::vector<float> out;
  for (uint32_t w : words) out.push_back(std::bit_cast<float>(w));
  return out;
}

// Two scenes match when every path, draw, transform and style stream is equal and their glyphs
// agree one by one in id, x and y.
bool misma_escena(const vec::Scene& a, const vec::Scene& b) {
  const auto &x = a.encoding(), &y = b.encoding();
  if (x.path_tags != y.path_tags || x.path_data != y.path_data || x.draw_tags != y.draw_tags ||
      x.draw_data != y.draw_data || !(x.transforms == y.transforms) || !(x.styles == y.styles))
    return false;
  const auto &gx = x.resources.glyphs, &gy = y.resources.glyphs;
  return std::equal(gx.begin(), gx.end(), gy.begin(), gy.end(),
                    [](const vec::Glyph& p, const vec::Glyph& q) {
                      return p.id == q.id && p.x == q.x && p.y == q.y;
                    });
}

// The x and y extent of a filled rectangle's path in the encoding.
struct Extension {
  float x0, x1, y0, y1;
};
// Counts the points each path tag consumes (one for move or line, two for a quadratic, three for a
// cubic) and notes the count when a PATH tag starts a new path; the final tag is skipped. If
// earlier paths used 5 points, the last path's floats begin at index 10.
Extension extension_de_relleno(const vec::Encoding& e) {
  // The bar is the last path (a glyph run's own path is its bounding box).
  const auto datos = floats(e.path_data);
  std::size_t punto = 0, inicio = 0;
  for (std::size_t i = 0; i + 1 < e.path_tags.size(); ++i) {
    switch (e.path_tags[i]) {
      case vec::path_tag::MOVE_TO:
      case vec::path_tag::LINE_TO:
        punto += 1;
        break;
      case vec::path_tag::QUAD_TO:
        punto += 2;
        break;
      case vec::path_tag::CUBIC_TO:
        punto += 3;
        break;
      case vec::path_tag::PATH:
        inicio = punto;
        break;
      default:
        break;
    }
  }
  // Sentinels so the first point replaces them; with no points the sentinels come back unchanged.
  Extension ex{1e9f, -1e9f, 1e9f, -1e9f};
  // Each point takes two floats, x then y.
  for (std::size_t i = 2 * inicio; i + 1 < datos.size(); i += 2) {
    ex.x0 = std::min(ex.x0, datos[i]), ex.x1 = std::max(ex.x1, datos[i]);
    ex.y0 = std::min(ex.y0, datos[i + 1]), ex.y1 = std::max(ex.y1, datos[i + 1]);
  }
  return ex;
}

// Both an empty text and a default-built PlainLayout must add nothing at all to the scene.
TEST(Draw, EmptyLayoutDrawsNothing) {
  Typesetter ts;
  vec::Scene s;
  draw_layout(s, prueba::simple(ts, ""), AZUL, 3, 4);
  draw_layout(s, PlainLayout{}, AZUL, 3, 4);
  EXPECT_TRUE(s.encoding().empty());
}

TEST(Draw, GlyphRunsCarryFontGlyphsAndTransform) {
  Typesetter ts;
  const auto l = prueba::simple(ts, "Hola");
  vec::Scene s;
  draw_layout_xf(s, l, AZUL, vec::Affine::translate(10, 20));
  const auto& res = s.encoding().resources;
  ASSERT_EQ(res.glyph_runs.size(), 1u);
  const auto& run = res.glyph_runs[0];
  EXPECT_NE(run.font.data.id(), 0u);
  // The embedded Inter (an OpenType CFF font) at face 0.
  ASSERT_GE(run.font.data.size(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.font.data.bytes().data()), 4), "OTTO");
  EXPECT_EQ(run.font.index, 0u);
  EXPECT_FLOAT_EQ(run.font_size, 14);
  EXPECT_EQ(run.normalized_coords.size(), 0u);  // a static font has no axes
  // translate(10, 20) appears as the affine matrix {1, 0, 0, 1, 10, 20}.
  EXPECT_EQ(run.transform.m, (std::array<float, 6>{1, 0, 0, 1, 10, 20}));
  ASSERT_EQ(run.glyphs.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    const auto& g = res.glyphs[run.glyphs.begin + i];
    EXPECT_EQ(g.id, l.glyphs()[i].id);
    EXPECT_FLOAT_EQ(g.x, l.glyphs()[i].x);
    // Glyph positions stay in layout space, each y on the run's baseline; the translation lives
    // only in the run's transform.
    EXPECT_FLOAT_EQ(g.y, l.runs()[0].baseline);
  }
  EXPECT_GT(res.glyphs[run.glyphs.begin + 1].x, res.glyphs[run.glyphs.begin].x);
  // The colour is the glyph draw's brush.
  ASSERT_EQ(s.encoding().draw_tags.size(), 1u);
  // One draw combines the glyphs and their solid colour; draw_data then holds the four RGBA floats
  // of AZUL.
  EXPECT_EQ(s.encoding().draw_tags[0], vec::draw_tag::GLYPHS | vec::draw_tag::COLOR);
  EXPECT_EQ(floats(s.encoding().draw_data), (std::vector<float>{0, 0, 1, 1}));

  // The same font blob for every layout in that font.
  vec::Scene otra;
  draw_layout(otra, prueba::simple(ts, "mundo"), AZUL, 0, 0);
  // A second layout in the same font refers to the same blob id.
  EXPECT_EQ(otra.encoding().resources.glyph_runs[0].font.data.id(), run.font.data.id());
}

TEST(Draw, TranslationVariantsAgree) {
  Typesetter ts;
  // Underline and strikethrough are on here, so the bars are compared too.
  const auto l = ts.layout("Hola mundo", 14, std::nullopt, TextAlign::Start, 1.2f, false,
                           std::nullopt, 400, true, true, 0, 0);
  vec::Scene a, b;
  draw_layout(a, l, AZUL, 10, 20);
  draw_layout_xf(b, l, AZUL, vec::Affine{1, 0, 0, 1, 10, 20});
  EXPECT_TRUE(misma_escena(a, b));

  TextBlock block;
  block.text = "Hola mundo";
  block.size = 14;
  block.color = AZUL;
  block.origin = {10, 20};
  vec::Scene c, d;
  draw_block(c, ts, block);
  draw_layout(d, layout_block(ts, block), AZUL, 10, 20);
  EXPECT_TRUE(misma_escena(c, d));

  // Bytes [0, 4), "Hola", are red; the rest uses the black default brush.
  const BrushRun runs[] = {{0, 4, {1, 0, 0, 1}}};
  const auto br = ts.layout_runs("Hola mundo", 14, {0, 0, 0, 1}, runs, TextAlign::Start, 1.2f, 400,
                                 false, false, std::nullopt);
  vec::Scene e, f;
  draw_layout_runs(e, br, 10, 20);
  draw_layout_runs_xf(f, br, vec::Affine::translate(10, 20));
  EXPECT_TRUE(misma_escena(e, f));
}

TEST(Draw, DecorationsSpanTheRunAdvance) {
  Typesetter ts;
  struct Caso {
    bool underline, strike;
    std::size_t draws;
  } casos[] = {{false, false, 1}, {true, false, 2}, {false, true, 2}, {true, true, 3}};
  for (const auto& c : casos) {
    const auto l = ts.layout("Hola", 14, std::nullopt, TextAlign::Start, 1.2f, false, std::nullopt,
                             400, c.underline, c.strike, 0, 0);
    vec::Scene s;
    draw_layout(s, l, AZUL, 0, 0);
    EXPECT_EQ(s.encoding().draw_tags.size(), c.draws);
    // Only the single-bar cases are measured, so the last path is that one bar.
    if (c.draws != 2) continue;
    const auto& run = l.runs()[0];
    const auto& font = l.font(run);
    const auto ex = extension_de_relleno(s.encoding());
    EXPECT_FLOAT_EQ(ex.x0, run.offset);
    EXPECT_FLOAT_EQ(ex.x1, run.offset + run.advance);
    const float off = c.underline ? font.underline_offset : font.strikeout_offset;
    const float size = c.underline ? font.underline_size : font.strikeout_size;
    EXPECT_GT(size, 0);
    // The bar's top is the baseline minus the font's offset; y grows downward here, so a bar below
    // the baseline has y0 greater than the baseline.
    EXPECT_NEAR(ex.y0, run.baseline - off, 1e-3);
    EXPECT_NEAR(ex.y1, run.baseline - off + size, 1e-3);
    // Underlines sit below the baseline, strikethroughs above it.
    EXPECT_EQ(ex.y0 > run.baseline, c.underline);
  }
}

TEST(Draw, MadeUpItalicAndBoldForFacesWithoutThem) {
  Typesetter ts;
  // Lays out "Hola" and returns the first run's font together with the glyph runs drawn for it.
  auto una = [&](bool italic, float weight, std::optional<std::string_view> family) {
    const auto l = ts.layout("Hola", 14, std::nullopt, TextAlign::Start, 1.2f, italic, family,
                             weight, false, false, 0, 0);
    vec::Scene s;
    draw_layout(s, l, AZUL, 0, 0);
    return std::pair{l.font(l.runs()[0]), s.encoding().resources.glyph_runs};
  };
  // Inter comes only upright and regular here.
  const auto [cursiva, runs_cursiva] = una(true, 400, std::nullopt);
  ASSERT_TRUE(cursiva.synthetic_transform.has_value());
  EXPECT_EQ(*cursiva.synthetic_transform,
            (std::array<float, 4>{1, 0, -0.2f, 1}));  // tops lean right
  ASSERT_EQ(runs_cursiva.size(), 1u);
  ASSERT_TRUE(runs_cursiva[0].glyph_transform.has_value());
  // The run's glyph transform is that same shear with no translation.
  EXPECT_EQ(runs_cursiva[0].glyph_transform->m, (std::array<float, 6>{1, 0, -0.2f, 1, 0, 0}));

  const auto [negrita, runs_negrita] = una(false, 700, std::nullopt);
  EXPECT_TRUE(negrita.synthetic_bold);
  // Made-up bold draws the glyphs twice: a fill, then a stroke over it.
  ASSERT_EQ(runs_negrita.size(), 2u);  // filled, then stroked
  EXPECT_TRUE(std::holds_alternative<vec::Fill>(runs_negrita[0].style));
  ASSERT_TRUE(std::holds_alternative<vec::Stroke>(runs_negrita[1].style));
  // The stroke width is the size over 24: 14 / 24 is about 0.583.
  EXPECT_NEAR(std::get<vec::Stroke>(runs_negrita[1].style).width, 14.0 / 24, 1e-6);

  // Liberation Mono has a real bold; an upright regular face gets nothing.
  const auto [mono, runs_mono] = una(false, 700, "Liberation Mono");
  EXPECT_FALSE(mono.synthetic_bold);
  EXPECT_EQ(runs_mono.size(), 1u);
  const auto [normal, runs_normal] = una(false, 400, std::nullopt);
  EXPECT_FALSE(normal.synthetic_transform.has_value() || normal.synthetic_bold);
  EXPECT_FALSE(runs_normal[0].glyph_transform.has_value());
}

// A red brush over "Hola" and black for the rest, with underline on.
TEST(Draw, BrushedRunsDrawInTheirColour) {
  Typesetter ts;
  const BrushRun runs[] = {{0, 4, {1, 0, 0, 1}}};
  const auto l = ts.layout_runs("Hola mundo", 14, {0, 0, 0, 1}, runs, TextAlign::Start, 1.2f, 400,
                                true, false, std::nullopt);
  vec::Scene s;
  draw_layout_runs(s, l, 0, 0);
  // Red glyphs and red bar, then black glyphs and black bar.
  const auto& tags = s.encoding().draw_tags;
  // Four draws, in order: red glyphs, red bar, black glyphs, black bar.
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0], vec::draw_tag::GLYPHS | vec::draw_tag::COLOR);
  EXPECT_EQ(tags[1], vec::draw_tag::COLOR);
  // Sixteen floats, one RGBA colour for each of the four draws.
  EXPECT_EQ(floats(s.encoding().draw_data),
            (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace quorvel_text
