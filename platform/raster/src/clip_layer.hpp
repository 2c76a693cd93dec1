// The open layers of a piece: how each is painted back, and the coverage
// of every open clip together, told exactly where two clips both cover a
// pixel in part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "blocks.hpp"
#include "clip_samples.hpp"
#include "draw_list.hpp"
#include "vector/scene.hpp"

namespace vec::raster {

// The samples of pixel (x, y) inside `r`, as sample_pixels finds them.
PixelSamples rect_samples(const Rect& r, int x, int y);

// The exact coverage of `r` over the pixels of `box`, row by row.
void rect_coverage(const Rect& r, const IBox& box, std::vector<uint8_t>& out);

// A surface's pixels, addressed in target coordinates.
struct PixelRows {
  uint8_t* base = nullptr;
  ptrdiff_t stride = 0;
  int ox = 0, oy = 0;
  uint32_t* row(int y) const {
    return reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y + oy) * stride) + ox;
  }
};

struct Layer {
  const DrawCmd* cmd;
  LayerMode mode;
  // Drawn straight onto the backdrop (see DrawCmd::clip_only) rather
  // than into a group.
  bool direct = false;
  // Where this clip and every enclosing one are axis-aligned rectangles,
  // their intersection, whose coverage and samples are found exactly.
  std::optional<Rect> rect{};
  IBox area{};  // its box within the piece
  // Its open changed the clips' state (see ClipState), which keeps where
  // those changes begin; most clips of a deep nest change nothing.
  bool recorded = false;
};

// The coverage of every open clip together over the pixels of a piece,
// with the samples of the pixels it covers in part. A layer's open
// changes it only where its shape leaves out or covers in part pixels the
// enclosing clips keep, and records what was there, with a direct layer's
// backdrop: its close puts both back. So what a layer holds is those
// pixels, not its box, and a stack of deep nesting costs its clips' edges.
class ClipState {
 public:
  void start(const IBox& piece) {
    piece_ = piece;
    ready_ = false;
    // Room for a piece's ordinary clips is kept; a deep nest's goes.
    constexpr size_t KEPT = size_t{1} << 20;
    changes_.clear(KEPT);
    pool_.clear(KEPT);
    marks_.clear();
  }

  // Opens `l` over l.area (within the piece; the enclosing layers open):
  // for a shape, `own` is its coverage over the area row by row, and its
  // pixels covered in part are sampled from `edges` under `rule`; for a
  // rectangle, l.rect is set. A direct layer keeps its backdrop from
  // `backdrop`.
  void open(Layer& l, std::span<const uint8_t> own, std::span<const Edge> edges, Fill rule,
            const PixelRows* backdrop);
  // The coverage the group of `l` is painted back through, scaled by
  // `scale` (of 255), over `area` into A8 rows at `out` (`stride` apart):
  // of the enclosing clips' only the part this clip keeps; none outside l.area.
  void paint_back_mask(const Layer& l, const IBox& area, uint32_t scale, uint8_t* out,
                       int stride) const;
  // Closes `l`, the innermost open layer: a direct one's pixels in
  // `pixels` are mixed back with its backdrop by its clip's coverage.
  void close(const Layer& l, const PixelRows* pixels);

  // What the open layers hold, in bytes.
  size_t held() const {
    return changes_.size() * sizeof(Change) + pool_.size() * sizeof(PixelSamples);
  }

 private:
  // Where the changes of an open layer that recorded any begin.
  struct Mark {
    uint32_t changes, samples;
  };
  // A pixel a layer changed, as it was before.
  struct Change {
    uint16_t x, y;      // targets are narrower than 2^16
    uint32_t samples;   // into pool_, where `coverage` is in part
    uint32_t backdrop;  // a direct layer's
    uint8_t coverage;
  };
  size_t index(int x, int y) const {
    return static_cast<size_t>(y - piece_.y0) * static_cast<size_t>(piece_.x1 - piece_.x0) +
           static_cast<size_t>(x - piece_.x0);
  }
  void prepare();
  uint32_t keep(const PixelSamples& s) {
    pool_.push_back(s);
    return static_cast<uint32_t>(pool_.size() - 1);
  }
  // Records pixel (x, y) as it is, before the open of a layer changes it.
  void record(int x, int y, size_t i, const PixelRows* backdrop) {
    changes_.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y), samples_[i],
                        backdrop ? backdrop->row(y)[x] : 0, coverage_[i]});
  }

  IBox piece_{};
  bool ready_ = false;             // coverage_ holds the piece, every pixel whole
  std::vector<uint8_t> coverage_;  // per pixel of the piece
  std::vector<uint32_t> samples_;  // per pixel, into pool_ where coverage_ is in part
  Blocks<PixelSamples> pool_;      // a layer's after its enclosing ones'
  Blocks<Change> changes_;         // a layer's after its enclosing ones'
  std::vector<Mark> marks_;        // of the open layers that recorded, innermost last
  // Puts the edges reaching each row of `box` in row_edges_, those of row
  // box.y0 + r from row_start_[r] to row_start_[r + 1].
  void edges_by_row(std::span<const Edge> edges, const IBox& box);
  std::vector<Edge> row_edges_;
  std::vector<size_t> row_start_;
  std::vector<int> xs_;
  std::vector<PixelSamples> own_samples_;
  std::vector<uint8_t> inside_;
};

}  // namespace vec::raster
