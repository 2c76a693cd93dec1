// How leaves answer the layout engine's measure question: text leaves are
// laid out by the typesetter, leaves of fixed content size fit it to the
// space, every other leaf has no content of its own.
#pragma once

#include <optional>
#include <unordered_map>

#include "layout-bridge/layout_tree.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "quorvel-text/typesetter.hpp"

namespace quorvel_compositor {

using layout_bridge::AvailableSpace;
using layout_bridge::KnownDimensions;

// The width and height a text leaf needs. Bounded questions (a known or
// definite width, min-content) get the width of the longest line without
// trailing white space; unbounded ones (max-content, no wrapping) the full
// width with it. The height questions do not enter.
layout::Size<float> measure_text_node(quorvel_text::Typesetter& ts, const TextMeasure& m,
                                      const KnownDimensions& known,
                                      const AvailableSpace& available);

// The content size of a leaf of fixed intrinsic size: fitted to the width
// given, keeping its aspect ratio.
layout::Size<float> measure_intrinsic(IntrinsicSize size, const KnownDimensions& known,
                                      const AvailableSpace& available);

// Text measurements kept across computations, so that a frame that must lay
// out many text leaves again (a remount after a shape change) does not shape
// them again. Keyed by a hash of every shaping input of the leaf and of the
// width question; two generations of at most CAPACITY entries each, so memory
// stays bounded whatever the frames measure.
class MeasureCache {
 public:
  static constexpr size_t CAPACITY = 8192;
  MeasureCache();
  std::optional<layout::Size<float>> get(uint64_t key);
  void put(uint64_t key, layout::Size<float> size);
  size_t size() const { return current_.size() + previous_.size(); }

 private:
  std::unordered_map<uint64_t, layout::Size<float>, NodeIdHash> current_, previous_;
};

// The key of one text measurement: the leaf's shaping inputs and the question asked.
uint64_t measure_key(const TextMeasure& m, const KnownDimensions& known,
                     const AvailableSpace& available);

// The leaf measure callback of one layout computation. A layout of the tree
// a window shows (its frame, the hit cache rebuilt from it, the relayout of a
// left press, a secondary window) also sizes leaves of fixed intrinsic size,
// so that what is hit is what is painted; the others (memo subtrees, builder
// passes, drag previews) pass no intrinsic map, and such leaves measure 0 by
// 0 there.
class MeasureLeaf {
 public:
  MeasureLeaf(quorvel_text::Typesetter& ts, const TextMeasureMap& measures,
              const IntrinsicMap* intrinsic = nullptr, MeasureCache* cache = nullptr)
      : ts_(&ts), measures_(&measures), intrinsic_(intrinsic), cache_(cache) {}

  // Text sizes are looked up in, and added to, `cache` (which outlives the call).
  MeasureLeaf&& with_cache(MeasureCache& cache) && {
    cache_ = &cache;
    return std::move(*this);
  }

  // The frame layout's callback over a mounted tree.
  template <class Msg>
  static MeasureLeaf frame(quorvel_text::Typesetter& ts, const Mounted<Msg>& m) {
    return MeasureLeaf(ts, m.measures, &m.intrinsic);
  }
  // Text measurement only (memo subtrees, builder passes, previews).
  template <class Msg>
  static MeasureLeaf text_only(quorvel_text::Typesetter& ts, const Mounted<Msg>& m) {
    return MeasureLeaf(ts, m.measures);
  }

  layout::Size<float> operator()(const KnownDimensions& known, const AvailableSpace& available,
                                 NodeId node) const;

 private:
  quorvel_text::Typesetter* ts_;
  const TextMeasureMap* measures_;
  const IntrinsicMap* intrinsic_;
  MeasureCache* cache_;
};

}  // namespace quorvel_compositor
