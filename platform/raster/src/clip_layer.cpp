#include "clip_layer.hpp"

#include <algorithm>

namespace vec::raster {

// The samples of pixel (x, y) inside `r`, as sample_pixels finds them.
PixelSamples rect_samples(const Rect& r, int x, int y) {
  PixelSamples s{};
  uint16_t row = 0;
  for (int c = 0; c < CLIP_SAMPLES; ++c) {
    const double xc = x + (c + 0.5) / CLIP_SAMPLES;
    row |= static_cast<uint16_t>(xc > r.x0 && xc < r.x1) << c;
  }
  for (int k = 0; k < CLIP_SAMPLES; ++k) {
    const double yc = y + (k + 0.5) / CLIP_SAMPLES;
    s[static_cast<size_t>(k)] = yc > r.y0 && yc < r.y1 ? row : 0;
  }
  return s;
}

// The exact coverage of `r` over the pixels of `box`, row by row.
void rect_coverage(const Rect& r, const IBox& box, std::vector<uint8_t>& out) {
  auto overlap = [](double lo, double hi, int p) {
    return std::max(0.0, std::min(hi, p + 1.0) - std::max(lo, static_cast<double>(p)));
  };
  // Each column's share, worked out once for every row.
  thread_local std::vector<double> across;
  across.resize(static_cast<size_t>(box.x1 - box.x0));
  for (int x = box.x0; x < box.x1; ++x)
    across[static_cast<size_t>(x - box.x0)] = overlap(r.x0, r.x1, x);
  size_t i = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    const double oy = overlap(r.y0, r.y1, y);
    for (const double ox : across) out[i++] = static_cast<uint8_t>(oy * ox * 255 + 0.5);
  }
}

void intersect_clips(Layer& l, const Layer* parent, std::span<const Edge> own_edges, Fill rule) {
  const IBox& box = l.area;
  thread_local std::vector<int> xs;
  thread_local std::vector<PixelSamples> own;
  for (int y = box.y0; y < box.y1; ++y) {
    uint8_t* row = l.clip.data() + l.index(box.x0, y);
    const size_t row_samples = l.samples.size();
    // The pixels this shape covers in part where the enclosing clips keep
    // anything: their samples are needed.
    xs.clear();
    for (int x = box.x0; x < box.x1; ++x) {
      const uint8_t b = row[x - box.x0];
      const uint8_t a = parent ? parent->clip_at(x, y) : 255;
      if (a == 0 || b == 0) {
        row[x - box.x0] = 0;
      } else if (b == 255) {
        row[x - box.x0] = a;
        if (a != 255) l.samples.emplace_back(l.index(x, y), parent->samples_at(x, y));
      } else {
        xs.push_back(x);
      }
    }
    if (xs.empty()) continue;
    const size_t kept_whole = l.samples.size();
    own.resize(xs.size());
    sample_pixels(own_edges, rule, y, xs, own.data());
    for (size_t i = 0; i < xs.size(); ++i) {
      const int x = xs[i];
      const uint8_t b = row[x - box.x0];
      const uint8_t a = parent ? parent->clip_at(x, y) : 255;
      PixelSamples kept = own[i];
      uint8_t v = b;
      if (a != 255) {
        const PixelSamples ps = parent->samples_at(x, y);
        v = both_coverage(a, ps, b, own[i]);
        for (int k = 0; k < CLIP_SAMPLES; ++k) kept[k] &= ps[k];
      }
      row[x - box.x0] = v;
      if (v != 0 && v != 255) l.samples.emplace_back(l.index(x, y), kept);
    }
    // The row's two lists, each in column order, as one.
    std::inplace_merge(l.samples.begin() + static_cast<ptrdiff_t>(row_samples),
                       l.samples.begin() + static_cast<ptrdiff_t>(kept_whole), l.samples.end(),
                       [](const auto& p, const auto& q) { return p.first < q.first; });
  }
}

}  // namespace vec::raster
