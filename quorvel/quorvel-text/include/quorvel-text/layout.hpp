// A finished text layout: lines, glyph runs with their fonts, clusters for
// carets and selections, and the overall sizes. Layouts are plain immutable
// values extracted from the shaping engine; copying one never shapes again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vector/brush.hpp"

namespace quorvel_text {

// The colour of one run of a brushed layout: straight (not premultiplied)
// RGBA, each component 0..1.
struct RunBrush {
  float r = 0, g = 0, b = 0, a = 1;
  friend constexpr bool operator==(const RunBrush&, const RunBrush&) = default;
};

class FontFile;  // one font file, shared process-wide

// The font of one or more runs: a file, the face inside it, the size it was
// set at, its variation coordinates and the decoration metrics at that size.
struct LayoutFont {
  std::shared_ptr<const FontFile> file;
  uint32_t index = 0;
  float size = 0;
  std::vector<int16_t> normalized_coords;  // F2Dot14, one per variation axis
  std::string family;
  // A slant made up for a face without an italic: the glyph outline's linear
  // map (a, b, c, d) about its origin, y down. Emboldening made up for a face
  // without a bold: glyphs are also stroked, `size / 24` wide.
  std::optional<std::array<float, 4>> synthetic_transform;
  bool synthetic_bold = false;
  // Offsets are distances above the baseline (negative below), as fonts give them.
  float underline_offset = 0, underline_size = 0;
  float strikeout_offset = 0, strikeout_size = 0;

  // The font's bytes as a shared blob (read on first use) and its face index.
  vec::FontData data() const;
  const std::string& path() const;
};

// One positioned glyph, in layout coordinates (top-left of the layout at
// 0, 0, y down, baseline at y).
using LayoutGlyph = vec::Glyph;

// A horizontal piece of a line set in one font and style.
struct GlyphRunInfo {
  uint32_t font = 0;  // index into TextLayout::fonts()
  float offset = 0;   // x of the run's start
  float baseline = 0;
  float advance = 0;
  uint32_t first_glyph = 0, glyph_count = 0;
  uint32_t first_cluster = 0, cluster_count = 0;
  uint64_t text_start = 0, text_end = 0;
  bool rtl = false;
  bool underline = false, strikethrough = false;
  RunBrush brush;  // a brushed layout's run colour; opaque black in plain layouts
};

// The smallest piece of text a caret can stand beside, in visual order.
struct LayoutCluster {
  uint64_t text_start = 0, text_end = 0;
  float x = 0, advance = 0;
  bool rtl = false;
};

struct LayoutLine {
  uint64_t text_start = 0, text_end = 0;  // the line's text, its line break excluded
  float x = 0;                            // left edge after alignment
  float top = 0, height = 0, baseline = 0;
  float full_width = 0;  // with trailing white space
  float width = 0;       // without trailing white space
  uint32_t first_run = 0, run_count = 0;
};

struct Caret {
  enum class Affinity : uint8_t { Downstream, Upstream };
  uint64_t index = 0;
  Affinity affinity = Affinity::Downstream;
  friend constexpr bool operator==(const Caret&, const Caret&) = default;
};

struct TextRect {
  float x = 0, y = 0, width = 0, height = 0;
};

class TextLayout {
 public:
  // Widest line without trailing white space / with it, and total height.
  float width() const { return width_; }
  float full_width() const { return full_width_; }
  float height() const { return height_; }
  uint64_t text_len() const { return text_len_; }

  std::span<const LayoutLine> lines() const { return lines_; }
  std::size_t line_count() const { return lines_.size(); }
  std::span<const GlyphRunInfo> runs() const { return runs_; }
  // The layout's font table; runs refer to it by index. Entries are shared.
  std::span<const std::shared_ptr<const LayoutFont>> fonts() const { return fonts_; }
  const LayoutFont& font(const GlyphRunInfo& r) const { return *fonts_[r.font]; }
  std::span<const LayoutGlyph> glyphs() const { return glyphs_; }
  std::span<const LayoutCluster> clusters() const { return clusters_; }

  std::span<const GlyphRunInfo> runs(const LayoutLine& l) const {
    return std::span<const GlyphRunInfo>(runs_).subspan(l.first_run, l.run_count);
  }
  std::span<const LayoutGlyph> glyphs(const GlyphRunInfo& r) const {
    return std::span<const LayoutGlyph>(glyphs_).subspan(r.first_glyph, r.glyph_count);
  }
  std::span<const LayoutCluster> clusters(const GlyphRunInfo& r) const {
    return std::span<const LayoutCluster>(clusters_).subspan(r.first_cluster, r.cluster_count);
  }

  // The caret nearest to a point in layout coordinates.
  Caret caret_at(float x, float y) const;
  // Rectangles covering the text between two byte offsets (in either order),
  // one per line piece, in line order.
  std::vector<TextRect> selection_rects(uint64_t a, uint64_t b) const;

 private:
  friend struct LayoutAccess;
  float width_ = 0, full_width_ = 0, height_ = 0;
  uint64_t text_len_ = 0;
  std::vector<LayoutLine> lines_;
  std::vector<GlyphRunInfo> runs_;
  std::vector<std::shared_ptr<const LayoutFont>> fonts_;
  std::vector<LayoutGlyph> glyphs_;
  std::vector<LayoutCluster> clusters_;
};

// A layout whose runs carry no brush: it is drawn in one colour.
class PlainLayout : public TextLayout {};
// A layout whose runs each carry a RunBrush.
class BrushedLayout : public TextLayout {};

}  // namespace quorvel_text
