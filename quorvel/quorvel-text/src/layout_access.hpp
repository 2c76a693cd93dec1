// Write access to a layout's fields for the code that builds layouts.
#pragma once

#include "quorvel-text/layout.hpp"

namespace quorvel_text {

struct LayoutAccess {
  TextLayout& l;
  float& width() { return l.width_; }
  float& full_width() { return l.full_width_; }
  float& height() { return l.height_; }
  uint64_t& text_len() { return l.text_len_; }
  std::vector<LayoutLine>& lines() { return l.lines_; }
  std::vector<GlyphRunInfo>& runs() { return l.runs_; }
  std::vector<std::shared_ptr<const LayoutFont>>& fonts() { return l.fonts_; }
  std::vector<LayoutGlyph>& glyphs() { return l.glyphs_; }
  std::vector<LayoutCluster>& clusters() { return l.clusters_; }
};

}  // namespace quorvel_text
