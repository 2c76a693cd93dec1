// Block layout (CSS 2 §9.4.1, §10.3.3, §10.6.3): in-flow children stacked
// vertically, each as wide as the content box unless it says otherwise, with
// adjoining vertical margins collapsed (§8.3.1): between siblings, and between
// a box and its first or last child where nothing separates them.

#include <cmath>
#include <vector>

#include "compute.hpp"

namespace layout::detail {

namespace {

// Whether a block box lets its children's margins collapse through its
// edges: not one that starts a formatting context of its own, as a scroll
// container does, or one that aligns its content (CSS Align §5.1).
bool passes_margins(const Style& s) {
  return s.display == Display::Block && s.overflow_x == Overflow::Visible &&
         s.overflow_y == Overflow::Visible && !s.align_content;
}

// How far along its free block space a block moves its content under
// align-content: distributed values fall back to start and centre, and
// content that overflows stays at the start (CSS Align §5.1, §4.4).
float content_alignment(AlignContent a) {
  switch (a) {
    case AlignContent::Center:
    case AlignContent::SpaceAround:
    case AlignContent::SpaceEvenly:
      return 0.5f;
    case AlignContent::End:
    case AlignContent::FlexEnd:
      return 1.f;
    case AlignContent::Start:
    case AlignContent::FlexStart:
    case AlignContent::Stretch:
    case AlignContent::SpaceBetween:
      break;
  }
  return 0.f;
}

// The widest margin box among the children under a min- or max-content query.
float intrinsic_width(Impl& t, const Node& n, OptSize basis, AvailableSpace kind) {
  float widest = 0;
  for (NodeId id : n.children) {
    uint32_t ci = index_of(id);
    const Style& cs = t.styles[ci];
    if (!in_flow(cs)) continue;
    Edges<float> m = resolve_margin(cs.margin, basis.width);
    Size<float> s = measure_child(t, ci, {}, basis, {kind, AvailableSpace::max_content()});
    widest = std::max(widest, s.width + horizontal(m));
  }
  return widest;
}

// Whether a box without children holds content of its own (text): lines
// keep its margins apart even where its height is zero.
bool has_content(const Impl& t, uint32_t node, float width) {
  if (!t.measure || !t.nodes[node].children.empty()) return false;
  Size<float> s =
      (*t.measure)({std::nullopt, std::nullopt},
                   {AvailableSpace::definite(width), AvailableSpace::max_content()}, t.key(node));
  return s.width > 0 || s.height > 0;
}

// Whether nothing in the flow of a block of zero height `width` wide keeps
// its top and bottom margins apart (CSS 2 §8.3.1). The block's own height
// may be held at zero while what it holds is taller, so every in-flow box
// inside must be empty itself: a block with no padding or border, no lines
// of text, no minimum height and no height above zero. A box that starts a
// formatting context of its own separates them: a flex or grid box, even
// an empty one, or a scroll container.
bool lets_margins_through(const Impl& t, uint32_t node, float width) {
  std::vector<std::pair<uint32_t, float>> open{{node, width}};
  while (!open.empty()) {
    auto [at, w] = open.back();
    open.pop_back();
    for (NodeId id : t.nodes[at].children) {
      uint32_t ci = index_of(id);
      const Style& cs = t.styles[ci];
      if (!in_flow(cs)) continue;
      if (!passes_margins(cs)) return false;
      std::optional<ResolvedStyle> scratch;
      const ResolvedStyle& r = resolved_for(t, ci, {w, 0.f}, scratch);
      float h = r.size.height.value_or(0);
      if (r.min.height) h = std::max(h, *r.min.height);
      if (r.max.height) h = std::min(h, *r.max.height);
      float inner = std::max(0.f, r.size.width.value_or(w - horizontal(r.margin)) - r.pb.width);
      if (r.pb.height > 0 || h > 0 || has_content(t, ci, inner)) return false;
      open.push_back({ci, inner});
    }
  }
  return true;
}

}  // namespace

LayoutOutput compute_block(Impl& t, uint32_t node, const LayoutInput& in) {
  const Node& n = t.nodes[node];
  BoxModel b = resolve_box(t, node, in);
  // A known size answers a sizing query, unless margins of the content may
  // escape through the box's edges: its parent needs those too.
  if (in.run_mode == RunMode::ComputeSize && b.known.width && b.known.height && !in.margins_escape)
    return {{*b.known.width, *b.known.height}};

  OptSize inner_known{sub(b.known.width, b.pb.width), sub(b.known.height, b.pb.height)};
  AvailableSpace avail_h = inner_available(b.known.height, in.available.height, vertical(b.margin),
                                           b.min.height, b.max.height, b.pb.height);

  float inner_w;
  if (inner_known.width) {
    inner_w = *inner_known.width;
  } else {
    AvailableSpace aw = in.available.width;
    float content;
    if (aw.kind == AvailableSpace::Kind::MinContent) {
      content = intrinsic_width(t, n, b.basis, AvailableSpace::min_content());
    } else {
      content = intrinsic_width(t, n, b.basis, AvailableSpace::max_content());
      if (aw.is_definite()) {
        float room = inner_available(std::nullopt, aw, horizontal(b.margin), b.min.width,
                                     b.max.width, b.pb.width)
                         .value;
        if (content > room)
          content = std::max(intrinsic_width(t, n, b.basis, AvailableSpace::min_content()), room);
      }
    }
    float outer = clamp_opt(content + b.pb.width, b.min.width, b.max.width);
    inner_w = std::max(0.f, outer - b.pb.width);
  }

  OptSize child_parent{inner_w, b.basis.height};
  bool perform = in.run_mode == RunMode::PerformLayout;
  // A baseline query asks its children for theirs until one has one.
  bool baseline_query = in.run_mode == RunMode::ComputeBaseline;
  float content_x = b.border.left + b.padding.left;
  float content_y = b.border.top + b.padding.top;

  // Margins collapse through this box's edges unless padding, border or a
  // definite height stands between (CSS 2 §8.3.1).
  bool escape_top = in.margins_escape && b.padding.top + b.border.top == 0;
  bool bottom_open =
      in.margins_escape && b.padding.bottom + b.border.bottom == 0 && !b.known.height;
  // A height from a ratio holds the last margins back; where they would
  // otherwise have escaped, the content that may make the box taller ends
  // at the last box's border edge.
  bool escape_bottom = bottom_open && !b.ratio_height;
  LayoutOutput result;
  float y = 0;
  MarginSet pending;
  bool first = true;
  // Where each absolutely positioned child would have started in the flow.
  std::vector<float> static_y;
  for (NodeId id : n.children) {
    uint32_t ci = index_of(id);
    const Style& cs = t.styles[ci];
    // (Below the margins collapsed so far, as a box with no margins of its
    // own would sit.)
    if (perform && cs.position == Position::Absolute && cs.display != Display::None)
      static_y.push_back(first && escape_top ? y : y + pending.value());
    if (!in_flow(cs)) continue;
    Edges<float> m = resolve_margin(cs.margin, inner_w);

    // An automatic width fills the line, unless a ratio derives it from a
    // height; either way it keeps within the limits.
    OptF width = resolve(cs.size.width, inner_w);
    bool ratio_width = !width && aspect_ratio(cs) && resolve(cs.size.height, b.basis.height);
    if (!ratio_width) {
      OptF mn = resolve(cs.min_size.width, inner_w);
      OptF mx = resolve(cs.max_size.width, inner_w);
      // A ratio carries the height's limits over to a stretched width; the
      // width's own limits win (CSS Sizing 4 §5.1).
      if (!width && aspect_ratio(cs) && resolve(cs.size.height, b.basis.height) == std::nullopt) {
        // Heights are floored by padding and border before they carry over,
        // and the width keeps what that floor gives.
        std::optional<ResolvedStyle> scratch;
        float pb_h = resolved_for(t, ci, child_parent, scratch).pb.height;
        float w = inner_w - horizontal(m), r = *aspect_ratio(cs);
        if (OptF hx = resolve(cs.max_size.height, b.basis.height))
          w = std::min(w, std::max(*hx, pb_h) * r);
        if (OptF hn = resolve(cs.min_size.height, b.basis.height)) w = std::max(w, *hn * r);
        width = std::max(w, pb_h * r);
      }
      width = clamp_opt(width.value_or(inner_w - horizontal(m)), mn, mx);
    }
    // Only block boxes that start no formatting context of their own let
    // their children's margins through.
    bool child_escapes = passes_margins(cs);
    RunMode mode = perform                                               ? RunMode::PerformLayout
                   : baseline_query && std::isnan(result.first_baseline) ? RunMode::ComputeBaseline
                                                                         : RunMode::ComputeSize;
    // A block sized at another width first had its children fill that.
    float sized_at = -1;
    if (in.sized_at_width >= 0 && !ratio_width && cs.size.width.kind != Length::Kind::Px) {
      float then = std::max(0.f, in.sized_at_width - b.pb.width);
      ResolvedStyle r = resolve_style_with(cs, {then, b.basis.height});
      sized_at = std::max(
          clamp_opt(r.size.width.value_or(then - horizontal(r.margin)), r.min.width, r.max.width),
          r.pb.width);
    }
    LayoutOutput out = compute_node(t, ci,
                                    {mode,
                                     SizingMode::InherentSize,
                                     {width, std::nullopt},
                                     child_parent,
                                     {AvailableSpace::definite(inner_w), avail_h},
                                     child_escapes,
                                     {true, true},
                                     sized_at});
    Size<float> size = out.size;

    // Over-constrained margins: auto ones take the room, else margin-right gives.
    float free = inner_w - size.width - horizontal(m);
    if (cs.margin.left.is_auto() && cs.margin.right.is_auto()) {
      m.left += std::max(0.f, free) / 2;
    } else if (cs.margin.left.is_auto()) {
      m.left += std::max(0.f, free);
    }

    MarginSet top;
    top.add(m.top);
    top.add(out.top_escape);

    // An empty box lets margins through itself: its top and bottom margins
    // join the run around it, and the flow does not move (CSS 2 §8.3.1). A
    // box of zero height holding a box that does not let them through is
    // not empty.
    std::optional<ResolvedStyle> scratch;
    const ResolvedStyle& cr = resolved_for(t, ci, child_parent, scratch);
    if (child_escapes && size.height == 0 && cr.pb.height == 0 &&
        lets_margins_through(t, ci, std::max(0.f, size.width - cr.pb.width)) &&
        !has_content(t, ci, std::max(0.f, size.width - cr.pb.width)) &&
        !resolve(cs.min_size.height, b.basis.height).value_or(0)) {
      // It sits where its top margin puts it in the run so far.
      MarginSet before = pending;
      before.add(top);
      float at = first && escape_top ? 0.f : y + before.value();
      top.add(m.bottom);
      top.add(out.bottom_escape);
      (first && escape_top ? result.top_escape : pending).add(top);
      if (perform) {
        Node& child = t.nodes[ci];
        child.unrounded.size = size;
        Point shift = relative_offset(cs, inner_w, b.basis.height);
        child.unrounded.location = {content_x + m.left + shift.x, content_y + at + shift.y};
      }
      continue;
    }

    if (first && escape_top) {
      result.top_escape.add(top);
    } else {
      pending.add(top);
      y += pending.value();
    }
    first = false;
    // The first child that has a baseline gives the block its own; empty
    // boxes have none (CSS Align §9.1).
    if ((perform || baseline_query) && std::isnan(result.first_baseline) &&
        !std::isnan(out.first_baseline))
      result.first_baseline = content_y + y + out.first_baseline;
    if (perform) {
      Node& child = t.nodes[ci];
      child.unrounded.size = size;
      Point shift = relative_offset(cs, inner_w, b.basis.height);
      child.unrounded.location = {content_x + m.left + shift.x, content_y + y + shift.y};
    }
    y += size.height;
    pending = {};
    pending.add(m.bottom);
    pending.add(out.bottom_escape);
  }
  // A minimum height that makes the box taller than its content, or a
  // maximum that cuts it, takes the last margins in: they neither escape
  // nor change the height.
  bool limited = (b.min.height && y + b.pb.height < *b.min.height) ||
                 (b.max.height && y + b.pb.height > *b.max.height);
  if (escape_bottom && limited) {
  } else if (escape_bottom) {
    result.bottom_escape = pending;
  } else if (!bottom_open || !b.ratio_height) {
    y += pending.value();
  }

  float height = finish_axis(b.known.height, y, b.pb.height, b.min.height, b.max.height);
  Size<float> size{inner_w + b.pb.width, height};
  result.size = size;
  float shift = 0;
  if (const auto& align = t.styles[node].align_content) {
    // (Content that negative margins pull above its start counts as empty.)
    float free = height - b.pb.height - std::max(0.f, y);
    if (free > 0) shift = to_step(free * content_alignment(*align));
  }
  result.first_baseline += shift;
  if (!perform) return result;

  if (shift > 0) {
    for (NodeId id : n.children)
      if (in_flow(t.styles[index_of(id)])) t.nodes[index_of(id)].unrounded.location.y += shift;
    for (float& at : static_y) at += shift;
  }

  size_t next_static = 0;
  for (NodeId id : n.children) {
    uint32_t ci = index_of(id);
    const Style& cs = t.styles[ci];
    if (cs.display == Display::None) {
      hide_subtree(t, ci);
    } else if (cs.position == Position::Absolute) {
      StaticBox at{{content_x, content_y + static_y[next_static++]}, {inner_w, 0}};
      layout_absolute_child(t, ci, size, b.border, at);
    }
  }
  return result;
}

}  // namespace layout::detail
