#pragma once

// Entry points shared by the steps of the layout algorithm.

#include "node.hpp"
#include "resolve.hpp"

namespace layout::detail {

using Impl = Tree::Impl;

// Cached dispatch: answers from the node's cache or runs the node's algorithm.
LayoutOutput compute_node(Impl& t, uint32_t node, const LayoutInput& in);

// The algorithms, one per display type (called through compute_node only).
LayoutOutput compute_leaf(Impl& t, uint32_t node, const LayoutInput& in);
LayoutOutput compute_flexbox(Impl& t, uint32_t node, const LayoutInput& in);
LayoutOutput compute_block(Impl& t, uint32_t node, const LayoutInput& in);
LayoutOutput compute_grid(Impl& t, uint32_t node, const LayoutInput& in);

// Where an absolutely positioned child with automatic insets sits: inside
// `area` (whose top-left is `origin`, both relative to the container's border
// box), aligned by `align` (0 start, 0.5 centre, 1 end) on each axis.
struct StaticBox {
  Point origin;
  Size<float> area;
  Size<float> align{0, 0};
};

// Lays out one absolutely positioned child of a laid-out container whose border
// box is `container_size`. The containing block is the container's padding box.
void layout_absolute_child(Impl& t, uint32_t child, Size<float> container_size,
                           const Edges<float>& container_border, const StaticBox& static_box);

// Gives a display:none subtree an empty layout.
void hide_subtree(Impl& t, uint32_t node);

// Empties the node's cache before it computes entries afresh.
void begin_afresh(Impl& t, uint32_t node);

float round_half_away(float v);

// Rounds the layouts under `node` to whole pixels in absolute coordinates.
void round_layout(Impl& t, uint32_t node, float abs_x, float abs_y, float rounded_abs_x,
                  float rounded_abs_y);

inline bool in_flow(const Style& s) {
  return s.display != Display::None && s.position != Position::Absolute;
}

// A child's border-box size for a sizing query.
inline Size<float> measure_child(Impl& t, uint32_t child, OptSize known, OptSize parent_size,
                                 Size<AvailableSpace> available,
                                 SizingMode mode = SizingMode::InherentSize,
                                 Size<bool> definite = {true, true}) {
  return compute_node(t, child,
                      {RunMode::ComputeSize, mode, known, parent_size, available, false, definite})
      .size;
}

// How far `position: relative` shifts a box from where its container put it:
// left wins over right and top over bottom, and a percentage of an indefinite
// height counts as auto (CSS 2 §9.4.3).
inline Point relative_offset(const Style& s, OptF cb_width, OptF cb_height) {
  if (s.position != Position::Relative) return {0, 0};
  Point p{0, 0};
  if (OptF l = resolve(s.inset.left, cb_width))
    p.x = *l;
  else if (OptF r = resolve(s.inset.right, cb_width))
    p.x = -*r;
  if (OptF tp = resolve(s.inset.top, cb_height))
    p.y = *tp;
  else if (OptF b = resolve(s.inset.bottom, cb_height))
    p.y = -*b;
  return p;
}

// Lays out a child with its final size and stores that size. Relative offsets
// resolve against `parent_size`, or for widths the definite space offered.
// Returns the child's first baseline (NaN where it has none).
inline float perform_child(Impl& t, uint32_t child, Size<float> size, OptSize parent_size,
                           Size<AvailableSpace> available, Point location,
                           Size<bool> definite = {true, true}, float sized_at_width = -1) {
  LayoutOutput out = compute_node(t, child,
                                  {RunMode::PerformLayout,
                                   SizingMode::InherentSize,
                                   {size.width, size.height},
                                   parent_size,
                                   available,
                                   false,
                                   definite,
                                   sized_at_width});
  Node& n = t.nodes[child];
  n.unrounded.size = out.size;
  Point shift =
      relative_offset(t.styles[child], opt_or(parent_size.width, available.width.as_definite()),
                      parent_size.height);
  n.unrounded.location = {location.x + shift.x, location.y + shift.y};
  return out.first_baseline;
}

// A child's own first baseline laid out at `size` (NaN where it has none).
inline float own_baseline(Impl& t, uint32_t child, Size<float> size, OptSize parent_size,
                          Size<bool> definite) {
  return compute_node(t, child,
                      {RunMode::ComputeBaseline,
                       SizingMode::InherentSize,
                       {size.width, size.height},
                       parent_size,
                       {AvailableSpace::definite(0), AvailableSpace::definite(0)},
                       false,
                       definite})
      .first_baseline;
}

// The baseline a child laid out at `size` aligns by: its own first
// baseline, or the bottom of its border box where it has none (CSS Flexbox
// §8.5, CSS Grid §10.6).
inline float child_baseline(Impl& t, uint32_t child, Size<float> size, OptSize parent_size,
                            Size<bool> definite) {
  float b = own_baseline(t, child, size, parent_size, definite);
  return std::isnan(b) ? size.height : b;
}

// An automatic width takes the height's limits through the ratio, under its
// own limits (CSS Sizing 4 §5.2, transferred limits).
inline void transfer_limits(OptSize& min, OptSize& max, float ratio) {
  OptF lo = min.height ? OptF(*min.height * ratio) : std::nullopt;
  OptF hi = max.height ? OptF(*max.height * ratio) : std::nullopt;
  if (lo && hi) hi = std::max(*hi, *lo);
  if (lo && max.width) lo = std::min(*lo, *max.width);
  if (lo) min.width = std::max(*lo, min.width.value_or(0.f));
  if (hi) max.width = max.width ? std::min(*hi, *max.width) : *hi;
}

// The box properties every container algorithm starts from.
struct BoxModel {
  Edges<float> margin, padding, border;
  Size<float> pb;    // padding + border per axis
  OptSize known;     // border-box size when known (the parent's or the style's)
  OptSize min, max;  // border-box limits
  OptF ratio;
  OptSize basis;                   // content-box size the children's percentages resolve against
  bool height_from_ratio = false;  // a tentative height that content may still exceed
  OptF ratio_height;               // that height, when the content may make the box taller
};

inline ResolvedStyle resolve_style_with(const Style& s, const OptSize& parent) {
  ResolvedStyle r;
  r.margin = resolve_margin(s.margin, parent.width);
  r.padding = resolve_padding(s.padding, parent.width);
  r.border = resolve_padding(s.border, parent.width);
  r.pb = {horizontal(r.padding) + horizontal(r.border), vertical(r.padding) + vertical(r.border)};
  r.size = resolve_size(s.size, parent);
  r.min = resolve_size(s.min_size, parent);
  r.max = resolve_size(s.max_size, parent);
  return r;
}

// The style's box properties against this parent size. Only properties with
// percentages are resolved into `scratch`; the usual fixed ones are read in
// place, since copying them for every query of every node adds up.
inline const ResolvedStyle& resolved_for(const Impl& t, uint32_t node, const OptSize& parent,
                                         std::optional<ResolvedStyle>& scratch) {
  const ResolvedStyle& fixed = t.resolved[node];
  if (!fixed.percentages) return fixed;
  return scratch.emplace(resolve_style_with(t.styles[node], parent));
}

inline BoxModel resolve_box(Impl& t, uint32_t node, const LayoutInput& in) {
  const Style& s = t.styles[node];
  std::optional<ResolvedStyle> scratch;
  const ResolvedStyle& r = resolved_for(t, node, in.parent_size, scratch);
  BoxModel b;
  b.margin = r.margin;
  b.padding = r.padding;
  b.border = r.border;
  b.pb = r.pb;
  b.ratio = aspect_ratio(s);
  if (in.sizing_mode == SizingMode::InherentSize) {
    b.min = r.min;
    b.max = r.max;
    // (A width that cannot resolve behaves as automatic.)
    if (b.ratio && !r.size.width) {
      // (A maximum height below padding and border carries that floor over.)
      if (b.max.height) b.max.height = std::max(*b.max.height, b.pb.height);
      // So does the minimum: padding and border floor the height, and through
      // the ratio the width (a leaf sizes itself the same way).
      OptSize min = b.min;
      if (b.pb.height > 0) min.height = std::max(min.height.value_or(0.f), b.pb.height);
      transfer_limits(min, b.max, *b.ratio);
      b.min.width = min.width;
    }
    b.known = opt_or(in.known, clamp_opt(r.size, b.min, b.max));
    if (b.ratio) {
      if (b.known.width && !b.known.height) {
        b.known.height = clamp_opt(through_ratio(std::max(*b.known.width, b.pb.width) / *b.ratio),
                                   b.min.height, b.max.height);
        b.height_from_ratio = true;
      } else if (b.known.height && !b.known.width) {
        b.known.width = clamp_opt(through_ratio(std::max(*b.known.height, b.pb.height) * *b.ratio),
                                  b.min.width, b.max.width);
        // An automatic minimum width keeps the content's min-content width
        // (CSS Sizing 4 §5.1), within the maximum.
        if (s.min_size.width.is_auto() && s.overflow_x == Overflow::Visible &&
            s.overflow_y == Overflow::Visible) {
          float floor = compute_node(t, node,
                                     {RunMode::ComputeSize,
                                      SizingMode::ContentSize,
                                      {std::nullopt, b.known.height},
                                      in.parent_size,
                                      {AvailableSpace::min_content(), in.available.height}})
                            .size.width;
          // A height the parent gives leaves the width automatic: the
          // maximum height carried over caps it too, once the box is laid
          // out in real space (its intrinsic contributions keep the floor).
          OptF cap = r.size.height || !in.available.width.is_definite() ? r.max.width : b.max.width;
          b.known.width = std::max(*b.known.width, clamp_opt(floor, std::nullopt, cap));
        }
      }
    }
  } else {
    b.known = in.known;
  }
  if (b.known.width) b.known.width = std::max(*b.known.width, b.pb.width);
  if (b.known.height) b.known.height = std::max(*b.known.height, b.pb.height);
  // A height the parent gives without making it definite is not, whatever
  // height the box sets (a column item flexed from a basis that cannot
  // resolve).
  OptSize definite{in.known.width && !in.definite.width
                       ? resolve(s.size.width, in.parent_size.width)
                       : b.known.width,
                   in.known.height && !in.definite.height ? OptF{} : b.known.height};
  if (definite.width) b.basis.width = std::max(0.f, *definite.width - b.pb.width);
  if (definite.height) b.basis.height = std::max(0.f, *definite.height - b.pb.height);
  // Percentages of an automatic height that a ratio gives resolve against
  // the ratio's height, whatever the content makes of the box (a height the
  // parent makes definite stays the basis); so do those of a set height
  // that cannot resolve.
  if (b.ratio && !resolve(s.size.height, in.parent_size.height) && definite.width &&
      in.sizing_mode == SizingMode::InherentSize && (!in.known.height || !in.definite.height)) {
    float h = clamp_opt(through_ratio(std::max(*definite.width, b.pb.width) / *b.ratio),
                        r.min.height, r.max.height);
    b.basis.height = std::max(0.f, h - b.pb.height);
  }
  // A height the ratio gave is definite for percentages, but with an
  // automatic minimum height the content may still make the box taller
  // (CSS Sizing 4 §5.1): it becomes the box's minimum instead. A height that
  // is set but cannot resolve (a percentage of an indefinite height) is not
  // automatic, so the ratio's height stands.
  if (b.height_from_ratio && s.size.height.is_auto() && s.min_size.height.is_auto() &&
      s.overflow_x == Overflow::Visible && s.overflow_y == Overflow::Visible) {
    b.min.height = b.known.height;
    b.ratio_height = b.known.height;
    b.known.height.reset();
  }
  return b;
}

// The space for a container's content on one axis.
inline AvailableSpace inner_available(OptF known, AvailableSpace available, float margin, OptF min,
                                      OptF max, float pb) {
  if (known) return AvailableSpace::definite(std::max(0.f, *known - pb));
  if (available.is_definite()) {
    float outer = clamp_opt(available.value - margin, min, max);
    return AvailableSpace::definite(std::max(0.f, outer - pb));
  }
  return available;
}

// A final border-box size on one axis: the known one or the content's,
// within the limits and never smaller than padding and border.
inline float finish_axis(OptF known, float content_inner, float pb, OptF min, OptF max) {
  float v = known ? *known : clamp_opt(content_inner + pb, min, max);
  return std::max(v, pb);
}

}  // namespace layout::detail
