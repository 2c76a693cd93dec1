// The retained vector scene. Drawing calls append to the scene's encoding
// (vector/encoding.hpp); nothing is rasterised until a rasteriser replays it.
//
// Conventions shared by every call:
// - `transform` maps the shape's local coordinates to scene coordinates;
//   stroke widths are in local coordinates and scale with it.
// - `brush_transform`, when given, maps brush coordinates (gradient points,
//   image pixels) into the shape's local space; `transform` applies after it.
// - Non-finite coordinates are kept as given; the rasteriser skips a draw
//   whose geometry or transform is not finite.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vector/brush.hpp"
#include "vector/encoding.hpp"
#include "vector/geometry.hpp"

namespace vec {

class Scene;

// Collects the parameters of one glyph run; `draw` adds it to the scene.
// Glyph positions are in the run's coordinates, mapped through `transform`;
// `glyph_transform` applies to each glyph's outline about its origin.
class GlyphRunBuilder {
 public:
  GlyphRunBuilder& font_size(float size) {
    size_ = size;
    return *this;
  }
  GlyphRunBuilder& transform(const Affine& t) {
    transform_ = t;
    return *this;
  }
  GlyphRunBuilder& glyph_transform(const std::optional<Affine>& t) {
    glyph_transform_ = t;
    return *this;
  }
  GlyphRunBuilder& normalized_coords(std::span<const int16_t> coords) {
    coords_.assign(coords.begin(), coords.end());
    return *this;
  }
  GlyphRunBuilder& hint(bool h) {
    hint_ = h;
    return *this;
  }
  GlyphRunBuilder& brush(const Brush& b) {
    brush_ = b;
    return *this;
  }
  GlyphRunBuilder& brush_alpha(float a) {
    brush_alpha_ = a;
    return *this;
  }

  // Adds the run. A run without glyphs adds nothing.
  void draw(Fill rule, std::span<const Glyph> glyphs);
  void draw(const Stroke& stroke, std::span<const Glyph> glyphs);

 private:
  friend class Scene;
  GlyphRunBuilder(Scene& scene, FontData font) : scene_(&scene), font_(std::move(font)) {}
  void draw_styled(GlyphStyle style, std::span<const Glyph> glyphs);

  Scene* scene_;
  FontData font_;
  float size_ = 16;
  Affine transform_;
  std::optional<Affine> glyph_transform_;
  std::vector<int16_t> coords_;
  bool hint_ = false;
  Brush brush_ = Color{0, 0, 0, 1};
  float brush_alpha_ = 1;
};

class Scene {
 public:
  Scene() = default;

  // Empties the scene, keeping its allocations.
  void reset();

  // Opens a layer: what is drawn until the matching pop_layer is clipped to
  // `clip`, then mixed and composed onto what lies beneath with `blend`,
  // scaled by `alpha` (clamped to 0..1; NaN counts as 0).
  void push_layer(BlendMode blend, float alpha, const Affine& transform, ShapeRef clip,
                  Fill clip_rule = Fill::NonZero);
  // Opens a luminance-mask layer: at its pop, what lies beneath inside
  // `clip` is kept in proportion to the luminance of the layer's content.
  void push_luminance_mask_layer(float alpha, const Affine& transform, ShapeRef clip,
                                 Fill clip_rule = Fill::NonZero);
  // Closes the innermost open layer; without one it does nothing.
  void pop_layer();

  void fill(Fill rule, const Affine& transform, const Brush& brush,
            const std::optional<Affine>& brush_transform, ShapeRef shape);
  void stroke(const Stroke& style, const Affine& transform, const Brush& brush,
              const std::optional<Affine>& brush_transform, ShapeRef shape);

  // A rounded rectangle convolved with a Gaussian of `std_dev` (a shadow).
  // A std_dev of 0 or less draws the sharp rectangle; a radius or std_dev
  // that is not finite draws nothing.
  void draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color,
                                 double radius, double std_dev);

  // The image over (0, 0)..(width, height) in local coordinates.
  void draw_image(const Image& image, const Affine& transform);

  GlyphRunBuilder draw_glyphs(const FontData& font) { return GlyphRunBuilder(*this, font); }

  // Appends `other` mapped through `transform`. Layers left open in `other`
  // are closed at the end of the appended part.
  void append(const Scene& other, const std::optional<Affine>& transform = std::nullopt);

  const Encoding& encoding() const { return enc_; }

 private:
  friend class GlyphRunBuilder;
  // One path: its transform and style where they change, its elements, its end.
  void encode_path(const Affine& t, const Style& s, std::span<const PathEl> els);
  void end_path();
  Style stroke_style(const Stroke& s);
  // A dashed stroke as its solid pieces; false when the pattern dashes nothing.
  bool encode_dashed(const Stroke& style, const Affine& transform, const Brush& brush,
                     const std::optional<Affine>& brush_transform, ShapeRef shape);
  void encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform, float alpha,
                    uint32_t tag_bits);
  void encode_layer(uint32_t mode_word, float alpha, const Affine& transform, ShapeRef clip,
                    Fill rule);
  void encode_draw(const Style& style, const Affine& transform, const Brush& brush,
                   const std::optional<Affine>& brush_transform, ShapeRef shape);

  Encoding enc_;
  std::optional<Transform> last_transform_;
  std::optional<Affine> last_affine_;  // the one last_transform_ was made from
  std::optional<Style> last_style_;
  std::vector<PathEl> scratch_;
  // The first word of the last stroke's style and what it was made from.
  struct StrokeWord {
    bool valid = false;
    Join join = Join::Round;
    Cap start_cap = Cap::Round, end_cap = Cap::Round;
    uint64_t miter = 0;  // the limit's bits
    uint32_t word = 0;
  } stroke_word_;
};

}  // namespace vec
