#include "quorvel-compositor/render/montaje.hpp"

#include <string>

#include "layout-bridge/seed.hpp"

namespace quorvel_compositor {

NodeIdHash::NodeIdHash() : seed(layout_bridge::fresh_seed()) {}

TextMeasure TextMeasure::of(const TextSpec& t) {
  TextMeasure m;
  m.assign(t);
  return m;
}

void TextMeasure::assign(const TextSpec& t) {
  // An entry left from an earlier frame is overwritten by this: every field
  // is set, and a field added to TextMeasure must be set here.
  static_assert(sizeof(TextMeasure) == 216, "set every field of TextMeasure in assign");
  TextMeasure& m = *this;
  m.max_lines = t.max_lines;
  m.text = t.text;
  m.features = t.features;
  m.variations = t.variations;
  m.family = t.family;
  m.spans = t.spans;
  m.size = t.size;
  m.line_height = t.line_height;
  m.weight = t.weight;
  m.letter_spacing = t.letter_spacing;
  m.word_spacing = t.word_spacing;
  m.width = t.width;
  m.italic = t.italic;
  m.ellipsis = t.ellipsis;
  m.underline = t.underline;
  m.strikethrough = t.strikethrough;
  m.no_wrap = t.no_wrap;
  m.break_anywhere = t.break_anywhere;
  m.align = t.align;
}

namespace detail {

void restyle(layout_bridge::LayoutTree& tree, NodeId id, layout::Style&& style) {
  layout::Tree& engine = tree.engine();
  auto stored = engine.style(id);
  if (!stored) fatal::fatal("layout retenido", stored.error().display());
  if (layout::same_bits(**stored, style)) return;
  if (auto r = engine.set_style(id, std::move(style)); !r)
    fatal::fatal("layout retenido", r.error().display());
}

}  // namespace detail

}  // namespace quorvel_compositor
