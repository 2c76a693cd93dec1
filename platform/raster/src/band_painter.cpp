#include "band_painter.hpp"

#include <algorithm>

#include "rect_fill.hpp"

namespace vec::raster {

std::optional<size_t> opaque_cover(std::span<const uint32_t> draws, const Prepared& p,
                                   const IBox& piece) {
  const auto& cmds = p.list.cmds;
  std::optional<size_t> cover;
  size_t depth = 0;
  for (size_t k = 0; k < draws.size(); ++k) {
    const DrawCmd& c = cmds[draws[k]];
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

void BandPainter::paint(std::span<const uint32_t> draws) {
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
    if (kind == draw_tag::BEGIN_CLIP)
      open_layer(c, box);
    else if (box.empty())
      continue;
    else if (c.glyph_run >= 0)
      cairo_.draw_glyphs(c, box);
    else if (kind == draw_tag::BLUR_RECT)
      cairo_.draw_blur(c, box);
    else
      draw_path(c, box);
  }
  own_.close_run();
  while (!layers_.empty()) close_layer();
  own_.hand_to_cairo();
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
  own_.hand_to_cairo();
  const auto& dd = enc_.draw_data;
  const uint32_t mode = dd[c.draw_data];
  Layer l{&c, static_cast<Mix>(mode & 0xff), static_cast<Compose>((mode >> 8) & 0xff),
          unit(word_float(dd[c.draw_data + 1])), (mode & draw_tag::LUMINANCE_MASK) != 0};
  if (static_cast<uint8_t>(l.compose) > static_cast<uint8_t>(Compose::PlusLighter))
    l.compose = Compose::SrcOver;
  if (static_cast<uint8_t>(l.mix) > static_cast<uint8_t>(Mix::Luminosity) && l.mix != Mix::Clip)
    l.mix = Mix::Normal;
  cairo_.push_layer(box);
  l.area = box;
  if (!box.empty()) {
    const size_t w = static_cast<size_t>(box.x1 - box.x0);
    l.clip.assign(w * static_cast<size_t>(box.y1 - box.y0), 0);
    const Layer* parent = layers_.empty() ? nullptr : &layers_.back();
    l.rect = rect_region(own_.edges(c));
    if (l.rect && parent && !parent->rect) l.rect.reset();
    if (l.rect && parent) {
      const Rect& q = *parent->rect;
      l.rect = Rect{std::max(l.rect->x0, q.x0), std::max(l.rect->y0, q.y0),
                    std::min(l.rect->x1, q.x1), std::min(l.rect->y1, q.y1)};
    }
    if (l.rect) {
      // Rectangles within rectangles: their intersection, exactly; its
      // samples are found from it where they are asked for.
      rect_coverage(*l.rect, box, l.clip);
    } else {
      // The shape's own coverage, then where it meets the enclosing clips'.
      own_.cover(c, {box.x0, box.y0, box.x1, box.y1},
                 [&](int y, int x0, int x1, const uint8_t* mask) {
                   std::copy(mask + x0, mask + x1,
                             l.clip.data() + static_cast<size_t>(y - box.y0) * w +
                                 static_cast<size_t>(x0 - box.x0));
                 });
      intersect_clips(l, parent, own_.edges(c), own_.outline(c).form->rule);
    }
  }
  layers_.push_back(std::move(l));
}

void BandPainter::close_layer() {
  if (layers_.empty()) return;
  own_.hand_to_cairo();
  const Layer l = std::move(layers_.back());
  layers_.pop_back();
  cairo_.pop_layer(l, layers_.empty() ? nullptr : &layers_.back());
}

}  // namespace vec::raster
