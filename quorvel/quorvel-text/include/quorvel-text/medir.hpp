// Measuring text without laying out a view: one-line label widths through a
// per-thread typesetter, simple text blocks, and the wire scene's
// text-measure requests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel-text/typesetter.hpp"

namespace quorvel_text {

// A simple text block, always set at weight 400 and width 100 with no
// decorations, spacing, features or variations.
struct TextBlock {
  std::string_view text;
  std::optional<std::string> family;  // "Liberation Mono" becomes the monospace stack
  std::optional<float> max_width;     // none: no wrapping
  float size = 16;
  float line_height = 1.2f;
  bool italic = false;
  TextAlign align = TextAlign::Start;
  std::array<float, 4> color{0, 0, 0, 1};  // RGBA, for drawing
  std::array<double, 2> origin{0, 0};      // top-left corner when drawn
};

struct Medida {
  float width = 0, height = 0;
};

// Width of a one-line text (trailing blanks not counted) through this
// thread's measuring typesetter, created on first use. An empty text is 0
// and touches nothing.
float text_width(std::string_view text, float size);
float text_width_with(Typesetter& ts, std::string_view text, float size);

Medida measure(Typesetter& ts, const TextBlock& block);
PlainLayout layout_block(Typesetter& ts, const TextBlock& block);

// Whether this thread's measuring typesetter exists yet.
bool measure_ts_creado();

namespace medir {

// One styled range of a wire text.
struct RangoWire {
  std::optional<std::string> family;
  std::optional<float> size, weight;
  std::optional<bool> italic, underline, strikethrough;
  uint32_t start = 0, end = 0;
};

// The fields of the wire scene's text-measure request that measuring reads.
struct TextoWire {
  std::string features, variations;
  std::vector<RangoWire> spans;
  std::optional<std::string> family;
  std::optional<uint32_t> max_lines;
  float size = 16, line_height = 1.2f, weight = 400;
  float letter_spacing = 0, word_spacing = 0, width = 100;
  bool italic = false, ellipsis = false, underline = false, strikethrough = false,
       break_anywhere = false;
  TextAlign align = TextAlign::Start;
};

struct MedidaPeticion {
  float width = 0, full_width = 0, height = 0;
};

MedidaPeticion medir_peticion(Typesetter& ts, std::string_view text, const TextoWire& request,
                              std::optional<float> max_width);

}  // namespace medir

}  // namespace quorvel_text
