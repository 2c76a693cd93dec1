// The scene encoding: the streams a retained scene is stored in. It is the
// contract between whoever draws into a scene, the fingerprint, and the
// rasteriser that replays it.
//
// Paths. The path tag stream has one byte per element; path data holds the
// points of MOVE_TO/LINE_TO/QUAD_TO/CUBIC_TO as 32-bit float bit patterns
// (x then y, 1/1/2/3 points). A PATH tag ends one path. TRANSFORM and STYLE
// tags, written before a path's first element, advance to the next entry of
// the transform and style streams; a path without them keeps the previous
// ones. Every draw tag owns exactly one path, in order.
//
// Draws. One 32-bit tag per draw, followed in draw data by its words:
//   COLOR      r g b a (straight alpha, float bits)                      4
//   LINEAR     x0 y0 x1 y1, brush transform (6)                         10
//   RADIAL     x0 y0 r0 x1 y1 r1, brush transform (6)                   12
//   SWEEP      cx cy start_angle end_angle, brush transform (6)         10
//   IMAGE      alpha, extend x | extend y << 8 | quality << 16,
//              brush transform (6)                                       8
//   BLUR_RECT  r g b a, x0 y0 x1 y1, radius, std_dev                    10
//   BEGIN_CLIP mix | compose << 8 | LUMINANCE_MASK, alpha                2
//   END_CLIP   (nothing)                                                 0
// GLYPHS | <brush tag> draws the glyph run of the matching resource patch
// with that brush; the run's own path is its conservative bounding box.
// Brush transforms map brush space into the path's local space (the path's
// transform applies after them). A gradient's stops and an image's pixels
// are found through the resource patch whose draw-data offset is the draw's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vector/brush.hpp"
#include "vector/geometry.hpp"

namespace vec {

namespace path_tag {
inline constexpr uint8_t LINE_TO = 0x01;
inline constexpr uint8_t QUAD_TO = 0x02;
inline constexpr uint8_t CUBIC_TO = 0x03;
inline constexpr uint8_t MOVE_TO = 0x04;
inline constexpr uint8_t CLOSE = 0x05;
inline constexpr uint8_t PATH = 0x10;
inline constexpr uint8_t TRANSFORM = 0x20;
inline constexpr uint8_t STYLE = 0x40;
}  // namespace path_tag

namespace draw_tag {
inline constexpr uint32_t COLOR = 1;
inline constexpr uint32_t LINEAR = 2;
inline constexpr uint32_t RADIAL = 3;
inline constexpr uint32_t SWEEP = 4;
inline constexpr uint32_t IMAGE = 5;
inline constexpr uint32_t BLUR_RECT = 6;
inline constexpr uint32_t BEGIN_CLIP = 7;
inline constexpr uint32_t END_CLIP = 8;
inline constexpr uint32_t GLYPHS = 0x100;
inline constexpr uint32_t LUMINANCE_MASK = 1u << 16;  // in BEGIN_CLIP's first word
// Draw-data words that follow a tag (GLYPHS adds none of its own).
constexpr uint32_t data_words(uint32_t tag) {
  switch (tag & 0xff) {
    case COLOR:
      return 4;
    case LINEAR:
      return 10;
    case RADIAL:
      return 12;
    case SWEEP:
      return 10;
    case IMAGE:
      return 8;
    case BLUR_RECT:
      return 10;
    case BEGIN_CLIP:
      return 2;
    default:
      return 0;
  }
}
}  // namespace draw_tag

// Six 32-bit floats: the matrix entries a b c d, then the translation e f.
struct Transform {
  std::array<float, 6> m{1, 0, 0, 1, 0, 0};

  static Transform from_affine(const Affine& t);
  Affine to_affine() const { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }
  // Compared by bit pattern: 0 and -0 differ.
  friend bool operator==(const Transform& l, const Transform& r);
};

// Two words per style. Word 0: STROKE flag, EVEN_ODD flag, join, caps and
// the miter limit as a 16-bit half float; word 1: the line width's bits.
struct Style {
  static constexpr uint32_t STROKE = 1u << 31;
  static constexpr uint32_t EVEN_ODD = 1u << 30;
  static constexpr int JOIN_SHIFT = 28, START_CAP_SHIFT = 26, END_CAP_SHIFT = 24;

  uint32_t flags_and_miter = 0;
  uint32_t line_width = 0;

  static Style fill(Fill rule);
  static Style stroke(const Stroke& s);
  bool is_stroke() const { return (flags_and_miter & STROKE) != 0; }
  Fill fill_rule() const { return (flags_and_miter & EVEN_ODD) ? Fill::EvenOdd : Fill::NonZero; }
  Join join() const { return static_cast<Join>((flags_and_miter >> JOIN_SHIFT) & 3); }
  Cap start_cap() const { return static_cast<Cap>((flags_and_miter >> START_CAP_SHIFT) & 3); }
  Cap end_cap() const { return static_cast<Cap>((flags_and_miter >> END_CAP_SHIFT) & 3); }
  float miter_limit() const;
  float width() const;
  friend bool operator==(const Style&, const Style&) = default;
};

struct IndexRange {
  uint32_t begin = 0, end = 0;
  uint32_t size() const { return end - begin; }
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// Positions in the six streams at which something was inserted.
struct StreamOffsets {
  uint32_t path_tags = 0, path_data = 0, draw_tags = 0, draw_data = 0, transforms = 0, styles = 0;
};

struct RampPatch {
  uint32_t draw_data_offset = 0;
  IndexRange stops;  // into Resources::color_stops
  Extend extend = Extend::Pad;
};
struct GlyphRunPatch {
  uint32_t glyph_run = 0;  // into Resources::glyph_runs
};
// `image.data` is the pixel blob; only its identifier counts as content.
struct ImagePatch {
  uint32_t draw_data_offset = 0;
  Image image;
};
using ResourcePatch = std::variant<RampPatch, GlyphRunPatch, ImagePatch>;

// Fill or stroke of a glyph run, kept at full precision.
using GlyphStyle = std::variant<Fill, Stroke>;

struct GlyphRun {
  FontData font;  // only the blob identifier and face index count as content
  Transform transform;
  std::optional<Transform> glyph_transform;
  float font_size = 16;
  bool hint = false;
  IndexRange normalized_coords;  // into Resources::normalized_coords
  GlyphStyle style = Fill::NonZero;
  IndexRange glyphs;  // into Resources::glyphs
  StreamOffsets stream_offsets;
};

struct Resources {
  std::vector<ResourcePatch> patches;  // in draw order
  std::vector<ColorStop> color_stops;
  std::vector<Glyph> glyphs;
  std::vector<GlyphRun> glyph_runs;
  std::vector<int16_t> normalized_coords;  // F2Dot14 per variation axis

  void clear();
  bool empty() const { return patches.empty(); }
};

// The encoding's flags word.
namespace encoding_flag {
inline constexpr uint32_t LUMINANCE_MASK = 1u << 0;
inline constexpr uint32_t BLUR = 1u << 1;
inline constexpr uint32_t BLEND = 1u << 2;  // a layer mixes or composes other than normally
inline constexpr uint32_t GLYPHS = 1u << 3;
}  // namespace encoding_flag

struct Encoding {
  std::vector<uint8_t> path_tags;
  std::vector<uint32_t> path_data;
  std::vector<uint32_t> draw_tags;
  std::vector<uint32_t> draw_data;
  std::vector<Transform> transforms;
  std::vector<Style> styles;
  Resources resources;
  uint32_t n_paths = 0;
  uint32_t n_path_segments = 0;  // line, quad and cubic elements
  uint32_t n_clips = 0;          // BEGIN_CLIP and END_CLIP draws
  uint32_t n_open_clips = 0;     // layers pushed and not yet popped
  uint32_t flags = 0;

  bool empty() const { return draw_tags.empty(); }
  void clear();
  StreamOffsets offsets() const;
};

}  // namespace vec
