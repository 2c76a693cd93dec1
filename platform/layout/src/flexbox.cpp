// The flex layout algorithm's driver (CSS Flexbox §9).

#include "flexbox.hpp"

#include <cmath>

namespace layout::detail {

namespace {

// Whether a row's items, at their hypothetical sizes, took up the whole
// width it was sized at, so that none grew there.
bool filled_when_sized(const FlexContainer& c) {
  float used = 0;
  for (const FlexItem& it : c.items) used += it.hypothetical_main + it.margins_main();
  if (c.items.size() > 1) used += c.main_gap * float(c.items.size() - 1);
  return std::fabs(used - *c.sized_basis) < 1.f / 128.f;
}

// The width at which a wrapping column whose width comes from its items
// first found an item's height, less the padding the item had then plus
// the one it has now (the item subtracts its present padding): Chromium
// lays the item out first while the column's width is found, where its
// percentages of that width resolve as automatic or 0.
float first_width(const FlexContainer& c, const FlexItem& it) {
  OptSize unknown{std::nullopt, c.basis.height};
  Size<AvailableSpace> space{AvailableSpace::max_content(),
                             AvailableSpace::definite(it.target_main)};
  float w = measure_child(c.t, it.node, {std::nullopt, it.target_main}, unknown, space).width;
  float then = resolve_style_with(*it.style, unknown).pb.width;
  float now = resolve_style_with(*it.style, c.basis).pb.width;
  return std::max(0.f, w - then + now);
}

}  // namespace

LayoutOutput compute_flexbox(Impl& t, uint32_t node, const LayoutInput& in) {
  const Style& s = t.styles[node];
  FlexContainer c{t, node, s};
  c.row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
  c.reverse = s.flex_direction == FlexDirection::RowReverse ||
              s.flex_direction == FlexDirection::ColumnReverse;
  c.multi_line = s.flex_wrap != FlexWrap::NoWrap;
  c.wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
  c.box = resolve_box(t, node, in);
  const BoxModel& b = c.box;
  c.main_definite =
      c.row ? in.known.width && in.definite.width : in.known.height && in.definite.height;
  c.line_min = b.min.height;
  c.line_max = b.max.height;
  if (in.sizing_mode == SizingMode::ContentSize && c.multi_line && !c.row) {
    std::optional<ResolvedStyle> scratch;
    const ResolvedStyle& r = resolved_for(t, node, in.parent_size, scratch);
    c.line_min = r.min.height;
    // (A percentage maximum does not resolve while its content height is
    // found at a known width: the lines it would break are one, and the
    // parent holds the box to it afterwards.)
    bool percent_max = s.max_size.height.kind == Length::Kind::Percent;
    c.line_max = percent_max && in.known.width ? std::nullopt : r.max.height;
    // A set height breaks them too, while the content is as tall as the
    // longest line.
    if (r.size.height) c.line_max = clamp_opt(*r.size.height, r.min.height, r.max.height);
  } else if (c.multi_line && !c.row && in.known.height && !in.definite.height && !in.known.width) {
    // So does a set height that a height the parent gives without making it
    // definite overrides (a column item whose percentage basis cannot
    // resolve): its width is that of those lines. (Laid out at that width,
    // it breaks them afresh at the height it is given.)
    std::optional<ResolvedStyle> scratch;
    const ResolvedStyle& r = resolved_for(t, node, in.parent_size, scratch);
    if (r.size.height) c.line_max = clamp_opt(*r.size.height, r.min.height, r.max.height);
  }
  if (in.run_mode == RunMode::ComputeSize && b.known.width && b.known.height)
    return {{*b.known.width, *b.known.height}};

  c.inner_known = {sub(b.known.width, b.pb.width), sub(b.known.height, b.pb.height)};
  c.basis = b.basis;
  if (in.sized_at_width >= 0 && c.row)
    c.sized_basis = std::max(0.f, in.sized_at_width - b.pb.width);
  c.inner_available = {inner_available(b.known.width, in.available.width, horizontal(b.margin),
                                       b.min.width, b.max.width, b.pb.width),
                       inner_available(b.known.height, in.available.height, vertical(b.margin),
                                       b.min.height, b.max.height, b.pb.height)};
  float column_gap = std::max(0.f, resolve_or_zero(s.gap.width, c.basis.width));
  float row_gap = std::max(0.f, resolve_or_zero(s.gap.height, c.basis.height));
  c.main_gap = c.row ? column_gap : row_gap;
  c.cross_gap = c.row ? row_gap : column_gap;

  collect_flex_items(c);
  determine_flex_base_sizes(c);
  determine_container_main_size(c, main_of(c.inner_available, c.row));
  collect_flex_lines(c);
  for (FlexLine& line : c.lines) resolve_flexible_lengths(c, line);
  determine_hypothetical_cross_sizes(c);
  determine_line_cross_sizes(c);
  stretch_lines(c);
  determine_used_cross_sizes(c);

  Size<float> inner = from_axes(c.inner_main, c.inner_cross, c.row);
  Size<float> size{b.known.width.value_or(inner.width + b.pb.width),
                   b.known.height.value_or(inner.height + b.pb.height)};
  if (in.run_mode == RunMode::ComputeSize) return {size};
  bool perform = in.run_mode == RunMode::PerformLayout;

  for (FlexLine& line : c.lines) {
    distribute_main_space(c, line);
    align_items_in_line(c, line);
  }
  align_lines(c);

  float content_x = b.border.left + b.padding.left;
  float content_y = b.border.top + b.padding.top;
  Size<AvailableSpace> space{AvailableSpace::definite(inner.width),
                             AvailableSpace::definite(inner.height)};
  // The container's first baseline comes from its first line (CSS Flexbox
  // §8.5): the baseline its items share, or else that of its item nearest
  // the main start, or the bottom of that item's border box.
  LayoutOutput out{size};
  const FlexLine* first = c.lines.empty()  ? nullptr
                          : c.wrap_reverse ? &c.lines.back()
                                           : &c.lines[0];
  size_t from = first ? (c.reverse ? first->end - 1 : first->begin) : SIZE_MAX;
  if (first && c.row) {
    for (size_t i = first->begin; i < first->end; ++i) {
      if (c.baseline_aligned(c.items[i])) {
        // (Under wrap-reverse the group ends at the line's physical bottom.)
        float at = c.wrap_reverse ? c.inner_cross - first->offset - first->below_baseline
                                  : first->offset + first->baseline;
        out.first_baseline = content_y + at;
        from = SIZE_MAX;
        break;
      }
    }
  }
  // A wrapping column whose width a row finds from its content.
  bool width_from_items = false;
  if (c.multi_line && !c.row && s.size.width.is_auto() && t.nodes[node].parent != NO_PARENT) {
    const Style& ps = t.styles[t.nodes[node].parent];
    width_from_items =
        ps.display == Display::Flex &&
        (ps.flex_direction == FlexDirection::Row || ps.flex_direction == FlexDirection::RowReverse);
  }
  for (const FlexLine& line : c.lines) {
    for (size_t i = line.begin; i < line.end; ++i) {
      const FlexItem& it = c.items[i];
      float main_start = it.offset_main + it.margin_main_start;
      float cross_start = line.offset + it.offset_cross;
      float main_pos = c.reverse ? c.inner_main - main_start - it.target_main : main_start;
      float cross_pos = c.wrap_reverse ? c.inner_cross - cross_start - it.cross : cross_start;
      Size<float> item_size = from_axes(it.target_main, it.cross, c.row);
      Size<float> pos = from_axes(main_pos, cross_pos, c.row);
      // A wrapping column found the item's height at its fit-content width
      // (kept unless flexing changed it).
      float sized_at =
          c.multi_line && !c.row && c.stretches(it) && it.target_main == it.hypothetical_main
              ? it.hypothetical_cross
              : -1.f;
      // (One of set width had the padding of that first layout too.)
      if (width_from_items && t.resolved[it.node].percentages &&
          (sized_at >= 0 || (it.style->size.width.kind == Length::Kind::Px &&
                             it.target_main == it.hypothetical_main)))
        sized_at = first_width(c, it);
      // A row sized at another width sized its percentage-wide items at
      // their share of it, those that grew since at their hypothetical
      // width where its items filled it, and one that shrank at both.
      if (c.sized_basis && c.row && it.style->size.width.kind == Length::Kind::Percent) {
        ResolvedStyle r = resolve_style_with(*it.style, {c.sized_basis, std::nullopt});
        sized_at = std::max(clamp_opt(*r.size.width, r.min.width, r.max.width), r.pb.width);
      } else if (c.sized_basis && c.row && it.target_main > it.hypothetical_main &&
                 c.lines.size() == 1 && filled_when_sized(c)) {
        sized_at = it.hypothetical_main;
      } else if (c.sized_basis && c.row && c.items.size() == 1 &&
                 it.target_main < it.hypothetical_main &&
                 it.hypothetical_main + it.margins_main() > *c.sized_basis) {
        // (An only item too wide for both widths shrank to fill that one.)
        OptF lo = it.auto_min ? it.auto_min_value : main_of(it.min, c.row);
        sized_at = std::max(
            clamp_opt(*c.sized_basis - it.margins_main(), lo, main_of(it.max, c.row)), it.pb.width);
      }
      // (A baseline query asks only the item that gives the baseline.)
      float b = NAN;
      if (perform)
        b = perform_child(t, it.node, item_size, c.basis, space,
                          {content_x + pos.width, content_y + pos.height}, c.definite(it),
                          sized_at);
      else if (i == from)
        b = own_baseline(t, it.node, item_size, c.basis, c.definite(it));
      if (i == from)
        out.first_baseline = content_y + pos.height + (std::isnan(b) ? item_size.height : b);
    }
  }

  if (!perform) return out;
  StaticBox area{{content_x, content_y}, inner};
  for (NodeId id : t.nodes[node].children) {
    uint32_t ci = index_of(id);
    const Style& cs = t.styles[ci];
    if (cs.display == Display::None) {
      hide_subtree(t, ci);
    } else if (cs.position == Position::Absolute) {
      area.align = static_alignment(c, cs);
      layout_absolute_child(t, ci, size, b.border, area);
    }
  }
  return out;
}

}  // namespace layout::detail
