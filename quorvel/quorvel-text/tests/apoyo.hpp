// Small helpers shared by this target's tests.
#pragma once

#include <optional>
#include <string_view>

#include "quorvel-text/typesetter.hpp"

namespace quorvel_text::prueba {

// A plain one-line-per-paragraph layout at 14 px with everything else default.
inline PlainLayout simple(Typesetter& ts, std::string_view text,
                          std::optional<float> max_width = std::nullopt,
                          TextAlign align = TextAlign::Start,
                          std::optional<std::string_view> family = std::nullopt) {
  return ts.layout(text, 14, max_width, align, 1.2f, false, family, 400, false, false, 0, 0);
}

// Family of the font that sets the byte at `offset`.
inline std::string familia_en(const TextLayout& l, uint64_t offset) {
  for (const auto& r : l.runs())
    if (r.text_start <= offset && offset < r.text_end) return l.font(r).family;
  return {};
}

inline const GlyphRunInfo* run_en(const TextLayout& l, uint64_t offset) {
  for (const auto& r : l.runs())
    if (r.text_start <= offset && offset < r.text_end) return &r;
  return nullptr;
}

}  // namespace quorvel_text::prueba
