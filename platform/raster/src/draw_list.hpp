// The encoding decoded once per render into a list of draws with their
// device bounds, which every band then replays.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vector/encoding.hpp"

namespace vec::raster {

class Pool;

// Half-open pixel box.
struct IBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  IBox intersect(const IBox& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

struct DrawCmd {
  uint32_t tag = 0;
  uint32_t tags_begin = 0, tags_end = 0;  // the path's element tags
  uint32_t data_begin = 0;                // its first path data word
  int32_t transform = -1;                 // -1: identity
  int32_t style = -1;                     // -1: non-zero fill
  uint32_t draw_data = 0;
  int32_t ramp = -1;       // patch index of the gradient's ramp
  int32_t image = -1;      // patch index of the image
  int32_t glyph_run = -1;  // index into the glyph runs
  uint32_t end_clip = 0;   // BEGIN_CLIP: index of its END_CLIP (the list size when unclosed)
  IBox box;                // device bounds, within the target and every enclosing clip
  bool huge = false;       // reaches past the range the drawing library's fixed point holds
  // Composited here pixel by pixel, each pixel's value the same whatever
  // part of the target is drawn (every brush but glyph runs'): a band of
  // such draws alone may be cut into columns.
  bool per_pixel = false;
  // BEGIN_CLIP: a layer that only clips (see LayerMode::plain, at alpha 1)
  // and holds no layer that reads its backdrop. Source-over is affine in
  // its source, so such a layer needs no group: its content is drawn
  // straight onto the backdrop, which its close mixes back in by the
  // clip's coverage.
  bool clip_only = false;
};

// How a layer is painted back, from its BEGIN_CLIP words, out-of-range
// modes read as the default ones.
struct LayerMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;
  float alpha = 1;
  bool luminance = false;
  // Painted back source-over through its clip, scaled by its alpha: what
  // it lands on does not change what it paints.
  bool plain() const {
    return !luminance && (mix == Mix::Normal || mix == Mix::Clip) && compose == Compose::SrcOver;
  }
};
LayerMode layer_mode(std::span<const uint32_t> draw_data, const DrawCmd& c);

inline constexpr uint32_t NO_DRAW = UINT32_MAX;

// Where a draw's path lies in the encoding's streams.
struct PathRec {
  uint32_t tags_begin, tags_end, data_begin, data_end;
  int32_t transform, style;
};

// Device coordinates beyond this many pixels from the origin are clipped
// before they reach the drawing library, whose fixed point would wrap.
inline constexpr double HUGE_COORD = 1 << 22;

// The draws, and once binned, for each band of `band_height` rows what
// meeting it costs (the draws themselves are the Binner's).
struct DrawList {
  std::vector<DrawCmd> cmds;
  size_t max_layer_depth = 0;  // deepest nesting of open layers
  size_t max_group_depth = 0;  // the same, counting only layers that are not clip_only
  uint32_t band_height = 0;
  std::vector<uint64_t> band_cost;  // pixel area of the draws meeting the band, a little per draw
  std::vector<uint8_t> band_per_pixel;  // whether every draw meeting the band is per_pixel
  // Per band, the draws' areas in it each times its width: over the area,
  // how wide the draws that make the cost are.
  std::vector<uint64_t> band_reach;
  std::vector<PathRec> paths;  // per draw, as decoding found them
  // Per resource patch, the draw that takes it first (NO_DRAW for a draw's
  // second): the draws with gradients, images and glyphs, in order.
  std::vector<uint32_t> resource_draws;

  size_t n_bands() const { return band_cost.size(); }
};

// What follows decoding, done on the draws a part of the list at a time
// as soon as their boxes are final, on the threads that decoded them, so
// that they are read while still in those threads' caches: `parts(list, n)`
// comes first, once the list's layer depth is known, then
// `part(list, k, first, end)` for every k below n, maybe at once on
// several threads; the parts' draws [first, end) make up the list in order.
class DrawParts {
 public:
  virtual void parts(const DrawList& list, size_t n) = 0;
  virtual void part(const DrawList& list, size_t k, size_t first, size_t end) = 0;

 protected:
  ~DrawParts() = default;
};

// Fails with a description when the streams disagree (a hand-made encoding);
// encodings built through Scene always decode.
// Many draws are decoded, and their bounds worked out, on `pool` when one
// is given. `room` is a list from an earlier render whose storage is
// reused. The draws are handed to `then`, when given, as their boxes
// are found (and not all of them when decoding fails).
std::expected<DrawList, std::string> decode(const Encoding& enc, int width, int height,
                                            Pool* pool = nullptr, DrawList&& room = {},
                                            DrawParts* then = nullptr);

// Cuts the target into bands of `band_height` rows (the last may be
// shorter) and records which draws meet each, with each band's cost
// estimate: each part of the list on its own, parts at once on several
// threads; the parts' costs are then added up, and each band's draws are
// gathered from the parts by whoever paints it. Keeps its room between
// renders.
class Binner {
 public:
  void start(int width, int height, uint32_t band_height, size_t parts);
  // Draws [first, end) as part k.
  void part(const DrawList& list, size_t k, size_t first, size_t end);
  // The bands' costs, into the list.
  void finish(DrawList& list) const;
  class Draws;
  // The indices of the draws that meet a piece of band b, in draw order: a
  // layer's close goes with its open, and a layer that misses a band takes
  // everything inside it along. For a piece of part of the band, only the
  // draws that meet it and every layer's open and close, found without
  // reading the draws themselves. Read where the bins keep them: a deep
  // nest puts millions in every band, which a copy would hold on every
  // thread.
  Draws band(size_t b, const IBox& piece) const;

 private:
  // A band's draws in the part (after placing, where they end in `draws`),
  // their cost and reach, and those that are not per_pixel.
  struct Tally {
    uint32_t draws = 0, mixed = 0;
    uint64_t cost = 0, reach = 0;
  };
  // A draw's box as placed, in 16 bits a side (targets are smaller); a
  // layer's open or close takes the whole range, so that every piece keeps it.
  struct BinBox {
    uint16_t x0, y0, x1, y1;
  };
  struct alignas(64) Part {
    std::vector<Tally> bands;
    std::vector<uint32_t> draws;
    std::vector<BinBox> boxes;  // beside draws
  };
  void one_band(const DrawList& list, Part& p, size_t first, size_t end);

  std::vector<Part> parts_;
  size_t n_parts_ = 0;
  int width_ = 0, height_ = 0;
  uint32_t band_height_ = 1;
  size_t n_bands_ = 0;
  uint64_t inverse_ = 0;
};

// The draws of a piece of a band (see Binner::band), those of them from
// one draw of the list to another where narrowed.
class Binner::Draws {
 public:
  struct End {};
  class Iterator {
   public:
    uint32_t operator*() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      settle();
      return *this;
    }
    bool operator==(End) const { return at_ == nullptr; }

   private:
    friend class Draws;
    explicit Iterator(const Draws& of)
        : of_(&of),
          narrow_(of.narrow_),
          x0_(of.piece_.x0),
          y0_(of.piece_.y0),
          x1_(of.piece_.x1),
          y1_(of.piece_.y1) {
      next_part();
    }
    // Onto the first that meets the piece, from at_ on.
    void settle() {
      if (!meets()) next_part();
    }
    // Whether at_, moved on to the first from it that meets the piece
    // within the part, is one.
    bool meets() {
      if (!narrow_) return at_ != to_;
      for (; at_ != to_; ++at_) {
        const BinBox& r = boxes_[at_ - from_];
        if (r.x0 < x1_ && r.x1 > x0_ && r.y0 < y1_ && r.y1 > y0_) return true;
      }
      return false;
    }
    // Onto the first that meets the piece in part k_ or a later one; at_
    // null past the parts.
    void next_part();
    const Draws* of_;
    bool narrow_;
    int x0_, y0_, x1_, y1_;  // the piece's
    size_t k_ = 0;
    const uint32_t* at_ = nullptr;
    const uint32_t* to_ = nullptr;
    const uint32_t* from_ = nullptr;  // the part's first in the band
    const BinBox* boxes_ = nullptr;   // from_'s, on
  };

  Iterator begin() const { return Iterator(*this); }
  End end() const { return {}; }
  bool empty() const { return begin() == end(); }
  // The same draws, listed into `room` where they are few enough for a
  // list to cost less than reading them from the bins twice (a piece
  // finds its cover before it paints), and read in place otherwise.
  Draws listed(std::vector<uint32_t>& room) const;
  // Those of draws [first, end) of the list.
  Draws between(uint32_t first, uint32_t end) const {
    Draws d = *this;
    d.first_ = std::max(first_, first);
    d.end_ = std::min(end_, end);
    return d;
  }

 private:
  friend class Binner;
  Draws(const Binner& bins, size_t band, const IBox& piece, bool narrow)
      : bins_(&bins), band_(band), piece_(piece), narrow_(narrow) {}
  const Binner* bins_;
  size_t band_;
  IBox piece_;
  bool narrow_;  // the piece leaves out part of the band
  uint32_t first_ = 0, end_ = UINT32_MAX;
  const std::vector<uint32_t>* list_ = nullptr;  // the draws, where listed
};

Affine transform_of(const Encoding& enc, int32_t index);

// Whether the draw's brush is a gradient: each is made once a render, by
// the first piece that paints it.
bool gradient_brush(const DrawCmd& c);

}  // namespace vec::raster
