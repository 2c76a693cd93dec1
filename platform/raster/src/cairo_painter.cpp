/*
 * Paints through cairo what the coverage painter hands over: brushes whose rows are sampled by our
 * own code, blurred rounded rectangles, glyph runs, and layers kept as cairo groups. A brush draw
 * becomes a pattern source masked by an A8 surface filled from own_.cover, so cairo composites
 * only pixels our coverage reaches. Each draw calls own_.hand_to_cairo() before touching cr_, and
 * clips to bound_ where it draws on its own. push_layer and pop_layer pair up innermost first,
 * sharing one cairo_save and cairo_restore, and pop_layer paints the group back through the mask
 * ClipState gives for the layer.
 */
#include "cairo_painter.hpp"

#include <cmath>

namespace vec::raster {
namespace {

// Affine's a through f go in the order cairo_matrix_init takes xx, yx, xy, yy, x0, y0.
cairo_matrix_t to_cairo(const Affine& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  return m;
}

void apply_stroke(cairo_t* cr, const Stroke& s) {
  const double w = s.width;
  // A NaN, infinite or non-positive width becomes 0, so -2 gives a zero width.
  cairo_set_line_width(cr, std::isfinite(w) && w > 0 ? w : 0);
  // Any join but Bevel or Miter falls to round; cairo has one cap for both ends, so only start_cap
  // is read.
  cairo_set_line_join(cr, s.join == Join::Bevel   ? CAIRO_LINE_JOIN_BEVEL
                          : s.join == Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                  : CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, s.start_cap == Cap::Butt     ? CAIRO_LINE_CAP_BUTT
                         : s.start_cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_ROUND);
  // The limit is kept at 1 or more, and a non-finite one is 1.
  cairo_set_miter_limit(cr, std::isfinite(s.miter_limit) && s.miter_limit >= 1 ? s.miter_limit : 1);
}

// Sets `s`, pixels sampled over `box`, as the source under transform `t`.
void set_box_source(cairo_t* cr, CairoSurface s, const Affine& t, const IBox& box) {
  // cairo_set_source keeps its own reference to the pattern and the pattern to the surface, so
  // both handles may go on return.
  const CairoPattern pat(cairo_pattern_create_for_surface(s.get()));
  // User space to surface pixels: through the transform, then to the box's corner.
  const cairo_matrix_t m = to_cairo(Affine::translate(-box.x0, -box.y0) * t);
  cairo_pattern_set_matrix(pat.get(), &m);
  // Nearest sampling, so each device pixel reads exactly the row pixel sampled for it, with no
  // blending of neighbours.
  cairo_pattern_set_filter(pat.get(), CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, pat.get());
}

// A cleared A8 surface over `box`, ready to be written. Null when it
// cannot be made.
CairoSurface a8_surface(const IBox& box) {
  CairoSurface m(cairo_image_surface_create(CAIRO_FORMAT_A8, box.x1 - box.x0, box.y1 - box.y0));
  // cairo returns a surface in an error state rather than null, so the status decides.
  if (cairo_surface_status(m.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // The data is written directly afterwards; cairo needs the flush before that and mark_dirty
  // after.
  cairo_surface_flush(m.get());
  return m;
}

// The coverage of the draw's path over `box` as an A8 surface placed at

// The mask the layer `l` is painted back into its parent with, over
// `area`, scaled by `alpha`.
CairoSurface clip_surface(const Layer& l, const ClipState& clips, const IBox& area, float alpha) {
  CairoSurface m = a8_surface(area);
  if (!m) return nullptr;
  // An alpha of 0.5 gives 127.5 + 0.5, a scale of 128.
  clips.paint_back_mask(l, area, static_cast<uint32_t>(unit(alpha) * 255.0f + 0.5f),
                        cairo_image_surface_get_data(m.get()),
                        cairo_image_surface_get_stride(m.get()));
  cairo_surface_mark_dirty(m.get());
  return m;
}

}  // namespace

// Sets the draw's brush as the source: gradients and images as their rows
// over `box`, sampled here. False when it paints nothing.
bool CairoPainter::set_source(cairo_t* cr, const DrawCmd& c, const Affine& t, const IBox& box) {
  // Draw data words hold a colour as red, green, blue, alpha floats from c.draw_data on; the tag's
  // low byte is the brush kind.
  const auto& dd = enc_.draw_data;
  const size_t at = c.draw_data;
  const uint32_t kind = c.tag & 0xff;
  if (kind == draw_tag::COLOR) {
    const float a = unit(word_float(dd[at + 3]));
    // A transparent colour paints nothing, so the caller skips its mask work.
    if (a <= 0) return false;
    cairo_set_source_rgba(cr, unit(word_float(dd[at])), unit(word_float(dd[at + 1])),
                          unit(word_float(dd[at + 2])), a);
    return true;
  }
  if (kind == draw_tag::LINEAR || kind == draw_tag::RADIAL || kind == draw_tag::SWEEP) {
    const auto rows = own_.own_gradient(c, t);
    if (!rows) return false;
    // No rows from own_ means no brush here; otherwise the rows over box become a pattern placed
    // under t.
    set_box_source(cr, rows_surface(box, *rows), t, box);
    return true;
  }
  if (kind == draw_tag::IMAGE) {
    const auto rows = own_.own_image(c, t);
    if (!rows) return false;
    set_box_source(cr, rows_surface(box, *rows), t, box);
    return true;
  }
  // Any other kind paints nothing.
  return false;
}

// the box's corner, scaled by `alpha`. Null when nothing is covered.
CairoSurface CairoPainter::coverage_surface(const DrawCmd& c, const IBox& box, float alpha) {
  CairoSurface m = a8_surface(box);
  if (!m) return nullptr;
  uint8_t* base = cairo_image_surface_get_data(m.get());
  const int stride = cairo_image_surface_get_stride(m.get());
  const uint32_t scale = static_cast<uint32_t>(unit(alpha) * 255.0f + 0.5f);
  own_.cover(c, {box.x0, box.y0, box.x1, box.y1}, [&](int y, int x0, int x1, const uint8_t* mask) {
    // The row pointer is shifted back by box.x0 so target x indexes both it and the mask.
    uint8_t* row = base + static_cast<ptrdiff_t>(y - box.y0) * stride - box.x0;
    // A scale of 255 copies; with scale 128 a mask of 255 gives div255(32640), 128.
    for (int x = x0; x < x1; ++x) row[x] = scale == 255 ? mask[x] : div255(mask[x] * scale);
  });
  cairo_surface_mark_dirty(m.get());
  return m;
}

void CairoPainter::draw_brush(const DrawCmd& c, const Affine& t, const IBox& box) {
  own_.hand_to_cairo();
  cairo_save(cr_);
  // cairo locks the source's matrix to the user space in force at cairo_set_source, so t must be
  // set first.
  const cairo_matrix_t m = to_cairo(t);
  cairo_set_matrix(cr_, &m);
  if (set_source(cr_, c, t, box)) {
    if (const CairoSurface mask = coverage_surface(c, box, 1)) {
      // Back to device space so the mask lands at the box's corner; the source already set keeps
      // its placement.
      cairo_identity_matrix(cr_);
      cairo_mask_surface(cr_, mask.get(), box.x0, box.y0);
    }
  }
  cairo_restore(cr_);
}

void CairoPainter::draw_blur(const DrawCmd& c, const IBox& box) {
  own_.hand_to_cairo();
  const auto& dd = enc_.draw_data;
  const size_t at = c.draw_data;
  // Blur words: colour at 0 to 3, rectangle at 4 to 7, radius at 8, sigma at 9.
  const float a = unit(word_float(dd[at + 3]));
  if (a <= 0) return;
  const Rect rect{word_float(dd[at + 4]), word_float(dd[at + 5]), word_float(dd[at + 6]),
                  word_float(dd[at + 7])};
  const double radius = word_float(dd[at + 8]);
  const double sigma = word_float(dd[at + 9]);
  // A non-finite corner draws nothing.
  for (double v : {rect.x0, rect.y0, rect.x1, rect.y1})
    if (!std::isfinite(v)) return;
  const Affine t = transform_of(enc_, c.transform);
  cairo_save(cr_);
  clip_to_bound(cr_);
  cairo_set_source_rgba(cr_, unit(word_float(dd[at])), unit(word_float(dd[at + 1])),
                        unit(word_float(dd[at + 2])), a);
  // The negated test also sends a NaN sigma here; sigma 0.03, or an infinite radius, gives a sharp
  // fill.
  if (!(sigma > 0.05) || !std::isfinite(radius + sigma)) {
    // No blur to speak of: the plain rounded rectangle.
    const cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr_, &m);
    cairo_new_path(cr_);
    std::vector<PathEl> els;
    // An infinite radius fills with square corners.
    ShapeRef(RoundedRect(rect, std::isfinite(radius) ? radius : 0)).append_elements(els);
    for (const PathEl& el : els) {
      if (el.verb == PathVerb::MoveTo)
        cairo_move_to(cr_, el.p[0].x, el.p[0].y);
      else if (el.verb == PathVerb::LineTo)
        cairo_line_to(cr_, el.p[0].x, el.p[0].y);
      else if (el.verb == PathVerb::CurveTo)
        cairo_curve_to(cr_, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
      else if (el.verb == PathVerb::ClosePath)
        cairo_close_path(cr_);
    }
    cairo_fill(cr_);
  } else if (const auto inv = t.inverse()) {
    const CairoSurface mask = blurred_rrect_mask(box, *inv, rect, radius, sigma);
    cairo_identity_matrix(cr_);
    cairo_mask_surface(cr_, mask.get(), box.x0, box.y0);
  }
  cairo_restore(cr_);
}

void CairoPainter::draw_glyphs(const DrawCmd& c, const IBox& box) {
  own_.hand_to_cairo();
  // A run's index picks both its glyph run and its face in p_.faces.
  const GlyphRun& run = enc_.resources.glyph_runs[static_cast<size_t>(c.glyph_run)];
  const FontFace& face = p_.faces[static_cast<size_t>(c.glyph_run)];
  const float size = run.font_size;
  // The negated tests also turn away a NaN size.
  if (!face.face || !(size > 0) || !(size < 16384)) return;
  const Affine t = run.transform.to_affine();
  if (!usable(t)) return;
  // Only the glyph transform's offset moves each glyph; its linear part goes into the font matrix.
  const Affine gt = run.glyph_transform ? run.glyph_transform->to_affine() : Affine();
  if (!usable(gt)) return;
  glyphs_.clear();
  for (uint32_t i = run.glyphs.begin; i < run.glyphs.end; ++i) {
    const Glyph& g = enc_.resources.glyphs[i];
    const double x = g.x + gt.e, y = g.y + gt.f;
    // Glyphs past the face's count or at non-finite positions are dropped, not the run.
    if (g.id >= face.num_glyphs || !std::isfinite(x) || !std::isfinite(y)) continue;
    glyphs_.push_back({g.id, x, y});
  }
  if (glyphs_.empty()) return;
  // Glyph sizes the font engine can take: its errors would otherwise stop
  // every later draw of the band.
  const Affine device_font = t * Affine{gt.a, gt.b, gt.c, gt.d, 0, 0} * Affine::scale(size);
  // s_max is the matrix's Frobenius norm; a 12-unit upright font gives about 16.97, and det /
  // s_max 8.49 passes.
  const double s_max = std::sqrt(device_font.a * device_font.a + device_font.b * device_font.b +
                                 device_font.c * device_font.c + device_font.d * device_font.d);
  if (!(s_max < 8192) || !(std::abs(device_font.determinant()) / s_max > 1e-3)) return;
  // A context of its own, so that a font that fails to load a glyph only
  // loses this run.
  const CairoContext owner(cairo_create(cairo_get_group_target(cr_)));
  cairo_t* cr = owner.get();
  cairo_save(cr);
  clip_to_bound(cr);
  const cairo_matrix_t m = to_cairo(t);
  cairo_set_matrix(cr, &m);
  if (set_source(cr, c, t, box)) {
    cairo_set_font_face(cr, face.face);
    // With the context matrix t this makes device_font, the matrix checked above.
    const cairo_matrix_t fm = to_cairo(Affine{gt.a, gt.b, gt.c, gt.d, 0, 0} * Affine::scale(size));
    cairo_set_font_matrix(cr, &fm);
    const CairoFontOptions fo(cairo_font_options_create());
    cairo_font_options_set_antialias(fo.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo.get(),
                                      run.hint ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo.get(), CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo.get());
    // A stroke style outlines the glyph paths; any other style fills them.
    if (const Stroke* st = std::get_if<Stroke>(&run.style)) {
      cairo_new_path(cr);
      cairo_glyph_path(cr, glyphs_.data(), static_cast<int>(glyphs_.size()));
      apply_stroke(cr, *st);
      cairo_stroke(cr);
    } else {
      cairo_show_glyphs(cr, glyphs_.data(), static_cast<int>(glyphs_.size()));
    }
  }
  cairo_restore(cr);
}

void CairoPainter::push_layer(const IBox& box) {
  // The layer's pixels cover its box; the clip's own edge is applied once,
  // when the layer is painted back.
  cairo_save(cr_);
  // The rectangle is in device pixels; cairo sizes the group to the clip, which gives the group
  // its device offset.
  cairo_identity_matrix(cr_);
  cairo_rectangle(cr_, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
  cairo_clip(cr_);
  cairo_push_group(cr_);
}

void CairoPainter::clip_to_bound(cairo_t* cr) const {
  if (!bound_) return;
  // This also resets the matrix, so each caller sets its own matrix after the bound.
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, bound_->x0, bound_->y0, bound_->x1 - bound_->x0, bound_->y1 - bound_->y0);
  cairo_clip(cr);
}

void CairoPainter::pop_layer(const Layer& l, const ClipState& clips) {
  // The popped group pattern belongs to this handle; the group target is the parent again.
  const CairoPattern owner(cairo_pop_group(cr_));
  cairo_pattern_t* pat = owner.get();
  cairo_surface_t* src = nullptr;
  cairo_surface_t* dst = cairo_get_group_target(cr_);
  // Only when group and parent are image surfaces is the layer painted back.
  if (cairo_pattern_get_surface(pat, &src) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_get_type(src) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_surface_get_type(dst) == CAIRO_SURFACE_TYPE_IMAGE) {
    // The clip's coverage over the layer's pixels.
    double ox, oy;
    // The offset is minus the group's corner: an offset (-40, -8) on a 100 by 20 group gives the
    // area (40, 8) to (140, 28).
    cairo_surface_get_device_offset(src, &ox, &oy);
    const IBox area{static_cast<int>(-ox), static_cast<int>(-oy),
                    static_cast<int>(-ox) + cairo_image_surface_get_width(src),
                    static_cast<int>(-oy) + cairo_image_surface_get_height(src)};
    const LayerMode& mode = l.mode;
    const bool plain = mode.plain();
    // A plain mode folds its alpha into the mask; otherwise composite_layer takes alpha itself and
    // gets an unscaled mask.
    if (const CairoSurface cov = clip_surface(l, clips, area, plain ? mode.alpha : 1)) {
      if (plain) {
        cairo_set_source(cr_, pat);
        cairo_mask_surface(cr_, cov.get(), area.x0, area.y0);
      } else {
        // The mask takes the group's offset so the two line up, and pending drawing on the parent
        // is flushed before composite_layer is handed it.
        cairo_surface_set_device_offset(cov.get(), ox, oy);
        cairo_surface_flush(dst);
        composite_layer(src, cov.get(), dst, mode.alpha, mode.mix, mode.compose,
                        mode.luminance ? LayerKind::Luminance : LayerKind::Blend);
      }
    }
  }
  // Matches push_layer's save, dropping the layer's clip rectangle.
  cairo_restore(cr_);
}

}  // namespace vec::raster
