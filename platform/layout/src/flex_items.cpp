// Flex items and their flex base sizes (CSS Flexbox §9.1 to §9.2, §4.5).

#include "flexbox.hpp"

namespace layout::detail {

namespace {

float finite_factor(float f) { return finite(f) && f > 0 ? f : 0.f; }

// The cross size an item is known to get before its line is sized: its own
// definite size, or the container's definite cross size when it stretches in a
// single-line container (CSS Flexbox §9.8).
// With `definite_only`, a container's cross size counts only when definite:
// only such a size goes through an item's aspect ratio.
[[gnu::always_inline]] inline OptF known_cross(const FlexContainer& c, const FlexItem& it,
                                               bool definite_only = false) {
  bool row = c.row;
  OptF own = cross_of(it.size, row);
  if (own)
    return std::max(clamp_opt(*own, cross_of(it.min, row), cross_of(it.max, row)),
                    cross_of(it.pb, row));
  OptF container = cross_of(definite_only ? c.basis : c.inner_known, row);
  if (it.align == AlignItems::Stretch && cross_of(it.style->size, row).is_auto() &&
      !it.auto_cross_start && !it.auto_cross_end && !c.multi_line && container) {
    float v = *container - it.margins_cross();
    return std::max(clamp_opt(v, cross_of(it.min, row), cross_of(it.max, row)),
                    cross_of(it.pb, row));
  }
  return std::nullopt;
}

bool wraps_columns(const Style& s) {
  return s.display == Display::Flex && s.flex_wrap != FlexWrap::NoWrap &&
         (s.flex_direction == FlexDirection::Column ||
          s.flex_direction == FlexDirection::ColumnReverse);
}

[[gnu::always_inline]] inline float content_main(FlexContainer& c, FlexItem& it,
                                                 AvailableSpace main_space) {
  // Only a definite cross size is known to the content: one the container
  // was itself stretched to is not yet, as browsers find base sizes.
  OptSize known;
  cross_of(known, c.row) = known_cross(c, it, true);
  Size<AvailableSpace> space = from_axes(main_space, c.cross_space(), c.row);
  // A column item's height depends on its width: settle an unknown width
  // first, as fit-content (CSS Flexbox §9.2 step 3E). A row item's limits on
  // its height make no height definite for its content (a ratio child
  // stretched to a minimum height contributes no width through it); only a
  // wrapping column breaks its lines at its maximum height.
  // (That height stays indefinite for the column's percentages.)
  Size<bool> definite{true, true};
  if (!cross_of(known, c.row) &&
      (!c.row || (cross_of(it.max, c.row) && wraps_columns(*it.style)))) {
    // (Under a percentage basis that cannot resolve, the height the item
    // sets is not its size there either.)
    bool unresolved =
        !c.row && it.style->flex_basis.kind == Length::Kind::Percent && !main_of(c.basis, c.row);
    Size<float> fit =
        measure_child(c.t, it.node, {}, c.basis, space,
                      unresolved ? SizingMode::ContentSize : SizingMode::InherentSize);
    if (unresolved) fit.width = clamp_opt(fit.width, it.min.width, it.max.width);
    cross_of(known, c.row) = cross_of(fit, c.row);
    definite.height = !c.row;
  }
  // Content sizes look past the item's own size and limits (the flex base size
  // is clamped only later, into the hypothetical main size).
  return main_of(
      measure_child(c.t, it.node, known, c.basis, space, SizingMode::ContentSize, definite), c.row);
}

}  // namespace

void collect_flex_items(FlexContainer& c) {
  const Node& n = c.t.nodes[c.node];
  c.items.clear();
  c.items.reserve(n.children.size());
  AlignItems align_items = c.style.align_items.value_or(AlignItems::Stretch);
  for (NodeId id : n.children) {
    uint32_t ci = index_of(id);
    const Style& s = c.t.styles[ci];
    if (!in_flow(s)) continue;
    FlexItem& it = c.items.emplace_back();
    it.node = ci;
    it.style = &s;
    std::optional<ResolvedStyle> scratch;
    const ResolvedStyle& r = resolved_for(c.t, ci, c.basis, scratch);
    const Edges<float>& m = r.margin;
    const Edges<Length>& ms = s.margin;
    if (c.row) {
      it.margin_main_start = c.reverse ? m.right : m.left;
      it.margin_main_end = c.reverse ? m.left : m.right;
      it.auto_main_start = (c.reverse ? ms.right : ms.left).is_auto();
      it.auto_main_end = (c.reverse ? ms.left : ms.right).is_auto();
      it.margin_cross_start = c.wrap_reverse ? m.bottom : m.top;
      it.margin_cross_end = c.wrap_reverse ? m.top : m.bottom;
      it.auto_cross_start = (c.wrap_reverse ? ms.bottom : ms.top).is_auto();
      it.auto_cross_end = (c.wrap_reverse ? ms.top : ms.bottom).is_auto();
    } else {
      it.margin_main_start = c.reverse ? m.bottom : m.top;
      it.margin_main_end = c.reverse ? m.top : m.bottom;
      it.auto_main_start = (c.reverse ? ms.bottom : ms.top).is_auto();
      it.auto_main_end = (c.reverse ? ms.top : ms.bottom).is_auto();
      it.margin_cross_start = c.wrap_reverse ? m.right : m.left;
      it.margin_cross_end = c.wrap_reverse ? m.left : m.right;
      it.auto_cross_start = (c.wrap_reverse ? ms.right : ms.left).is_auto();
      it.auto_cross_end = (c.wrap_reverse ? ms.left : ms.right).is_auto();
    }
    it.pb = r.pb;
    it.ratio = aspect_ratio(s);
    it.min = r.min;
    it.max = r.max;
    // A ratio carries the height's limits over to an automatic width (or
    // one that cannot resolve, which behaves as automatic): the
    // minimum (except for scroll containers, whose content gives no minimum
    // either, and where a minimum width of its own overrides it) and, for a
    // base size the content gives, the maximum.
    if (it.ratio && c.row && !r.size.width) {
      OptSize tmin{std::nullopt, r.min.height}, tmax{std::nullopt, r.max.height};
      transfer_limits(tmin, tmax, *it.ratio);
      if (s.overflow_x == Overflow::Visible && s.overflow_y == Overflow::Visible &&
          s.min_size.width.is_auto())
        it.transferred_min = tmin.width;
      it.transferred_max = tmax.width;
    }
    // A ratio turns the cross size into a main size here; the other way round
    // it applies to the flexed main size, later.
    it.size = clamp_opt(r.size, it.min, it.max);
    it.main_size = main_of(r.size, c.row);
    if (it.ratio && cross_of(it.size, c.row) && !main_of(it.size, c.row)) {
      // The ratio transfers the border-box cross size, which padding and
      // border floor.
      // The base size takes it as it is; the limits apply to the item's
      // size, later.
      float cross = std::max(*cross_of(it.size, c.row), cross_of(it.pb, c.row));
      it.main_size = through_ratio(c.row ? cross * *it.ratio : cross / *it.ratio);
      main_of(it.size, c.row) =
          clamp_opt(*it.main_size, main_of(it.min, c.row), main_of(it.max, c.row));
      it.main_from_ratio = true;
    }
    it.grow = finite_factor(s.flex_grow);
    it.shrink = finite_factor(s.flex_shrink);
    it.align = s.align_self.value_or(align_items);
    // Scroll containers have no content-based minimum (CSS Flexbox §4.5).
    it.auto_min = main_of(s.min_size, c.row).is_auto() && s.overflow_x == Overflow::Visible &&
                  s.overflow_y == Overflow::Visible;
  }
}

namespace {

// In a row, the maximum height (floored by padding and border and the
// minimum height) carried through the ratio caps the content-based minimum
// width, whatever the item's own width, while its height is not known: a
// height it is given (its own, or a definite line's it stretches to) leaves
// it its min-content width.
OptF transferred_cap(const FlexContainer& c, const FlexItem& it) {
  if (!it.ratio || !it.max.height || !c.row || known_cross(c, it, true)) return std::nullopt;
  return std::max({*it.max.height, it.pb.height, it.min.height.value_or(0.f)}) * *it.ratio;
}

}  // namespace

float min_main(FlexContainer& c, FlexItem& it) {
  bool row = c.row;
  float pb = main_of(it.pb, row);
  if (OptF m = main_of(it.min, row)) return std::max(*m, pb);
  if (!it.auto_min) return pb;
  if (!it.auto_min_value) {
    // The content's min-content size, never below what the ratio makes of
    // a definite cross size (a ratio box's min-content size, whatever its
    // own main size); a main size the style sets caps it.
    OptF cross = known_cross(c, it, true);
    float content = content_main(c, it, AvailableSpace::min_content());
    // A column item whose style sets its height asks for no more than its
    // content's own height: the width that height would give it through
    // the ratio is not settled first.
    if (!row && it.ratio && !cross && main_of(it.size, row) && !it.main_from_ratio &&
        it.style->size.width.is_auto()) {
      Size<AvailableSpace> space{c.cross_space(), AvailableSpace::min_content()};
      Size<float> own = measure_child(c.t, it.node, {}, c.basis, space, SizingMode::ContentSize);
      content = own.height;
      // One that is not stretched fits its width to its content first, and
      // the ratio makes its minimum of that width.
      if (!c.stretches(it))
        content = std::max(content, through_ratio(std::max(own.width, it.pb.width) / *it.ratio));
    }
    // A column item's width is settled before a height its style leaves
    // open: without a definite one, the width it fits to goes through the
    // ratio.
    if (it.ratio && !cross && !row && it.style->size.width.is_auto() && !main_of(it.size, row)) {
      Size<AvailableSpace> space{c.cross_space(), AvailableSpace::max_content()};
      cross = std::max(measure_child(c.t, it.node, {}, c.basis, space).width, it.pb.width);
    }
    if (it.ratio && cross)
      content = std::max(content, through_ratio(row ? *cross * *it.ratio : *cross / *it.ratio));
    // A column item's set height that cannot resolve is not automatic: the
    // ratio's height stands, whatever the content.
    if (it.ratio && cross && !row && !it.style->size.height.is_auto() && !main_of(it.size, row))
      content = through_ratio(*cross / *it.ratio);
    // In a column, the width's limits carried through the ratio bound the
    // content (a maximum never below padding and border).
    if (it.ratio && !row) {
      if (OptF mx = it.max.width)
        content = std::min(content, through_ratio(std::max(*mx, it.pb.width) / *it.ratio));
      if (OptF mn = it.min.width) content = std::max(content, through_ratio(*mn / *it.ratio));
    }
    // In a row, the minimum height, floored by padding and border, carried
    // through the ratio raises it.
    if (it.ratio && row)
      content = std::max(content, std::max(it.pb.height, it.min.height.value_or(0.f)) * *it.ratio);
    if (OptF mx = main_of(it.max, row)) content = std::min(content, *mx);
    // (So does the height the ratio gives a column item whose style sets one
    // that cannot resolve: that height is not automatic. A width that cannot
    // resolve behaves as automatic.)
    if (OptF specified = main_of(it.size, row);
        specified && (!it.main_from_ratio || (!row && !it.style->size.height.is_auto())))
      content = std::min(content, *specified);
    it.auto_min_value = std::max(content, pb);
  }
  if (OptF cap = transferred_cap(c, it)) return std::max(std::min(*it.auto_min_value, *cap), pb);
  return *it.auto_min_value;
}

float clamp_main(FlexContainer& c, FlexItem& it, float v) {
  bool row = c.row;
  const float pb_main = main_of(it.pb, row);
  if (it.transferred_min) v = std::max(v, *it.transferred_min);
  if (OptF mx = main_of(it.max, row)) v = std::min(v, *mx);
  // A content-based minimum never exceeds a content-based base size, so it is
  // only worth computing when the size falls below that.
  if (it.auto_min && !it.auto_min_value && it.base_from_content && v >= it.flex_base)
    return std::max(v, main_of(it.pb, row));
  // Nor does it exceed a main size the style sets (min_main caps it there),
  // so a size at least that large needs no content measured either.
  if (it.auto_min && !it.auto_min_value && !main_of(it.min, row) && !it.main_from_ratio) {
    if (OptF specified = main_of(it.size, row); specified && v >= std::max(*specified, pb_main))
      return v;
  }
  return std::max(v, min_main(c, it));
}

namespace {

// An item that cannot grow never asks for more than its base size, one that
// cannot shrink never for less than a definite one (as browsers size flex
// containers).
float held_to_base(const FlexItem& it, float v) {
  if (it.grow == 0) v = std::min(v, it.flex_base);
  if (it.shrink == 0 && !it.base_from_content) v = std::max(v, it.flex_base);
  return v;
}

// What the ratio makes of a definite cross size, which stands in for the
// content's size in the item's contributions as in its base size. A cross
// size stretched from the container's counts once that is definite (set, or
// stretched to a definite line in turn).
OptF main_from_cross(const FlexContainer& c, const FlexItem& it) {
  if (!it.ratio) return std::nullopt;
  OptF cross = known_cross(c, it, true);
  if (!cross) return std::nullopt;
  return through_ratio(c.row ? *cross * *it.ratio : *cross / *it.ratio);
}

// In a row, padding and border and a minimum height floor the height, and
// the ratio carries that floor into the width the content asks for.
float ratio_floor(const FlexContainer& c, const FlexItem& it) {
  if (!it.ratio || !c.row) return 0;
  return std::max(it.pb.height, it.min.height.value_or(0.f)) * *it.ratio;
}

}  // namespace

float min_content_contribution(FlexContainer& c, FlexItem& it) {
  bool row = c.row;
  float v;
  if (OptF own = main_of(it.size, row))
    v = *own;
  else if (OptF r = main_from_cross(c, it))
    v = *r;
  else
    v = std::max(content_main(c, it, AvailableSpace::min_content()), ratio_floor(c, it));
  // In any line the maximum a ratio carries over from an open height caps
  // what its content asks, before the base size holds it; lines that wrap
  // hold no item to its base size.
  if (OptF cap = transferred_cap(c, it); cap && !main_of(it.size, row)) v = std::min(v, *cap);
  if (!c.multi_line) v = held_to_base(it, v);
  return clamp_main(c, it, v) + it.margins_main();
}

float max_content_contribution(FlexContainer& c, FlexItem& it) {
  float v;
  if (OptF own = main_of(it.size, c.row))
    v = *own;
  else if (it.base_from_content)
    v = it.flex_base;
  else if (OptF r = main_from_cross(c, it))
    v = *r;
  else
    v = std::max({content_main(c, it, AvailableSpace::max_content()), main_of(it.pb, c.row),
                  ratio_floor(c, it)});
  // (The maximum a ratio carries over from an open height caps what the
  // content asks, before the base size holds it.)
  if (OptF cap = transferred_cap(c, it); cap && !main_of(it.size, c.row)) v = std::min(v, *cap);
  return clamp_main(c, it, held_to_base(it, v)) + it.margins_main();
}

void determine_flex_base_sizes(FlexContainer& c) {
  bool row = c.row;
  for (FlexItem& it : c.items) {
    // `auto` falls back to the main size property as written (the limits
    // apply to the hypothetical size, not here). A percentage of an
    // indefinite width does too, as browsers size rows; one of an indefinite
    // height means `content` (CSS Flexbox §7.2.3).
    OptF basis = resolve(it.style->flex_basis, main_of(c.basis, row));
    if (!basis && (row || it.style->flex_basis.is_auto())) basis = it.main_size;
    OptF cross = known_cross(c, it, true);
    if (basis) {
      it.flex_base = *basis;
    } else if (it.ratio && cross) {
      it.flex_base = through_ratio(row ? *cross * *it.ratio : *cross / *it.ratio);
    } else if (it.ratio && !row && it.style->size.width.is_auto()) {
      // A column item's ratio turns the width it fits to into its height
      // (under a basis that cannot resolve, a width fitted without the
      // height the item sets).
      Size<AvailableSpace> space{c.cross_space(), AvailableSpace::max_content()};
      SizingMode mode = main_of(it.size, row) ? SizingMode::ContentSize : SizingMode::InherentSize;
      float w = measure_child(c.t, it.node, {}, c.basis, space, mode).width;
      if (mode == SizingMode::ContentSize) w = clamp_opt(w, it.min.width, it.max.width);
      it.flex_base = through_ratio(std::max(w, it.pb.width) / *it.ratio);
    } else {
      it.base_from_content = true;
      it.flex_base = content_main(c, it, AvailableSpace::max_content());
      if (it.transferred_max) it.flex_base = std::min(it.flex_base, *it.transferred_max);
      it.flex_base = std::max(it.flex_base, ratio_floor(c, it));
    }
    // A border-box basis never leaves room for less than padding and border.
    it.flex_base = std::max(it.flex_base, main_of(it.pb, row));
    it.hypothetical_main = clamp_main(c, it, it.flex_base);
  }
}

}  // namespace layout::detail
