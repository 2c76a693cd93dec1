/*
 * Draws finished text layouts into a vector scene. Every public entry point ends in `dibujar`,
 * which walks each line's glyph runs, fills their glyphs with a brush chosen per run, strokes them
 * again for synthetic bold, and adds rectangles for underline and strikethrough. Plain layouts use
 * one brush for the whole text, while brushed layouts take each run's own colour. The x/y variants
 * wrap the position in a translation, and `draw_block` lays the block out through the typesetter
 * before drawing it.
 */
#include "quorvel-text/draw.hpp"

namespace quorvel_text {

namespace {

vec::Brush solido(std::array<float, 4> c) { return vec::Color{c[0], c[1], c[2], c[3]}; }
vec::Brush solido(const RunBrush& b) { return vec::Color{b.r, b.g, b.b, b.a}; }

// Fills a rectangle as wide as the run's advance, starting at its offset, with its top edge
// `offset` above the baseline and `size` tall; for example, baseline 20, offset 2 and size 1 give
// y from 18 to 19.
void barra(vec::Scene& scene, const vec::Affine& xf, const vec::Brush& brush,
           const GlyphRunInfo& run, float offset, float size) {
  const double x0 = run.offset;
  const double y0 = static_cast<double>(run.baseline) - offset;
  scene.fill(vec::Fill::NonZero, xf, brush, std::nullopt,
             vec::Rect{x0, y0, x0 + run.advance, y0 + size});
}

template <class BrushOf>
void dibujar(vec::Scene& scene, const TextLayout& layout, const vec::Affine& xf, BrushOf brush_of) {
  for (const LayoutLine& line : layout.lines()) {
    for (const GlyphRunInfo& run : layout.runs(line)) {
      const LayoutFont& font = layout.font(run);
      const vec::Brush brush = brush_of(run);
      // The font's four synthetic values become the linear part of a per-glyph affine with no
      // translation, so the slant does not move where the glyphs sit.
      std::optional<vec::Affine> oblicua;
      if (const auto& t = font.synthetic_transform)
        oblicua = vec::Affine{(*t)[0], (*t)[1], (*t)[2], (*t)[3], 0, 0};
      // Builds an identically configured glyph draw each time, so the fill and the synthetic-bold
      // stroke share font, size, transforms, coordinates and brush.
      auto glifos = [&] {
        return scene.draw_glyphs(font.data())
            .font_size(font.size)
            .transform(xf)
            .glyph_transform(oblicua)
            .normalized_coords(font.normalized_coords)
            .brush(brush);
      };
      glifos().draw(vec::Fill::NonZero, layout.glyphs(run));
      // Synthetic bold strokes the same glyphs over the fill with a width of size/24, for example
      // 1 unit at size 24.
      if (font.synthetic_bold)
        glifos().draw(vec::Stroke::of_width(font.size / 24.0), layout.glyphs(run));
      if (run.underline) barra(scene, xf, brush, run, font.underline_offset, font.underline_size);
      if (run.strikethrough)
        barra(scene, xf, brush, run, font.strikeout_offset, font.strikeout_size);
    }
  }
}

}  // namespace

void draw_layout_brush_xf(vec::Scene& scene, const PlainLayout& layout, const vec::Brush& brush,
                          const vec::Affine& transform) {
  // Every run gets the single caller-supplied brush.
  dibujar(scene, layout, transform,
          [&](const GlyphRunInfo&) -> const vec::Brush& { return brush; });
}

void draw_layout_xf(vec::Scene& scene, const PlainLayout& layout, std::array<float, 4> color,
                    const vec::Affine& transform) {
  draw_layout_brush_xf(scene, layout, solido(color), transform);
}

void draw_layout(vec::Scene& scene, const PlainLayout& layout, std::array<float, 4> color, double x,
                 double y) {
  draw_layout_xf(scene, layout, color, vec::Affine::translate(x, y));
}

void draw_layout_runs_xf(vec::Scene& scene, const BrushedLayout& layout,
                         const vec::Affine& transform) {
  // Each run's own RGBA brush becomes a solid colour.
  dibujar(scene, layout, transform, [](const GlyphRunInfo& r) { return solido(r.brush); });
}

void draw_layout_runs(vec::Scene& scene, const BrushedLayout& layout, double x, double y) {
  draw_layout_runs_xf(scene, layout, vec::Affine::translate(x, y));
}

// The block is laid out on every call, then drawn at its origin in its colour.
void draw_block(vec::Scene& scene, Typesetter& ts, const TextBlock& block) {
  const PlainLayout layout = layout_block(ts, block);
  draw_layout_xf(scene, layout, block.color,
                 vec::Affine::translate(block.origin[0], block.origin[1]));
}

}  // namespace quorvel_text
