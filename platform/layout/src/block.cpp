// Block layout (CSS 2 §9.4.1, §10.3.3, §10.6.3): in-flow children stacked
// vertically, each as wide as the content box unless it says otherwise, with
// adjoining vertical margins of siblings collapsed (§8.3.1).

#include <vector>

#include "compute.h"

namespace layout::detail {

namespace {

float collapse(float a, float b) {
  return std::max({0.f, a, b}) + std::min({0.f, a, b});
}

struct BlockChild {
  uint32_t node;
  Edges<float> margin;
  OptF width;  // border-box width handed to the child, when the parent decides it
  Size<float> size;
  Point location;
};

// The widest margin box among the children under a min- or max-content query.
float intrinsic_width(Impl& t, const Node& n, OptSize inner_known, AvailableSpace kind) {
  float widest = 0;
  for (NodeId id : n.children) {
    uint32_t ci = index_of(id);
    const Style& cs = t.styles[ci];
    if (!in_flow(cs)) continue;
    Edges<float> m = resolve_margin(cs.margin, inner_known.width);
    Size<float> s = measure_child(t, ci, {}, inner_known, {kind, AvailableSpace::max_content()});
    widest = std::max(widest, s.width + horizontal(m));
  }
  return widest;
}

}  // namespace

LayoutOutput compute_block(Impl& t, uint32_t node, const LayoutInput& in) {
  const Node& n = t.nodes[node];
  const Style& s = t.styles[node];
  BoxModel b = resolve_box(s, in);
  if (in.run_mode == RunMode::ComputeSize && b.known.width && b.known.height)
    return {{*b.known.width, *b.known.height}};

  OptSize inner_known{sub(b.known.width, b.pb.width), sub(b.known.height, b.pb.height)};
  AvailableSpace avail_h =
      inner_available(b.known.height, in.available.height, vertical(b.margin), b.min.height, b.max.height, b.pb.height);

  float inner_w;
  if (inner_known.width) {
    inner_w = *inner_known.width;
  } else {
    AvailableSpace aw = in.available.width;
    float content;
    if (aw.kind == AvailableSpace::Kind::MinContent) {
      content = intrinsic_width(t, n, inner_known, AvailableSpace::min_content());
    } else {
      content = intrinsic_width(t, n, inner_known, AvailableSpace::max_content());
      if (aw.is_definite()) {
        float room = inner_available(std::nullopt, aw, horizontal(b.margin), b.min.width, b.max.width, b.pb.width).value;
        if (content > room)
          content = std::max(intrinsic_width(t, n, inner_known, AvailableSpace::min_content()), room);
      }
    }
    float outer = clamp_opt(content + b.pb.width, b.min.width, b.max.width);
    inner_w = std::max(0.f, outer - b.pb.width);
  }

  OptSize child_parent{inner_w, inner_known.height};
  bool perform = in.run_mode == RunMode::PerformLayout;
  float content_x = b.border.left + b.padding.left;
  float content_y = b.border.top + b.padding.top;

  float y = 0;
  float pending_margin = 0;
  bool first = true;
  for (NodeId id : n.children) {
    uint32_t ci = index_of(id);
    const Style& cs = t.styles[ci];
    if (!in_flow(cs)) continue;
    Edges<float> m = resolve_margin(cs.margin, inner_w);

    // An automatic width fills the line, unless a ratio derives it from a height.
    OptF width = resolve(cs.size.width, inner_w);
    bool ratio_width = !width && aspect_ratio(cs) && resolve(cs.size.height, inner_known.height);
    if (!width && !ratio_width) {
      OptF mn = resolve(cs.min_size.width, inner_w);
      OptF mx = resolve(cs.max_size.width, inner_w);
      width = clamp_opt(inner_w - horizontal(m), mn, mx);
    }
    OptSize known{width, std::nullopt};
    Size<AvailableSpace> space{AvailableSpace::definite(inner_w), avail_h};
    Size<float> size = perform ? compute_node(t, ci, {RunMode::PerformLayout, SizingMode::InherentSize, known,
                                                      child_parent, space}).size
                               : measure_child(t, ci, known, child_parent, space);

    // Over-constrained margins: auto ones take the room, else margin-right gives.
    float free = inner_w - size.width - horizontal(m);
    if (cs.margin.left.is_auto() && cs.margin.right.is_auto()) {
      m.left += std::max(0.f, free) / 2;
    } else if (cs.margin.left.is_auto()) {
      m.left += std::max(0.f, free);
    }

    y += first ? m.top : collapse(pending_margin, m.top);
    first = false;
    if (perform) {
      Node& child = t.nodes[ci];
      child.unrounded.size = size;
      child.unrounded.location = {content_x + m.left, content_y + y};
    }
    y += size.height;
    pending_margin = m.bottom;
  }
  y += pending_margin;

  float height = finish_axis(b.known.height, y, b.pb.height, b.min.height, b.max.height);
  Size<float> size{inner_w + b.pb.width, height};
  if (!perform) return {size};

  StaticBox area{{content_x, content_y}, {inner_w, std::max(0.f, height - b.pb.height)}};
  for (NodeId id : n.children) {
    uint32_t ci = index_of(id);
    const Style& cs = t.styles[ci];
    if (cs.display == Display::None) hide_subtree(t, ci);
    else if (cs.position == Position::Absolute) layout_absolute_child(t, ci, size, b.border, area);
  }
  return {size};
}

}  // namespace layout::detail
