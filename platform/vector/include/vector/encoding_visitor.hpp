// The one reader of a scene encoding. Everything that consumes an encoding
// whole (the rasteriser's decode, the fingerprint, Scene::append) walks it
// through visit_encoding, so a stream, resource list or count added to the
// encoding reaches all of them: the bindings below stop compiling until the
// new member is passed on, and then every visitor lacking it stops compiling.
//
// A visitor has one member function per part, called in this order:
//   path_tags(span<const uint8_t>)          path_data(span<const uint32_t>)
//   draw_tags(span<const uint32_t>)         draw_data(span<const uint32_t>)
//   transforms(span<const Transform>)       styles(span<const Style>)
//   patches(span<const ResourcePatch>)      color_stops(span<const ColorStop>)
//   glyphs(span<const Glyph>)               glyph_runs(span<const GlyphRun>)
//   normalized_coords(span<const int16_t>)  counts(const EncodingCounts&)
#pragma once

#include <cstdint>
#include <span>

#include "vector/encoding.hpp"

namespace vec {

struct EncodingCounts {
  uint32_t n_paths = 0;
  uint32_t n_path_segments = 0;
  uint32_t n_clips = 0;
  uint32_t n_open_clips = 0;
  uint32_t flags = 0;
};

template <class V>
void visit_encoding(const Encoding& enc, V&& v) {
  const auto& [path_tags, path_data, draw_tags, draw_data, transforms, styles, resources, n_paths,
               n_path_segments, n_clips, n_open_clips, flags] = enc;
  const auto& [patches, color_stops, glyphs, glyph_runs, normalized_coords] = resources;
  v.path_tags(std::span(path_tags));
  v.path_data(std::span(path_data));
  v.draw_tags(std::span(draw_tags));
  v.draw_data(std::span(draw_data));
  v.transforms(std::span(transforms));
  v.styles(std::span(styles));
  v.patches(std::span(patches));
  v.color_stops(std::span(color_stops));
  v.glyphs(std::span(glyphs));
  v.glyph_runs(std::span(glyph_runs));
  v.normalized_coords(std::span(normalized_coords));
  v.counts(EncodingCounts{n_paths, n_path_segments, n_clips, n_open_clips, flags});
}

}  // namespace vec
