// Main-axis and cross-axis alignment of items and lines (CSS Flexbox §9.5,
// §9.6, §8, and the static position of absolutely positioned children §4.1).

#include <cmath>

#include "flexbox.hpp"

namespace layout::detail {

namespace {

struct Spacing {
  float start = 0;
  float between = 0;
};

// Distribution of `free` over `count` boxes. `start_is_end` says the writing
// mode's start edge is the flex end of this axis (reversed direction). With
// `steps` the shares are whole 1/64 px steps, cut towards zero as browsers
// divide the space between lines; shares along a line stay exact.
Spacing distribute(AlignContent mode, float free, size_t count, bool start_is_end, bool steps) {
  auto part = [&](size_t n) {
    return steps ? std::trunc(std::round(free * 64.f) / float(n)) / 64.f : free / float(n);
  };
  switch (mode) {
    case AlignContent::Start:
      return {start_is_end ? free : 0.f, 0};
    case AlignContent::End:
      return {start_is_end ? 0.f : free, 0};
    case AlignContent::FlexStart:
    case AlignContent::Stretch:
      return {0, 0};
    case AlignContent::FlexEnd:
      return {free, 0};
    case AlignContent::Center:
      return {part(2), 0};
    case AlignContent::SpaceBetween:
      if (free <= 0 || count < 2) return {0, 0};
      return {0, free / float(count - 1)};
    // Their fallback is safe centring: an overflowing run is aligned to the
    // start of the writing mode (CSS Box Alignment §4.3, §5.1).
    case AlignContent::SpaceAround: {
      if (free <= 0 || count == 0) return {start_is_end ? free : 0.f, 0};
      return {part(2 * count), part(count)};
    }
    case AlignContent::SpaceEvenly: {
      if (free <= 0 || count == 0) return {start_is_end ? free : 0.f, 0};
      float each = part(count + 1);
      return {each, each};
    }
  }
  return {0, 0};
}

// Whether `mode` shares `free` space among `count` boxes (or lines) in whole
// 1/64 px steps, as browsers lay them out.
bool shares_in_steps(AlignContent mode, float free, size_t count) {
  return free > 0 &&
         (mode == AlignContent::Center || mode == AlignContent::SpaceAround ||
          mode == AlignContent::SpaceEvenly || (mode == AlignContent::SpaceBetween && count > 1));
}

// Shared space in whole 1/64 px steps counted from the physical start: the
// space before the first box is cut to the step below, and each later box
// moves by its share counted from the first, rounded to the nearest step.
struct SteppedSpace {
  float start;
  double share;  // in steps
  float offset(size_t k) const { return float(std::floor(double(k) * share + 0.5)) / 64.f; }
};

SteppedSpace stepped_space(AlignContent mode, float free, size_t count) {
  double units = std::round(double(free) * 64.0), n = double(count);
  double start = 0, share = 0;
  if (mode == AlignContent::Center) {
    start = units / 2;
  } else if (mode == AlignContent::SpaceAround) {
    start = units / (2 * n);
    share = units / n;
  } else if (mode == AlignContent::SpaceEvenly) {
    start = share = units / (n + 1);
  } else {
    share = units / (n - 1);
  }
  return {float(std::floor(start)) / 64.f, share};
}

// Offset of a box of outer size `outer` in `room` by an item alignment.
float align_offset(AlignItems mode, float room, float outer, bool start_is_end) {
  float free = room - outer;
  switch (mode) {
    case AlignItems::Start:
      return start_is_end ? free : 0.f;
    case AlignItems::End:
      return start_is_end ? 0.f : free;
    case AlignItems::FlexEnd:
      return free;
    case AlignItems::Center:
      return free / 2;
    case AlignItems::FlexStart:
    case AlignItems::Baseline:
    case AlignItems::Stretch:
      return 0;
  }
  return 0;
}

}  // namespace

void distribute_main_space(FlexContainer& c, FlexLine& line) {
  size_t count = line.end - line.begin;
  float used = count > 1 ? c.main_gap * float(count - 1) : 0.f;
  size_t auto_margins = 0;
  for (size_t i = line.begin; i < line.end; ++i) {
    FlexItem& it = c.items[i];
    used += it.target_main + it.margins_main();
    auto_margins += size_t(it.auto_main_start) + size_t(it.auto_main_end);
  }
  float free = c.inner_main - used;

  // Auto margins take all positive free space before justify-content sees it
  // in whole 1/64 px steps: counted from the physical start of the line, the
  // margins up to each take their share of the whole, rounded to the nearest
  // step.
  if (auto_margins > 0 && free > 0) {
    double units = std::round(double(free) * 64.0), m = double(auto_margins);
    double k = 0, before = 0;
    auto take = [&](float& margin) {
      double upto = std::floor(++k * units / m + 0.5);
      margin = float(upto - before) / 64.f;
      before = upto;
    };
    for (size_t j = 0; j < count; ++j) {
      FlexItem& it = c.items[c.reverse ? line.end - 1 - j : line.begin + j];
      bool first = c.reverse ? it.auto_main_end : it.auto_main_start;
      bool second = c.reverse ? it.auto_main_start : it.auto_main_end;
      if (first) take(c.reverse ? it.margin_main_end : it.margin_main_start);
      if (second) take(c.reverse ? it.margin_main_start : it.margin_main_end);
    }
    free = 0;
  }

  AlignContent mode = c.style.justify_content.value_or(AlignContent::FlexStart);
  if (!shares_in_steps(mode, free, count)) {
    Spacing sp =
        distribute(mode, free, count, c.reverse, !c.reverse || mode == AlignContent::Center);
    // (An overflowing line is centred in whole steps from its physical
    // start, also where it is reversed.)
    if (mode == AlignContent::Center && c.reverse) sp.start = free - sp.start;
    float at = sp.start;
    for (size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = c.items[i];
      it.offset_main = at;
      at += it.target_main + it.margins_main() + c.main_gap + sp.between;
    }
    return;
  }
  // Shared space goes in whole steps from the physical start of the line (its
  // flex end where the line is reversed).
  const SteppedSpace space = stepped_space(mode, free, count);
  float at = space.start;
  for (size_t k = 0; k < count; ++k) {
    FlexItem& it = c.items[c.reverse ? line.end - 1 - k : line.begin + k];
    float left = at + space.offset(k);
    float outer = it.target_main + it.margins_main();
    it.offset_main = c.reverse ? c.inner_main - left - outer : left;
    at += outer + c.main_gap;
  }
}

void align_items_in_line(FlexContainer& c, FlexLine& line) {
  for (size_t i = line.begin; i < line.end; ++i) {
    FlexItem& it = c.items[i];
    float free = line.cross - it.cross - it.margins_cross();
    if (it.auto_cross_start || it.auto_cross_end) {
      if (free > 0) {
        if (it.auto_cross_start && it.auto_cross_end) {
          it.margin_cross_start = to_step(free / 2);
        } else if (it.auto_cross_start) {
          it.margin_cross_start = free;
        }
      }
      it.offset_cross = it.margin_cross_start;
      continue;
    }
    if (c.baseline_aligned(it)) {
      // (Under wrap-reverse the group ends at the line's bottom, where the
      // offsets count from.)
      it.offset_cross = c.wrap_reverse ? line.below_baseline + it.baseline - it.cross
                                       : line.baseline - it.baseline;
      continue;
    }
    // Writing-mode start/end ignore wrap-reverse, flex-start/flex-end follow it.
    float offset =
        align_offset(it.align, line.cross, it.cross + it.margins_cross(), c.wrap_reverse);
    // A centred item starts at a 1/64 px step from its line's physical top,
    // as in browsers, also where the line's cross start is its bottom.
    if (it.align == AlignItems::Center) {
      float free = line.cross - it.cross - it.margins_cross();
      offset = c.wrap_reverse ? free - to_step(free / 2) : to_step(offset);
    }
    it.offset_cross = offset + it.margin_cross_start;
  }
}

void align_lines(FlexContainer& c) {
  if (c.lines.empty()) return;
  if (!c.multi_line) {
    c.lines[0].offset = 0;
    return;
  }
  float used = c.cross_gap * float(c.lines.size() - 1);
  for (const FlexLine& line : c.lines) used += line.cross;
  AlignContent mode = c.style.align_content.value_or(AlignContent::Stretch);
  size_t count = c.lines.size();
  float free = c.inner_cross - used;
  if (shares_in_steps(mode, free, count)) {
    // As along a line.
    const SteppedSpace space = stepped_space(mode, free, count);
    float at = space.start;
    for (size_t k = 0; k < count; ++k) {
      FlexLine& line = c.lines[c.wrap_reverse ? count - 1 - k : k];
      float top = at + space.offset(k);
      line.offset = c.wrap_reverse ? c.inner_cross - top - line.cross : top;
      at += line.cross + c.cross_gap;
    }
    return;
  }
  Spacing sp = distribute(mode, free, count, c.wrap_reverse, true);
  // (Overflowing lines are centred in whole steps from the physical top,
  // also where their cross start is the bottom.)
  if (mode == AlignContent::Center && c.wrap_reverse) sp.start = free - sp.start;
  // (Lines spread apart start at the 1/64 px step below their share.)
  bool steps = c.style.align_content == AlignContent::SpaceBetween;
  float at = sp.start;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    float spread = float(i) * sp.between;
    c.lines[i].offset = at + (steps ? to_step(spread) : spread);
    at += c.lines[i].cross + c.cross_gap;
  }
}

Size<float> static_alignment(const FlexContainer& c, const Style& child) {
  auto fraction_main = [&]() -> float {
    switch (c.style.justify_content.value_or(AlignContent::FlexStart)) {
      case AlignContent::FlexEnd:
        return c.reverse ? 0.f : 1.f;
      case AlignContent::End:
        return 1;
      case AlignContent::Center:
      case AlignContent::SpaceAround:
      case AlignContent::SpaceEvenly:
        return 0.5f;
      case AlignContent::Start:
        return 0;
      default:
        return c.reverse ? 1.f : 0.f;
    }
  };
  auto fraction_cross = [&]() -> float {
    switch (child.align_self.value_or(c.style.align_items.value_or(AlignItems::Stretch))) {
      case AlignItems::FlexEnd:
        return c.wrap_reverse ? 0.f : 1.f;
      case AlignItems::End:
        return 1;
      case AlignItems::Center:
        return 0.5f;
      case AlignItems::Start:
        return 0;
      case AlignItems::Baseline:
        // (Baselines are shared from the physical top, also under
        // wrap-reverse.)
        return 0;
      default:
        return c.wrap_reverse ? 1.f : 0.f;
    }
  };
  return from_axes(fraction_main(), fraction_cross(), c.row);
}

}  // namespace layout::detail
