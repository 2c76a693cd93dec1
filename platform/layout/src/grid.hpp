#pragma once

// CSS Grid layout (CSS Grid Layout Level 1), one step per file: grid_placement
// (explicit tracks, line resolution and row-major auto-placement),
// grid_track_sizing (§12), grid (driver and alignment).

#include <vector>

#include "compute.hpp"

namespace layout::detail {

// Grids larger than this are cut to it (implementations may limit the grid,
// CSS Grid §7.1), so that outside input cannot ask for unbounded work.
inline constexpr int32_t GRID_MAX_TRACKS = 1000;

struct GridItem {
  uint32_t node = 0;
  const Style* style = nullptr;
  // Zero-based track ranges, end exclusive, in the implicit grid.
  int32_t col_start = 0, col_end = 1, row_start = 0, row_end = 1;
  Edges<float> margin;
  // Cached intrinsic contributions (outer sizes), per axis being sized.
  std::optional<float> min_content_width, max_content_width;
  std::optional<float> min_content_height, max_content_height;
  float width = 0;              // column area width used for the row contributions
  bool stretch_width = false;   // an automatic width fills the area
  bool justify_normal = false;  // under `normal` justification
  bool stretch_height = false;  // an automatic height fills the area
  bool baseline = false;        // aligned by its baseline in its row
  // What baseline alignment adds above the item in its row (CSS Grid §12.4).
  float baseline_shim = 0;
  // The row area's height, once the rows are sized: a ratio then carries
  // it into the column contributions.
  std::optional<float> area_height;
};

struct GridTrack {
  TrackSize sizing;
  float base = 0;
  float growth = 0;  // may be infinite while sizing
  // A growth limit that was infinite before the current span's min-content
  // step may still grow past its value in the max-content step.
  bool infinitely_growable = false;
  float offset = 0;  // from the content box's start
  // Implicit tracks before the explicit grid (-1), explicit ones (0) or
  // implicit ones after it (1).
  int8_t region = 0;
};

// Expands a template's repeats into one sizing function per explicit track.
std::vector<TrackSize> expand_template(const std::vector<TrackRepeat>& entries);

// Resolves every in-flow child's grid area, auto-placing the rest row by row.
// Returns the number of implicit tracks before the explicit grid (per axis).
struct Placement {
  std::vector<GridItem> items;
  int32_t columns = 0;  // total tracks, implicit included
  int32_t rows = 0;
  int32_t column_offset = 0;  // implicit tracks before the explicit grid
  int32_t row_offset = 0;
};
Placement place_grid_items(Impl& t, uint32_t node, int32_t explicit_columns, int32_t explicit_rows);

// Builds the track list of one axis: implicit tracks before, explicit ones,
// implicit ones after, with the auto track sizes repeating.
std::vector<GridTrack> build_tracks(const std::vector<TrackSize>& explicit_tracks,
                                    const std::vector<TrackSize>& auto_tracks, int32_t offset,
                                    int32_t total);

enum class GridAxis : uint8_t { Columns, Rows };

// Sizes one axis's tracks. `inner` is the content-box size on that axis when
// definite; `constraint` says how to size when it is not.
void size_tracks(Impl& t, std::vector<GridTrack>& tracks, std::vector<GridItem>& items,
                 GridAxis axis, float gap, OptF inner, AvailableSpace constraint,
                 OptSize grid_inner, bool stretch_auto);

}  // namespace layout::detail
