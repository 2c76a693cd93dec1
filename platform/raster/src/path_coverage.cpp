#include "path_coverage.hpp"

#include <cmath>

#include "stroker.hpp"

namespace vec::raster {

double stroke_reach(const Style& s, const Affine& t) {
  const double w = std::abs(static_cast<double>(s.width()));
  if (!std::isfinite(w)) return INFINITY;
  const double scale = std::sqrt(t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d);
  double factor = 1.415;  // square caps and bevel joins
  const double miter = s.miter_limit();
  if (s.join() == Join::Miter && miter > factor) factor = std::isfinite(miter) ? miter : 1e6;
  return 0.5 * w * scale * factor;
}

Fill Outliner::outline(const PathGeometry& g, const PixelBox& target, std::vector<Edge>& out) {
  const bool is_stroke = g.style && g.style->is_stroke();
  const double margin = 2 + (is_stroke ? stroke_reach(*g.style, g.transform) : 0);
  if (!std::isfinite(margin)) return Fill::NonZero;
  const Rect keep{target.x0 - margin, target.y0 - margin, target.x1 + margin, target.y1 + margin};
  constexpr double TOLERANCE = 0.1;
  if (!flatten(g.tags, g.data, g.transform, TOLERANCE, keep, flat_)) return Fill::NonZero;
  if (!is_stroke) {
    for (const auto& c : flat_.contours) {
      if (c.end - c.begin < 2) continue;
      for (uint32_t i = c.begin + 1; i < c.end; ++i)
        out.push_back({flat_.pts[i - 1], flat_.pts[i]});
      out.push_back({flat_.pts[c.end - 1], flat_.pts[c.begin]});
    }
    return g.style ? g.style->fill_rule() : Fill::NonZero;
  }
  const Polylines* path = &flat_;
  if (reaches_outside(flat_, keep)) {
    clip_polylines(flat_, keep, cut_);
    path = &cut_;
  }
  StrokeShape shape;
  shape.width = g.style->width();
  shape.join = g.style->join();
  shape.start_cap = g.style->start_cap();
  shape.end_cap = g.style->end_cap();
  const float m = g.style->miter_limit();
  shape.miter_limit = std::isfinite(m) && m >= 1 ? m : 1;
  shape.linear = {g.transform.a, g.transform.b, g.transform.c, g.transform.d, 0, 0};
  shape.tolerance = TOLERANCE;
  if (!(shape.width > 0) || !std::isfinite(shape.width)) return Fill::NonZero;
  stroke(*path, shape, out);
  return Fill::NonZero;
}

}  // namespace vec::raster
