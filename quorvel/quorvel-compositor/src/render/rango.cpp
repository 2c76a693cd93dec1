/*
 * Turns node specs into vector drawing: clip shapes, text, images and blurred shadows. It also
 * builds a plain-text layout request. Geometry that comes out non-finite makes each function draw
 * nothing or return none.
 */
#include "quorvel-compositor/render/rango.hpp"

#include <cmath>
#include <numbers>

#include "quorvel-text/draw.hpp"

namespace quorvel_compositor {

namespace {

quorvel_text::TextAlign align_of(uint8_t code) {
  // Codes 0 to 3 are cast straight to the enum; any other code means Start.
  return code <= 3 ? static_cast<quorvel_text::TextAlign>(code) : quorvel_text::TextAlign::Start;
}

// The box width plus one as a wrap bound; none when it is not finite.
std::optional<float> wrap_bound(float w) {
  // For example, w 100 gives 101, w -5 gives 0, and an infinite w gives no bound at all.
  const float b = w + 1;
  if (!std::isfinite(b)) return std::nullopt;
  return b > 0 ? b : 0.0f;
}

bool finite_path(const vec::BezPath& p) {
  for (const vec::PathEl& el : p.elements())
    for (const vec::Point& q : el.p)
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
  return true;
}

// Code 1 means even-odd; every other code means nonzero.
vec::Fill fill_rule(uint8_t code) { return code == 1 ? vec::Fill::EvenOdd : vec::Fill::NonZero; }

// One ellipse radius by its mode, from the centre (cx, cy) in a box W × H.
double ellipse_radius(const std::array<float, 4>& len, uint8_t mode, bool horizontal, double cx,
                      double cy, double W, double H) {
  // Distances from the centre to the left, right, top and bottom edges; own picks the pair on the
  // radius's own axis.
  const double sides[4] = {cx, W - cx, cy, H - cy};
  const double* own = horizontal ? sides : sides + 2;
  switch (mode) {
    case 0:
      // Mode 0 adds pixels, percentages of width and height, and a percentage of the diagonal over
      // √2. In a 300 × 400 box, 50% of that last term is 500/√2/2 ≈ 176.8.
      return len[0] + len[1] / 100.0 * W + len[2] / 100.0 * H +
             len[3] / 100.0 * (std::hypot(W, H) / std::numbers::sqrt2);
    case 1:
      // Modes 1 and 2 take the nearest and farthest of all four sides. Modes 3 and above use only
      // the own axis. With cx 30 in W 100, mode 3 gives 30 and mode 4 gives 70.
      return std::fmin(std::fmin(sides[0], sides[1]), std::fmin(sides[2], sides[3]));
    case 2:
      return std::fmax(std::fmax(sides[0], sides[1]), std::fmax(sides[2], sides[3]));
    case 3:
      return std::fmin(own[0], own[1]);
    default:
      return std::fmax(own[0], own[1]);
  }
}

}  // namespace

std::optional<FormaRecorte> forma_recorte(const layout_bridge::Rect& r,
                                          const std::optional<std::array<float, 4>>& box_insets,
                                          const std::optional<ClipPath>& path,
                                          const std::optional<ClipPolygon>& polygon,
                                          const std::optional<ClipEllipse>& ellipse,
                                          const std::optional<std::array<float, 4>>& rect_insets) {
  double bx = r.x, by = r.y, bw = r.w, bh = r.h;
  // Box insets shrink the reference box used by every shape below. Width and height clamp at zero.
  if (box_insets) {
    const auto& [top, right, bottom, left] = *box_insets;
    bx += left, by += top;
    bw = std::fmax(0.0, double(r.w) - left - right);
    bh = std::fmax(0.0, double(r.h) - top - bottom);
  }
  FormaRecorte out;
  // Only one shape is built, checked in this order: path, polygon, ellipse, then the plain rect.
  if (path) {
    auto parsed = vec::parse_svg_path(path->path);
    // An unparsable path gives none. Path coordinates are relative to the inset box and shifted
    // onto it.
    if (!parsed) return std::nullopt;
    parsed->apply_affine(vec::Affine::translate(bx, by));
    if (!finite_path(*parsed)) return std::nullopt;
    out.forma = std::move(*parsed);
    out.regla = fill_rule(path->fill_rule);
  } else if (polygon) {
    vec::BezPath p;
    for (const auto& [xp, xpct, yp, ypct] : polygon->points) {
      // Each point is pixels plus a percentage of the box. With bw 200, the point (10, 50%) sits
      // at bx + 110.
      const vec::Point q{bx + xp + xpct / 100.0 * bw, by + yp + ypct / 100.0 * bh};
      if (p.empty())
        p.move_to(q);
      else
        p.line_to(q);
    }
    // A polygon with no points stays an empty path and is still returned.
    if (!p.empty()) p.close_path();
    if (!finite_path(p)) return std::nullopt;
    out.forma = std::move(p);
    out.regla = fill_rule(polygon->fill_rule);
  } else if (ellipse) {
    const auto& c = ellipse->center;
    // The centre uses the same pixels-plus-percent rule; the radii are taken as magnitudes.
    const double cx = c[0] + c[1] / 100.0 * bw, cy = c[2] + c[3] / 100.0 * bh;
    const vec::Ellipse e{
        {bx + cx, by + cy},
        std::fabs(ellipse_radius(ellipse->radius_x, ellipse->mode_x, true, cx, cy, bw, bh)),
        std::fabs(ellipse_radius(ellipse->radius_y, ellipse->mode_y, false, cx, cy, bw, bh)),
        0};
    if (!std::isfinite(e.center.x) || !std::isfinite(e.center.y) || !std::isfinite(e.radius_x) ||
        !std::isfinite(e.radius_y))
      return std::nullopt;
    out.forma = e;
  } else {
    // With no shape given, the clip is the inset box, optionally moved in further by rect insets
    // ordered top, right, bottom, left.
    vec::Rect q = vec::Rect::from_xywh(bx, by, bw, bh);
    if (rect_insets) {
      const auto& [top, right, bottom, left] = *rect_insets;
      q = {q.x0 + left, q.y0 + top, q.x1 - right, q.y1 - bottom};
    }
    if (!std::isfinite(q.x0) || !std::isfinite(q.y0) || !std::isfinite(q.x1) ||
        !std::isfinite(q.y1))
      return std::nullopt;
    out.forma = q;
  }
  return out;
}

void pintar_texto(vec::Scene& scene, quorvel_text::Typesetter& ts, const TextSpec& t,
                  const layout_bridge::Rect& r, const vec::Affine& current) {
  const std::optional<std::string_view> family =
      t.family ? std::optional<std::string_view>(*t.family) : std::nullopt;
  const quorvel_text::TextAlign align = align_of(t.align);
  const quorvel_text::RunBrush brush{t.color.r, t.color.g, t.color.b, t.color.a};
  // Centred text is also centred vertically in its box.
  auto top = [&](float height) {
    if (t.align != 1) return double(r.y);
    const double room = (double(r.h) - height) / 2;
    return double(r.y) + (room > 0 ? room : 0);
  };
  // Spans wrap at the box. Plain text also honours no_wrap, line limits, ellipsis, spacing and
  // font features. Runs get no wrap bound and are always drawn at the box top.
  if (t.spans && !t.spans->empty()) {
    const quorvel_text::BrushedLayout l =
        ts.layout_spans(t.text, t.size, brush, t.weight, t.line_height, t.italic, family,
                        t.underline, t.strikethrough, *t.spans, wrap_bound(r.w), align);
    quorvel_text::draw_layout_runs_xf(scene, l,
                                      current * vec::Affine::translate(r.x, top(l.height())));
  } else if (!t.runs) {
    std::optional<size_t> max_lines;
    if (t.max_lines) max_lines = static_cast<size_t>(*t.max_lines);
    const quorvel_text::PlainLayout l = ts.layout_clamped(
        t.text, t.size, t.no_wrap ? std::nullopt : wrap_bound(r.w), align, t.line_height, t.italic,
        family, t.weight, max_lines, t.ellipsis, t.underline, t.strikethrough, t.letter_spacing,
        t.word_spacing, t.break_anywhere, t.features, t.variations, t.width);
    quorvel_text::draw_layout_xf(scene, l, {t.color.r, t.color.g, t.color.b, t.color.a},
                                 current * vec::Affine::translate(r.x, top(l.height())));
  } else {
    const quorvel_text::BrushedLayout l =
        ts.layout_runs(t.text, t.size, brush, *t.runs, align, t.line_height, t.weight, t.underline,
                       t.strikethrough, family);
    quorvel_text::draw_layout_runs_xf(scene, l, current * vec::Affine::translate(r.x, r.y));
  }
}

std::optional<quorvel_text::Encargo> encargo_de_texto(const TextSpec& t,
                                                      const layout_bridge::Rect& r) {
  // Only plain text becomes an Encargo. Its fields mirror the plain branch of pintar_texto, except
  // max lines, ellipsis and colour.
  if ((t.spans && !t.spans->empty()) || t.runs) return std::nullopt;
  quorvel_text::Encargo e;
  e.text = t.text;
  e.size = t.size;
  e.max_width = t.no_wrap ? std::nullopt : wrap_bound(r.w);
  e.align = align_of(t.align);
  e.line_height = t.line_height;
  e.italic = t.italic;
  if (t.family) e.family = *t.family;
  e.weight = t.weight;
  e.underline = t.underline;
  e.strikethrough = t.strikethrough;
  e.letter_spacing = t.letter_spacing;
  e.word_spacing = t.word_spacing;
  e.break_anywhere = t.break_anywhere;
  e.features = t.features;
  e.variations = t.variations;
  e.width = t.width;
  return e;
}

ImagenPintada pintar_imagen(vec::Scene& scene, const vec::Image& image, uint8_t fit,
                            const layout_bridge::Rect& r, const vec::RoundedRect& clip,
                            bool con_recorte, const vec::Affine& current) {
  ImagenPintada out;
  // An image with a zero side, or a box that is empty or NaN, returns the default result, marked
  // as not drawn.
  if (!image.width || !image.height || !(r.w > 0 && r.h > 0)) return out;
  const double w = r.w, h = r.h, iw = image.width, ih = image.height;
  const double sx = w / iw, sy = h / ih;
  double ax = sx, ay = sy, ox = 0, oy = 0;
  // Fit 2 stretches, 3 keeps the natural size centred, 1 covers, and any other code contains. For
  // a 200 × 100 box and a 100 × 100 image, cover gives scale 2 with oy -50; contain gives scale 1
  // with ox 50.
  if (fit == 2) {
    // Stretched from the box origin.
  } else if (fit == 3) {
    ax = ay = 1;
    ox = (w - iw) / 2, oy = (h - ih) / 2;
  } else {
    double s = fit == 1 ? std::fmax(sx, sy) : std::fmin(sx, sy);
    if (std::isnan(s)) s = sx;
    ax = ay = s;
    ox = (w - s * iw) / 2, oy = (h - s * ih) / 2;
  }
  const vec::Affine at =
      current * vec::Affine::translate(r.x + ox, r.y + oy) * vec::Affine::scale(ax, ay);
  // Any non-finite coefficient skips drawing entirely, before any layer is pushed.
  for (double v : at.coeffs())
    if (!std::isfinite(v)) return out;
  // The clip is in the current space, not the scaled image space.
  if (con_recorte) scene.push_layer(vec::BlendMode(), 1, current, clip);
  scene.draw_image(image, at);
  if (con_recorte) scene.pop_layer();
  out.dibujada = true;
  out.recorte = con_recorte;
  return out;
}

void pintar_sombra(vec::Scene& scene, const layout_bridge::Rect& r, double corner_radius,
                   const Color& color, double std_dev, double offset_x, double offset_y,
                   double spread, const vec::Affine& current) {
  // A fully transparent colour or an empty box casts no shadow.
  if (!(color.a > 0 && r.w > 0 && r.h > 0)) return;
  const vec::Rect box{r.x + offset_x - spread, r.y + offset_y - spread,
                      double(r.x) + r.w + offset_x + spread, double(r.y) + r.h + offset_y + spread};
  // Spread grows both the box and the corner radius, and the radius clamps at zero. Radius 2 with
  // spread -4 gives 0.
  double radius = corner_radius + spread;
  if (radius < 0) radius = 0;
  for (double v : {box.x0, box.y0, box.x1, box.y1, radius, std_dev})
    if (!std::isfinite(v)) return;
  scene.draw_blurred_rounded_rect(current, box, color, radius, std_dev);
}

}  // namespace quorvel_compositor
