// Explicit tracks, line resolution and row-major auto-placement
// (CSS Grid §7.2, §8.3, §8.5).

#include <algorithm>

#include "grid.hpp"

namespace layout::detail {

std::vector<TrackSize> expand_template(const std::vector<TrackRepeat>& entries) {
  std::vector<TrackSize> out;
  for (const TrackRepeat& r : entries) {
    for (uint32_t i = 0; i < r.count; ++i) {
      for (const TrackSize& t : r.tracks) {
        if (out.size() >= size_t(GRID_MAX_TRACKS)) return out;
        out.push_back(t);
      }
    }
  }
  return out;
}

std::vector<GridTrack> build_tracks(const std::vector<TrackSize>& explicit_tracks,
                                    const std::vector<TrackSize>& auto_tracks, int32_t offset,
                                    int32_t total) {
  std::vector<GridTrack> out(size_t(std::max(0, total)));
  int32_t n_explicit = int32_t(explicit_tracks.size());
  int32_t n_auto = int32_t(auto_tracks.size());
  for (int32_t i = 0; i < total; ++i) {
    int32_t k = i - offset;  // index relative to the explicit grid's first track
    out[size_t(i)].region = k < 0 ? int8_t(-1) : k < n_explicit ? int8_t(0) : int8_t(1);
    if (k >= 0 && k < n_explicit) {
      out[size_t(i)].sizing = explicit_tracks[size_t(k)];
    } else if (n_auto == 0) {
      out[size_t(i)].sizing = TrackSize::automatic();
    } else if (k >= n_explicit) {
      out[size_t(i)].sizing = auto_tracks[size_t((k - n_explicit) % n_auto)];
    } else {
      // Implicit tracks before the grid repeat the pattern backwards.
      int32_t back = (-k - 1) % n_auto;
      out[size_t(i)].sizing = auto_tracks[size_t(n_auto - 1 - back)];
    }
  }
  return out;
}

namespace {

struct Span {
  // Lines relative to the explicit grid's first line, zero-based; absent when auto.
  std::optional<int32_t> start;
  int32_t span = 1;
};

int32_t clamp_span(int32_t v) { return std::clamp(v, 1, GRID_MAX_TRACKS); }

// A line number (1-based, negative from the end) as a zero-based line index.
std::optional<int32_t> line_index(const GridPlacement& p, int32_t explicit_tracks) {
  if (p.kind != GridPlacement::Kind::Line || p.value == 0) return std::nullopt;
  int32_t v = std::clamp(p.value, -GRID_MAX_TRACKS, GRID_MAX_TRACKS);
  return v > 0 ? v - 1 : explicit_tracks + 1 + v;
}

Span resolve_span(const GridLine& l, int32_t explicit_tracks) {
  auto start = line_index(l.start, explicit_tracks);
  auto end = line_index(l.end, explicit_tracks);
  auto span_of = [](const GridPlacement& p) {
    return p.kind == GridPlacement::Kind::Span ? clamp_span(p.value) : 1;
  };
  if (start && end) {
    if (*end < *start) std::swap(start, end);
    return {start, std::max(1, *end - *start)};
  }
  if (start) return {start, span_of(l.end)};
  if (end) {
    int32_t span = span_of(l.start);
    return {*end - span, span};
  }
  return {std::nullopt,
          l.start.kind == GridPlacement::Kind::Span ? span_of(l.start) : span_of(l.end)};
}

// Occupied cells of the implicit grid, growing by rows as items are placed
// and by columns when an item locked to a row finds no room in them.
// Searching is bounded by a budget of cell checks: once absurd spans have used
// it up, items are placed where the cursor stands, overlapping if need be.
class Occupancy {
 public:
  explicit Occupancy(int32_t columns) : columns_(columns) {}
  int32_t columns() const { return columns_; }
  bool free(int32_t row, int32_t col, int32_t rows, int32_t cols) {
    for (int32_t r = row; r < row + rows; ++r) {
      if (r >= int32_t(cells_.size() / size_t(columns_))) return true;
      for (int32_t c = col; c < std::min(col + cols, columns_); ++c) {
        if (budget_ == 0) return true;
        --budget_;
        if (cells_[size_t(r) * size_t(columns_) + size_t(c)]) return false;
      }
    }
    return true;
  }
  void take(int32_t row, int32_t col, int32_t rows, int32_t cols) {
    if (col + cols > columns_) widen(col + cols);
    size_t needed = size_t(row + rows) * size_t(columns_);
    if (cells_.size() < needed) cells_.resize(needed, false);
    for (int32_t r = row; r < row + rows; ++r)
      for (int32_t c = col; c < col + cols; ++c)
        cells_[size_t(r) * size_t(columns_) + size_t(c)] = true;
  }

 private:
  void widen(int32_t columns) {
    size_t rows = cells_.size() / size_t(columns_);
    std::vector<bool> wider(rows * size_t(columns), false);
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < size_t(columns_); ++c)
        wider[r * size_t(columns) + c] = cells_[r * size_t(columns_) + c];
    cells_.swap(wider);
    columns_ = columns;
  }

  int32_t columns_;
  std::vector<bool> cells_;
  uint64_t budget_ = 1u << 22;
};

}  // namespace

Placement place_grid_items(Impl& t, uint32_t node, int32_t explicit_columns,
                           int32_t explicit_rows) {
  Placement p;
  struct Pending {
    Span col, row;
  };
  std::vector<Pending> spans;
  const Node& n = t.nodes[node];
  for (NodeId id : n.children) {
    uint32_t ci = index_of(id);
    const Style& s = t.styles[ci];
    if (!in_flow(s)) continue;
    GridItem& it = p.items.emplace_back();
    it.node = ci;
    it.style = &s;
    it.stretch_width =
        s.justify_self.value_or(t.styles[node].justify_items.value_or(AlignItems::Stretch)) ==
            AlignItems::Stretch &&
        !s.margin.left.is_auto() && !s.margin.right.is_auto();
    it.justify_normal = !s.justify_self && !t.styles[node].justify_items;
    it.stretch_height =
        s.align_self.value_or(t.styles[node].align_items.value_or(AlignItems::Stretch)) ==
            AlignItems::Stretch &&
        s.size.height.is_auto() && !s.margin.top.is_auto() && !s.margin.bottom.is_auto();
    it.baseline = s.align_self.value_or(t.styles[node].align_items.value_or(AlignItems::Stretch)) ==
                      AlignItems::Baseline &&
                  !s.margin.top.is_auto() && !s.margin.bottom.is_auto();
    spans.push_back(
        {resolve_span(s.grid_column, explicit_columns), resolve_span(s.grid_row, explicit_rows)});
  }

  // The implicit grid: explicit tracks, definite positions, and room for the
  // widest auto-placed span in the columns.
  int32_t col_min = 0, col_max = explicit_columns, row_min = 0, row_max = explicit_rows;
  for (const Pending& s : spans) {
    if (s.col.start) {
      col_min = std::min(col_min, *s.col.start);
      col_max = std::max(col_max, *s.col.start + s.col.span);
    } else {
      col_max = std::max(col_max, s.col.span);
    }
    if (s.row.start) {
      row_min = std::min(row_min, *s.row.start);
      row_max = std::max(row_max, *s.row.start + s.row.span);
    }
  }
  col_min = std::max(col_min, -GRID_MAX_TRACKS);
  col_max = std::min(col_max, GRID_MAX_TRACKS);
  row_min = std::max(row_min, -GRID_MAX_TRACKS);
  p.column_offset = -col_min;
  p.row_offset = -row_min;
  p.columns = std::max(1, col_max - col_min);
  Occupancy occupied(p.columns);
  int32_t rows_used = std::max(0, row_max - row_min);

  auto fit_col = [&](int32_t start, int32_t span) {
    span = std::min(span, p.columns);
    start = std::clamp(start, 0, p.columns - span);
    return std::pair{start, span};
  };
  auto place = [&](size_t i, int32_t row, int32_t col, int32_t rspan, int32_t cspan) {
    GridItem& it = p.items[i];
    it.row_start = row;
    it.row_end = row + rspan;
    it.col_start = col;
    it.col_end = col + cspan;
    occupied.take(row, col, rspan, cspan);
    rows_used = std::max(rows_used, row + rspan);
  };
  auto clamp_row = [&](int32_t r) { return std::clamp(r, 0, 2 * GRID_MAX_TRACKS); };

  // 1. Items with a definite row and column.
  for (size_t i = 0; i < spans.size(); ++i) {
    const Pending& s = spans[i];
    if (!s.col.start || !s.row.start) continue;
    auto [col, cspan] = fit_col(*s.col.start + p.column_offset, s.col.span);
    place(i, clamp_row(*s.row.start + p.row_offset), col, s.row.span, cspan);
  }
  // 2. Items locked to a row: first free columns of that row, in order.
  std::vector<int32_t> row_cursor;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Pending& s = spans[i];
    if (s.col.start || !s.row.start) continue;
    int32_t row = clamp_row(*s.row.start + p.row_offset);
    if (row_cursor.size() <= size_t(row)) row_cursor.resize(size_t(row) + 1, 0);
    // With no room left in the row the item goes past its end, adding
    // implicit columns.
    int32_t cspan = std::min(s.col.span, GRID_MAX_TRACKS);
    int32_t col = row_cursor[size_t(row)];
    while (col + cspan < GRID_MAX_TRACKS && !occupied.free(row, col, s.row.span, cspan)) ++col;
    col = std::min(col, GRID_MAX_TRACKS - cspan);
    place(i, row, col, s.row.span, cspan);
    row_cursor[size_t(row)] = col + cspan;
  }
  p.columns = std::max(p.columns, occupied.columns());
  // 3. The rest, with a cursor moving along the rows (sparse packing).
  int32_t cur_row = 0, cur_col = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Pending& s = spans[i];
    if (s.row.start) continue;
    int32_t rspan = s.row.span;
    if (s.col.start) {
      auto [col, cspan] = fit_col(*s.col.start + p.column_offset, s.col.span);
      if (col < cur_col) ++cur_row;
      cur_col = col;
      while (!occupied.free(cur_row, col, rspan, cspan) && cur_row < 2 * GRID_MAX_TRACKS) ++cur_row;
      place(i, cur_row, col, rspan, cspan);
      continue;
    }
    int32_t cspan = std::min(s.col.span, p.columns);
    while (cur_row < 2 * GRID_MAX_TRACKS) {
      if (cur_col + cspan > p.columns) {
        ++cur_row;
        cur_col = 0;
        continue;
      }
      if (occupied.free(cur_row, cur_col, rspan, cspan)) break;
      ++cur_col;
    }
    place(i, cur_row, cur_col, rspan, cspan);
    cur_col += cspan;
  }
  // The cursor stops at 2 × GRID_MAX_TRACKS rows, so this stays bounded.
  p.rows = std::max(1, rows_used);
  return p;
}

}  // namespace layout::detail
