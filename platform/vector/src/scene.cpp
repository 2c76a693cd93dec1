/*
 * Records drawing commands into an Encoding made of parallel streams: path tags and path data
 * (coordinates stored as float bit words), draw tags and draw data, transform and style tables,
 * and resources such as colour stops, glyphs and glyph runs, with patches pointing back into draw
 * data. Every draw first encodes its shape through encode_path, which emits TRANSFORM and STYLE
 * tags only when they differ from the cached last ones, then appends its brush words through
 * encode_color or encode_brush. Layers add a clip path with BEGIN_CLIP and are closed by pop_layer
 * with an empty path and END_CLIP, tracked by n_clips and n_open_clips. Dashed strokes are split
 * into solid pieces before encoding, glyph runs record their stream offsets plus a bounding path,
 * and append merges another scene's streams through Appender, rebasing every index.
 */
#include "vector/scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dash.hpp"
#include "vector/encoding_visitor.hpp"

namespace vec {

namespace {

// Reinterprets the float's bit pattern as one stream word; the double overload narrows to float
// first, so every word written holds single precision.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
uint32_t bits(double d) { return std::bit_cast<uint32_t>(static_cast<float>(d)); }

// Bit for bit, so that 0 and -0 (which convert to different words) stay apart.
bool same_bits(const Affine& l, const Affine& r) {
  // memcmp must cover exactly the six doubles: padding bytes could differ between equal affines
  // and make them compare unequal.
  static_assert(sizeof(Affine) == 6 * sizeof(double), "six doubles, no padding");
  // Unlike ==, an affine holding NaN matches an identical copy of itself here, so a repeated NaN
  // transform is not converted again.
  return std::memcmp(&l, &r, sizeof(Affine)) == 0;
}

// Most draws are of a colour: its words are pushed one by one (a range insert costs twice as
// much), in line where the draw is made.
[[gnu::always_inline]] inline void encode_color(Encoding& enc, const Color& c, float alpha,
                                                uint32_t tag_bits) {
  // tag_bits lets a caller mark the tag, as glyph runs do with draw_tag::GLYPHS; each colour draw
  // adds one tag and four words.
  enc.draw_tags.push_back(draw_tag::COLOR | tag_bits);
  auto& dd = enc.draw_data;
  dd.push_back(bits(c.r));
  dd.push_back(bits(c.g));
  dd.push_back(bits(c.b));
  // Only the alpha channel takes the extra opacity; r, g and b are stored as given, e.g. alpha 0.5
  // on {1, 0, 0, 0.8} stores 0.4.
  dd.push_back(bits(c.a * alpha));
}

// Opacity in 0..1; NaN counts as fully transparent.
float unit_alpha(float a) { return a > 0 ? std::min(a, 1.0f) : 0.0f; }

void push_transform_words(std::vector<uint32_t>& out, const std::optional<Affine>& t) {
  // Without a brush transform the default Transform{} is written, so the brush's word count does
  // not depend on whether a transform was given.
  const Transform tr = t ? Transform::from_affine(*t) : Transform{};
  for (float v : tr.m) out.push_back(bits(v));
}

// How far a blurred shape's visible edge reaches past the shape.
double blur_reach(double std_dev) {
  // Three standard deviations plus one, e.g. std_dev 2 gives 7; zero, negative, NaN or infinite
  // values give 1.
  return std_dev > 0 && std::isfinite(std_dev) ? 3 * std_dev + 1 : 1;
}

}  // namespace

void Scene::reset() {
  // The caches must go with the streams: encode_path skips TRANSFORM and STYLE tags that match
  // them, so stale caches would leave the first new path without any transform or style entry.
  enc_.clear();
  last_transform_.reset();
  last_affine_.reset();
  last_style_.reset();
}

void Scene::encode_path(const Affine& t, const Style& s, std::span<const PathEl> els) {
  // Most paths in a row share one transform: the same affine needs no conversion and no
  // comparison of the converted words.
  bool new_transform = false;
  // Two levels of cache: an affine identical to the last one bit for bit skips conversion
  // entirely, while a different affine that converts to the same float Transform (e.g. differing
  // only below float precision) still adds no new entry.
  if (!last_affine_ || !same_bits(*last_affine_, t)) {
    const Transform tr = Transform::from_affine(t);
    if (!last_transform_ || !(*last_transform_ == tr)) {
      enc_.transforms.push_back(tr);
      last_transform_ = tr;
      new_transform = true;
    }
    // Recorded even when the converted words matched, so the next draw with this affine takes the
    // cheap bit comparison.
    last_affine_ = t;
  }
  const bool new_style = !last_style_ || !(*last_style_ == s);
  if (new_style) {
    enc_.styles.push_back(s);
    last_style_ = s;
  }
  // TRANSFORM comes before STYLE, and both come before the path's first element, so the tags that
  // select them precede the geometry they apply to.
  if (new_transform) enc_.path_tags.push_back(path_tag::TRANSFORM);
  if (new_style) enc_.path_tags.push_back(path_tag::STYLE);
  auto& tags = enc_.path_tags;
  auto& words = enc_.path_data;
  // Each point becomes two words, x then y; ClosePath adds a tag but no words.
  auto point = [&](Point p) {
    words.push_back(bits(p.x));
    words.push_back(bits(p.y));
  };
  // Only line, quad and cubic elements count as segments: a rectangle of MoveTo, three LineTo and
  // ClosePath adds 3.
  uint32_t segments = 0;
  for (const PathEl& el : els) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        tags.push_back(path_tag::MOVE_TO);
        point(el.p[0]);
        break;
      case PathVerb::LineTo:
        tags.push_back(path_tag::LINE_TO);
        point(el.p[0]);
        ++segments;
        break;
      case PathVerb::QuadTo:
        tags.push_back(path_tag::QUAD_TO);
        point(el.p[0]);
        point(el.p[1]);
        ++segments;
        break;
      case PathVerb::CurveTo:
        tags.push_back(path_tag::CUBIC_TO);
        point(el.p[0]);
        point(el.p[1]);
        point(el.p[2]);
        ++segments;
        break;
      case PathVerb::ClosePath:
        tags.push_back(path_tag::CLOSE);
        break;
    }
  }
  enc_.n_path_segments += segments;
  // Every path, even one with no elements, ends with a PATH tag and counts toward n_paths.
  end_path();
}

// Also called by pop_layer, so END_CLIP gets an empty path of its own.
void Scene::end_path() {
  enc_.path_tags.push_back(path_tag::PATH);
  ++enc_.n_paths;
}

void Scene::encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform,
                         float alpha, uint32_t tag_bits) {
  auto& dd = enc_.draw_data;
  // Offset of this brush's first draw_data word; gradient and image patches carry it.
  const uint32_t offset = static_cast<uint32_t>(dd.size());
  if (const Color* c = std::get_if<Color>(&brush)) {
    encode_color(enc_, *c, alpha, tag_bits);
  } else if (const Gradient* g = std::get_if<Gradient>(&brush)) {
    // The stops are copied into the shared colour_stops list with the extra opacity multiplied
    // into each colour; the patch records their half-open range, e.g. two stops appended to three
    // existing give {3, 5}.
    const uint32_t first = static_cast<uint32_t>(enc_.resources.color_stops.size());
    for (const ColorStop& s : g->stops)
      enc_.resources.color_stops.push_back({s.offset, s.color.multiply_alpha(alpha)});
    enc_.resources.patches.push_back(RampPatch{
        offset, {first, static_cast<uint32_t>(enc_.resources.color_stops.size())}, g->extend});
    // Gradient words are 4 for linear (start, end), 6 for radial (both centres and radii) and 4
    // for sweep (centre, start and end angle), each followed by six transform words.
    if (const auto* l = std::get_if<LinearGradient>(&g->kind)) {
      enc_.draw_tags.push_back(draw_tag::LINEAR | tag_bits);
      dd.insert(dd.end(), {bits(l->start.x), bits(l->start.y), bits(l->end.x), bits(l->end.y)});
    } else if (const auto* r = std::get_if<RadialGradient>(&g->kind)) {
      enc_.draw_tags.push_back(draw_tag::RADIAL | tag_bits);
      dd.insert(dd.end(), {bits(r->start_center.x), bits(r->start_center.y), bits(r->start_radius),
                           bits(r->end_center.x), bits(r->end_center.y), bits(r->end_radius)});
    } else {
      // Any kind other than linear or radial is read as a sweep; std::get throws
      // std::bad_variant_access if it holds something else.
      const auto& s = std::get<SweepGradient>(g->kind);
      enc_.draw_tags.push_back(draw_tag::SWEEP | tag_bits);
      dd.insert(dd.end(),
                {bits(s.center.x), bits(s.center.y), bits(s.start_angle), bits(s.end_angle)});
    }
    push_transform_words(dd, brush_transform);
  } else {
    const Image& im = std::get<Image>(brush);
    // The image itself goes into the patch list; draw data holds only its scaled alpha, packed
    // sampling options and transform.
    enc_.resources.patches.push_back(ImagePatch{offset, im});
    enc_.draw_tags.push_back(draw_tag::IMAGE | tag_bits);
    dd.push_back(bits(im.alpha * alpha));
    // x_extend fills bits 0 to 7, y_extend bits 8 to 15 and quality bits 16 up, e.g. values 1, 2
    // and 0 pack to 0x201.
    dd.push_back(static_cast<uint32_t>(im.x_extend) | static_cast<uint32_t>(im.y_extend) << 8 |
                 static_cast<uint32_t>(im.quality) << 16);
    push_transform_words(dd, brush_transform);
  }
}

void Scene::encode_draw(const Style& style, const Affine& transform, const Brush& brush,
                        const std::optional<Affine>& brush_transform, ShapeRef shape) {
  // A gradient without stops has no colour to paint.
  if (const Gradient* g = std::get_if<Gradient>(&brush); g && g->stops.empty()) return;
  // A BezPath is encoded straight from its elements; any other shape is first expanded into
  // scratch_, which is reused between draws and cleared before each use.
  if (const BezPath* path = shape.path()) {
    encode_path(transform, style, path->elements());
  } else {
    scratch_.clear();
    shape.append_elements(scratch_);
    encode_path(transform, style, scratch_);
  }
  // Colours take the inline path directly with opacity 1 and no tag bits; other brushes go through
  // encode_brush.
  if (const Color* c = std::get_if<Color>(&brush))
    encode_color(enc_, *c, 1.0f, 0);
  else
    encode_brush(brush, brush_transform, 1.0f, 0);
}

void Scene::fill(Fill rule, const Affine& transform, const Brush& brush,
                 const std::optional<Affine>& brush_transform, ShapeRef shape) {
  encode_draw(Style::fill(rule), transform, brush, brush_transform, shape);
}

void Scene::stroke(const Stroke& style, const Affine& transform, const Brush& brush,
                   const std::optional<Affine>& brush_transform, ShapeRef shape) {
  // Dashing is tried only for a non-empty pattern; when encode_dashed declines, the stroke is
  // drawn solid with the pattern ignored.
  if (!style.dash_pattern.empty() && encode_dashed(style, transform, brush, brush_transform, shape))
    return;
  encode_draw(stroke_style(style), transform, brush, brush_transform, shape);
}

// Apart from the solid strokes' path, which it would slow down.
[[gnu::noinline]] bool Scene::encode_dashed(const Stroke& style, const Affine& transform,
                                            const Brush& brush,
                                            const std::optional<Affine>& brush_transform,
                                            ShapeRef shape) {
  // Dashes are resolved here so that the encoding only holds solid strokes.
  // Only what can reach a target is dashed: the largest target there is,
  // with room for the stroke's reach. The pattern's phase runs on
  // across the rest, so the dashes that are drawn sit where they would.
  const double scale = std::sqrt(transform.a * transform.a + transform.b * transform.b +
                                 transform.c * transform.c + transform.d * transform.d);
  // scale is the Frobenius norm of the linear part, so the identity gives sqrt(2) ≈ 1.414; with
  // width 1 and a round join, reach is 2 + 0.5 × 1 × 1.414 × 1.415 ≈ 3.0.
  const double reach = 2 + 0.5 * std::abs(style.width) * scale *
                               std::max(1.415, style.join == Join::Miter ? style.miter_limit : 0.0);
  const Rect keep{-reach, -reach, MAX_DASH_TARGET + reach, MAX_DASH_TARGET + reach};
  // A non-finite reach, e.g. from an infinite or NaN width or scale, replaces the box with an
  // unbounded one.
  auto dashed =
      dash_path(shape.to_path(), style.dash_pattern, style.dash_offset, transform,
                std::isfinite(reach) ? keep : Rect{-INFINITY, -INFINITY, INFINITY, INFINITY});
  // No result sends the caller back to a solid stroke.
  if (!dashed) return false;
  Stroke solid = style;
  // The pieces are stroked without the pattern, and through Style::stroke rather than the cached
  // stroke_style.
  solid.dash_pattern.clear();
  solid.dash_offset = 0;
  encode_draw(Style::stroke(solid), transform, brush, brush_transform, *dashed);
  return true;
}

Style Scene::stroke_style(const Stroke& st) {
  // Strokes in a row mostly share their join, caps and miter limit, which make the style's first
  // word; only the width changes from one to the next.
  const uint64_t miter = std::bit_cast<uint64_t>(st.miter_limit);
  StrokeWord& w = stroke_word_;
  if (!w.valid || w.join != st.join || w.start_cap != st.start_cap || w.end_cap != st.end_cap ||
      w.miter != miter) {
    // Refilled whenever any of the four keys changes; the word is computed once by Style::stroke
    // and reused until then.
    w = {true, st.join, st.start_cap, st.end_cap, miter, Style::stroke(st).flags_and_miter};
  }
  // The result pairs the cached first word with the width's float bits.
  return {w.word, bits(st.width)};
}

void Scene::draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color,
                                      double radius, double std_dev) {
  // A non-finite radius or deviation drops the whole draw, path included.
  if (!std::isfinite(radius) || !std::isfinite(std_dev)) return;
  const Rect r = rect.abs();
  // A negative deviation is treated as none. The filled path is the rectangle grown by reach on
  // each side, so std_dev 2 on 0..10 gives -7..17, while draw data keeps the unexpanded rectangle.
  const double sigma = std_dev > 0 ? std_dev : 0;
  const double reach = blur_reach(sigma);
  scratch_.clear();
  ShapeRef(Rect{r.x0 - reach, r.y0 - reach, r.x1 + reach, r.y1 + reach}).append_elements(scratch_);
  encode_path(transform, Style::fill(Fill::NonZero), scratch_);
  enc_.draw_tags.push_back(draw_tag::BLUR_RECT);
  // Ten words: colour (opacity not modified), rectangle corners, radius and sigma.
  enc_.draw_data.insert(enc_.draw_data.end(),
                        {bits(color.r), bits(color.g), bits(color.b), bits(color.a), bits(r.x0),
                         bits(r.y0), bits(r.x1), bits(r.y1), bits(radius), bits(sigma)});
  enc_.flags |= encoding_flag::BLUR;
}

void Scene::draw_image(const Image& image, const Affine& transform) {
  // The brush fills the image's own pixel-size rectangle at the origin, so transform alone places
  // the image.
  fill(Fill::NonZero, transform, image, std::nullopt,
       Rect{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)});
}

void Scene::encode_layer(uint32_t mode_word, float alpha, const Affine& transform, ShapeRef clip,
                         Fill rule) {
  // The clip shape becomes an ordinary path, followed by BEGIN_CLIP with two words: the mode word
  // and the opacity clamped by unit_alpha, e.g. 2.0 becomes 1.0 and NaN becomes 0.
  scratch_.clear();
  clip.append_elements(scratch_);
  encode_path(transform, Style::fill(rule), scratch_);
  enc_.draw_tags.push_back(draw_tag::BEGIN_CLIP);
  enc_.draw_data.push_back(mode_word);
  enc_.draw_data.push_back(bits(unit_alpha(alpha)));
  // n_clips counts begins and ends alike; n_open_clips counts begins not yet popped.
  ++enc_.n_clips;
  ++enc_.n_open_clips;
}

void Scene::push_layer(BlendMode blend, float alpha, const Affine& transform, ShapeRef clip,
                       Fill clip_rule) {
  const bool plain =
      (blend.mix == Mix::Normal || blend.mix == Mix::Clip) && blend.compose == Compose::SrcOver;
  if (!plain) enc_.flags |= encoding_flag::BLEND;
  encode_layer(static_cast<uint32_t>(blend.mix) | static_cast<uint32_t>(blend.compose) << 8, alpha,
               transform, clip, clip_rule);
}

void Scene::push_luminance_mask_layer(float alpha, const Affine& transform, ShapeRef clip,
                                      Fill clip_rule) {
  enc_.flags |= encoding_flag::LUMINANCE_MASK;
  // The Normal/SrcOver mode word with the LUMINANCE_MASK bit ORed in to mark the layer.
  encode_layer(static_cast<uint32_t>(Mix::Normal) | static_cast<uint32_t>(Compose::SrcOver) << 8 |
                   draw_tag::LUMINANCE_MASK,
               alpha, transform, clip, clip_rule);
}

void Scene::pop_layer() {
  // A pop without an open layer adds nothing, so stray pops are ignored.
  if (enc_.n_open_clips == 0) return;
  end_path();
  enc_.draw_tags.push_back(draw_tag::END_CLIP);
  ++enc_.n_clips;
  --enc_.n_open_clips;
}

void GlyphRunBuilder::draw(Fill rule, std::span<const Glyph> glyphs) { draw_styled(rule, glyphs); }
void GlyphRunBuilder::draw(const Stroke& stroke, std::span<const Glyph> glyphs) {
  draw_styled(stroke, glyphs);
}

void GlyphRunBuilder::draw_styled(GlyphStyle style, std::span<const Glyph> glyphs) {
  // Empty runs and stopless gradients return before anything is recorded, leaving no glyph run,
  // patch or path.
  if (glyphs.empty()) return;
  if (const Gradient* g = std::get_if<Gradient>(&brush_); g && g->stops.empty()) return;
  Encoding& enc = scene_->enc_;
  Resources& res = enc.resources;

  GlyphRun run;
  run.font = font_;
  run.transform = Transform::from_affine(transform_);
  if (glyph_transform_) run.glyph_transform = Transform::from_affine(*glyph_transform_);
  run.font_size = size_;
  run.hint = hint_;
  // Coordinates and glyphs are copied into the shared resource lists; the run keeps only their
  // half-open ranges.
  run.normalized_coords.begin = static_cast<uint32_t>(res.normalized_coords.size());
  res.normalized_coords.insert(res.normalized_coords.end(), coords_.begin(), coords_.end());
  run.normalized_coords.end = static_cast<uint32_t>(res.normalized_coords.size());
  run.style = style;
  run.glyphs.begin = static_cast<uint32_t>(res.glyphs.size());
  res.glyphs.insert(res.glyphs.end(), glyphs.begin(), glyphs.end());
  run.glyphs.end = static_cast<uint32_t>(res.glyphs.size());
  // Taken before the bounding path and brush are encoded, so the offsets point at this run's own
  // path tags and draw entries.
  run.stream_offsets = enc.offsets();

  // The run's path only bounds it: glyph outlines stay within a couple of ems
  // of their origins, scaled by the per-glyph transform.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Glyph& g : glyphs) {
    if (g.x < x0) x0 = g.x;
    if (g.x > x1) x1 = g.x;
    if (g.y < y0) y0 = g.y;
    if (g.y > y1) y1 = g.y;
  }
  double stretch = 1;
  if (glyph_transform_) {
    const Affine& t = *glyph_transform_;
    // stretch adds the glyph transform's absolute linear coefficients and its translation measured
    // in font sizes, never less than 1.
    stretch =
        std::max(1.0, std::abs(t.a) + std::abs(t.b) + std::abs(t.c) + std::abs(t.d) +
                          (std::abs(t.e) + std::abs(t.f)) / std::max(1.0, double(std::abs(size_))));
  }
  // E.g. size 10 with no glyph transform gives margin 22, so origins spanning x 0..8 at y 10 bound
  // to -22..30 by -12..32; strokes add width times the miter limit (at least 1).
  double margin = 2 * std::abs(static_cast<double>(size_)) * stretch + 2;
  if (const Stroke* s = std::get_if<Stroke>(&style))
    margin += std::abs(s->width) * std::max(1.0, s->miter_limit);

  // The patch records the run's index before the push, i.e. where the run lands.
  res.patches.push_back(GlyphRunPatch{static_cast<uint32_t>(res.glyph_runs.size())});
  res.glyph_runs.push_back(std::move(run));
  enc.flags |= encoding_flag::GLYPHS;

  scene_->scratch_.clear();
  // If every origin is NaN the box stays inverted and no rectangle is added; encode_path still
  // emits an empty path, so the brush has one.
  if (x0 <= x1 && y0 <= y1) {
    ShapeRef(Rect{x0 - margin, y0 - margin, x1 + margin, y1 + margin})
        .append_elements(scene_->scratch_);
  }
  scene_->encode_path(transform_, Style::fill(Fill::NonZero), scene_->scratch_);
  // The brush carries the builder's opacity and the GLYPHS tag bits, never a brush transform.
  scene_->encode_brush(brush_, std::nullopt, brush_alpha_, draw_tag::GLYPHS);
}

namespace {

// Appends one encoding to another: streams follow the existing ones, so
// every index and stream offset of the appended part moves by what was
// there before, and its transforms go through `transform` when there is one.
struct Appender {
  Encoding& enc;
  const std::optional<Affine>& transform;
  // The bases are taken at construction, before any stream grows; they are declared after enc, so
  // enc is bound before they read it.
  const StreamOffsets base = enc.offsets();
  const uint32_t stops_base = static_cast<uint32_t>(enc.resources.color_stops.size());
  const uint32_t glyphs_base = static_cast<uint32_t>(enc.resources.glyphs.size());
  const uint32_t runs_base = static_cast<uint32_t>(enc.resources.glyph_runs.size());
  const uint32_t coords_base = static_cast<uint32_t>(enc.resources.normalized_coords.size());

  Transform map(const Transform& t) const {
    // The appended transform is applied after the inner one, e.g. scale(2) over translate(1, 2)
    // gives {2, 0, 0, 2, 2, 4}.
    return transform ? Transform::from_affine(*transform * t.to_affine()) : t;
  }
  template <class T>
  static void extend(std::vector<T>& to, std::span<const T> from) {
    to.insert(to.end(), from.begin(), from.end());
  }
  static void shift(IndexRange& r, uint32_t by) {
    r.begin += by;
    r.end += by;
  }

  void path_tags(std::span<const uint8_t> v) { extend(enc.path_tags, v); }
  void path_data(std::span<const uint32_t> v) { extend(enc.path_data, v); }
  void draw_tags(std::span<const uint32_t> v) { extend(enc.draw_tags, v); }
  void draw_data(std::span<const uint32_t> v) { extend(enc.draw_data, v); }
  void transforms(std::span<const Transform> v) {
    for (const Transform& t : v) enc.transforms.push_back(map(t));
  }
  void styles(std::span<const Style> v) { extend(enc.styles, v); }
  void patches(std::span<const ResourcePatch> v) {
    // Each patch is copied and rebased: draw data offsets move by base.draw_data, stop ranges by
    // stops_base, run indices by runs_base.
    for (ResourcePatch p : v) {
      std::visit(
          [&](auto& patch) {
            using P = std::decay_t<decltype(patch)>;
            if constexpr (std::is_same_v<P, RampPatch>) {
              patch.draw_data_offset += base.draw_data;
              shift(patch.stops, stops_base);
            } else if constexpr (std::is_same_v<P, GlyphRunPatch>) {
              patch.glyph_run += runs_base;
            } else {
              static_assert(std::is_same_v<P, ImagePatch>);
              patch.draw_data_offset += base.draw_data;
            }
          },
          p);
      enc.resources.patches.push_back(std::move(p));
    }
  }
  void color_stops(std::span<const ColorStop> v) { extend(enc.resources.color_stops, v); }
  void glyphs(std::span<const Glyph> v) { extend(enc.resources.glyphs, v); }
  void glyph_runs(std::span<const GlyphRun> v) {
    for (GlyphRun run : v) {
      auto& [font, run_transform, glyph_transform, font_size, hint, normalized_coords, style,
             glyph_range, stream_offsets] = run;
      // Only the run transform is mapped; the glyph transform stays as it was.
      run_transform = map(run_transform);
      shift(glyph_range, glyphs_base);
      shift(normalized_coords, coords_base);
      auto& [tags, data, dtags, ddata, xforms, styl] = stream_offsets;
      // All six stream offsets move by the lengths the streams had before appending.
      tags += base.path_tags;
      data += base.path_data;
      dtags += base.draw_tags;
      ddata += base.draw_data;
      xforms += base.transforms;
      styl += base.styles;
      enc.resources.glyph_runs.push_back(std::move(run));
    }
  }
  void normalized_coords(std::span<const int16_t> v) { extend(enc.resources.normalized_coords, v); }
  void counts(const EncodingCounts& c) {
    enc.n_paths += c.n_paths;
    enc.n_path_segments += c.n_path_segments;
    enc.n_clips += c.n_clips;
    // Open clips are added here and popped by Scene::append afterwards.
    enc.n_open_clips += c.n_open_clips;
    enc.flags |= c.flags;
  }
};

}  // namespace

void Scene::append(const Scene& other, const std::optional<Affine>& transform) {
  const Encoding& o = other.enc_;
  // Nothing to append means no pops either.
  if (o.path_tags.empty() && o.resources.empty()) return;
  visit_encoding(o, Appender{enc_, transform});
  if (!o.transforms.empty()) {
    // The cache now points at the last mapped transform; last_affine_ is dropped because no affine
    // is known to produce it, so the next draw converts and compares its Transform words instead.
    last_transform_ = enc_.transforms.back();
    last_affine_.reset();
  }
  // Styles are appended unmapped, so the last one carries over as is.
  if (!o.styles.empty()) last_style_ = o.styles.back();
  // The appended scene's open layers end with it.
  for (uint32_t i = 0; i < o.n_open_clips; ++i) pop_layer();
}

}  // namespace vec
