// The container's main size and the breaking of items into flex lines
// (CSS Flexbox §9.2 step 4, §9.3 step 5).

#include <cmath>
#include <limits>

#include "flexbox.hpp"

namespace layout::detail {

void determine_container_main_size(FlexContainer& c, AvailableSpace main_space) {
  bool row = c.row;
  float pb = main_of(c.box.pb, row);
  if (OptF known = main_of(c.inner_known, row)) {
    c.inner_main = *known;
    return;
  }
  size_t n = c.items.size();
  float gaps = n > 1 ? c.main_gap * float(n - 1) : 0.f;
  float max_content = gaps;
  for (FlexItem& it : c.items)
    max_content += row ? max_content_contribution(c, it) : it.hypothetical_main + it.margins_main();

  auto min_content = [&] {
    float sum = gaps, largest = 0;
    for (FlexItem& it : c.items) {
      float v = min_content_contribution(c, it);
      sum += v;
      largest = std::max(largest, v);
    }
    return c.multi_line ? largest : sum;
  };

  float content = max_content;
  // A column's height is its content's; a row fits its width to the space.
  if (row) {
    // The max-content width is never below the min-content one: negative
    // margins can make the sum smaller than the widest item, and in wrapping
    // lines an item's small basis holds its max-content contribution below
    // the min-content size it keeps there.
    bool negative = false;
    for (const FlexItem& it : c.items) negative |= it.margins_main() < 0;
    if (negative || c.multi_line) content = max_content = std::max(max_content, min_content());
    if (main_space.kind == AvailableSpace::Kind::MinContent) {
      content = min_content();
    } else if (main_space.is_definite() && max_content > main_space.value) {
      content = std::max(min_content(), main_space.value);
    }
  }
  float outer = clamp_opt(content + pb, main_of(c.box.min, row), main_of(c.box.max, row));
  c.inner_main = std::max(0.f, outer - pb);
}

void collect_flex_lines(FlexContainer& c) {
  c.lines.clear();
  size_t n = c.items.size();
  if (n == 0) return;
  if (!c.multi_line) {
    c.lines.push_back({0, n});
    return;
  }
  // Sums of fractional sizes may overshoot the container by rounding error.
  constexpr float slack = 1e-3f;
  auto break_at = [&](float limit) {
    c.lines.clear();
    size_t begin = 0;
    float used = 0;
    for (size_t i = 0; i < n; ++i) {
      float outer = c.items[i].hypothetical_main + c.items[i].margins_main();
      if (i > begin && used + c.main_gap + outer > limit + slack) {
        c.lines.push_back({begin, i});
        begin = i;
        used = outer;
      } else {
        used += (i > begin ? c.main_gap : 0.f) + outer;
      }
    }
    c.lines.push_back({begin, n});
  };
  auto longest_line = [&] {
    float longest = 0;
    for (const FlexLine& line : c.lines) {
      float sum = c.main_gap * float(line.end - line.begin - 1);
      for (size_t i = line.begin; i < line.end; ++i)
        sum += c.items[i].hypothetical_main + c.items[i].margins_main();
      longest = std::max(longest, sum);
    }
    return longest;
  };
  const BoxModel& b = c.box;
  float pb = main_of(b.pb, c.row);
  bool known = main_of(c.inner_known, c.row).has_value();

  // A column of automatic height whose ratio gives it a height breaks its
  // lines at that height, even where the content then makes it taller. A
  // height its parent stretches it to keeps those lines when it is the one
  // they make; any other, and any definite one (a column parent's flexed
  // height), is laid out afresh (as browsers do).
  if (!c.row && b.ratio && c.style.size.height.is_auto() && b.known.width) {
    float h =
        clamp_opt(std::max(*b.known.width, b.pb.width) / *b.ratio, b.min.height, b.max.height);
    break_at(std::min(c.inner_main, std::max(0.f, h - pb)));
    float made = clamp_opt(std::max(longest_line() + pb, h), b.min.height, b.max.height);
    if (known && (c.main_definite || std::abs(made - pb - c.inner_main) > slack))
      break_at(c.inner_main);
  } else if (!c.row && !main_of(c.basis, c.row)) {
    // A column of automatic height breaks its lines only at its maximum,
    // whatever negative margins make of its content's height; so does one
    // its parent gives a height that is not definite (not stretched).
    // (Its content size, asked for past its limits, keeps those lines.)
    OptF mx = c.line_max;
    if (mx) mx = std::max(*mx, c.line_min.value_or(0.f));
    break_at(mx ? std::max(0.f, *mx - pb) : std::numeric_limits<float>::infinity());
    // Such a height keeps those lines unless they need more (a flexed main
    // size smaller than its content holds the lines as a set height would).
    // (While its width is still being found, that height does not apply,
    // but where Chromium sizes the box afresh.)
    if (known && (cross_of(c.inner_known, c.row) || sized_at_given_height(c.style))) {
      float made = clamp_opt(longest_line() + pb, main_of(b.min, c.row), main_of(b.max, c.row));
      if (made - pb > c.inner_main + slack) break_at(c.inner_main);
    }
  } else {
    break_at(c.inner_main);
  }

  // A wrapping column of automatic height breaks its lines at its limits but
  // is only as tall as its longest line (as browsers lay it out).
  if (!c.row && !known) {
    float outer = clamp_opt(longest_line() + pb, main_of(b.min, c.row), main_of(b.max, c.row));
    c.inner_main = std::max(0.f, outer - pb);
  }
}

}  // namespace layout::detail
