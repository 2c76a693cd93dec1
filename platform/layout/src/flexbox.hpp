#pragma once

// The flex layout algorithm (CSS Flexbox Level 1, §9), one step per file:
// flex_items (base sizes), flex_lines (line breaking), flex_resolve (flexible
// lengths), flex_cross (cross sizes), flex_align (alignment), flexbox (driver).

#include <vector>

#include "compute.hpp"

namespace layout::detail {

// Reads the main or cross component of a size given the container's direction.
template <class T>
T& main_of(Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
const T& main_of(const Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
T& cross_of(Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T>
const T& cross_of(const Size<T>& s, bool row) {
  return row ? s.height : s.width;
}

template <class T>
Size<T> from_axes(T main, T cross, bool row) {
  return row ? Size<T>{main, cross} : Size<T>{cross, main};
}

struct FlexItem {
  uint32_t node = 0;
  const Style* style = nullptr;
  // Margins along the axes, logical: start is main-start / cross-start.
  float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
  bool auto_main_start = false, auto_main_end = false, auto_cross_start = false,
       auto_cross_end = false;
  Size<float> pb;
  OptSize size;    // preferred border-box size, where definite, within the limits
  OptF main_size;  // the main size property as written (before the limits), or the ratio's
  bool main_from_ratio = false;  // main_size came from the ratio and a definite cross size
  OptSize min, max;
  // Limits on an automatic width that a ratio carries over from the
  // height's (row containers only): the minimum holds the main size, the
  // maximum only caps a base size from the content; the item's own limits
  // override both.
  OptF transferred_min, transferred_max;
  OptF ratio;
  AlignItems align = AlignItems::Stretch;
  float grow = 0, shrink = 0;

  float flex_base = 0;
  bool base_from_content = false;
  float hypothetical_main = 0;
  float target_main = 0;
  bool frozen = false;
  float violation = 0;

  // Content-based minimum main size, computed when first needed.
  bool auto_min = false;
  std::optional<float> auto_min_value;

  float hypothetical_cross = 0;
  float cross = 0;
  float baseline = 0;      // from the border box's cross start, for baseline-aligned items
  float offset_main = 0;   // margin-box start from the line's main start
  float offset_cross = 0;  // border-box start from the line's cross start

  float margins_main() const { return margin_main_start + margin_main_end; }
  float margins_cross() const { return margin_cross_start + margin_cross_end; }
};

// Chromium sizes a wrapping column with percentage padding afresh at the
// height its parent gives, also while its width is found: its lines break
// there.
inline bool sized_at_given_height(const Style& s) {
  auto pct = [](const Length& l) { return l.kind == Length::Kind::Percent; };
  return s.display == Display::Flex && s.flex_wrap != FlexWrap::NoWrap &&
         (s.flex_direction == FlexDirection::Column ||
          s.flex_direction == FlexDirection::ColumnReverse) &&
         (pct(s.padding.left) || pct(s.padding.right) || pct(s.padding.top) ||
          pct(s.padding.bottom));
}

struct FlexLine {
  size_t begin = 0, end = 0;
  float cross = 0;
  float offset = 0;  // from the container's cross start
  // Where baseline-aligned items share their baseline, from the physical top
  // (or left) of the group they make, and how far the group reaches below it.
  // The group starts at the line's cross start.
  float baseline = 0;
  float below_baseline = 0;
  // A row laid out at another width than the one its height was found at:
  // the line is as it was there, so its stretched items keep the vertical
  // margins they had.
  bool as_sized = false;
};

struct FlexContainer {
  FlexContainer(Impl& tree, uint32_t n, const Style& s) : t(tree), node(n), style(s) {}
  Impl& t;
  uint32_t node;
  const Style& style;
  bool row = true;
  bool reverse = false;
  bool multi_line = false;
  bool wrap_reverse = false;

  BoxModel box;
  // The height limits a wrapping column breaks its lines at: its own, also
  // where its content size is asked for past them and its size.
  OptF line_min, line_max;
  bool main_definite = false;  // a main size given and definite
  OptSize inner_known;         // content-box size known before the items are sized
  OptSize basis;               // the part of it that is definite, for percentages
  Size<AvailableSpace> inner_available;
  float main_gap = 0, cross_gap = 0;
  // A single-line row laid out at another width than the one its height was
  // found at: its content width then, which the vertical margins of the
  // items it stretches may keep resolving against.
  OptF sized_basis;

  float inner_main = 0;
  float inner_cross = 0;
  bool cross_definite = false;

  std::vector<FlexItem> items;
  std::vector<FlexLine> lines;

  // Baseline alignment, from the physical top (or left) of the line also
  // under wrap-reverse. A column's items align the left edges of their
  // border boxes, where their baselines across a column are made.
  bool baseline_aligned(const FlexItem& it) const {
    return it.align == AlignItems::Baseline && !it.auto_cross_start && !it.auto_cross_end;
  }

  // Only an automatic cross size stretches: a percentage that cannot be
  // resolved behaves as auto for sizing but still keeps the item from stretching.
  bool stretches(const FlexItem& it) const {
    return it.align == AlignItems::Stretch && cross_of(it.style->size, row).is_auto() &&
           !it.auto_cross_start && !it.auto_cross_end;
  }

  // Flexed main sizes are definite in a container of definite main size or
  // from a fixed basis, and stretched cross sizes once the line is sized
  // (CSS Flexbox §9.8). Widths
  // are always known by the time children are laid out, so only heights can
  // be indefinite.
  Size<bool> definite(const FlexItem& it) const {
    // (A column item's ratio makes the height flexing gives it definite; a
    // set size counts only under an automatic basis, since a basis that
    // cannot resolve leaves the flexed size indefinite.)
    bool main = main_of(basis, row).has_value() ||
                (it.style->flex_basis.is_auto() && main_of(it.size, row).has_value()) ||
                it.style->flex_basis.kind == Length::Kind::Px || (!row && it.ratio);
    // (A ratio item stretched in a line of no definite size to the size it
    // gave itself keeps its ratio's height for percentages; a size the
    // container was only given, as a flexed height without a definite
    // basis, is no definite size either, nor is a wrapping line's.)
    bool kept =
        it.ratio && (!cross_of(basis, row) || multi_line) && it.cross == it.hypothetical_cross;
    bool cross = (stretches(it) && !kept) || cross_of(it.size, row).has_value();
    Size<bool> d = from_axes(main, cross, row);
    d.width = true;
    return d;
  }

  AvailableSpace cross_space() const {
    return from_opt(cross_of(inner_known, row), cross_of(inner_available, row));
  }
};

// flex_items.cpp
void collect_flex_items(FlexContainer& c);
void determine_flex_base_sizes(FlexContainer& c);
float min_main(FlexContainer& c, FlexItem& item);
float clamp_main(FlexContainer& c, FlexItem& item, float v);
// The item's outer size under a min- or max-content constraint: its own size
// or its content's, held to its base size where it cannot flex that way,
// within its limits. Browsers size a row container's content from these.
float min_content_contribution(FlexContainer& c, FlexItem& item);
float max_content_contribution(FlexContainer& c, FlexItem& item);

// flex_lines.cpp
void determine_container_main_size(FlexContainer& c, AvailableSpace main_space);
void collect_flex_lines(FlexContainer& c);

// flex_resolve.cpp
void resolve_flexible_lengths(FlexContainer& c, FlexLine& line);

// flex_cross.cpp
void determine_hypothetical_cross_sizes(FlexContainer& c);
void determine_line_cross_sizes(FlexContainer& c);
void stretch_lines(FlexContainer& c);
void determine_used_cross_sizes(FlexContainer& c);

// flex_align.cpp
void distribute_main_space(FlexContainer& c, FlexLine& line);
void align_items_in_line(FlexContainer& c, FlexLine& line);
void align_lines(FlexContainer& c);
Size<float> static_alignment(const FlexContainer& c, const Style& child);

}  // namespace layout::detail
