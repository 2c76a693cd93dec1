#include "band_painter.hpp"

#include <algorithm>

#include "rect_fill.hpp"

namespace vec::raster {

std::optional<uint32_t> opaque_cover(const Binner::Draws& draws, const Prepared& p,
                                     const IBox& piece) {
  const auto& cmds = p.list.cmds;
  std::optional<uint32_t> cover;
  size_t depth = 0;
  for (const uint32_t k : draws) {
    const DrawCmd& c = cmds[k];
    const uint32_t kind = c.tag & 0xff;
    if (kind == draw_tag::BEGIN_CLIP) ++depth;
    if (kind == draw_tag::END_CLIP && depth > 0) --depth;
    if (depth > 0 || kind != draw_tag::COLOR || c.glyph_run >= 0 ||
        fit(piece, c.box) != BoxFit::Within || (solid_color(*p.enc, c) >> 24) != 255)
      continue;
    // As the coverage painter finds it: its rows are then stores of the colour.
    const std::optional<OutlineForm> f = rect_form(geometry_of(*p.enc, c));
    if (!f) continue;
    const std::optional<PixelBox> whole = whole_pixels(f->box);
    if (whole && fit(piece, *whole) == BoxFit::Within) cover = k;
  }
  return cover;
}

bool BandPainter::paint(const Binner::Draws& draws, size_t held) {
  const auto& cmds = p_.list.cmds;
  for (uint32_t i : draws) {
    own_.end_run_before(i);
    const DrawCmd& c = cmds[i];
    const uint32_t kind = c.tag & 0xff;
    if (kind == draw_tag::END_CLIP) {
      close_layer();
      continue;
    }
    const IBox box = c.box.intersect(band_);
    // A layer is opened whatever its box, so that its close finds it.
    if (kind == draw_tag::BEGIN_CLIP) {
      open_layer(c, box);
      if (clips_.held() > held) return false;
    } else if (box.empty()) {
      continue;
    } else if (c.glyph_run >= 0) {
      cairo_.draw_glyphs(c, box);
    } else if (kind == draw_tag::BLUR_RECT) {
      cairo_.draw_blur(c, box);
    } else {
      draw_path(c, box);
    }
  }
  own_.close_run();
  while (!layers_.empty()) close_layer();
  own_.hand_to_cairo();
  return true;
}

void BandPainter::draw_path(const DrawCmd& c, const IBox& box) {
  if ((c.tag & 0xff) == draw_tag::COLOR) {
    own_.draw_solid(c, box);
    return;
  }
  const Affine t = transform_of(enc_, c.transform);
  // Without pixels of its own to write, the brush goes through the drawing library.
  if (!own_.draw_brush(c, t, box)) cairo_.draw_brush(c, t, box);
}

void BandPainter::open_layer(const DrawCmd& c, const IBox& box) {
  Layer l{&c, layer_mode(enc_.draw_data, c)};
  // A layer that only clips is drawn onto the pixels below it, which it keeps
  // where its clip does not cover them whole.
  std::optional<PixelRows> backdrop;
  if (c.clip_only) backdrop = own_.target_rows();
  l.direct = backdrop.has_value();
  if (!l.direct) {
    own_.hand_to_cairo();
    cairo_.push_layer(box);
  }
  l.area = box;
  std::span<const Edge> edges;
  Fill rule = Fill::NonZero;
  if (!box.empty()) {
    const size_t w = static_cast<size_t>(box.x1 - box.x0);
    edges = own_.edges(c);
    const std::optional<Rect> own_rect = rect_region(edges);
    l.rect = own_rect;
    if (l.rect && !layers_.empty()) {
      if (!layers_.back().rect) {
        l.rect.reset();
      } else {
        const Rect& q = rects_.back();
        l.rect = Rect{std::max(l.rect->x0, q.x0), std::max(l.rect->y0, q.y0),
                      std::min(l.rect->x1, q.x1), std::min(l.rect->y1, q.y1)};
      }
    }
    if (l.rect) {
      // Rectangles within rectangles: the clips' state takes their
      // intersection's coverage and samples, exactly; its own rectangle's
      // coverage tells which pixels change.
      rect_coverage(*own_rect, box, own_cover_);
    } else {
      own_cover_.assign(w * static_cast<size_t>(box.y1 - box.y0), 0);
      own_.cover(c, {box.x0, box.y0, box.x1, box.y1},
                 [&](int y, int x0, int x1, const uint8_t* mask) {
                   std::copy(mask + x0, mask + x1,
                             own_cover_.data() + static_cast<size_t>(y - box.y0) * w +
                                 static_cast<size_t>(x0 - box.x0));
                 });
      rule = own_.outline(c).form->rule;
    }
  }
  clips_.open(l, own_cover_, edges, rule, backdrop ? &*backdrop : nullptr);
  layers_.push_back(
      {static_cast<uint32_t>(&c - p_.list.cmds.data()), l.direct, l.rect.has_value(), l.recorded});
  if (l.rect) rects_.push_back(*l.rect);
  bound_draws();
}

Layer BandPainter::layer(const OpenLayer& o) const {
  const DrawCmd& c = p_.list.cmds[o.draw];
  Layer l{&c, o.direct ? LayerMode{} : layer_mode(enc_.draw_data, c)};
  l.direct = o.direct;
  if (o.rect) l.rect = rects_.back();
  l.area = c.box.intersect(band_);
  l.recorded = o.recorded;
  return l;
}

void BandPainter::close_layer() {
  if (layers_.empty()) return;
  const Layer l = layer(layers_.back());
  if (l.rect) rects_.pop_back();
  layers_.pop_back();
  if (l.direct) {
    // The pixels are written here, by whichever path drew them last.
    own_.hand_to_cairo();
    const std::optional<PixelRows> px = own_.target_rows();
    clips_.close(l, px ? &*px : nullptr);
    own_.wrote_pixels();
  } else {
    own_.hand_to_cairo();
    cairo_.pop_layer(l, clips_);
    clips_.close(l, nullptr);
  }
  bound_draws();
}

void BandPainter::bound_draws() {
  std::optional<IBox> box;
  if (!layers_.empty() && layers_.back().direct)
    box = p_.list.cmds[layers_.back().draw].box.intersect(band_);
  own_.bound(box);
  cairo_.bound(box);
}

}  // namespace vec::raster
