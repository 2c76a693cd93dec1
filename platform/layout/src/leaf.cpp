// Sizing a box without children: its style, or the content size the measure
// function reports, plus padding and border.

#include "compute.h"

namespace layout::detail {

namespace {

// The content-box space offered to the measure function on one axis.
AvailableSpace content_space(OptF known, AvailableSpace available, float margin, OptF min, OptF max, float pb) {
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

}  // namespace

LayoutOutput compute_leaf(Impl& t, uint32_t node, const LayoutInput& in) {
  // Once the parent has settled both sides (as for every final layout of a
  // flex item), the answer is that size, never less than padding and border:
  // no limit, ratio or measurement can change it.
  if (in.known.width && in.known.height) {
    std::optional<ResolvedStyle> scratch;
    Size<float> pb = resolved_for(t, node, in.parent_size, scratch).pb;
    return {{std::max(*in.known.width, pb.width), std::max(*in.known.height, pb.height)}};
  }
  const Style& s = t.styles[node];
  BoxModel b = resolve_box(t, node, in);

  // With a ratio, an automatic minimum height still lets content make the box
  // taller (CSS Sizing 4 §5.1): measure unless the box clips its content.
  bool grows_with_content = b.height_from_ratio && s.overflow_y == Overflow::Visible &&
                            s.overflow_x == Overflow::Visible && s.min_size.height.is_auto();
  if (grows_with_content) b.known.height.reset();
  if (b.known.width && b.known.height) return {{*b.known.width, *b.known.height}};

  Size<float> content{0, 0};
  if (t.measure) {
    MeasureFunction::Known known{sub(b.known.width, b.pb.width), sub(b.known.height, b.pb.height)};
    if (known.width) known.width = std::max(0.f, *known.width);
    if (known.height) known.height = std::max(0.f, *known.height);
    MeasureFunction::Available space{
        content_space(b.known.width, in.available.width, horizontal(b.margin), b.min.width, b.max.width, b.pb.width),
        content_space(b.known.height, in.available.height, vertical(b.margin), b.min.height, b.max.height,
                      b.pb.height)};
    content = (*t.measure)(known, space, t.key(node));
    content = {non_negative(content.width), non_negative(content.height)};
  }

  float width = finish_axis(b.known.width, content.width, b.pb.width, b.min.width, b.max.width);
  OptF height = b.known.height;
  // A ratio-derived height still grows to fit the content (min-height: auto).
  if (!height && b.ratio)
    height = std::max(clamp_opt(width / *b.ratio, b.min.height, b.max.height), content.height + b.pb.height);
  float h = finish_axis(height, content.height, b.pb.height, b.min.height, b.max.height);
  return {{width, h}};
}

}  // namespace layout::detail
