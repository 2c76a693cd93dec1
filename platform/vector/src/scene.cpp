#include "vector/scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dash.hpp"

namespace vec {

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
uint32_t bits(double d) { return std::bit_cast<uint32_t>(static_cast<float>(d)); }

// Opacity in 0..1; NaN counts as fully transparent.
float unit_alpha(float a) { return a > 0 ? std::min(a, 1.0f) : 0.0f; }

void push_transform_words(std::vector<uint32_t>& out, const std::optional<Affine>& t) {
  const Transform tr = t ? Transform::from_affine(*t) : Transform{};
  for (float v : tr.m) out.push_back(bits(v));
}

// How far a blurred shape's visible edge reaches past the shape.
double blur_reach(double std_dev) {
  return std_dev > 0 && std::isfinite(std_dev) ? 3 * std_dev + 1 : 1;
}

}  // namespace

void Scene::reset() {
  enc_.clear();
  last_transform_.reset();
  last_style_.reset();
}

void Scene::begin_path(const Affine& t, const Style& s) {
  const Transform tr = Transform::from_affine(t);
  if (!last_transform_ || !(*last_transform_ == tr)) {
    enc_.transforms.push_back(tr);
    enc_.path_tags.push_back(path_tag::TRANSFORM);
    last_transform_ = tr;
  }
  if (!last_style_ || !(*last_style_ == s)) {
    enc_.styles.push_back(s);
    enc_.path_tags.push_back(path_tag::STYLE);
    last_style_ = s;
  }
}

void Scene::encode_elements(std::span<const PathEl> els) {
  auto point = [&](Point p) {
    enc_.path_data.push_back(bits(p.x));
    enc_.path_data.push_back(bits(p.y));
  };
  for (const PathEl& el : els) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        enc_.path_tags.push_back(path_tag::MOVE_TO);
        point(el.p[0]);
        break;
      case PathVerb::LineTo:
        enc_.path_tags.push_back(path_tag::LINE_TO);
        point(el.p[0]);
        ++enc_.n_path_segments;
        break;
      case PathVerb::QuadTo:
        enc_.path_tags.push_back(path_tag::QUAD_TO);
        point(el.p[0]);
        point(el.p[1]);
        ++enc_.n_path_segments;
        break;
      case PathVerb::CurveTo:
        enc_.path_tags.push_back(path_tag::CUBIC_TO);
        point(el.p[0]);
        point(el.p[1]);
        point(el.p[2]);
        ++enc_.n_path_segments;
        break;
      case PathVerb::ClosePath:
        enc_.path_tags.push_back(path_tag::CLOSE);
        break;
    }
  }
}

void Scene::end_path() {
  enc_.path_tags.push_back(path_tag::PATH);
  ++enc_.n_paths;
}

void Scene::encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform,
                         float alpha, uint32_t tag_bits) {
  auto& dd = enc_.draw_data;
  const uint32_t offset = static_cast<uint32_t>(dd.size());
  if (const Color* c = std::get_if<Color>(&brush)) {
    enc_.draw_tags.push_back(draw_tag::COLOR | tag_bits);
    dd.insert(dd.end(), {bits(c->r), bits(c->g), bits(c->b), bits(c->a * alpha)});
  } else if (const Gradient* g = std::get_if<Gradient>(&brush)) {
    const uint32_t first = static_cast<uint32_t>(enc_.resources.color_stops.size());
    for (const ColorStop& s : g->stops)
      enc_.resources.color_stops.push_back({s.offset, s.color.multiply_alpha(alpha)});
    enc_.resources.patches.push_back(RampPatch{
        offset, {first, static_cast<uint32_t>(enc_.resources.color_stops.size())}, g->extend});
    if (const auto* l = std::get_if<LinearGradient>(&g->kind)) {
      enc_.draw_tags.push_back(draw_tag::LINEAR | tag_bits);
      dd.insert(dd.end(), {bits(l->start.x), bits(l->start.y), bits(l->end.x), bits(l->end.y)});
    } else if (const auto* r = std::get_if<RadialGradient>(&g->kind)) {
      enc_.draw_tags.push_back(draw_tag::RADIAL | tag_bits);
      dd.insert(dd.end(), {bits(r->start_center.x), bits(r->start_center.y), bits(r->start_radius),
                           bits(r->end_center.x), bits(r->end_center.y), bits(r->end_radius)});
    } else {
      const auto& s = std::get<SweepGradient>(g->kind);
      enc_.draw_tags.push_back(draw_tag::SWEEP | tag_bits);
      dd.insert(dd.end(),
                {bits(s.center.x), bits(s.center.y), bits(s.start_angle), bits(s.end_angle)});
    }
    push_transform_words(dd, brush_transform);
  } else {
    const Image& im = std::get<Image>(brush);
    enc_.resources.patches.push_back(ImagePatch{offset, im});
    enc_.draw_tags.push_back(draw_tag::IMAGE | tag_bits);
    dd.push_back(bits(im.alpha * alpha));
    dd.push_back(static_cast<uint32_t>(im.x_extend) | static_cast<uint32_t>(im.y_extend) << 8 |
                 static_cast<uint32_t>(im.quality) << 16);
    push_transform_words(dd, brush_transform);
  }
}

void Scene::encode_draw(const Style& style, const Affine& transform, const Brush& brush,
                        const std::optional<Affine>& brush_transform, ShapeRef shape) {
  // A gradient without stops has no colour to paint.
  if (const Gradient* g = std::get_if<Gradient>(&brush); g && g->stops.empty()) return;
  begin_path(transform, style);
  scratch_.clear();
  shape.append_elements(scratch_);
  encode_elements(scratch_);
  end_path();
  encode_brush(brush, brush_transform, 1.0f, 0);
}

void Scene::fill(Fill rule, const Affine& transform, const Brush& brush,
                 const std::optional<Affine>& brush_transform, ShapeRef shape) {
  encode_draw(Style::fill(rule), transform, brush, brush_transform, shape);
}

void Scene::stroke(const Stroke& style, const Affine& transform, const Brush& brush,
                   const std::optional<Affine>& brush_transform, ShapeRef shape) {
  if (!style.dash_pattern.empty()) {
    // Dashes are resolved here so that the encoding only holds solid strokes.
    if (auto dashed = dash_path(shape.to_path(), style.dash_pattern, style.dash_offset)) {
      Stroke solid = style;
      solid.dash_pattern.clear();
      solid.dash_offset = 0;
      encode_draw(Style::stroke(solid), transform, brush, brush_transform, *dashed);
      return;
    }
  }
  encode_draw(Style::stroke(style), transform, brush, brush_transform, shape);
}

void Scene::draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color,
                                      double radius, double std_dev) {
  if (!std::isfinite(radius) || !std::isfinite(std_dev)) return;
  const Rect r = rect.abs();
  const double sigma = std_dev > 0 ? std_dev : 0;
  const double reach = blur_reach(sigma);
  begin_path(transform, Style::fill(Fill::NonZero));
  scratch_.clear();
  ShapeRef(Rect{r.x0 - reach, r.y0 - reach, r.x1 + reach, r.y1 + reach}).append_elements(scratch_);
  encode_elements(scratch_);
  end_path();
  enc_.draw_tags.push_back(draw_tag::BLUR_RECT);
  enc_.draw_data.insert(enc_.draw_data.end(),
                        {bits(color.r), bits(color.g), bits(color.b), bits(color.a), bits(r.x0),
                         bits(r.y0), bits(r.x1), bits(r.y1), bits(radius), bits(sigma)});
  enc_.flags |= encoding_flag::BLUR;
}

void Scene::draw_image(const Image& image, const Affine& transform) {
  fill(Fill::NonZero, transform, image, std::nullopt,
       Rect{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)});
}

void Scene::encode_layer(uint32_t mode_word, float alpha, const Affine& transform, ShapeRef clip,
                         Fill rule) {
  begin_path(transform, Style::fill(rule));
  scratch_.clear();
  clip.append_elements(scratch_);
  encode_elements(scratch_);
  end_path();
  enc_.draw_tags.push_back(draw_tag::BEGIN_CLIP);
  enc_.draw_data.push_back(mode_word);
  enc_.draw_data.push_back(bits(unit_alpha(alpha)));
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
  encode_layer(static_cast<uint32_t>(Mix::Normal) | static_cast<uint32_t>(Compose::SrcOver) << 8 |
                   draw_tag::LUMINANCE_MASK,
               alpha, transform, clip, clip_rule);
}

void Scene::pop_layer() {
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
  run.normalized_coords.begin = static_cast<uint32_t>(res.normalized_coords.size());
  res.normalized_coords.insert(res.normalized_coords.end(), coords_.begin(), coords_.end());
  run.normalized_coords.end = static_cast<uint32_t>(res.normalized_coords.size());
  run.style = style;
  run.glyphs.begin = static_cast<uint32_t>(res.glyphs.size());
  res.glyphs.insert(res.glyphs.end(), glyphs.begin(), glyphs.end());
  run.glyphs.end = static_cast<uint32_t>(res.glyphs.size());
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
    stretch =
        std::max(1.0, std::abs(t.a) + std::abs(t.b) + std::abs(t.c) + std::abs(t.d) +
                          (std::abs(t.e) + std::abs(t.f)) / std::max(1.0, double(std::abs(size_))));
  }
  double margin = 2 * std::abs(static_cast<double>(size_)) * stretch + 2;
  if (const Stroke* s = std::get_if<Stroke>(&style))
    margin += std::abs(s->width) * std::max(1.0, s->miter_limit);

  res.patches.push_back(GlyphRunPatch{static_cast<uint32_t>(res.glyph_runs.size())});
  res.glyph_runs.push_back(std::move(run));
  enc.flags |= encoding_flag::GLYPHS;

  scene_->begin_path(transform_, Style::fill(Fill::NonZero));
  scene_->scratch_.clear();
  if (x0 <= x1 && y0 <= y1) {
    ShapeRef(Rect{x0 - margin, y0 - margin, x1 + margin, y1 + margin})
        .append_elements(scene_->scratch_);
  }
  scene_->encode_elements(scene_->scratch_);
  scene_->end_path();
  scene_->encode_brush(brush_, std::nullopt, brush_alpha_, draw_tag::GLYPHS);
}

void Scene::append(const Scene& other, const std::optional<Affine>& transform) {
  const Encoding& o = other.enc_;
  if (o.path_tags.empty() && o.resources.empty()) return;
  const StreamOffsets base = enc_.offsets();
  const uint32_t stops_base = static_cast<uint32_t>(enc_.resources.color_stops.size());
  const uint32_t glyphs_base = static_cast<uint32_t>(enc_.resources.glyphs.size());
  const uint32_t runs_base = static_cast<uint32_t>(enc_.resources.glyph_runs.size());
  const uint32_t coords_base = static_cast<uint32_t>(enc_.resources.normalized_coords.size());

  auto map = [&](const Transform& t) {
    return transform ? Transform::from_affine(*transform * t.to_affine()) : t;
  };

  enc_.path_tags.insert(enc_.path_tags.end(), o.path_tags.begin(), o.path_tags.end());
  enc_.path_data.insert(enc_.path_data.end(), o.path_data.begin(), o.path_data.end());
  enc_.draw_tags.insert(enc_.draw_tags.end(), o.draw_tags.begin(), o.draw_tags.end());
  enc_.draw_data.insert(enc_.draw_data.end(), o.draw_data.begin(), o.draw_data.end());
  for (const Transform& t : o.transforms) enc_.transforms.push_back(map(t));
  enc_.styles.insert(enc_.styles.end(), o.styles.begin(), o.styles.end());

  Resources& res = enc_.resources;
  for (ResourcePatch p : o.resources.patches) {
    std::visit(
        [&](auto& patch) {
          using P = std::decay_t<decltype(patch)>;
          if constexpr (std::is_same_v<P, RampPatch>) {
            patch.draw_data_offset += base.draw_data;
            patch.stops.begin += stops_base;
            patch.stops.end += stops_base;
          } else if constexpr (std::is_same_v<P, GlyphRunPatch>) {
            patch.glyph_run += runs_base;
          } else {
            patch.draw_data_offset += base.draw_data;
          }
        },
        p);
    res.patches.push_back(std::move(p));
  }
  res.color_stops.insert(res.color_stops.end(), o.resources.color_stops.begin(),
                         o.resources.color_stops.end());
  res.glyphs.insert(res.glyphs.end(), o.resources.glyphs.begin(), o.resources.glyphs.end());
  res.normalized_coords.insert(res.normalized_coords.end(), o.resources.normalized_coords.begin(),
                               o.resources.normalized_coords.end());
  for (GlyphRun run : o.resources.glyph_runs) {
    run.transform = map(run.transform);
    run.glyphs.begin += glyphs_base;
    run.glyphs.end += glyphs_base;
    run.normalized_coords.begin += coords_base;
    run.normalized_coords.end += coords_base;
    StreamOffsets& so = run.stream_offsets;
    so.path_tags += base.path_tags;
    so.path_data += base.path_data;
    so.draw_tags += base.draw_tags;
    so.draw_data += base.draw_data;
    so.transforms += base.transforms;
    so.styles += base.styles;
    res.glyph_runs.push_back(std::move(run));
  }

  enc_.n_paths += o.n_paths;
  enc_.n_path_segments += o.n_path_segments;
  enc_.n_clips += o.n_clips;
  enc_.n_open_clips += o.n_open_clips;
  enc_.flags |= o.flags;
  if (!o.transforms.empty()) last_transform_ = enc_.transforms.back();
  if (!o.styles.empty()) last_style_ = o.styles.back();
  // The appended scene's open layers end with it.
  for (uint32_t i = 0; i < o.n_open_clips; ++i) pop_layer();
}

}  // namespace vec
