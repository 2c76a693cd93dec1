// Drawing finished layouts into a vector scene: glyph runs as filled glyphs,
// underlines and strikethroughs as filled bars, all under one transform of
// layout coordinates (top-left of the layout at 0, 0, y down).
#pragma once

#include <array>

#include "quorvel-text/layout.hpp"
#include "quorvel-text/medir.hpp"
#include "vector/scene.hpp"

namespace quorvel_text {

void draw_layout_brush_xf(vec::Scene& scene, const PlainLayout& layout, const vec::Brush& brush,
                          const vec::Affine& transform);
void draw_layout_xf(vec::Scene& scene, const PlainLayout& layout, std::array<float, 4> color,
                    const vec::Affine& transform);
void draw_layout(vec::Scene& scene, const PlainLayout& layout, std::array<float, 4> color, double x,
                 double y);

// Each run in its own RunBrush.
void draw_layout_runs_xf(vec::Scene& scene, const BrushedLayout& layout,
                         const vec::Affine& transform);
void draw_layout_runs(vec::Scene& scene, const BrushedLayout& layout, double x, double y);

// Lays the block out as layout_block does and draws it in its colour at its origin.
void draw_block(vec::Scene& scene, Typesetter& ts, const TextBlock& block);

}  // namespace quorvel_text
