#include "draw_list.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vec::raster {

namespace {

struct PathRec {
  uint32_t tags_begin, tags_end, data_begin, data_end;
  int32_t transform, style;
};

uint32_t element_words(uint8_t tag) {
  switch (tag) {
    case path_tag::MOVE_TO:
    case path_tag::LINE_TO:
      return 2;
    case path_tag::QUAD_TO:
      return 4;
    case path_tag::CUBIC_TO:
      return 6;
    default:
      return 0;
  }
}

bool finite_affine(const Affine& t) {
  for (double v : t.coeffs())
    if (!std::isfinite(v)) return false;
  return t.determinant() != 0;
}

// Bounds of the transformed control points (they enclose the curve), in
// pixels; empty when a point is not finite.
IBox path_box(const Encoding& enc, const PathRec& p, const Affine& t, double grow, bool& huge) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (uint32_t i = p.data_begin; i + 1 < p.data_end; i += 2) {
    const Point q = t.apply(
        {std::bit_cast<float>(enc.path_data[i]), std::bit_cast<float>(enc.path_data[i + 1])});
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return {};
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  if (!(x0 <= x1)) return {};
  huge = std::max({-x0, -y0, x1, y1}) + grow > HUGE_COORD;
  // One pixel of slack for anti-aliasing; limits keep the int conversion defined.
  constexpr double LIMIT = 1 << 28;
  auto lo = [&](double v) {
    return static_cast<int>(std::floor(std::max(-LIMIT, std::min(LIMIT, v - grow - 1))));
  };
  auto hi = [&](double v) {
    return static_cast<int>(std::ceil(std::max(-LIMIT, std::min(LIMIT, v + grow + 1))));
  };
  return {lo(x0), lo(y0), hi(x1), hi(y1)};
}

// How far a stroke reaches past its path, in pixels.
double stroke_reach(const Style& s, const Affine& t) {
  const double w = std::abs(static_cast<double>(s.width()));
  if (!std::isfinite(w)) return INFINITY;
  const double scale = std::sqrt(t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d);
  double factor = 1.415;  // square caps and bevel joins
  const double miter = s.miter_limit();
  if (s.join() == Join::Miter && miter > factor) factor = std::isfinite(miter) ? miter : 1e6;
  return 0.5 * w * scale * factor;
}

}  // namespace

Affine transform_of(const Encoding& enc, int32_t index) {
  if (index < 0) return Affine();
  return enc.transforms[static_cast<size_t>(index)].to_affine();
}

std::expected<DrawList, std::string> decode(const Encoding& enc, int width, int height) {
  // Paths.
  std::vector<PathRec> paths;
  paths.reserve(enc.draw_tags.size());
  int32_t ti = -1, si = -1;
  uint32_t tags_begin = 0, data = 0, data_begin = 0;
  bool elements_started = false;
  for (uint32_t k = 0; k < enc.path_tags.size(); ++k) {
    const uint8_t tag = enc.path_tags[k];
    switch (tag) {
      case path_tag::TRANSFORM:
        if (elements_started) return std::unexpected("transform tag inside a path");
        ++ti;
        tags_begin = k + 1;
        break;
      case path_tag::STYLE:
        if (elements_started) return std::unexpected("style tag inside a path");
        ++si;
        tags_begin = k + 1;
        break;
      case path_tag::MOVE_TO:
      case path_tag::LINE_TO:
      case path_tag::QUAD_TO:
      case path_tag::CUBIC_TO:
      case path_tag::CLOSE:
        elements_started = true;
        data += element_words(tag);
        break;
      case path_tag::PATH:
        paths.push_back({tags_begin, k, data_begin, data, ti, si});
        tags_begin = k + 1;
        data_begin = data;
        elements_started = false;
        break;
      default:
        return std::unexpected("unknown path tag " + std::to_string(tag));
    }
  }
  if (data > enc.path_data.size()) return std::unexpected("path data shorter than its tags");
  if (ti >= static_cast<int32_t>(enc.transforms.size()))
    return std::unexpected("missing transforms");
  if (si >= static_cast<int32_t>(enc.styles.size())) return std::unexpected("missing styles");
  if (paths.size() != enc.draw_tags.size())
    return std::unexpected("draw tags and paths differ in number");

  // Draws.
  DrawList list;
  list.cmds.reserve(paths.size());
  const IBox target{0, 0, width, height};
  std::vector<uint32_t> clip_stack;
  uint32_t dd = 0;
  size_t patch = 0;
  const auto& patches = enc.resources.patches;
  for (size_t i = 0; i < paths.size(); ++i) {
    const PathRec& p = paths[i];
    DrawCmd c;
    c.tag = enc.draw_tags[i];
    c.tags_begin = p.tags_begin;
    c.tags_end = p.tags_end;
    c.data_begin = p.data_begin;
    c.transform = p.transform;
    c.style = p.style;
    c.draw_data = dd;
    const uint32_t kind = c.tag & 0xff;
    const bool glyphs = (c.tag & draw_tag::GLYPHS) != 0;
    if ((c.tag & ~(draw_tag::GLYPHS | 0xffu)) != 0 || kind < draw_tag::COLOR ||
        kind > draw_tag::END_CLIP || (glyphs && kind > draw_tag::IMAGE))
      return std::unexpected("unknown draw tag " + std::to_string(c.tag));
    const uint32_t words = draw_tag::data_words(c.tag);
    if (dd + static_cast<uint64_t>(words) > enc.draw_data.size())
      return std::unexpected("draw data too short");

    if (glyphs) {
      const auto* run =
          patch < patches.size() ? std::get_if<GlyphRunPatch>(&patches[patch]) : nullptr;
      if (!run || run->glyph_run >= enc.resources.glyph_runs.size())
        return std::unexpected("glyph draw without its glyph run");
      const GlyphRun& gr = enc.resources.glyph_runs[run->glyph_run];
      if (gr.glyphs.begin > gr.glyphs.end || gr.glyphs.end > enc.resources.glyphs.size() ||
          gr.normalized_coords.begin > gr.normalized_coords.end ||
          gr.normalized_coords.end > enc.resources.normalized_coords.size())
        return std::unexpected("glyph run ranges out of bounds");
      c.glyph_run = static_cast<int32_t>(run->glyph_run);
      ++patch;
    }
    if (kind == draw_tag::LINEAR || kind == draw_tag::RADIAL || kind == draw_tag::SWEEP) {
      const auto* ramp = patch < patches.size() ? std::get_if<RampPatch>(&patches[patch]) : nullptr;
      if (!ramp || ramp->draw_data_offset != dd || ramp->stops.begin > ramp->stops.end ||
          ramp->stops.end > enc.resources.color_stops.size())
        return std::unexpected("gradient draw without its ramp");
      c.ramp = static_cast<int32_t>(patch++);
    } else if (kind == draw_tag::IMAGE) {
      const auto* im = patch < patches.size() ? std::get_if<ImagePatch>(&patches[patch]) : nullptr;
      if (!im || im->draw_data_offset != dd) return std::unexpected("image draw without its image");
      c.image = static_cast<int32_t>(patch++);
    }
    dd += words;

    const IBox clip = clip_stack.empty() ? target : list.cmds[clip_stack.back()].box;
    if (kind == draw_tag::END_CLIP) {
      if (clip_stack.empty()) return std::unexpected("layer closed without being opened");
      list.cmds[clip_stack.back()].end_clip = static_cast<uint32_t>(list.cmds.size());
      clip_stack.pop_back();
    } else {
      const Affine t = transform_of(enc, c.transform);
      if (finite_affine(t)) {
        double grow = 0;
        if (kind != draw_tag::BEGIN_CLIP && c.style >= 0 &&
            enc.styles[static_cast<size_t>(c.style)].is_stroke())
          grow = stroke_reach(enc.styles[static_cast<size_t>(c.style)], t);
        if (std::isfinite(grow))
          c.box = path_box(enc, {p.tags_begin, p.tags_end, p.data_begin, p.data_end, 0, 0}, t, grow,
                           c.huge);
        c.box = c.box.intersect(clip);
      }
      if (kind == draw_tag::BEGIN_CLIP)
        clip_stack.push_back(static_cast<uint32_t>(list.cmds.size()));
    }
    list.cmds.push_back(c);
  }
  if (patch != patches.size()) return std::unexpected("resource patches without draws");
  for (uint32_t open : clip_stack)
    list.cmds[open].end_clip = static_cast<uint32_t>(list.cmds.size());
  return list;
}

}  // namespace vec::raster
