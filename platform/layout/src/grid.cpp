// Grid layout's driver: the grid's size, content alignment of the tracks and
// self alignment of the items in their areas (CSS Grid §11, CSS Box Alignment).

#include "grid.hpp"

#include <cmath>

namespace layout::detail {

namespace {

struct Spacing {
  float start = 0;
  float between = 0;
};

Spacing distribute(std::optional<AlignContent> mode, float free, size_t count) {
  switch (mode.value_or(AlignContent::Start)) {
    case AlignContent::End:
    case AlignContent::FlexEnd:
      return {free, 0};
    case AlignContent::Center:
      return {to_step(free / 2), 0};
    case AlignContent::SpaceBetween:
      if (free <= 0 || count < 2) return {0, 0};
      return {0, to_step(free / float(count - 1))};
    case AlignContent::SpaceAround:
      if (free <= 0 || count == 0) return {0, 0};
      return {to_step(free / float(count) / 2), to_step(free / float(count))};
    case AlignContent::SpaceEvenly:
      if (free <= 0 || count == 0) return {0, 0};
      return {to_step(free / float(count + 1)), to_step(free / float(count + 1))};
    default:
      return {0, 0};
  }
}

void place_tracks(std::vector<GridTrack>& tracks, float inner, float gap,
                  std::optional<AlignContent> mode) {
  float used = tracks.empty() ? 0.f : gap * float(tracks.size() - 1);
  for (const GridTrack& tr : tracks) used += tr.base;
  Spacing sp = distribute(mode, inner - used, tracks.size());
  float at = sp.start;
  for (GridTrack& tr : tracks) {
    tr.offset = at;
    at += tr.base + gap + sp.between;
  }
}

float area_size(const std::vector<GridTrack>& tracks, int32_t a, int32_t b, float gap) {
  float s = gap * float(b - a - 1);
  for (int32_t i = a; i < b; ++i) s += tracks[size_t(i)].base;
  return s;
}

bool stretch_content(std::optional<AlignContent> mode) {
  return !mode || *mode == AlignContent::Stretch;
}

// Sizes one axis and returns its content size: the known one, or one fitted
// to the constraint within the container's limits. `gap_percent` is the
// fraction a percentage gap of a content size is: it counts 0 until the size
// is found, then the tracks are sized again against that size with the gap
// its share of it, which is stored in `*gap_used`.
float size_axis(Impl& t, const std::vector<GridTrack>& initial, std::vector<GridTrack>& tracks,
                std::vector<GridItem>& items, GridAxis axis, float gap, OptF known,
                AvailableSpace constraint, OptSize grid_inner, bool stretch, float pb, OptF min,
                OptF max, std::vector<GridTrack>* content_tracks = nullptr,
                OptF gap_percent = std::nullopt, float* gap_used = nullptr) {
  auto run = [&](OptF inner, AvailableSpace kind) {
    tracks = initial;
    size_tracks(t, tracks, items, axis, gap, inner, kind, grid_inner, stretch);
    float sum = tracks.empty() ? 0.f : gap * float(tracks.size() - 1);
    for (const GridTrack& tr : tracks) sum += tr.base;
    return sum;
  };
  if (known) {
    // A height the first pass found from the content holds the rows sized
    // again within it, with a percentage gap resolved against it.
    if (gap_percent) {
      gap = std::max(0.f, percent_of(*gap_percent, *known));
      if (gap_used) *gap_used = gap;
    }
    run(known, AvailableSpace::definite(*known));
    if (content_tracks) *content_tracks = tracks;
    return *known;
  }
  float content;
  if (constraint.kind == AvailableSpace::Kind::MinContent) {
    content = run(std::nullopt, AvailableSpace::min_content());
  } else {
    content = run(std::nullopt, AvailableSpace::max_content());
    if (constraint.is_definite() && content > constraint.value)
      content = std::max(run(std::nullopt, AvailableSpace::min_content()), constraint.value);
  }
  float inner = std::max(0.f, clamp_opt(content + pb, min, max) - pb);
  // Rows of a content-sized height are sized again against that height for
  // their percentages and flexible tracks, or for the room a minimum height
  // leaves; a maximum alone does not shrink them.
  bool again = axis == GridAxis::Columns || inner > content;
  for (const GridTrack& tr : initial)
    again |= tr.sizing.min.kind == TrackBreadth::Kind::Percent ||
             tr.sizing.max.kind == TrackBreadth::Kind::Percent ||
             tr.sizing.max.kind == TrackBreadth::Kind::Fr;
  if (content_tracks) *content_tracks = tracks;
  if (gap_percent) {
    gap = std::max(0.f, percent_of(*gap_percent, inner));
    if (gap_used) *gap_used = gap;
    again = true;
  }
  if (again) run(inner, AvailableSpace::definite(inner));
  return inner;
}

float self_offset(AlignItems mode, float free) {
  switch (mode) {
    case AlignItems::End:
    case AlignItems::FlexEnd:
      return free;
    case AlignItems::Center:
      return to_step(free / 2);
    default:
      return 0;
  }
}

float static_fraction(std::optional<AlignItems> mode) {
  switch (mode.value_or(AlignItems::Start)) {
    case AlignItems::End:
    case AlignItems::FlexEnd:
      return 1;
    case AlignItems::Center:
      return 0.5f;
    default:
      return 0;
  }
}

// Whether a box holds a ratio box among its in-flow children, or deeper
// through flex boxes and grids of automatic height, whose width its height
// may give.
bool holds_ratio(const Impl& t, uint32_t node) {
  for (NodeId id : t.nodes[node].children) {
    const Style& cs = t.styles[index_of(id)];
    if (in_flow(cs) && aspect_ratio(cs)) return true;
    // A flex box or grid of automatic height passes the height on to its
    // children.
    if (in_flow(cs) && cs.size.height.is_auto() &&
        (cs.display == Display::Flex || cs.display == Display::Grid) &&
        holds_ratio(t, index_of(id)))
      return true;
  }
  return false;
}

// A percentage height or maximum height: a row's height sets the box's
// height through it, where a percentage minimum alone leaves it to the
// content.
bool set_percent_height(const Style& s) {
  return s.size.height.kind == Length::Kind::Percent ||
         s.max_size.height.kind == Length::Kind::Percent;
}

bool percent_height(const Style& s) {
  return s.size.height.kind == Length::Kind::Percent ||
         s.min_size.height.kind == Length::Kind::Percent ||
         s.max_size.height.kind == Length::Kind::Percent;
}

// A wrapping column: its lines break at its height, so its width follows it.
bool column_wrap(const Style& s) {
  return s.display == Display::Flex && s.flex_wrap != FlexWrap::NoWrap &&
         (s.flex_direction == FlexDirection::Column ||
          s.flex_direction == FlexDirection::ColumnReverse);
}

// Whether an item's width may follow the height its row gives it through
// percentages: its own height's, or, where it is stretched to the row, its
// children's (a wrapping column breaks its lines there), or its own lines'
// as a wrapping column.
bool height_dependent(const Impl& t, const GridItem& it) {
  if (it.stretch_height ? percent_height(*it.style) : set_percent_height(*it.style)) return true;
  if (!it.stretch_height) return false;
  if (column_wrap(*it.style)) return true;
  for (NodeId id : t.nodes[it.node].children) {
    const Style& cs = t.styles[index_of(id)];
    if (in_flow(cs) && percent_height(cs)) return true;
  }
  return false;
}

bool width_follows_height(Impl& t, uint32_t node);

// Whether a grid item's column contributions follow the height its rows
// give it: a ratio item of automatic width that its area's height sizes,
// or an item stretched to that height that passes it on to a ratio box, in
// columns sized from their content.
bool follows_area_height(Impl& t, const Style& grid, const std::vector<GridTrack>& cols,
                         const std::vector<GridTrack>& rows, bool width_known, const GridItem& it) {
  using K = TrackBreadth::Kind;
  auto content = [&](const TrackBreadth& z) {
    return z.kind == K::Auto || z.kind == K::MinContent || z.kind == K::MaxContent ||
           ((z.kind == K::Percent || z.kind == K::Fr) && !width_known);
  };
  bool intrinsic = false, flexible = false, contributions = false;
  for (int32_t i = it.col_start; i < it.col_end; ++i) {
    const TrackSize& z = cols[size_t(i)].sizing;
    intrinsic |= content(z.min) || content(z.max);
    flexible |= z.max.kind == K::Fr;
    contributions |= content(z.max) || (content(z.min) && z.min.kind != K::Auto);
  }
  if (!intrinsic) return false;
  // Where only the automatic minimum of a flexible column is sized from
  // content, an item counts by its minimum contribution, and a minimum
  // width of its own sets that whatever the rows.
  if (!contributions && !it.style->min_size.width.is_auto()) return false;
  // An item spanning several columns, one of them flexible, has no
  // automatic minimum (CSS Grid §6.6), and in a known width the flexible
  // columns share the free space, not its contributions.
  if (width_known && flexible && it.col_end - it.col_start > 1) return false;
  // Rows of a fixed maximum give their size to the first column pass already.
  bool open_rows = false;
  for (int32_t i = it.row_start; i < it.row_end; ++i)
    open_rows |= rows[size_t(i)].sizing.max.kind != K::Px;
  if (!open_rows) return false;
  const Style& cs = *it.style;
  if (!aspect_ratio(cs))
    return (it.stretch_height || set_percent_height(cs)) && width_follows_height(t, it.node);
  if (percent_height(cs) && cs.size.width.kind != Length::Kind::Px) return true;
  AlignItems align = cs.align_self.value_or(grid.align_items.value_or(AlignItems::Stretch));
  return cs.size.width.kind != Length::Kind::Px && cs.size.height.kind != Length::Kind::Px &&
         align == AlignItems::Stretch && !cs.margin.top.is_auto() && !cs.margin.bottom.is_auto();
}

// A grid's items placed and its tracks, implicit ones included, before any
// sizing.
struct PlacedTracks {
  Placement placement;
  std::vector<GridTrack> columns, rows;
};

PlacedTracks placed_tracks(Impl& t, uint32_t node) {
  const Style& s = t.styles[node];
  std::vector<TrackSize> columns = expand_template(s.grid_template_columns);
  std::vector<TrackSize> rows = expand_template(s.grid_template_rows);
  Placement p = place_grid_items(t, node, int32_t(columns.size()), int32_t(rows.size()));
  std::vector<GridTrack> cols =
      build_tracks(columns, s.grid_auto_columns, p.column_offset, p.columns);
  std::vector<GridTrack> rws = build_tracks(rows, s.grid_auto_rows, p.row_offset, p.rows);
  return {std::move(p), std::move(cols), std::move(rws)};
}

// Whether a box stretched to a height may pass it on to a ratio box among
// its in-flow children, or deeper through flex boxes and grids of automatic
// height, whose width then follows it; a set width stops it.
bool width_follows_height(Impl& t, uint32_t node) {
  const Style& s = t.styles[node];
  if (s.size.width.kind == Length::Kind::Px) return false;
  if (column_wrap(s)) return true;
  if (s.display == Display::Grid) {
    auto [p, cols, rws] = placed_tracks(t, node);
    // (Its percentages act as automatic while a flex row or a grid finds
    // its width from the content.)
    uint32_t parent = t.nodes[node].parent;
    bool width_known = !s.size.width.is_auto() ||
                       (parent != NO_PARENT && t.styles[parent].display == Display::Block);
    for (const GridItem& it : p.items)
      if (follows_area_height(t, s, cols, rws, width_known, it)) return true;
    return false;
  }
  // A block or a column passes the height on only to percentages of it (a
  // column stretches its children to its width whatever their heights), a
  // flex row also to the items it stretches.
  bool row = s.display == Display::Flex && (s.flex_direction == FlexDirection::Row ||
                                            s.flex_direction == FlexDirection::RowReverse);
  for (NodeId id : t.nodes[node].children) {
    const Style& cs = t.styles[index_of(id)];
    if (!in_flow(cs) || cs.size.width.kind == Length::Kind::Px) continue;
    bool percent = percent_height(cs);
    if (!row && !percent) continue;
    bool stretched = cs.align_self.value_or(s.align_items.value_or(AlignItems::Stretch)) ==
                         AlignItems::Stretch &&
                     !cs.margin.top.is_auto() && !cs.margin.bottom.is_auto();
    if (row && !percent && !stretched) continue;
    if (aspect_ratio(cs)) return true;
    if ((cs.size.height.is_auto() || percent) && width_follows_height(t, index_of(id))) return true;
  }
  return false;
}

// A grid being laid out: what its steps find, in the order they find it.
struct GridLayout {
  GridLayout(Impl& tree, uint32_t n, const LayoutInput& input)
      : t(tree), node(n), s(tree.styles[n]), in(input) {}
  Impl& t;
  uint32_t node;
  const Style& s;
  const LayoutInput& in;

  BoxModel b;
  OptSize inner_known;  // content-box size known before the tracks are sized
  Placement p;
  std::vector<GridTrack> col_init, row_init;  // before any sizing
  // Items with a ratio, or stretched to their rows around a ratio box: their
  // widths may follow their rows.
  std::vector<char> ratio_item;
  float column_gap = 0, row_gap = 0;
  AvailableSpace width_space;

  // Columns.
  OptF col_min;  // the minimum width the columns stretch into
  std::vector<GridTrack> cols, content_cols;
  float inner_w = 0;
  bool intrinsic_width = false;  // only the width is asked for, from the content

  // Rows.
  OptF rows_known;     // the height the rows are sized in, where it holds them
  OptF flexed_height;  // a column's flexed height that may come to hold them
  OptF ratio_inner;    // the height a ratio gives, which content may exceed
  OptF row_min, row_max;
  OptF row_gap_percent;  // a percentage gap of a content height
  std::vector<GridTrack> rws, content_rows;
  float sized_row_gap = 0;  // the gap the rows were last sized with
  float content_h = 0;
  float inner_h = 0;

  Size<float> size;

  // Each item's final box, placed once the baselines its row shares are known.
  struct Placed {
    Size<float> size;
    Point at;  // border box within the content box
    OptSize area;
    Size<AvailableSpace> space;
    Size<bool> definite;
    float baseline = NAN;  // for items aligned by their baselines
  };
  std::vector<Placed> placed;
};

// The box and the content-box size known before any track is sized.
void resolve_grid(GridLayout& g) {
  BoxModel& b = g.b;
  b = resolve_box(g.t, g.node, g.in);
  g.inner_known = {sub(b.known.width, b.pb.width), sub(b.known.height, b.pb.height)};
  if (g.inner_known.width) g.inner_known.width = std::max(0.f, *g.inner_known.width);
  if (g.inner_known.height) g.inner_known.height = std::max(0.f, *g.inner_known.height);
}

// The items placed in their tracks, the gaps and the space for the columns.
void place_items(GridLayout& g) {
  Impl& t = g.t;
  const Style& s = g.s;
  BoxModel& b = g.b;
  auto [p, col_init, row_init] = placed_tracks(t, g.node);
  g.p = std::move(p);
  g.col_init = std::move(col_init);
  g.row_init = std::move(row_init);

  g.ratio_item.resize(g.p.items.size());
  for (size_t i = 0; i < g.p.items.size(); ++i) {
    const GridItem& it = g.p.items[i];
    g.ratio_item[i] = aspect_ratio(*it.style) || (it.stretch_height && holds_ratio(t, it.node));
  }

  g.column_gap = std::max(0.f, resolve_or_zero(s.gap.width, b.basis.width));
  g.row_gap = std::max(0.f, resolve_or_zero(s.gap.height, b.basis.height));

  g.width_space = g.in.available.width;
  if (g.width_space.is_definite())
    g.width_space = inner_available(std::nullopt, g.width_space, horizontal(b.margin), b.min.width,
                                    b.max.width, b.pb.width);
  // A width found from the content is at least what the ratio makes of the
  // height padding and border give the box, within the width's maximum.
  if (b.ratio && !b.known.width && s.size.height.is_auto()) {
    float floor = std::max(b.min.height.value_or(0.f), b.pb.height) * *b.ratio;
    if (b.max.width) floor = std::min(floor, *b.max.width);
    b.min.width = std::max(b.min.width.value_or(0.f), floor);
  }
}

// While the columns are sized, rows with a fixed maximum are taken at that
// size and others as unbounded (CSS Grid §12.1): an item whose width may
// follow its height and that spans only fixed rows contributes through
// their height.
void take_fixed_rows_heights(GridLayout& g) {
  for (size_t k = 0; k < g.p.items.size(); ++k) {
    GridItem& it = g.p.items[k];
    if (!g.ratio_item[k] && !height_dependent(g.t, it)) continue;
    float h = g.row_gap * float(it.row_end - it.row_start - 1);
    bool fixed = true;
    for (int32_t i = it.row_start; i < it.row_end && fixed; ++i) {
      const TrackBreadth& mx = g.row_init[size_t(i)].sizing.max;
      if (mx.kind == TrackBreadth::Kind::Px && finite(mx.value))
        h += std::max(0.f, mx.value);
      else if (mx.kind == TrackBreadth::Kind::Percent && g.b.basis.height && finite(mx.value))
        h += std::max(0.f, percent_of(mx.value, *g.b.basis.height));
      else
        fixed = false;
    }
    if (fixed) it.area_height = h;
  }
}

// The first column pass (CSS Grid §12.1 step 1), and the column widths the
// items' row contributions are found at.
void size_columns(GridLayout& g) {
  const Style& s = g.s;
  const BoxModel& b = g.b;
  // Automatic columns stretch into the box's minimum width also while only
  // its content width is asked for (CSS Grid §12.7): that width is theirs,
  // also where no item is placed in them (a grid without items or columns
  // of its own has no tracks at all).
  g.col_min = b.min.width;
  if (g.in.sizing_mode == SizingMode::ContentSize && !g.inner_known.width &&
      (!g.p.items.empty() || !s.grid_template_columns.empty()) &&
      stretch_content(s.justify_content)) {
    bool auto_col = false;
    for (const GridTrack& tr : g.col_init)
      auto_col |= tr.sizing.max.kind == TrackBreadth::Kind::Auto;
    std::optional<ResolvedStyle> scratch;
    if (auto_col) g.col_min = resolved_for(g.t, g.node, g.in.parent_size, scratch).min.width;
  }
  g.inner_w =
      size_axis(g.t, g.col_init, g.cols, g.p.items, GridAxis::Columns, g.column_gap,
                g.inner_known.width, g.width_space, b.basis, stretch_content(s.justify_content),
                b.pb.width, g.col_min, b.max.width, &g.content_cols);
  // While only the box's width is asked for under a min- or max-content
  // constraint, ratio items carry the rows the content-sized columns give
  // them back into the columns, before percentages resolve against that width.
  // So too for a fit-content width where the content's max-content width
  // fits; where it does not, the rows come from the columns at the width found.
  float content_w = g.content_cols.empty() ? 0.f : g.column_gap * float(g.content_cols.size() - 1);
  for (const GridTrack& tr : g.content_cols) content_w += tr.base;
  g.intrinsic_width = g.in.run_mode == RunMode::ComputeSize && !g.inner_known.width &&
                      (!g.width_space.is_definite() || std::fabs(content_w - g.inner_w) < 1e-3f);
  bool any_ratio = std::find(g.ratio_item.begin(), g.ratio_item.end(), 1) != g.ratio_item.end();
  // A minimum width that widens the box stretches the automatic columns
  // the rows come from, where no percentage resolves against it and no
  // flexible column takes the room.
  bool percent_or_fr = false;
  for (const GridTrack& tr : g.col_init)
    percent_or_fr |= tr.sizing.min.kind == TrackBreadth::Kind::Percent ||
                     tr.sizing.max.kind == TrackBreadth::Kind::Percent ||
                     tr.sizing.max.kind == TrackBreadth::Kind::Fr;
  bool widened = g.inner_w > content_w + 1e-3f && !percent_or_fr;
  const std::vector<GridTrack>& row_cols =
      g.intrinsic_width && any_ratio && !widened ? g.content_cols : g.cols;
  for (size_t i = 0; i < g.p.items.size(); ++i) {
    GridItem& it = g.p.items[i];
    it.width = area_size(row_cols, it.col_start, it.col_end, g.column_gap);
    // (A ratio item whose content is taller in the narrower columns than
    // the ratio makes it in the stretched ones takes the narrower.)
    if (g.intrinsic_width && widened && g.ratio_item[i] && aspect_ratio(*it.style)) {
      float narrow = area_size(g.content_cols, it.col_start, it.col_end, g.column_gap);
      Size<AvailableSpace> space{AvailableSpace::definite(narrow), AvailableSpace::max_content()};
      float tall = measure_child(g.t, it.node, {narrow, std::nullopt}, b.basis, space).height;
      if (tall > it.width / *aspect_ratio(*it.style)) it.width = narrow;
    }
  }
}

// The height the rows are sized in, and their limits.
void find_row_space(GridLayout& g) {
  Impl& t = g.t;
  const Style& s = g.s;
  const BoxModel& b = g.b;
  // A height the parent found from the content without making it definite
  // (an unstretched cross size) is the box's size, but the rows are sized as
  // for a content-sized height. A ratio's height holds them, and so does a
  // column's flexed height where the item's flex basis is definite (CSS
  // Flexbox §9.8): in a column of automatic height no other is.
  g.rows_known = g.inner_known.height;
  if (!b.basis.height && !b.ratio && g.rows_known) {
    uint32_t parent = t.nodes[g.node].parent;
    const Style* ps = parent == NO_PARENT ? nullptr : &t.styles[parent];
    bool column = ps && ps->display == Display::Flex &&
                  (ps->flex_direction == FlexDirection::Column ||
                   ps->flex_direction == FlexDirection::ColumnReverse);
    bool definite_basis = s.flex_basis.kind == Length::Kind::Px ||
                          (s.flex_basis.is_auto() && s.size.height.kind == Length::Kind::Px);
    if (column && !definite_basis) g.flexed_height = g.inner_known.height;
    if (!column || !definite_basis) g.rows_known.reset();
  }
  // A height the ratio gives is the space the rows are sized in; content
  // that needs more makes the box taller.
  if (!g.rows_known && b.ratio_height) g.ratio_inner = std::max(0.f, *b.ratio_height - b.pb.height);
  // The box's own height limits stretch its rows even while its content
  // size is asked for: the ratio items carry them into the columns.
  g.row_min = b.min.height;
  g.row_max = b.max.height;
  if (g.in.sizing_mode == SizingMode::ContentSize) {
    std::optional<ResolvedStyle> scratch;
    const ResolvedStyle& r = resolved_for(t, g.node, g.in.parent_size, scratch);
    g.row_min = r.min.height;
    g.row_max = r.max.height;
  }
  if (s.gap.height.kind == Length::Kind::Percent && !b.basis.height && finite(s.gap.height.value))
    g.row_gap_percent = s.gap.height.value;
  g.sized_row_gap = g.row_gap;
}

// Sizes the rows (CSS Grid §12.1 step 2) and returns the content box's
// height. `content_rows` keeps the rows as the content sized them, before
// percentages and flexible rows were resolved against the height this gave:
// a ratio carries these into the columns.
float size_rows(GridLayout& g) {
  const Style& s = g.s;
  const BoxModel& b = g.b;
  g.sized_row_gap = g.row_gap;
  float h = size_axis(g.t, g.row_init, g.rws, g.p.items, GridAxis::Rows, g.row_gap,
                      g.rows_known ? g.rows_known : g.ratio_inner, AvailableSpace::max_content(),
                      {g.inner_w, b.basis.height}, stretch_content(s.align_content), b.pb.height,
                      g.row_min, g.row_max, &g.content_rows, g.row_gap_percent, &g.sized_row_gap);
  // (The content size asked for is still the content's.)
  if (g.in.sizing_mode == SizingMode::ContentSize && !g.rows_known && !g.ratio_inner) {
    h = g.content_rows.empty() ? 0.f : g.row_gap * float(g.content_rows.size() - 1);
    for (const GridTrack& tr : g.content_rows) h += tr.base;
  }
  if (g.ratio_inner && !g.rows_known) {
    float sum = g.rws.empty() ? 0.f : g.row_gap * float(g.rws.size() - 1);
    for (const GridTrack& tr : g.rws) sum += tr.base;
    h = std::max(
        0.f, clamp_opt(std::max(h, sum) + b.pb.height, b.min.height, b.max.height) - b.pb.height);
    // Content that made the box taller than the ratio's height gives the
    // rows that height to resolve against.
    if (h > *g.ratio_inner)
      size_axis(g.t, g.row_init, g.rws, g.p.items, GridAxis::Rows, g.row_gap, h,
                AvailableSpace::max_content(), {g.inner_w, b.basis.height},
                stretch_content(s.align_content), b.pb.height, g.row_min, g.row_max);
  }
  g.content_h = h;
  return g.inner_known.height.value_or(h);
}

// The rows as they count for the columns sized again: at the size their
// content gave them. In a content-sized height those with an automatic
// maximum are stretched into the room the box's minimum height leaves,
// flexible ones taking none of it, before percentages resolve against the
// height found; otherwise automatic rows count as stretched into the box's
// height.
std::vector<GridTrack> rows_for_columns(const GridLayout& g) {
  std::vector<GridTrack> rows = g.content_rows;
  if (!g.rows_known && !g.ratio_inner) {
    // (A percentage of the height not yet known acts as automatic.)
    auto automatic = [](const GridTrack& tr) {
      return tr.sizing.max.kind == TrackBreadth::Kind::Auto ||
             tr.sizing.max.kind == TrackBreadth::Kind::Percent;
    };
    float free = rows.empty() ? 0.f : -g.row_gap * float(rows.size() - 1);
    size_t n = 0;
    for (const GridTrack& tr : rows) {
      free -= tr.base;
      n += automatic(tr);
    }
    // (The box's own limits stretch them even while its content size is
    // asked for.)
    float content = -free;
    free += std::max(g.inner_h,
                     clamp_opt(content + g.b.pb.height, g.row_min, g.row_max) - g.b.pb.height);
    if (stretch_content(g.s.align_content) && free > 0) {
      for (GridTrack& tr : rows) {
        if (!automatic(tr)) continue;
        float add = to_step(free / float(n--));
        tr.base += add;
        free -= add;
      }
    }
  } else {
    for (size_t i = 0; i < rows.size() && i < g.rws.size(); ++i)
      if (rows[i].sizing.min.kind == TrackBreadth::Kind::Auto &&
          rows[i].sizing.max.kind == TrackBreadth::Kind::Auto)
        rows[i].base = g.rws[i].base;
  }
  return rows;
}

// An item with a ratio contributes to the columns through the height its
// rows give it: the columns are sized once more with those contributions,
// and the rows again if the columns changed (CSS Grid §12.1 steps 3, 4).
void size_columns_from_rows(GridLayout& g) {
  Impl& t = g.t;
  const Style& s = g.s;
  const BoxModel& b = g.b;
  bool again = false;
  std::vector<GridTrack> ratio_rows = rows_for_columns(g);
  // Once the columns are sized again, the rows are too where some item's
  // column contributions follow the rows' sizes, whether the columns
  // changed or not.
  bool follows_rows = false;
  for (size_t k = 0; k < g.p.items.size(); ++k) {
    GridItem& it = g.p.items[k];
    bool follows =
        follows_area_height(t, s, g.col_init, g.row_init, g.inner_known.width.has_value(), it);
    follows_rows |= follows;
    if (!g.ratio_item[k] && !height_dependent(t, it) && !follows) continue;
    it.area_height = area_size(ratio_rows, it.row_start, it.row_end, g.row_gap);
    it.min_content_width.reset();
    it.max_content_width.reset();
    again = true;
  }
  if (!again && !follows_rows) return;
  // A width fitted to the room the content's max-content width overflows
  // is the box's: the columns are sized again within it.
  OptF fitted = g.inner_known.width;
  if (!fitted && g.width_space.is_definite() && !g.intrinsic_width) fitted = g.inner_w;
  float first_w = g.inner_w;
  g.inner_w = size_axis(t, g.col_init, g.cols, g.p.items, GridAxis::Columns, g.column_gap, fitted,
                        g.width_space, b.basis, stretch_content(s.justify_content), b.pb.width,
                        g.col_min, b.max.width);
  // Nor do the columns widen a box whose content fitted past the room it
  // has (its own min-content width, found apart, may).
  if (!fitted && g.width_space.is_definite() &&
      g.inner_w > std::max(g.width_space.value, first_w) + 1e-3f) {
    g.inner_w = std::max(g.width_space.value, first_w);
    size_axis(t, g.col_init, g.cols, g.p.items, GridAxis::Columns, g.column_gap, g.inner_w,
              g.width_space, b.basis, stretch_content(s.justify_content), b.pb.width, g.col_min,
              b.max.width);
  }
  bool changed = false;
  for (GridItem& it : g.p.items) {
    float w = area_size(g.cols, it.col_start, it.col_end, g.column_gap);
    if (w == it.width) continue;
    it.width = w;
    it.min_content_height.reset();
    it.max_content_height.reset();
    changed = true;
  }
  // The container keeps the height the first row pass gave it, as
  // browsers do; the rows are sized again within that height.
  if (changed || follows_rows) {
    if (!g.rows_known) g.rows_known = g.inner_h;
    size_rows(g);
  }
}

// Sizes the tracks of both axes (CSS Grid §12.1) and the box.
void size_grid(GridLayout& g) {
  take_fixed_rows_heights(g);
  size_columns(g);
  find_row_space(g);
  g.inner_h = size_rows(g);
  // A column item that flexing made larger or smaller than its content
  // holds its rows to its flexed height, once its width is known (its
  // width is found from its content as if its height were not).
  if (g.flexed_height && g.inner_known.width && std::fabs(g.content_h - *g.flexed_height) > 1e-3f) {
    g.rows_known = g.flexed_height;
    g.inner_h = size_rows(g);
  }
  // (Until then the rows give the columns the height their content does.)
  float given_h = g.inner_h;
  if (g.flexed_height && !g.inner_known.width) g.inner_h = g.content_h;
  size_columns_from_rows(g);
  if (g.flexed_height && !g.inner_known.width) g.inner_h = given_h;
  g.size = {g.inner_w + g.b.pb.width, g.inner_h + g.b.pb.height};
  if (g.b.known.width) g.size.width = *g.b.known.width;
  if (g.b.known.height) g.size.height = *g.b.known.height;
}

// Places the tracks in the content box (CSS Grid §11, content alignment).
void place_grid_tracks(GridLayout& g) {
  // A percentage row gap of a height the content gives counted 0 while the
  // rows were sized; the rows are placed with it resolved against the height
  // found, while the areas keep the heights they were sized with (as
  // browsers do).
  if (g.row_gap_percent) g.row_gap = std::max(0.f, percent_of(*g.row_gap_percent, g.inner_h));
  // So is one the rows were sized with against a ratio's height, which the
  // content may have outgrown.
  const Length& gap = g.s.gap.height;
  if (g.b.ratio && gap.kind == Length::Kind::Percent && finite(gap.value))
    g.row_gap = std::max(0.f, percent_of(gap.value, g.inner_h));
  place_tracks(g.cols, g.inner_w, g.column_gap, g.s.justify_content);
  place_tracks(g.rws, g.inner_h, g.row_gap, g.s.align_content);
}

// An item's border box in its area: stretched where its alignment and
// automatic sizes let it, else fitted to its content (CSS Grid §6.2).
struct SizedItem {
  Size<float> size;
  Size<AvailableSpace> space;
  Size<bool> definite;
};

SizedItem size_item(GridLayout& g, const GridItem& it, Size<float> area, const BoxModel& ib) {
  Impl& t = g.t;
  const Style& s = g.s;
  const Style& cs = *it.style;
  OptSize area_opt{area.width, area.height};
  AlignItems justify = cs.justify_self.value_or(s.justify_items.value_or(AlignItems::Stretch));
  AlignItems align = cs.align_self.value_or(s.align_items.value_or(AlignItems::Stretch));
  bool auto_l = cs.margin.left.is_auto(), auto_r = cs.margin.right.is_auto();
  bool auto_t = cs.margin.top.is_auto(), auto_b = cs.margin.bottom.is_auto();

  // An automatic size stretches, unless `normal` alignment leaves it to
  // the ratio and the other size; an explicit `stretch` wins over the ratio.
  bool justify_normal = !cs.justify_self && !s.justify_items;
  bool align_normal = !cs.align_self && !s.align_items;
  OptSize known = ib.known;
  // An explicitly stretched height leaves a `normal` width to the ratio.
  bool height_stretched = !align_normal && align == AlignItems::Stretch &&
                          cs.size.height.is_auto() && !auto_t && !auto_b;
  if (cs.size.width.is_auto() && justify == AlignItems::Stretch && !auto_l && !auto_r &&
      !(ib.ratio && known.width && justify_normal) &&
      !(ib.ratio && justify_normal && height_stretched)) {
    float w = area.width - horizontal(ib.margin);
    // Under `normal` a ratio item is at least as wide as the height its
    // padding and border floor carries over.
    if (ib.ratio && justify_normal) w = std::max(w, ib.pb.height * *ib.ratio);
    // An explicit `stretch` holds the width to its own limits only, not
    // to those a ratio carries over from the height.
    bool own = ib.ratio && !justify_normal;
    OptF min_w = own ? resolve(cs.min_size.width, area.width) : ib.min.width;
    OptF max_w = own ? resolve(cs.max_size.width, area.width) : ib.max.width;
    known.width = std::max(clamp_opt(w, min_w, max_w), ib.pb.width);
  }
  if (cs.size.height.is_auto() && align == AlignItems::Stretch && !auto_t && !auto_b &&
      !(ib.ratio && known.width && align_normal)) {
    // An explicit `stretch` holds the height to its own limits only, not
    // to those a ratio carries over from the width.
    bool own = ib.ratio && !align_normal;
    OptF min_h = own ? resolve(cs.min_size.height, area.height) : ib.min.height;
    OptF max_h = own ? resolve(cs.max_size.height, area.height) : ib.max.height;
    known.height =
        std::max(clamp_opt(area.height - vertical(ib.margin), min_h, max_h), ib.pb.height);
  }
  Size<AvailableSpace> space{AvailableSpace::definite(area.width),
                             AvailableSpace::definite(area.height)};
  // The ratio turns an explicitly stretched height into a width the row
  // axis does not stretch; its content's min-content width stays a floor
  // that only the item's own maximum width caps, not one carried over
  // from the height.
  if (ib.ratio && height_stretched && !known.width && known.height && cs.size.width.is_auto()) {
    OptF own_max = resolve(cs.max_size.width, area.width);
    float w = clamp_opt(through_ratio(*known.height * *ib.ratio), ib.min.width, own_max);
    if (cs.min_size.width.is_auto() && cs.overflow_x == Overflow::Visible &&
        cs.overflow_y == Overflow::Visible) {
      float floor = compute_node(t, it.node,
                                 {RunMode::ComputeSize,
                                  SizingMode::ContentSize,
                                  {std::nullopt, known.height},
                                  area_opt,
                                  {AvailableSpace::min_content(), space.height}})
                        .size.width;
      w = std::max(w, clamp_opt(floor, std::nullopt, own_max));
    }
    known.width = std::max(w, ib.pb.width);
  }
  // A width fitted to the area is settled first: the content's
  // percentages resolve against it when the height is measured.
  if (!known.width && ib.ratio && align_normal && known.height && cs.size.height.is_auto()) {
    // Under `normal` a ratio item aligned in its row takes the width the
    // ratio makes of its area's height, without its content's floor.
    known.width =
        std::max(clamp_opt(through_ratio(*known.height * *ib.ratio), ib.min.width, ib.max.width),
                 ib.pb.width);
    known.height.reset();
  } else if (!known.width) {
    known.width = measure_child(t, it.node, known, area_opt, space).width;
    // Under `normal` a ratio item takes its width from the stretched
    // height only: its height follows the ratio and its content.
    if (ib.ratio && align_normal && cs.size.height.is_auto()) known.height.reset();
  }
  // A height the content gave is not definite: percentages inside the
  // item do not resolve against it.
  Size<bool> definite{true, known.height.has_value()};
  Size<float> item = known.width && known.height
                         ? Size<float>{*known.width, *known.height}
                         : measure_child(t, it.node, known, area_opt, space);
  return {item, space, definite};
}

// Sizes one item in its area and aligns it there (CSS Box Alignment §6);
// an item aligned by its baseline is left at its area's top with its
// baseline found.
GridLayout::Placed size_and_align_item(GridLayout& g, GridItem& it) {
  Impl& t = g.t;
  const Style& s = g.s;
  const Style& cs = *it.style;
  const std::vector<GridTrack>& cols = g.cols;
  const std::vector<GridTrack>& rws = g.rws;
  float area_x = cols[size_t(it.col_start)].offset;
  float area_y = rws[size_t(it.row_start)].offset;
  Size<float> area{cols[size_t(it.col_end - 1)].offset + cols[size_t(it.col_end - 1)].base - area_x,
                   rws[size_t(it.row_end - 1)].offset + rws[size_t(it.row_end - 1)].base - area_y -
                       (g.row_gap - g.sized_row_gap) * float(it.row_end - it.row_start - 1)};
  OptSize area_opt{area.width, area.height};
  LayoutInput probe{RunMode::ComputeSize, SizingMode::InherentSize, {}, area_opt, {}};
  BoxModel ib = resolve_box(t, it.node, probe);
  SizedItem sized = size_item(g, it, area, ib);
  Size<float> item = sized.size;
  AlignItems justify = cs.justify_self.value_or(s.justify_items.value_or(AlignItems::Stretch));
  AlignItems align = cs.align_self.value_or(s.align_items.value_or(AlignItems::Stretch));
  bool auto_l = cs.margin.left.is_auto(), auto_r = cs.margin.right.is_auto();
  bool auto_t = cs.margin.top.is_auto(), auto_b = cs.margin.bottom.is_auto();

  auto place = [](bool auto_start, bool auto_end, AlignItems mode, float area_len, float len,
                  float m_start, float m_end) {
    float free = area_len - len - m_start - m_end;
    if (auto_start || auto_end) {
      if (free <= 0) return m_start;
      if (auto_start && auto_end) return m_start + to_step(free / 2);
      return auto_start ? m_start + free : m_start;
    }
    return m_start + self_offset(mode, free);
  };
  float x = place(auto_l, auto_r, justify, area.width, item.width, ib.margin.left, ib.margin.right);
  float y = place(auto_t, auto_b, align, area.height, item.height, ib.margin.top, ib.margin.bottom);
  GridLayout::Placed pl{item, {area_x + x, area_y + y}, area_opt, sized.space, sized.definite};
  if (it.baseline) {
    pl.baseline = child_baseline(t, it.node, item, area_opt, sized.definite);
    pl.at.y = area_y + ib.margin.top;
  }
  return pl;
}

// Items aligned by their baselines in a row they start share the lowest of
// their baselines (CSS Grid §10.6); every item is then laid out where it
// ends up, or only the one that gives the grid its baseline where that is
// all that is asked. Returns the grid's first baseline: that of its first
// row holding items, the one they share, or else that of its first item
// there in grid order.
float lay_out_items(GridLayout& g, bool perform) {
  Impl& t = g.t;
  std::vector<float> row_baseline(g.rws.size(), NAN);
  for (size_t i = 0; i < g.p.items.size(); ++i) {
    if (std::isnan(g.placed[i].baseline)) continue;
    float& rb = row_baseline[size_t(g.p.items[i].row_start)];
    float at = g.placed[i].at.y + g.placed[i].baseline;
    rb = std::isnan(rb) ? at : std::max(rb, at);
  }
  float content_x = g.b.border.left + g.b.padding.left;
  float content_y = g.b.border.top + g.b.padding.top;
  const GridLayout::Placed* first = nullptr;
  int32_t first_row = INT32_MAX, first_col = INT32_MAX;
  uint32_t first_node = 0;
  for (const GridItem& it : g.p.items) first_row = std::min(first_row, it.row_start);
  for (size_t i = 0; i < g.p.items.size(); ++i) {
    GridItem& it = g.p.items[i];
    GridLayout::Placed& pl = g.placed[i];
    if (!std::isnan(pl.baseline))
      pl.at.y += row_baseline[size_t(it.row_start)] - pl.at.y - pl.baseline;
    // (A baseline query asks only the item that gives the baseline.)
    pl.baseline = perform ? perform_child(t, it.node, pl.size, pl.area, pl.space,
                                          {content_x + pl.at.x, content_y + pl.at.y}, pl.definite)
                          : NAN;
    if (it.row_start == first_row && it.col_start < first_col) {
      first = &pl;
      first_node = it.node;
      first_col = it.col_start;
    }
  }
  if (first && !std::isnan(row_baseline[size_t(first_row)]))
    return content_y + row_baseline[size_t(first_row)];
  if (!first) return NAN;
  float fb = perform ? first->baseline
                     : own_baseline(t, first_node, first->size, first->area, first->definite);
  return content_y + first->at.y + (std::isnan(fb) ? first->size.height : fb);
}

// Absolutely positioned children sit in the padding box (CSS Grid §9.4).
void lay_out_out_of_flow(GridLayout& g) {
  Impl& t = g.t;
  const BoxModel& b = g.b;
  StaticBox padding_box{{b.border.left, b.border.top},
                        {std::max(0.f, g.size.width - horizontal(b.border)),
                         std::max(0.f, g.size.height - vertical(b.border))}};
  for (NodeId id : t.nodes[g.node].children) {
    uint32_t ci = index_of(id);
    const Style& cs = t.styles[ci];
    if (cs.display == Display::None) {
      hide_subtree(t, ci);
    } else if (cs.position == Position::Absolute) {
      padding_box.align = {static_fraction(cs.justify_self ? cs.justify_self : g.s.justify_items),
                           static_fraction(cs.align_self ? cs.align_self : g.s.align_items)};
      layout_absolute_child(t, ci, g.size, b.border, padding_box);
    }
  }
}

LayoutOutput lay_out_grid(Impl& t, uint32_t node, const LayoutInput& in) {
  GridLayout g{t, node, in};
  resolve_grid(g);
  const BoxModel& b = g.b;
  if (in.run_mode == RunMode::ComputeSize && b.known.width && b.known.height)
    return {{*b.known.width, *b.known.height}};
  place_items(g);
  size_grid(g);
  if (in.run_mode == RunMode::ComputeSize) return {g.size};
  bool perform = in.run_mode == RunMode::PerformLayout;

  place_grid_tracks(g);
  g.placed.reserve(g.p.items.size());
  for (GridItem& it : g.p.items) g.placed.push_back(size_and_align_item(g, it));
  LayoutOutput out{g.size};
  out.first_baseline = lay_out_items(g, perform);
  if (perform) lay_out_out_of_flow(g);
  return out;
}

}  // namespace

LayoutOutput compute_grid(Impl& t, uint32_t node, const LayoutInput& in) {
  // A fit-content width is the max-content width where that fits, found
  // as for that width: the columns sized again from the rows may make it
  // narrower than the first pass's content.
  const bool ratio_width = in.run_mode == RunMode::ComputeSize && !in.known.width &&
                           in.available.width.kind != AvailableSpace::Kind::MinContent &&
                           holds_ratio(t, node);
  // The min-content width, laid out once for both uses below.
  std::optional<float> narrow_width;
  auto narrow = [&] {
    if (!narrow_width) {
      LayoutInput at_min = in;
      at_min.available.width = AvailableSpace::min_content();
      narrow_width = lay_out_grid(t, node, at_min).size.width;
    }
    return *narrow_width;
  };
  if (ratio_width && in.available.width.is_definite()) {
    LayoutInput wide = in;
    wide.available.width = AvailableSpace::max_content();
    float w = std::max(lay_out_grid(t, node, wide).size.width, narrow());
    BoxModel b = resolve_box(t, node, in);
    if (w <= in.available.width.value - horizontal(b.margin)) {
      LayoutInput fitted = in;
      fitted.known.width = w;
      return lay_out_grid(t, node, fitted);
    }
  }
  LayoutOutput out = lay_out_grid(t, node, in);
  // Ratio items carry their rows into the columns, and the rows are at their
  // tallest at min-content widths: a grid holding them is no narrower at its
  // max-content or fit-content width than at its min-content width.
  if (ratio_width) out.size.width = std::max(out.size.width, narrow());
  return out;
}

}  // namespace layout::detail
