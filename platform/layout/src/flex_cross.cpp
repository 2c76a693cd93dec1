// Cross sizes of items and lines (CSS Flexbox §9.4).

#include <cmath>

#include "flexbox.hpp"

namespace layout::detail {

namespace {

[[gnu::always_inline]] inline float clamp_cross(const FlexContainer& c, const FlexItem& it,
                                                float v) {
  bool row = c.row;
  return std::max(clamp_opt(v, cross_of(it.min, row), cross_of(it.max, row)), cross_of(it.pb, row));
}

bool stretches(const FlexContainer& c, const FlexItem& it) { return c.stretches(it); }

// A column item whose width its ratio makes of the height flexing gave it.
bool width_from_ratio(const FlexContainer& c, const FlexItem& it) {
  return !c.row && it.ratio && it.style->size.width.is_auto() && !main_of(it.size, c.row);
}

float cross_contribution(FlexContainer& c, const FlexItem& it, bool lines);

// The widest min-content contribution of a column's items, measured afresh
// where their hypothetical widths were fitted to a definite space.

float widest_min_content(FlexContainer& c, bool measure) {
  float widest = 0;
  for (FlexItem& it : c.items) {
    float w = it.hypothetical_cross;
    if ((it.ratio || !measure) && !it.size.width && !it.size.height) {
      // (A ratio item asks for its content's width, as in cross_contribution,
      // and so does any item of automatic height where the width is not
      // fitted to a space: the height flexing gave it is not known then.)
      Size<AvailableSpace> space{AvailableSpace::min_content(), AvailableSpace::max_content()};
      w = clamp_cross(c, it, measure_child(c.t, it.node, {}, c.basis, space).width);
    } else if (it.ratio && !it.size.width) {
      // (One whose style sets its height asks for the width the ratio makes
      // of it, not of the height flexing gave it.)
      w = cross_contribution(c, it, false);
    } else if (measure && !it.size.width) {
      Size<AvailableSpace> space{AvailableSpace::min_content(),
                                 AvailableSpace::definite(it.target_main)};
      w = clamp_cross(c, it,
                      measure_child(c.t, it.node, {std::nullopt, it.target_main}, c.basis, space,
                                    SizingMode::InherentSize, c.definite(it))
                          .width);
    }
    widest = std::max(widest, w + it.margins_cross());
  }
  return widest;
}

// What an item asks of a single-line column's width when that width comes
// from the items: its content's width at the height its style sets, or as
// if its height were unknown, as the flexed height is while the width is
// found (browsers size the column from the items' contributions before
// their heights): a ratio turns the flexed height into a width only
// afterwards, and content stretched to a maximum height is not held to it.
// A wrapping column's lines keep the widths their items are laid out at,
// but its own width, when that comes from the items, takes these too.
float cross_contribution(FlexContainer& c, const FlexItem& it, bool lines) {
  if (c.row || (lines && c.multi_line) || it.size.width) return it.hypothetical_cross;
  // (Except one whose lines break at the height it flexed to.)
  if (!c.multi_line && sized_at_given_height(*it.style)) return it.hypothetical_cross;
  OptSize known{std::nullopt, it.size.height};
  Size<AvailableSpace> space{c.cross_space(),
                             from_opt(it.size.height, AvailableSpace::max_content())};
  return clamp_cross(c, it, measure_child(c.t, it.node, known, c.basis, space).width);
}

// A stretched item's cross size within its line. A row laid out at another
// width than the one its height was found at stretches its items by the
// vertical margins they had at that width, as Chromium does where the item
// keeps its size along the row; except a block or a leaf whose size that
// stretch would not change from its content's at the width it had then,
// which takes the margins it has now.
float stretched_cross(const FlexContainer& c, const FlexItem& it, const FlexLine& fl) {
  float line = fl.cross;
  float now = clamp_cross(c, it, line - it.margins_cross());
  if (!c.sized_basis || it.target_main != it.hypothetical_main || !fl.as_sized) return now;
  const Edges<Length>& m = it.style->margin;
  float before = resolve_or_zero(m.top, c.sized_basis) + resolve_or_zero(m.bottom, c.sized_basis);
  float kept = clamp_cross(c, it, line - before);
  if (kept == now) return now;
  if (it.style->display == Display::Block || c.t.nodes[it.node].children.empty()) {
    // (A percentage width or maximum width was its share of that width.)
    float first = it.target_main;
    const Style& s = *it.style;
    OptSize then = c.basis;
    if (s.size.width.kind == Length::Kind::Percent ||
        s.max_size.width.kind == Length::Kind::Percent) {
      then.width = c.sized_basis;
      ResolvedStyle r = resolve_style_with(s, then);
      if (s.size.width.kind == Length::Kind::Percent) first = *r.size.width;
      if (s.max_size.width.kind == Length::Kind::Percent) first = std::min(first, *r.max.width);
      first = std::max(first, r.pb.width);
    }
    OptSize known;
    known.width = first;
    Size<AvailableSpace> space{AvailableSpace::definite(first), c.cross_space()};
    Size<float> content =
        measure_child(c.t, it.node, known, then, space, SizingMode::InherentSize, c.definite(it));
    if (std::fabs(kept - clamp_cross(c, it, content.height)) < 1.f / 128.f) return now;
  }
  return kept;
}

// The cross size a line's items give it with the vertical margins they had
// at the width the row's height was found at.
float cross_as_sized(const FlexContainer& c, const FlexLine& line) {
  float kept = 0;
  for (size_t i = line.begin; i < line.end; ++i) {
    const FlexItem& it = c.items[i];
    const Edges<Length>& m = it.style->margin;
    float before = resolve_or_zero(m.top, c.sized_basis) + resolve_or_zero(m.bottom, c.sized_basis);
    kept = std::max(kept, it.hypothetical_cross + before);
  }
  return kept;
}

// Whether a wrapping row's only line is the one it had at the width its
// height was found at: all its items fitted there, no ratio item has
// flexed since (its height followed), and their vertical margins at that
// width give the line the cross size it has now, beside the group its
// baseline-aligned items make (where their own margins are no percentages).
bool as_sized(const FlexContainer& c, const FlexLine& line, float largest, float group) {
  if (c.lines.size() != 1) return false;
  float used = 0;
  for (size_t i = line.begin; i < line.end; ++i) {
    const FlexItem& it = c.items[i];
    if (it.ratio && it.target_main != it.hypothetical_main && !cross_of(it.size, c.row))
      return false;
    const Edges<Length>& m = it.style->margin;
    if (c.baseline_aligned(it) &&
        (m.top.kind == Length::Kind::Percent || m.bottom.kind == Length::Kind::Percent))
      return false;
    used += it.hypothetical_main + it.margins_main();
  }
  if (line.end > line.begin + 1) used += c.main_gap * float(line.end - line.begin - 1);
  return used <= *c.sized_basis + 1.f / 128.f &&
         std::max(cross_as_sized(c, line), group) == largest;
}

}  // namespace

void determine_hypothetical_cross_sizes(FlexContainer& c) {
  bool row = c.row;
  // A row's height from its ratio is definite: stretched items take it
  // until the content has made the line taller.
  OptF inner_cross = cross_of(c.inner_known, row);
  if (!inner_cross && row && c.box.ratio_height)
    inner_cross = std::max(0.f, *c.box.ratio_height - c.box.pb.height);
  bool line_known = !c.multi_line && inner_cross.has_value();
  float line_cross = line_known ? *inner_cross : 0.f;
  for (FlexItem& it : c.items) {
    if (OptF own = cross_of(it.size, row)) {
      it.hypothetical_cross = clamp_cross(c, it, *own);
      continue;
    }
    // A stretched item of a single line of known cross size will take that
    // size whatever its content says; measuring it would be wasted work.
    // (Unless that size is not definite and the item has a ratio: whether
    // it is the size the item gives itself decides what its percentages
    // resolve against.)
    if (line_known && stretches(c, it) && (!it.ratio || cross_of(c.basis, row))) {
      it.hypothetical_cross = clamp_cross(c, it, line_cross - it.margins_cross());
      continue;
    }
    // A column item's ratio turns the height flexing gave it into its
    // width, with no floor from its content: the height is not its own.
    // (A height it sets that cannot resolve is its own, though: the width
    // keeps its content's min-content width as a floor, its automatic
    // minimum, which a minimum width of its own replaces.)
    if (width_from_ratio(c, it)) {
      float w = through_ratio(it.target_main * *it.ratio);
      if (!it.style->size.height.is_auto() && it.style->min_size.width.is_auto()) {
        Size<AvailableSpace> space{AvailableSpace::min_content(), AvailableSpace::max_content()};
        w = std::max(
            w, measure_child(c.t, it.node, {}, c.basis, space, SizingMode::ContentSize).width);
      }
      it.hypothetical_cross = clamp_cross(c, it, w);
      continue;
    }
    OptSize known;
    main_of(known, row) = it.target_main;
    Size<AvailableSpace> space =
        from_axes(AvailableSpace::definite(it.target_main), c.cross_space(), row);
    Size<float> s = measure_child(c.t, it.node, known, c.basis, space, SizingMode::InherentSize,
                                  c.definite(it));
    it.hypothetical_cross = clamp_cross(c, it, cross_of(s, row));
  }
}

void determine_line_cross_sizes(FlexContainer& c) {
  bool row = c.row;
  float pb = cross_of(c.box.pb, row);
  OptF known = cross_of(c.inner_known, row);
  for (FlexLine& line : c.lines) {
    // Items share the line's baseline: their first one, or the bottom of
    // their border box where they have none (CSS Flexbox §8.5). They do not
    // stretch, so their hypothetical size is their size. (Negative margins
    // may put the shared baseline above the line, or its items' ends.)
    float above = -INFINITY, below = -INFINITY;
    for (size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = c.items[i];
      if (!c.baseline_aligned(it)) continue;
      it.baseline =
          row ? child_baseline(c.t, it.node, from_axes(it.target_main, it.hypothetical_cross, row),
                               c.basis, c.definite(it))
              : 0.f;
      // (Wrap-reverse puts the cross start at the bottom; baselines are
      // shared from the top.)
      float over = c.wrap_reverse ? it.margin_cross_end : it.margin_cross_start;
      float under = c.wrap_reverse ? it.margin_cross_start : it.margin_cross_end;
      above = std::max(above, over + it.baseline);
      below = std::max(below, under + it.hypothetical_cross - it.baseline);
    }
    bool shared = std::isfinite(above);
    line.baseline = shared ? above : 0.f;
    line.below_baseline = shared ? below : 0.f;
    if (!c.multi_line && known) {
      line.cross = *known;
      line.as_sized = true;
      continue;
    }
    // (Across a single-line column the shared left edge does not widen the
    // line.)
    float largest = shared && (row || c.multi_line) ? above + below : 0.f;
    for (size_t i = line.begin; i < line.end; ++i) {
      const FlexItem& it = c.items[i];
      largest = std::max(largest, cross_contribution(c, it, true) + it.margins_cross());
    }
    // (Negative margins may make the group's extent negative: a line is
    // never less than empty.)
    line.cross = std::max(0.f, largest);
    // (A single line whose height its content gives is as it was where the
    // old margins give it the same height.)
    if (c.sized_basis)
      line.as_sized = c.multi_line ? as_sized(c, line, largest, shared ? above + below : -INFINITY)
                                   : cross_as_sized(c, line) == largest;
    if (!c.multi_line) {
      float outer = clamp_opt(largest + pb, cross_of(c.box.min, row), cross_of(c.box.max, row));
      line.cross = std::max(0.f, outer - pb);
    }
  }

  if (known) {
    c.inner_cross = *known;
  } else {
    float sum = 0;
    for (const FlexLine& line : c.lines) sum += line.cross;
    if (c.lines.size() > 1) sum += c.cross_gap * float(c.lines.size() - 1);
    // A wrapping column's min-content width is its widest item's, not that
    // of all its lines, and a width fitted to the space shrinks to it (as
    // browsers size such a container).
    if (!row && c.multi_line) {
      AvailableSpace space = cross_of(c.inner_available, row);
      if (space.kind == AvailableSpace::Kind::MinContent) {
        sum = widest_min_content(c, false);
      } else {
        float asked = c.lines.size() > 1 ? c.cross_gap * float(c.lines.size() - 1) : 0.f;
        for (const FlexLine& line : c.lines) {
          // (Baseline-aligned items line up their left edges: the line
          // holds the group they make too.)
          float widest = 0, over = -INFINITY, under = -INFINITY;
          for (size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& it = c.items[i];
            float w = cross_contribution(c, it, false);
            widest = std::max(widest, w + it.margins_cross());
            if (!c.baseline_aligned(it)) continue;
            over = std::max(over, c.wrap_reverse ? it.margin_cross_end : it.margin_cross_start);
            under =
                std::max(under, w + (c.wrap_reverse ? it.margin_cross_start : it.margin_cross_end));
          }
          if (std::isfinite(over)) widest = std::max(widest, over + under);
          asked += widest;
        }
        if (space.kind == AvailableSpace::Kind::MaxContent)
          sum = asked;
        else if (space.is_definite())
          sum = asked > space.value ? std::max(space.value, widest_min_content(c, true)) : asked;
      }
    }
    float outer = clamp_opt(sum + pb, cross_of(c.box.min, row), cross_of(c.box.max, row));
    c.inner_cross = std::max(0.f, outer - pb);
  }
}

void stretch_lines(FlexContainer& c) {
  if (!c.multi_line || c.lines.empty()) return;
  AlignContent ac = c.style.align_content.value_or(AlignContent::Stretch);
  if (ac != AlignContent::Stretch) return;
  float used = c.cross_gap * float(c.lines.size() - 1);
  for (const FlexLine& line : c.lines) used += line.cross;
  float extra = c.inner_cross - used;
  if (extra <= 0) return;
  // Each line takes a whole number of 1/64 px steps: counted from the
  // physical start, the lines up to each take their share of the whole,
  // rounded to the nearest step.
  double steps = std::round(double(extra) * 64.0);
  size_t n = c.lines.size();
  double before = 0;
  for (size_t k = 1; k <= n; ++k) {
    double upto = std::floor(double(k) * steps / double(n) + 0.5);
    c.lines[c.wrap_reverse ? n - k : k - 1].cross += float(upto - before) / 64.f;
    before = upto;
  }
}

void determine_used_cross_sizes(FlexContainer& c) {
  for (const FlexLine& line : c.lines) {
    for (size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = c.items[i];
      it.cross = stretches(c, it) ? stretched_cross(c, it, line) : it.hypothetical_cross;
    }
  }
  if (!c.multi_line || c.row) return;
  // In wrapping columns an item's width fits the line it is in, which may be
  // wider than the container; a width a ratio gives fits nothing.
  for (const FlexLine& line : c.lines) {
    for (size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = c.items[i];
      if (stretches(c, it) || cross_of(it.size, c.row) || width_from_ratio(c, it) ||
          line.cross <= it.hypothetical_cross + it.margins_cross())
        continue;
      OptSize known;
      main_of(known, c.row) = it.target_main;
      Size<AvailableSpace> space = from_axes(AvailableSpace::definite(it.target_main),
                                             AvailableSpace::definite(line.cross), c.row);
      Size<float> s = measure_child(c.t, it.node, known, c.basis, space, SizingMode::InherentSize,
                                    c.definite(it));
      it.cross = clamp_cross(c, it, cross_of(s, c.row));
    }
  }
}

}  // namespace layout::detail
