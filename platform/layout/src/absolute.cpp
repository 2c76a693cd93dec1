// Absolutely positioned boxes (CSS 2 §10.3.7 and §10.6.4), placed against the
// padding box of their parent.

#include <limits>

#include "compute.hpp"

namespace layout::detail {

namespace {

struct AxisResult {
  float margin_start;
  float position;  // border-box start relative to the container's border box
};

// Where an alignment puts a box along its free space: 0 start, 1 end.
float self_alignment(AlignItems a) {
  switch (a) {
    case AlignItems::End:
    case AlignItems::FlexEnd:
      return 1.f;
    case AlignItems::Center:
      return 0.5f;
    case AlignItems::Start:
    case AlignItems::FlexStart:
    case AlignItems::Baseline:
    case AlignItems::Stretch:
      break;
  }
  return 0.f;
}

// An alignment of the box's own that stops an automatic size from
// stretching between both insets: the box fits its content instead.
bool fits_content(const std::optional<AlignItems>& a) { return a && *a != AlignItems::Stretch; }

// Whether the containing block scrolls on an axis, and from which edge its
// content starts there: a reversed flex direction or wrap starts it from
// the end.
enum class Scroll : uint8_t { None, FromStart, FromEnd };

Scroll scroll_axis(const Style& cb, bool horizontal) {
  if (cb.overflow_x == Overflow::Visible && cb.overflow_y == Overflow::Visible) return Scroll::None;
  if (cb.display != Display::Flex) return Scroll::FromStart;
  bool row =
      cb.flex_direction == FlexDirection::Row || cb.flex_direction == FlexDirection::RowReverse;
  bool reversed = row == horizontal ? cb.flex_direction == FlexDirection::RowReverse ||
                                          cb.flex_direction == FlexDirection::ColumnReverse
                                    : cb.flex_wrap == FlexWrap::WrapReverse;
  return reversed ? Scroll::FromEnd : Scroll::FromStart;
}

// One axis: insets, margins (auto ones included), the box's own alignment and
// the static position.
AxisResult place_axis(OptF start, OptF end, const Length& margin_start_style,
                      const Length& margin_end_style, float margin_start, float margin_end,
                      float size, float border_start, float cb, float static_origin,
                      float static_area, float static_align, bool horizontal,
                      std::optional<AlignItems> align, Scroll scroll) {
  bool auto_start = margin_start_style.is_auto();
  bool auto_end = margin_end_style.is_auto();
  if (start && end && align && !auto_start && !auto_end) {
    // Aligned inside the room the insets leave (CSS Position §4.1): a
    // negative room shrinks to nothing at its start. A box larger than that
    // room is then kept inside the containing block joined with the room,
    // its start winning where it is larger still. A scroll container's
    // overflow scrolls: there only the edge its content starts from holds
    // the box.
    float room = std::max(0.f, cb - *start - *end);
    float outer = size + margin_start + margin_end;
    float free = room - outer;
    float at = *start + to_step(free * self_alignment(*align));
    if (free < 0) {
      if (scroll != Scroll::FromStart) at = std::min(at, std::max(cb, *start + room) - outer);
      if (scroll != Scroll::FromEnd) at = std::max(at, std::min(0.f, *start));
    }
    return {margin_start, border_start + at + margin_start};
  }
  if (start && end) {
    // The room between the insets never goes below zero.
    float room = std::max(0.f, cb - *start - *end);
    float free = room - size - margin_start - margin_end;
    if (auto_start && auto_end) {
      // Centring never pushes the box out through the left side; vertically
      // it centres whatever the overflow (CSS 2 §10.3.7, §10.6.4).
      // (Each takes a whole 1/64 px step, as in browsers.)
      margin_start = free >= 0 || !horizontal ? to_step(free / 2) : 0;
    } else if (auto_start) {
      margin_start = free;
    }
    return {margin_start, border_start + *start + margin_start};
  }
  if (start) return {margin_start, border_start + *start + margin_start};
  if (end) return {margin_start, border_start + cb - *end - margin_end - size};
  // (Browsers take a share of the free space to the 1/64 px step below.)
  float outer = size + margin_start + margin_end;
  float at = static_align * (static_area - outer);
  if (static_align != 0 && static_align != 1 && std::fabs(at) < 1e6f)
    at = std::floor(at * 64.f) / 64.f;
  return {margin_start, static_origin + at + margin_start};
}

}  // namespace

void layout_absolute_child(Impl& t, uint32_t child, Size<float> container_size,
                           const Edges<float>& container_border, const StaticBox& static_box) {
  const Style& s = t.styles[child];
  if (s.display == Display::None) {
    hide_subtree(t, child);
    return;
  }
  Size<float> cb{std::max(0.f, container_size.width - horizontal(container_border)),
                 std::max(0.f, container_size.height - vertical(container_border))};
  OptSize cbo{cb.width, cb.height};

  LayoutInput probe{RunMode::ComputeSize,
                    SizingMode::InherentSize,
                    {},
                    cbo,
                    {AvailableSpace::definite(cb.width), AvailableSpace::definite(cb.height)}};
  BoxModel b = resolve_box(t, child, probe);
  OptF left = resolve(s.inset.left, cb.width);
  OptF right = resolve(s.inset.right, cb.width);
  OptF top = resolve(s.inset.top, cb.height);
  OptF bottom = resolve(s.inset.bottom, cb.height);

  // With both insets set, an automatic size stretches between them: the
  // room they leave, never below zero, less the margins (negative margins
  // widen it).
  OptSize size = b.known;
  // An alignment of the box's own keeps an automatic size from stretching.
  bool stretch_x = left && right && !fits_content(s.justify_self);
  bool stretch_y = top && bottom && !fits_content(s.align_self);
  // A box with a ratio keeps its content's min-content width even when its
  // width is set, if its height is set too or stretched between the insets
  // while its width is not stretched between insets of its own, and no
  // explicit `stretch` holds it there (as browsers lay it out); a height
  // from the ratio then follows the wider width.
  if (b.ratio && size.width && !s.size.width.is_auto() &&
      (!s.size.height.is_auto() || (stretch_y && !stretch_x)) && !(stretch_x && s.justify_self) &&
      s.min_size.width.is_auto() && s.overflow_x == Overflow::Visible &&
      s.overflow_y == Overflow::Visible) {
    float floor =
        compute_node(t, child,
                     {RunMode::ComputeSize,
                      SizingMode::ContentSize,
                      {std::nullopt, s.size.height.is_auto() ? std::nullopt : size.height},
                      cbo,
                      {AvailableSpace::min_content(), AvailableSpace::definite(cb.height)}})
            .size.width;
    size.width = std::max(*size.width, clamp_opt(floor, std::nullopt, b.max.width));
  }
  // An explicit `stretch` of an automatic size wins over the ratio.
  bool forced_x = stretch_x && s.justify_self && s.size.width.is_auto();
  bool forced_y = stretch_y && s.align_self && s.size.height.is_auto();
  if (forced_x) size.width.reset();
  if (forced_y) size.height.reset();
  // A `normal` width of a ratio box whose height is explicitly stretched
  // is left to the ratio (below).
  if (!size.width && stretch_x && !(b.ratio && forced_y && !s.justify_self)) {
    float w = std::max(0.f, cb.width - *left - *right) - horizontal(b.margin);
    size.width = std::max(clamp_opt(w, b.min.width, b.max.width), b.pb.width);
  }
  // A ratio carries a height the insets stretch into the width, which the
  // content's min-content width floors; the height then follows the width.
  if (b.ratio && !size.width && !size.height && stretch_y && !b.ratio_height && !forced_y) {
    float h = std::max(clamp_opt(std::max(0.f, cb.height - *top - *bottom) - vertical(b.margin),
                                 b.min.height, b.max.height),
                       b.pb.height);
    LayoutInput from_height{
        RunMode::ComputeSize, SizingMode::InherentSize, {std::nullopt, h}, cbo, probe.available};
    size.width = resolve_box(t, child, from_height).known.width;
    // The content's min-content width floors it past the maximum the
    // maximum height carries over (only the box's own maximum width caps it).
    if (size.width && s.min_size.width.is_auto() && s.overflow_x == Overflow::Visible &&
        s.overflow_y == Overflow::Visible) {
      float floor = compute_node(t, child,
                                 {RunMode::ComputeSize,
                                  SizingMode::ContentSize,
                                  {std::nullopt, h},
                                  cbo,
                                  {AvailableSpace::min_content(), AvailableSpace::definite(h)}})
                        .size.width;
      OptF cap = resolve(s.max_size.width, cb.width);
      size.width = std::max(*size.width, clamp_opt(floor, std::nullopt, cap));
    }
  }
  // (A height the ratio gives beats the stretch.)
  if (!size.height && stretch_y && (forced_y || (!b.ratio_height && !(b.ratio && size.width)))) {
    float h = std::max(0.f, cb.height - *top - *bottom) - vertical(b.margin);
    // (An explicit `stretch` holds it to the box's own limits, not to the
    // minimum its ratio's height became.)
    OptF min_h = b.ratio_height && forced_y ? resolve(s.min_size.height, cb.height) : b.min.height;
    size.height = std::max(clamp_opt(h, min_h, b.max.height), b.pb.height);
  }
  // A height from the ratio is left to the measurement below, where the
  // content may make it taller.
  if (b.ratio && size.height && !size.width) {
    size.width = clamp_opt(*size.height * *b.ratio, b.min.width, b.max.width);
    // A height an explicit `stretch` gives keeps the content's min-content
    // width as a floor of the width it carries over.
    if (forced_y && s.min_size.width.is_auto() && s.overflow_x == Overflow::Visible &&
        s.overflow_y == Overflow::Visible) {
      float floor =
          compute_node(t, child,
                       {RunMode::ComputeSize,
                        SizingMode::ContentSize,
                        {std::nullopt, size.height},
                        cbo,
                        {AvailableSpace::min_content(), AvailableSpace::definite(cb.height)}})
              .size.width;
      size.width = std::max(*size.width, clamp_opt(floor, std::nullopt, b.max.width));
    }
  }

  // A height that only the content gives is no definite size for the
  // content's percentages (CSS Sizing §4.1).
  Size<bool> definite{true, size.height.has_value()};
  Size<float> final_size;
  if (size.width && size.height) {
    final_size = {*size.width, *size.height};
  } else {
    // Shrink-to-fit in the room the insets leave, or with both automatic the
    // room after the static position (CSS 2 §10.3.7).
    // Without insets the room is what the static position leaves on the
    // side or sides the box grows to: after a start position, before an
    // end one, twice the nearer side around a centre (as browsers size it).
    auto static_room = [](float origin, float area, float align, float cb_size) {
      float anchor = origin + align * area;
      float room = std::numeric_limits<float>::infinity();
      if (align > 0) room = anchor / align;
      if (align < 1) room = std::min(room, (cb_size - anchor) / (1 - align));
      return room;
    };
    float room_w = left || right
                       ? cb.width - left.value_or(0) - right.value_or(0)
                       : static_room(static_box.origin.x - container_border.left,
                                     static_box.area.width, static_box.align.width, cb.width);
    float room_h = top || bottom
                       ? cb.height - top.value_or(0) - bottom.value_or(0)
                       : static_room(static_box.origin.y - container_border.top,
                                     static_box.area.height, static_box.align.height, cb.height);
    room_w = std::max(0.f, room_w);
    room_h = std::max(0.f, room_h);
    Size<AvailableSpace> room{AvailableSpace::definite(room_w), AvailableSpace::definite(room_h)};
    // The width first: the height may depend on it (percentages, wrapping).
    if (!size.width) size.width = measure_child(t, child, size, cbo, room).width;
    final_size = measure_child(t, child, size, cbo, room);
  }

  const uint32_t parent = t.nodes[child].parent;
  const Style* ps = parent == NO_PARENT ? nullptr : &t.styles[parent];
  AxisResult x = place_axis(left, right, s.margin.left, s.margin.right, b.margin.left,
                            b.margin.right, final_size.width, container_border.left, cb.width,
                            static_box.origin.x, static_box.area.width, static_box.align.width,
                            true, s.justify_self, ps ? scroll_axis(*ps, true) : Scroll::None);
  AxisResult y = place_axis(top, bottom, s.margin.top, s.margin.bottom, b.margin.top,
                            b.margin.bottom, final_size.height, container_border.top, cb.height,
                            static_box.origin.y, static_box.area.height, static_box.align.height,
                            false, s.align_self, ps ? scroll_axis(*ps, false) : Scroll::None);
  perform_child(t, child, final_size, cbo,
                {AvailableSpace::definite(cb.width), AvailableSpace::definite(cb.height)},
                {x.position, y.position}, definite);
}

}  // namespace layout::detail
