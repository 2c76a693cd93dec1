#include "quorvel-compositor/render/pintado.hpp"

#include <cmath>
#include <vector>

namespace quorvel_compositor {

namespace {

using Placement = MaskPlacement;

// `r` moved in by (left, top) and (right, bottom); the far corner never
// passes the near one.
vec::Rect shrink(const vec::Rect& r, const std::array<float, 4>& insets) {
  // Insets are ordered top, right, bottom, left, so index 3 moves the left edge and index 0 the
  // top.
  vec::Rect o{r.x0 + insets[3], r.y0 + insets[0], r.x1 - insets[1], r.y1 - insets[2]};
  // The negated test also catches NaN. For example, width 10 with left 8 and right 5 gives x0 = 8
  // and x1 = 5, which collapses to a zero-width rect at 8.
  if (!(o.x1 >= o.x0)) o.x1 = o.x0;
  if (!(o.y1 >= o.y0)) o.y1 = o.y0;
  return o;
}

// The tile offsets along one axis: a single one without repeat, else every
// tile from just left of 0 while below `extent`, at most `cap` of them.
void tile_offsets(double pos, double tile, double extent, bool repeat, size_t cap,
                  std::vector<double>& out) {
  out.clear();
  // A non-finite position yields no offsets, so the caller draws nothing on that axis.
  if (!std::isfinite(pos)) return;
  if (!repeat) {
    out.push_back(pos);
    return;
  }
  // The first tile at or left of 0 whose next one lies right of 0.
  double x = std::fmod(pos, tile);
  // fmod keeps the sign of pos. With pos 25, tile 10 and extent 30 it gives 5, then -5, so tiles
  // land at -5, 5, 15 and 25. With pos -25 it gives -5, which is kept as is.
  if (x > 0) x -= tile;
  for (; x < extent && out.size() < cap; x += tile) out.push_back(x);
}

}  // namespace

void draw_mask_layer(vec::Scene& scene, const vec::Image& image, const vec::Rect& origin,
                     const vec::Affine& transform, const std::optional<Placement>& placement) {
  // An image with zero width or height is treated as 1 to avoid dividing by zero.
  const double iw = image.width ? image.width : 1, ih = image.height ? image.height : 1;
  const double W = origin.width(), H = origin.height();
  // Tile offsets are relative to the origin box's top-left corner, which this transform makes the
  // local zero.
  const vec::Affine at = transform * vec::Affine::translate(origin.x0, origin.y0);
  if (!placement) {
    // With no placement, the image is stretched to fill the origin box.
    scene.draw_image(image, at * vec::Affine::scale(W / iw, H / ih));
    return;
  }
  const Placement& p = *placement;
  double tw = iw, th = ih;
  using K = Placement::SizeKind;
  if (p.width_kind == K::Cover || p.width_kind == K::Contain) {
    // Cover takes the larger ratio and contain the smaller. For a 200 × 100 box and a 100 × 100
    // image, cover gives 200 × 200 and contain gives 100 × 100.
    double s = p.width_kind == K::Cover ? std::fmax(W / iw, H / ih) : std::fmin(W / iw, H / ih);
    // fmax and fmin skip a single NaN, so s is NaN only when both ratios are; the width ratio is
    // then used.
    if (std::isnan(s)) s = W / iw;
    tw = s * iw, th = s * ih;
  } else if (p.width_kind != K::Natural) {
    auto side = [](K kind, float v, double whole) -> std::optional<double> {
      if (kind == K::Px) return double(v);
      if (kind == K::Percent) return double(v) * whole / 100;
      return std::nullopt;
    };
    const std::optional<double> w = side(p.width_kind, p.width, W);
    const std::optional<double> h = side(p.height_kind, p.height, H);
    // With one side given, the image's aspect ratio holds. A 100 × 40 image at width 50px gets
    // height 20. With neither side given, the natural size stays.
    if (w && h)
      tw = *w, th = *h;
    else if (w)
      tw = *w, th = *w * ih / iw;
    else if (h)
      th = *h, tw = *h * iw / ih;
  }
  // Tiles of half a pixel or less, or NaN, draw nothing. This also keeps tile above zero for fmod
  // in tile_offsets.
  if (!(tw > 0.5 && th > 0.5)) return;
  auto position = [](Placement::PositionKind kind, float v, double whole, double tile) {
    if (kind == Placement::PositionKind::Px) return double(v);
    // A percentage places the tile within the space left over. With W 200, tile 50 and 50%, the
    // offset is 75, which centres the tile.
    if (kind == Placement::PositionKind::Percent) return double(v) * (whole - tile) / 100;
    return 0.0;
  };
  std::vector<double> cols, rows;
  tile_offsets(position(p.x_kind, p.x, W, tw), tw, W, p.repeat_x, MAX_TESELAS_MASCARA, cols);
  if (cols.empty()) return;
  // The rows share what is left of the tile budget.
  tile_offsets(position(p.y_kind, p.y, H, th), th, H, p.repeat_y, MAX_TESELAS_MASCARA / cols.size(),
               rows);
  // Maps image pixels onto the tile size; each tile is then translated to its offset.
  const vec::Affine scale = vec::Affine::scale(tw / iw, th / ih);
  for (double y : rows)
    for (double x : cols) scene.draw_image(image, at * vec::Affine::translate(x, y) * scale);
}

void paint_mask_close(vec::Scene& scene, const vec::Image& mask, std::span<const ExtraMask> masks,
                      const vec::Rect& rect, const vec::Affine& transform,
                      const std::optional<Placement>& placement) {
  // layer bounds what the mask affects, and origin is the box that tiles and sizes are measured
  // from.
  vec::Rect layer = rect, origin = rect;
  if (placement) {
    if (placement->clip_box == Placement::ClipBox::Inset)
      layer = shrink(rect, placement->clip_insets);
    if (placement->origin_insets) origin = shrink(rect, *placement->origin_insets);
  }
  if (placement && placement->alpha)
    scene.push_layer(vec::BlendMode(vec::Mix::Normal, vec::Compose::DestIn), 1, transform, layer);
  else
    scene.push_luminance_mask_layer(1, transform, layer);
  draw_mask_layer(scene, mask, origin, transform, placement);
  for (const ExtraMask& extra : masks) {
    // Added masks draw straight into the mask layer and merge with what is already there.
    if (extra.compose == MaskCompose::Add) {
      draw_mask_layer(scene, extra.image, origin, transform, placement);
      continue;
    }
    // Subtract takes the image's area out of the mask built so far.
    const vec::Compose op = extra.compose == MaskCompose::Subtract    ? vec::Compose::DestOut
                            : extra.compose == MaskCompose::Intersect ? vec::Compose::SrcIn
                                                                      : vec::Compose::Xor;
    // Each other mask is drawn in a nested layer whose compose mode combines it with the mask
    // built so far.
    scene.push_layer(vec::BlendMode(vec::Mix::Normal, op), 1, transform, layer);
    draw_mask_layer(scene, extra.image, origin, transform, placement);
    scene.pop_layer();
  }
  // Closes the mask layer opened above.
  scene.pop_layer();
}

}  // namespace quorvel_compositor
