// An open layer of a band: how it is painted back, and the coverage of its
// clip together with every enclosing clip's, told exactly where two clips
// both cover a pixel in part.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "clip_samples.hpp"
#include "draw_list.hpp"
#include "vector/scene.hpp"

namespace vec::raster {

// The samples of pixel (x, y) inside `r`, as sample_pixels finds them.
PixelSamples rect_samples(const Rect& r, int x, int y);

// The exact coverage of `r` over the pixels of `box`, row by row.
void rect_coverage(const Rect& r, const IBox& box, std::vector<uint8_t>& out);

struct Layer {
  const DrawCmd* cmd;
  Mix mix;
  Compose compose;
  float alpha;
  bool luminance;
  // `clip` is the coverage of this clip's shape and every enclosing
  // one's together. Where they are all axis-aligned rectangles, `rect` is
  // their intersection and `clip` its exact coverage; elsewhere pixels
  // that two clips both cover in part are told from their samples, which
  // are kept for every pixel `clip` covers in part.
  std::optional<Rect> rect{};
  IBox area{};
  std::vector<uint8_t> clip{};  // over `area`, row by row
  // By index into `clip`, increasing: a list, not a map, so that a deep
  // stack of clips does not ask the allocator for every pixel of their edges.
  std::vector<std::pair<uint32_t, PixelSamples>> samples{};
  size_t index(int x, int y) const {
    return static_cast<size_t>(y - area.y0) * static_cast<size_t>(area.x1 - area.x0) +
           static_cast<size_t>(x - area.x0);
  }
  uint8_t clip_at(int x, int y) const {
    if (x < area.x0 || x >= area.x1 || y < area.y0 || y >= area.y1) return 0;
    return clip[index(x, y)];
  }
  // The samples of a pixel `clip` covers in part.
  PixelSamples samples_at(int x, int y) const {
    if (rect) return rect_samples(*rect, x, y);
    const auto i = static_cast<uint32_t>(index(x, y));
    const auto it = std::lower_bound(samples.begin(), samples.end(), i,
                                     [](const auto& s, uint32_t k) { return s.first < k; });
    return it == samples.end() || it->first != i ? PixelSamples{} : it->second;
  }
};

// Turns a layer's own clip coverage, that of `edges` under `rule`, into
// that of its shape and every enclosing clip's together, and keeps the
// samples of the pixels it covers in part.
void intersect_clips(Layer& l, const Layer* parent, std::span<const Edge> edges, Fill rule);

}  // namespace vec::raster
