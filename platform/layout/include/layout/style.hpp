#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout/geometry.hpp"

namespace layout {

// A length as written in CSS: automatic, pixels, or a percentage of the
// containing block's matching dimension. Padding, border and gap treat auto as 0.
struct Length {
  enum class Kind : uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0;  // pixels, or a fraction (0.5 is 50%)

  static constexpr Length automatic() { return {Kind::Auto, 0}; }
  static constexpr Length px(float v) { return {Kind::Px, v}; }
  // Takes percentage points: percent(50) is 50%.
  static constexpr Length percent(float p) { return {Kind::Percent, p / 100.0f}; }
  static constexpr Length zero() { return px(0); }

  bool is_auto() const { return kind == Kind::Auto; }
  friend bool operator==(const Length&, const Length&) = default;
};

enum class Display : uint8_t { Flex, Block, Grid, None };
enum class Position : uint8_t { Relative, Absolute };
enum class Overflow : uint8_t { Visible, Hidden, Scroll };
enum class FlexDirection : uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : uint8_t { NoWrap, Wrap, WrapReverse };

// align-items, align-self, justify-items, justify-self.
enum class AlignItems : uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
// align-content, justify-content.
enum class AlignContent : uint8_t {
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly
};
using JustifyContent = AlignContent;

// One breadth of a grid track sizing function.
struct TrackBreadth {
  enum class Kind : uint8_t { Px, Percent, Fr, Auto, MinContent, MaxContent };
  Kind kind = Kind::Auto;
  float value = 0;  // pixels, fraction for Percent, flex factor for Fr
  friend bool operator==(const TrackBreadth&, const TrackBreadth&) = default;
};

// minmax(min, max); a single breadth b is minmax(b, b), except that a flexible
// breadth alone is minmax(auto, fr) as in CSS.
struct TrackSize {
  TrackBreadth min;
  TrackBreadth max;
  friend bool operator==(const TrackSize&, const TrackSize&) = default;

  static TrackSize px(float v) { return one({TrackBreadth::Kind::Px, v}); }
  static TrackSize percent(float p) { return one({TrackBreadth::Kind::Percent, p / 100.0f}); }
  static TrackSize fr(float f) {
    return {{TrackBreadth::Kind::Auto, 0}, {TrackBreadth::Kind::Fr, f}};
  }
  static TrackSize automatic() { return one({TrackBreadth::Kind::Auto, 0}); }
  static TrackSize min_content() { return one({TrackBreadth::Kind::MinContent, 0}); }
  static TrackSize max_content() { return one({TrackBreadth::Kind::MaxContent, 0}); }
  static TrackSize minmax(TrackBreadth min, TrackBreadth max) { return {min, max}; }
  static TrackSize one(TrackBreadth b) { return {b, b}; }
};

// One entry of grid-template-rows/columns: `count` repetitions of `tracks`
// (count 1 with one track is a plain track).
struct TrackRepeat {
  uint32_t count = 1;
  std::vector<TrackSize> tracks;
  friend bool operator==(const TrackRepeat&, const TrackRepeat&) = default;
};

inline TrackRepeat track(TrackSize t) { return {1, {t}}; }
inline TrackRepeat repeat(uint32_t count, std::vector<TrackSize> tracks) {
  return {count, std::move(tracks)};
}

// grid-row-start and the like: auto, a line number (negative counts from the
// end of the explicit grid), or a span.
struct GridPlacement {
  enum class Kind : uint8_t { Auto, Line, Span };
  Kind kind = Kind::Auto;
  int32_t value = 0;

  static constexpr GridPlacement automatic() { return {Kind::Auto, 0}; }
  static constexpr GridPlacement line(int32_t n) { return {Kind::Line, n}; }
  static constexpr GridPlacement span(int32_t n) { return {Kind::Span, n}; }
  friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

struct GridLine {
  GridPlacement start;
  GridPlacement end;
  friend bool operator==(const GridLine&, const GridLine&) = default;
};

// The style of one box. Sizes are border-box sizes (box-sizing: border-box).
struct Style {
  Display display = Display::Flex;
  Position position = Position::Relative;
  Edges<Length> inset = Edges<Length>::all(Length::automatic());

  Size<Length> size = {Length::automatic(), Length::automatic()};
  Size<Length> min_size = {Length::automatic(), Length::automatic()};
  Size<Length> max_size = {Length::automatic(), Length::automatic()};
  std::optional<float> aspect_ratio;  // width / height

  Edges<Length> margin = Edges<Length>::all(Length::zero());
  Edges<Length> padding = Edges<Length>::all(Length::zero());
  Edges<Length> border = Edges<Length>::all(Length::zero());
  Size<Length> gap = {Length::zero(), Length::zero()};  // column gap, row gap

  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0;
  float flex_shrink = 1;
  Length flex_basis = Length::automatic();

  std::optional<AlignItems> align_items;
  std::optional<AlignItems> align_self;
  std::optional<AlignItems> justify_items;
  std::optional<AlignItems> justify_self;
  std::optional<AlignContent> align_content;
  std::optional<JustifyContent> justify_content;

  std::vector<TrackRepeat> grid_template_columns;
  std::vector<TrackRepeat> grid_template_rows;
  std::vector<TrackSize> grid_auto_columns;
  std::vector<TrackSize> grid_auto_rows;
  GridLine grid_column;
  GridLine grid_row;

  friend bool operator==(const Style&, const Style&) = default;
};

// Whether two styles hold the same values with every float compared by its
// bits: a NaN equals itself, 0 differs from -0. Much cheaper than ==, for a
// caller that keeps a node's style (and its cached layout) when it did not
// change.
bool same_bits(const Style& a, const Style& b);

}  // namespace layout
