// Sizing a box without children: its style, or the content size the measure
// function reports, plus padding and border.

#include "compute.hpp"

namespace layout::detail {

namespace {

// The content-box space offered to the measure function on one axis.
[[gnu::always_inline]] inline AvailableSpace content_space(OptF known, AvailableSpace available,
                                                           float margin, OptF min, OptF max,
                                                           float pb) {
  if (known) return AvailableSpace::definite(std::max(0.f, *known - pb));
  if (available.is_definite()) {
    float outer = clamp_opt(available.value - margin, min, max);
    return AvailableSpace::definite(std::max(0.f, outer - pb));
  }
  // Under a max-content query a max size still bounds how wide content may get.
  if (available.kind == AvailableSpace::Kind::MaxContent && max)
    return AvailableSpace::definite(std::max(0.f, *max - pb));
  return available;
}

// The leaf's size from its box properties `r`, already resolved for this query.
[[gnu::always_inline]] inline LayoutOutput size_leaf(Impl& t, uint32_t node, const LayoutInput& in,
                                                     const ResolvedStyle& r) {
  const Size<float> pb = r.pb;
  // Once the parent has settled both sides (as for every final layout of a
  // flex item), the answer is that size, never less than padding and border:
  // no limit, ratio or measurement can change it.
  if (in.known.width && in.known.height)
    return {{std::max(*in.known.width, pb.width), std::max(*in.known.height, pb.height)}};

  // The box model as resolve_box builds it, reduced to what a leaf uses: it is
  // asked for its size several times per layout, by every sizing step of its
  // container.
  const Style& s = t.styles[node];
  const OptF ratio = aspect_ratio(s);
  OptSize known = in.known, min, max;
  bool height_from_ratio = false;
  if (in.sizing_mode == SizingMode::InherentSize) {
    min = r.min;
    max = r.max;
    known = opt_or(in.known, clamp_opt(r.size, min, max));
    if (ratio) {
      if (known.width && !known.height) {
        known.height = clamp_opt(through_ratio(std::max(*known.width, pb.width) / *ratio),
                                 min.height, max.height);
        height_from_ratio = true;
      } else if (known.height && !known.width) {
        known.width = clamp_opt(through_ratio(std::max(*known.height, pb.height) * *ratio),
                                min.width, max.width);
        // An automatic minimum width keeps the content's min-content width
        // (CSS Sizing 4 §5.1), within the maximum.
        if (t.measure && s.min_size.width.is_auto() && s.overflow_x == Overflow::Visible &&
            s.overflow_y == Overflow::Visible) {
          MeasureFunction::Known inner{
              std::nullopt, std::max(0.f, std::max(*known.height, pb.height) - pb.height)};
          MeasureFunction::Available space{AvailableSpace::min_content(),
                                           AvailableSpace::definite(*inner.height)};
          float floor = non_negative((*t.measure)(inner, space, t.key(node)).width) + pb.width;
          // A height the parent gives leaves the width automatic: the
          // maximum height carried over caps it too, once the box is laid
          // out in real space (its intrinsic contributions keep the floor).
          OptF cap = max.width;
          if (!r.size.height && max.height && in.available.width.is_definite()) {
            float carried = std::max(*max.height, pb.height) * *ratio;
            cap = cap ? std::min(*cap, carried) : carried;
          }
          known.width = std::max(*known.width, clamp_opt(floor, std::nullopt, cap));
        }
      }
    }
  }
  if (known.width) known.width = std::max(*known.width, pb.width);
  if (known.height) known.height = std::max(*known.height, pb.height);

  // With a ratio, an automatic minimum height still lets content make the box
  // taller (CSS Sizing 4 §5.1): measure unless the box clips its content. A
  // set height that cannot resolve is not automatic.
  bool grows_with_content = height_from_ratio && s.size.height.is_auto() &&
                            s.overflow_y == Overflow::Visible &&
                            s.overflow_x == Overflow::Visible && s.min_size.height.is_auto();
  if (grows_with_content) known.height.reset();
  if (known.width && known.height) return {{*known.width, *known.height}};

  Size<float> content{0, 0};
  if (t.measure) {
    MeasureFunction::Known inner{sub(known.width, pb.width), sub(known.height, pb.height)};
    if (inner.width) inner.width = std::max(0.f, *inner.width);
    if (inner.height) inner.height = std::max(0.f, *inner.height);
    MeasureFunction::Available space{
        content_space(known.width, in.available.width, horizontal(r.margin), min.width, max.width,
                      pb.width),
        content_space(known.height, in.available.height, vertical(r.margin), min.height, max.height,
                      pb.height)};
    content = (*t.measure)(inner, space, t.key(node));
    content = {non_negative(content.width), non_negative(content.height)};
  }

  float width = finish_axis(known.width, content.width, pb.width, min.width, max.width);
  // A ratio carries the height's limits over to an automatic width, padding
  // and border included (CSS Sizing 4 §5.1); the width's own limits win.
  // (The content size of a box whose width is set carries nothing over.)
  if (!known.width && ratio &&
      (in.sizing_mode == SizingMode::InherentSize || s.size.width.is_auto())) {
    // (In the ratio's 1/64 px steps, as browsers carry them.)
    float floor = through_ratio(std::max(min.height.value_or(0.f), pb.height) * *ratio);
    float v = std::max(content.width + pb.width, floor);
    if (max.height) v = std::min(v, std::max(through_ratio(*max.height * *ratio), floor));
    width = finish_axis(std::nullopt, v - pb.width, pb.width, min.width, max.width);
  }
  OptF height = known.height;
  // A ratio-derived height still grows to fit the content (min-height: auto),
  // up to the maximum height, which bounds that automatic minimum too.
  if (!height && ratio)
    height = std::max(clamp_opt(through_ratio(width / *ratio), min.height, max.height),
                      clamp_opt(content.height + pb.height, std::nullopt, max.height));
  float h = finish_axis(height, content.height, pb.height, min.height, max.height);
  return {{width, h}};
}

// A leaf whose box properties depend on its parent resolves them per call.
[[gnu::noinline]] LayoutOutput size_leaf_resolved(Impl& t, uint32_t node, const LayoutInput& in) {
  return size_leaf(t, node, in, resolve_style_with(t.styles[node], in.parent_size));
}

}  // namespace

namespace {

// A laid-out leaf's first baseline, where the caller's baseline function
// gives its content one.
[[gnu::noinline]] void leaf_baseline(Impl& t, uint32_t node, const LayoutInput& in,
                                     LayoutOutput& out) {
  std::optional<ResolvedStyle> scratch;
  const ResolvedStyle& r = resolved_for(t, node, in.parent_size, scratch);
  Size<float> content{std::max(0.f, out.size.width - r.pb.width),
                      std::max(0.f, out.size.height - r.pb.height)};
  if (std::optional<float> b = (*t.baseline)(content, t.key(node)))
    out.first_baseline = r.border.top + r.padding.top + *b;
}

}  // namespace

LayoutOutput compute_leaf(Impl& t, uint32_t node, const LayoutInput& in) {
  if (t.baseline && in.run_mode != RunMode::ComputeSize) [[unlikely]] {
    const ResolvedStyle& fixed = t.resolved[node];
    LayoutOutput out =
        fixed.percentages ? size_leaf_resolved(t, node, in) : size_leaf(t, node, in, fixed);
    leaf_baseline(t, node, in, out);
    return out;
  }
  const ResolvedStyle& fixed = t.resolved[node];
  if (fixed.percentages) return size_leaf_resolved(t, node, in);
  return size_leaf(t, node, in, fixed);
}

}  // namespace layout::detail
