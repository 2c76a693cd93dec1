// Resolving flexible lengths (CSS Flexbox §9.7).

#include <cmath>

#include "flexbox.hpp"

namespace layout::detail {

namespace {

// An item's share of the free space, in the 1/64 px steps browsers lay out
// in, rounded to the nearest step.
float nearest_step(float v) {
  if (!(std::fabs(v) < 16777216.f / 64.f)) return v;
  return std::round(v * 64.f) / 64.f;
}

}  // namespace

void resolve_flexible_lengths(FlexContainer& c, FlexLine& line) {
  bool row = c.row;
  size_t count = line.end - line.begin;
  float gaps = count > 1 ? c.main_gap * float(count - 1) : 0.f;
  auto items = [&](auto&& f) {
    for (size_t i = line.begin; i < line.end; ++i) f(c.items[i]);
  };

  // 1. Grow or shrink, by the sum of the hypothetical sizes.
  float hypothetical = gaps;
  items([&](FlexItem& it) { hypothetical += it.hypothetical_main + it.margins_main(); });
  bool growing = hypothetical < c.inner_main;

  // A line that fits to within rounding error does not flex: float sums along
  // different paths disagree in their last bits, and shrinking by such noise
  // would set off content-based minimum sizes all the way down a deep tree.
  float slack = 1e-3f + 1e-5f * std::fabs(c.inner_main);
  if (std::fabs(c.inner_main - hypothetical) <= slack) {
    items([&](FlexItem& it) { it.target_main = it.hypothetical_main; });
    return;
  }

  // 2. Inflexible items keep their hypothetical size.
  items([&](FlexItem& it) {
    it.target_main = it.hypothetical_main;
    float factor = growing ? it.grow : it.shrink;
    it.frozen = factor == 0 || (growing && it.flex_base > it.hypothetical_main) ||
                (!growing && it.flex_base < it.hypothetical_main);
  });

  // 3. The free space before any flexing.
  auto free_space = [&] {
    float used = gaps;
    items([&](FlexItem& it) {
      used += (it.frozen ? it.target_main : it.flex_base) + it.margins_main();
    });
    return c.inner_main - used;
  };
  float initial_free = free_space();

  // 4. Distribute, fix violations, freeze, repeat. Each round freezes at least
  // one item, so this ends after at most `count` rounds.
  for (size_t round = 0; round <= count; ++round) {
    bool any_unfrozen = false;
    float grow_sum = 0, shrink_sum = 0;
    items([&](FlexItem& it) {
      if (it.frozen) return;
      any_unfrozen = true;
      grow_sum += it.grow;
      shrink_sum += it.shrink * (it.flex_base - main_of(it.pb, row));
    });
    if (!any_unfrozen) break;

    float remaining = free_space();
    if (growing && grow_sum < 1) {
      float scaled = initial_free * grow_sum;
      if (std::fabs(scaled) < std::fabs(remaining)) remaining = scaled;
    }

    // Item by item from the last one back, each takes its share of what is
    // left in 1/64 px steps (as browsers distribute it), so the shares add
    // up to the free space.
    float left = remaining, weights = growing ? grow_sum : shrink_sum;
    for (size_t i = line.end; i-- > line.begin;) {
      FlexItem& it = c.items[i];
      if (it.frozen) continue;
      if (remaining == 0 || !finite(remaining)) {
        it.target_main = it.flex_base;
        continue;
      }
      float weight = growing ? it.grow : it.shrink * (it.flex_base - main_of(it.pb, row));
      float share = weights > 0 ? nearest_step(left * (weight / weights)) : 0.f;
      it.target_main = it.flex_base + share;
      left -= share;
      weights -= weight;
    }

    float total = 0;
    items([&](FlexItem& it) {
      if (it.frozen) return;
      float clamped = clamp_main(c, it, it.target_main);
      it.violation = clamped - it.target_main;
      it.target_main = clamped;
      total += it.violation;
    });
    items([&](FlexItem& it) {
      if (it.frozen) return;
      if (total == 0 || (total > 0 && it.violation > 0) || (total < 0 && it.violation < 0))
        it.frozen = true;
    });
  }
}

}  // namespace layout::detail
