// The grid track sizing algorithm (CSS Grid §12).

#include <algorithm>
#include <cmath>
#include <limits>

#include "grid.hpp"

namespace layout::detail {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
using K = TrackBreadth::Kind;

bool intrinsic(K k) { return k == K::Auto || k == K::MinContent || k == K::MaxContent; }

// A fixed breadth in pixels, or none (intrinsic, flexible, or a percentage of
// an indefinite size, which then behaves as auto).
OptF fixed(const TrackBreadth& b, OptF inner) {
  if (b.kind == K::Px) return finite(b.value) ? OptF(std::max(0.f, b.value)) : OptF(0.f);
  if (b.kind == K::Percent && inner && finite(b.value))
    return std::max(0.f, percent_of(b.value, *inner));
  return std::nullopt;
}

K min_kind(const TrackBreadth& b, OptF inner) {
  if (fixed(b, inner)) return K::Px;
  if (b.kind == K::Fr || b.kind == K::Percent) return K::Auto;
  return b.kind;
}
K max_kind(const TrackBreadth& b, OptF inner) {
  if (fixed(b, inner)) return K::Px;
  if (b.kind == K::Percent) return K::Auto;
  return b.kind;
}

float flex_of(const GridTrack& t) {
  return finite(t.sizing.max.value) ? std::max(0.f, t.sizing.max.value) : 0.f;
}

struct Sizer {
  Impl& t;
  std::vector<GridTrack>& tracks;
  std::vector<GridItem>& items;
  GridAxis axis;
  float gap;
  OptF inner;
  OptSize grid_inner;

  bool columns() const { return axis == GridAxis::Columns; }
  int32_t start(const GridItem& it) const { return columns() ? it.col_start : it.row_start; }
  int32_t end(const GridItem& it) const { return columns() ? it.col_end : it.row_end; }
  bool flexible(const GridTrack& tr) const { return max_kind(tr.sizing.max, inner) == K::Fr; }

  // The item's outer size on this axis under a min- or max-content constraint.
  float contribution(GridItem& it, bool max_content) {
    return content_contribution(it, max_content) + (columns() ? 0.f : it.baseline_shim);
  }

  // The border-box width an item has while its rows are sized: its own
  // within its limits, the area's where it stretches, or else what its
  // content takes in the area.
  float row_item_width(GridItem& it, const ResolvedStyle& r, AvailableSpace kind) {
    OptF width = r.size.width;
    if (!width && it.stretch_width) {
      width = it.width - horizontal(r.margin);
      // (A ratio item under `normal` keeps the width its padding floor gives.)
      if (it.justify_normal && aspect_ratio(*it.style))
        width = std::max(*width, r.pb.height * *aspect_ratio(*it.style));
    }
    if (width) return std::max(clamp_opt(*width, r.min.width, r.max.width), r.pb.width);
    // A width fitted to the area is settled first: percentages inside
    // resolve against it.
    return measure_child(t, it.node, {}, {it.width, std::nullopt},
                         {AvailableSpace::definite(it.width), kind})
        .width;
  }

  // Whether the item's height follows, through a percentage, rows that are
  // sized from content; `percent_rows_set` counts percentage rows as set.
  bool follows_rows(const GridItem& it, bool percent_rows_set) const {
    const Style& s = *it.style;
    if (s.size.height.kind != Length::Kind::Percent &&
        s.min_size.height.kind != Length::Kind::Percent &&
        s.max_size.height.kind != Length::Kind::Percent)
      return false;
    auto set = [&](const TrackBreadth& b) {
      return (percent_rows_set && b.kind == K::Percent) || fixed(b, inner);
    };
    for (int32_t i = it.row_start; i < it.row_end; ++i)
      if (!set(tracks[size_t(i)].sizing.min) || !set(tracks[size_t(i)].sizing.max)) return true;
    return false;
  }

  // Items aligned by their baselines in the row they start in share the
  // lowest of them: each is taller there by how far its own lies above it.
  void baseline_shims() {
    bool any = false;
    for (GridItem& it : items) {
      it.baseline_shim = 0;
      any |= it.baseline;
    }
    if (!any) return;
    std::vector<float> above(tracks.size(), -INF), own(items.size(), NAN);
    for (size_t i = 0; i < items.size(); ++i) {
      GridItem& it = items[i];
      if (!it.baseline) continue;
      const ResolvedStyle r = resolve_style_with(*it.style, {it.width, std::nullopt});
      AvailableSpace kind = AvailableSpace::max_content();
      float width = row_item_width(it, r, kind);
      OptSize parent{it.width, std::nullopt};
      float height = measure_child(t, it.node, {width, std::nullopt}, parent,
                                   {AvailableSpace::definite(it.width), kind})
                         .height;
      // (A height the item sets is definite for its content; one its
      // content gives is not.)
      float b =
          own_baseline(t, it.node, {width, height}, parent, {true, r.size.height.has_value()});
      // An item without a baseline of its own whose height follows the
      // intrinsic rows it spans through a percentage keeps to the start: the
      // baseline its border box makes would move them (CSS Grid §6.4).
      // (A percentage row is no intrinsic one: it resolves against the
      // height found, as a fixed row does, and the item keeps its place in
      // the group there; while the rows are sized it behaves as an automatic
      // row, so the item's border box sets no baseline for them.)
      if (std::isnan(b) && follows_rows(it, true)) {
        it.baseline = false;
        continue;
      }
      if (std::isnan(b) && follows_rows(it, false)) continue;
      own[i] = r.margin.top + (std::isnan(b) ? height : b);
      above[size_t(it.row_start)] = std::max(above[size_t(it.row_start)], own[i]);
    }
    for (size_t i = 0; i < items.size(); ++i) {
      GridItem& it = items[i];
      if (it.baseline && !std::isnan(own[i]))
        it.baseline_shim = above[size_t(it.row_start)] - own[i];
    }
  }

  float content_contribution(GridItem& it, bool max_content) {
    std::optional<float>& slot =
        columns() ? (max_content ? it.max_content_width : it.min_content_width)
                  : (max_content ? it.max_content_height : it.min_content_height);
    if (slot) return *slot;
    AvailableSpace kind =
        max_content ? AvailableSpace::max_content() : AvailableSpace::min_content();
    float v;
    if (columns() && it.area_height) {
      // Once the rows are known, a stretched height goes through the ratio.
      float h = *it.area_height;
      const ResolvedStyle r = resolve_style_with(*it.style, {std::nullopt, h});
      OptF height;
      if (it.stretch_height)
        height =
            std::max(clamp_opt(h - vertical(r.margin), r.min.height, r.max.height), r.pb.height);
      v = measure_child(t, it.node, {std::nullopt, height}, {std::nullopt, h},
                        {kind, AvailableSpace::definite(h)})
              .width +
          horizontal(r.margin);
    } else if (columns()) {
      Edges<float> m = resolve_margin(it.style->margin, std::nullopt);
      v = measure_child(t, it.node, {}, {}, {kind, AvailableSpace::max_content()}).width +
          horizontal(m);
    } else {
      // The area's width is the space for the margin box: the child takes
      // its margins off it.
      // Measured at the width the item will have: its own within its
      // limits, or the area's when it stretches.
      const ResolvedStyle r = resolve_style_with(*it.style, {it.width, std::nullopt});
      const Edges<float>& m = r.margin;
      OptF width = row_item_width(it, r, kind);
      AvailableSpace space = AvailableSpace::definite(it.width);
      v = measure_child(t, it.node, {width, std::nullopt}, {it.width, std::nullopt}, {space, kind})
              .height +
          vertical(m);
    }
    slot = v;
    return v;
  }

  // An item with a fixed preferred size contributes its min-content size.
  // Otherwise it is the outer size the item's minimum gives it, never less
  // than its padding and border; the automatic minimum is content-based,
  // except for scroll containers and items spanning a flexible track (CSS
  // Grid §6.6, §12.3).
  float minimum_contribution(GridItem& it) {
    const Style& s = *it.style;
    if ((columns() ? s.size.width : s.size.height).kind == Length::Kind::Px)
      return contribution(it, false);
    const Length& min = columns() ? s.min_size.width : s.min_size.height;
    OptF basis;
    if (!columns()) basis = it.width;
    Edges<float> m = resolve_margin(s.margin, basis);
    float margins = columns() ? horizontal(m) : vertical(m);
    float pb = columns() ? horizontal(resolve_padding(s.padding, basis)) +
                               horizontal(resolve_padding(s.border, basis))
                         : vertical(resolve_padding(s.padding, basis)) +
                               vertical(resolve_padding(s.border, basis));
    if (!min.is_auto()) return std::max(resolve_or_zero(min, std::nullopt), pb) + margins;
    if (s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible) return pb + margins;
    // Only an item spanning a track of automatic minimum has a content-based
    // automatic minimum (CSS Grid §6.6).
    bool spans_auto = false;
    for (int32_t i = start(it); i < end(it); ++i)
      spans_auto |= min_kind(tracks[size_t(i)].sizing.min, inner) == K::Auto;
    if (!spans_auto) return pb + margins;
    if (end(it) - start(it) > 1) {
      for (int32_t i = start(it); i < end(it); ++i)
        if (flexible(tracks[size_t(i)])) return pb + margins;
    }
    return contribution(it, false);
  }

  float spanned_sum(int32_t a, int32_t b, bool growth) const {
    float sum = gap * float(b - a - 1);
    for (int32_t i = a; i < b; ++i) {
      const GridTrack& tr = tracks[size_t(i)];
      sum += growth && std::isfinite(tr.growth) ? tr.growth : tr.base;
    }
    return sum;
  }

  void init() {
    for (GridTrack& tr : tracks) {
      OptF mn = fixed(tr.sizing.min, inner);
      OptF mx = fixed(tr.sizing.max, inner);
      tr.base = mn.value_or(0.f);
      tr.growth = mx ? std::max(*mx, tr.base) : INF;
    }
  }

  void single_span_items() {
    for (GridItem& it : items) {
      int32_t a = start(it);
      if (end(it) - a != 1) continue;
      GridTrack& tr = tracks[size_t(a)];
      if (flexible(tr)) continue;
      switch (min_kind(tr.sizing.min, inner)) {
        case K::MinContent:
          tr.base = std::max(tr.base, contribution(it, false));
          break;
        case K::MaxContent:
          tr.base = std::max(tr.base, contribution(it, true));
          break;
        case K::Auto: {
          float v = minimum_contribution(it);
          // Limited by a fixed maximum (CSS Grid §12.5, "limited contribution").
          if (OptF mx = fixed(tr.sizing.max, inner)) v = std::min(v, std::max(*mx, tr.base));
          tr.base = std::max(tr.base, v);
          break;
        }
        default:
          break;
      }
      switch (max_kind(tr.sizing.max, inner)) {
        case K::MinContent:
          tr.growth = std::max(std::isfinite(tr.growth) ? tr.growth : 0.f, contribution(it, false));
          break;
        case K::MaxContent:
        case K::Auto:
          tr.growth = std::max(std::isfinite(tr.growth) ? tr.growth : 0.f, contribution(it, true));
          break;
        default:
          break;
      }
      if (tr.growth < tr.base) tr.growth = tr.base;
    }
  }

  // How `extra` is shared equally among `targets` (CSS Grid §12.5.1): first
  // each up to its limit (a base size up to the growth limit), then what is
  // left among the targets whose maximum is intrinsic, or else all of them.
  // Returns each target's increase, leaving the tracks as they are.
  std::vector<float> share(float extra, const std::vector<GridTrack*>& targets, bool to_growth) {
    std::vector<float> add(targets.size(), 0.f);
    if (!(extra > 0) || targets.empty()) return add;
    // A growth limit grows only while infinite or marked as such.
    auto room = [&](size_t i) {
      const GridTrack& tr = *targets[i];
      if (to_growth) return !std::isfinite(tr.growth) || tr.infinitely_growable ? INF : 0.f;
      return std::max(0.f, (std::isfinite(tr.growth) ? tr.growth : INF) - tr.base);
    };
    // In 1/64 px steps as browsers share it: the targets by their room,
    // smallest first, each taking its share of what is left.
    std::vector<size_t> order(targets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return room(a) < room(b); });
    size_t n = order.size();
    for (size_t i : order) {
      float give = std::min(to_step(extra / float(n--)), room(i));
      add[i] += give;
      extra -= give;
    }
    if (extra > 1e-4f) {
      std::vector<size_t> beyond;
      for (size_t i = 0; i < targets.size(); ++i)
        if (to_growth || intrinsic(max_kind(targets[i]->sizing.max, inner))) beyond.push_back(i);
      if (beyond.empty())
        for (size_t i = 0; i < targets.size(); ++i) beyond.push_back(i);
      size_t m = beyond.size();
      for (size_t i : beyond) {
        float give = to_step(extra / float(m--));
        add[i] += give;
        extra -= give;
      }
    }
    return add;
  }

  // Items spanning several tracks, none of them flexible, in groups of equal
  // span from the smallest (CSS Grid §12.5 step 3). In each sub-step every
  // item of a group plans its increases from the same sizes, and each track
  // takes the largest increase planned for it.
  void multi_span_items() {
    auto span = [&](const GridItem& it) { return end(it) - start(it); };
    std::vector<GridItem*> spanning;
    for (GridItem& it : items) {
      if (span(it) < 2) continue;
      bool crosses_flexible = false;
      for (int32_t i = start(it); i < end(it); ++i) crosses_flexible |= flexible(tracks[size_t(i)]);
      if (!crosses_flexible) spanning.push_back(&it);
    }
    std::stable_sort(spanning.begin(), spanning.end(),
                     [&](GridItem* x, GridItem* y) { return span(*x) < span(*y); });
    std::vector<float> planned(tracks.size());
    std::vector<bool> touched(tracks.size());
    std::vector<GridTrack*> targets;
    std::vector<size_t> target_index;
    for (size_t g = 0; g < spanning.size();) {
      size_t h = g;
      while (h < spanning.size() && span(*spanning[h]) == span(*spanning[g])) ++h;
      auto step = [&](auto&& wanted, auto&& contribution_of, bool growth,
                      bool mark_growable = false) {
        std::fill(planned.begin(), planned.end(), 0.f);
        std::fill(touched.begin(), touched.end(), false);
        for (size_t k = g; k < h; ++k) {
          GridItem& it = *spanning[k];
          int32_t a = start(it), b = end(it);
          targets.clear();
          target_index.clear();
          for (int32_t i = a; i < b; ++i) {
            if (!wanted(tracks[size_t(i)])) continue;
            targets.push_back(&tracks[size_t(i)]);
            target_index.push_back(size_t(i));
            touched[size_t(i)] = true;
          }
          if (targets.empty()) continue;
          std::vector<float> add =
              share(contribution_of(it) - spanned_sum(a, b, growth), targets, growth);
          for (size_t j = 0; j < add.size(); ++j)
            planned[target_index[j]] = std::max(planned[target_index[j]], add[j]);
        }
        for (size_t i = 0; i < tracks.size(); ++i) {
          GridTrack& tr = tracks[i];
          if (growth && mark_growable && !std::isfinite(tr.growth) && touched[i]) {
            tr.infinitely_growable = true;
            tr.growth = tr.base + planned[i];
            continue;
          }
          if (planned[i] <= 0) continue;
          if (!growth)
            tr.base += planned[i];
          else
            tr.growth = (std::isfinite(tr.growth) ? tr.growth : tr.base) + planned[i];
        }
      };
      auto minimum = [&](GridItem& it) { return minimum_contribution(it); };
      auto min_content = [&](GridItem& it) { return contribution(it, false); };
      auto max_content = [&](GridItem& it) { return contribution(it, true); };
      step([&](const GridTrack& tr) { return intrinsic(min_kind(tr.sizing.min, inner)); }, minimum,
           false);
      step(
          [&](const GridTrack& tr) {
            K k = min_kind(tr.sizing.min, inner);
            return k == K::MinContent || k == K::MaxContent;
          },
          min_content, false);
      step([&](const GridTrack& tr) { return min_kind(tr.sizing.min, inner) == K::MaxContent; },
           max_content, false);
      for (GridTrack& tr : tracks)
        if (tr.growth < tr.base) tr.growth = tr.base;
      // Growth limits this step makes finite may still grow in the next.
      for (GridTrack& tr : tracks) tr.infinitely_growable = false;
      step([&](const GridTrack& tr) { return intrinsic(max_kind(tr.sizing.max, inner)); },
           min_content, true, true);
      step(
          [&](const GridTrack& tr) {
            K k = max_kind(tr.sizing.max, inner);
            return k == K::MaxContent || k == K::Auto;
          },
          max_content, true);
      g = h;
    }
  }

  // Items in flexible tracks raise those tracks' base sizes (§12.5 step 4).
  void flexible_span_items() {
    std::vector<GridTrack*> targets;
    for (GridItem& it : items) {
      int32_t a = start(it), b = end(it);
      targets.clear();
      for (int32_t i = a; i < b; ++i) {
        GridTrack& tr = tracks[size_t(i)];
        if (flexible(tr) && min_kind(tr.sizing.min, inner) == K::Auto) targets.push_back(&tr);
      }
      if (targets.empty()) continue;
      float extra = minimum_contribution(it) - spanned_sum(a, b, false);
      float flex_sum = 0, target_sum = 0;
      for (GridTrack* tr : targets) {
        flex_sum += flex_of(*tr);
        target_sum += tr->base;
      }
      if (flex_sum <= 0) {
        if (extra > 0)
          for (GridTrack* tr : targets) tr->base += extra / float(targets.size());
        continue;
      }
      // Each track grows to its factor's share of what the item needs of
      // them, whatever the others hold, rather than sharing the excess.
      float need = extra + target_sum;
      if (need <= 0) continue;
      // (In 1/64 px steps, each share cut and what it cut carried on to
      // the next, so that the shares add up to the whole.)
      float given = 0, factors = 0;
      for (GridTrack* tr : targets) {
        factors += flex_of(*tr);
        float upto = factors >= flex_sum ? need : to_step(need * factors / flex_sum);
        tr->base = std::max(tr->base, upto - given);
        given = upto;
      }
    }
  }

  float gaps() const { return tracks.empty() ? 0.f : gap * float(tracks.size() - 1); }

  float base_sum() const {
    float s = gaps();
    for (const GridTrack& tr : tracks) s += tr.base;
    return s;
  }

  // Where runs of tracks start: every explicit track, and implicit tracks
  // of one size run on until an item starts or ends.
  std::vector<bool> run_edges() const {
    std::vector<bool> edge(tracks.size() + 1, false);
    edge[0] = edge[tracks.size()] = true;
    for (const GridItem& it : items) {
      edge[size_t(std::clamp(start(it), 0, int32_t(tracks.size())))] = true;
      edge[size_t(std::clamp(end(it), 0, int32_t(tracks.size())))] = true;
    }
    for (size_t i = 1; i < tracks.size(); ++i)
      if (tracks[i].region == 0 || tracks[i].region != tracks[i - 1].region ||
          !(tracks[i].sizing == tracks[i - 1].sizing))
        edge[i] = true;
    return edge;
  }

  void maximize(AvailableSpace constraint) {
    if (inner) {
      float free = *inner - base_sum();
      if (free > 0) {
        // Only up to the growth limits, as browsers share it: by runs of
        // tracks (see run_edges), each its tracks' share of what is left,
        // those with the least room per track first, so that what a run
        // cannot take goes to the others; where flexible tracks take what
        // is left, those with the least room in all first, and what a later
        // run cannot take goes to the flexible ones.
        struct Run {
          size_t a, b;
          float room;
        };
        std::vector<Run> runs;
        std::vector<bool> edge = run_edges();
        size_t n = 0;
        for (size_t a = 0; a < tracks.size();) {
          size_t b = a + 1;
          while (!edge[b]) ++b;
          float room = 0;
          for (size_t i = a; i < b; ++i) room += std::max(0.f, tracks[i].growth - tracks[i].base);
          if (room > 0) {
            runs.push_back({a, b, room});
            n += b - a;
          }
          a = b;
        }
        bool any_flexible = std::any_of(tracks.begin(), tracks.end(),
                                        [&](const GridTrack& tr) { return flexible(tr); });
        std::stable_sort(runs.begin(), runs.end(), [&](const Run& x, const Run& y) {
          if (any_flexible) return x.room < y.room;
          return x.room * float(y.b - y.a) < y.room * float(x.b - x.a);
        });
        for (const Run& r : runs) {
          size_t c = r.b - r.a;
          float give = std::min(to_step(free * float(c) / float(n)), r.room);
          n -= c;
          free -= give;
          for (size_t i = r.a; i < r.b; ++i, --c) {
            // (A track that reaches its growth limit ends on it, though its
            // base size was off the steps.)
            float room = std::max(0.f, tracks[i].growth - tracks[i].base);
            float part = give / float(c) >= room ? room : to_step(give / float(c));
            tracks[i].base += part;
            give -= part;
          }
        }
      }
    } else if (constraint.kind == AvailableSpace::Kind::MaxContent) {
      for (GridTrack& tr : tracks) tr.base = std::max(tr.base, tr.growth);
    }
  }

  void expand_flexible(AvailableSpace constraint) {
    bool any = false;
    for (const GridTrack& tr : tracks) any |= flexible(tr);
    if (!any) return;
    float fr = 0;
    if (inner) {
      std::vector<bool> inflexible(tracks.size(), false);
      for (size_t round = 0; round <= tracks.size(); ++round) {
        float leftover = *inner - gaps(), flex_sum = 0;
        for (size_t i = 0; i < tracks.size(); ++i) {
          if (flexible(tracks[i]) && !inflexible[i])
            flex_sum += flex_of(tracks[i]);
          else
            leftover -= tracks[i].base;
        }
        fr = leftover / std::max(1.f, flex_sum);
        bool changed = false;
        for (size_t i = 0; i < tracks.size(); ++i) {
          if (flexible(tracks[i]) && !inflexible[i] && tracks[i].base > fr * flex_of(tracks[i])) {
            inflexible[i] = true;
            changed = true;
          }
        }
        if (!changed) break;
      }
    } else if (constraint.kind == AvailableSpace::Kind::MaxContent) {
      for (const GridTrack& tr : tracks) {
        if (!flexible(tr)) continue;
        float f = flex_of(tr);
        fr = std::max(fr, f > 1 ? tr.base / f : tr.base);
      }
      for (GridItem& it : items) {
        int32_t a = start(it), b = end(it);
        float flex_sum = 0, fixed_sum = gap * float(b - a - 1);
        for (int32_t i = a; i < b; ++i) {
          const GridTrack& tr = tracks[size_t(i)];
          if (flexible(tr))
            flex_sum += flex_of(tr);
          else
            fixed_sum += tr.base;
        }
        if (flex_sum == 0) continue;
        fr = std::max(fr, (contribution(it, true) - fixed_sum) / std::max(1.f, flex_sum));
      }
    }
    if (!finite(fr) || fr < 0) fr = 0;
    // Each share is cut to the 1/64 px step below and what is cut carries
    // over to the next flexible track, in single precision as browsers lay
    // them out: a share that rounding leaves a hair below a step is cut to
    // the step below it.
    // A track whose base size is above its share keeps it, and passes what
    // was cut on untouched.
    float carried = 0;
    for (GridTrack& tr : tracks) {
      if (!flexible(tr)) continue;
      float share = fr * flex_of(tr);
      if (tr.base > share) continue;
      float want = share + carried;
      float step = std::floor(want * 64.f) / 64.f;
      if (!(std::fabs(want) < 1e7f)) step = want;
      carried = want - step;
      tr.base = std::max(tr.base, step);
    }
  }

  void stretch_auto_tracks() {
    if (!inner) return;
    float free = *inner - base_sum();
    if (free <= 0) return;
    size_t n = 0;
    for (const GridTrack& tr : tracks) n += max_kind(tr.sizing.max, inner) == K::Auto;
    if (n == 0) return;
    // In 1/64 px steps, as browsers share it among runs of tracks: a run of
    // implicit tracks of one size that no item starts or ends inside takes
    // its tracks' shares at once, each run its share of what is left.
    std::vector<bool> edge = run_edges();
    for (size_t a = 0; a < tracks.size();) {
      size_t b = a + 1;
      while (!edge[b]) ++b;
      if (max_kind(tracks[a].sizing.max, inner) == K::Auto) {
        size_t c = b - a;
        float add = to_step(free * float(c) / float(n));
        n -= c;
        free -= add;
        for (size_t i = a; i < b; ++i, --c) {
          float part = to_step(add / float(c));
          tracks[i].base += part;
          add -= part;
        }
      }
      a = b;
    }
  }
};

}  // namespace

void size_tracks(Impl& t, std::vector<GridTrack>& tracks, std::vector<GridItem>& items,
                 GridAxis axis, float gap, OptF inner, AvailableSpace constraint,
                 OptSize grid_inner, bool stretch_auto) {
  Sizer s{t, tracks, items, axis, gap, inner, grid_inner};
  if (axis == GridAxis::Rows) s.baseline_shims();
  s.init();
  s.single_span_items();
  s.multi_span_items();
  s.flexible_span_items();
  for (GridTrack& tr : tracks)
    if (!std::isfinite(tr.growth)) tr.growth = tr.base;
  s.maximize(constraint);
  s.expand_flexible(constraint);
  if (stretch_auto) s.stretch_auto_tracks();
}

}  // namespace layout::detail
