#include "pieces.hpp"

#include <algorithm>
#include <numeric>

namespace vec::raster {

std::vector<Piece> cut_pieces(const DrawList& list, int width, int height, unsigned threads) {
  const size_t n_bands = list.n_bands();
  const auto& cost = list.band_cost;
  const uint64_t total = std::accumulate(cost.begin(), cost.end(), uint64_t{0});
  constexpr unsigned SHARES_PER_THREAD = 3;
  constexpr int MIN_COLUMN = 64, ALIGN = 16;
  const uint64_t share = total / (uint64_t{threads} * SHARES_PER_THREAD) + 1;
  const int max_columns = std::max(1, width / MIN_COLUMN);
  std::vector<Piece> pieces;
  pieces.reserve(n_bands);
  const int band_h = static_cast<int>(list.band_height);
  for (size_t b = 0; b < n_bands; ++b) {
    const int y0 = static_cast<int>(b) * band_h, y1 = std::min(height, y0 + band_h);
    int columns = 1;
    if (threads > 1 && list.band_per_pixel[b] && cost[b] > share) {
      // Every draw across a column edge is set up again on its other side:
      // the columns are kept four times as wide as the draws that make the
      // band's cost, so that this stays a small part of it.
      const uint64_t reach = list.band_reach[b] / cost[b] + 1;
      const uint64_t fit = 1 + static_cast<uint64_t>(width) / (4 * reach);
      columns = static_cast<int>(std::min<uint64_t>(
          {static_cast<uint64_t>(max_columns), fit, (cost[b] + share - 1) / share}));
    }
    for (int k = 0; k < columns; ++k) {
      const int x0 = k == 0 ? 0 : static_cast<int>(int64_t{width} * k / columns) & ~(ALIGN - 1);
      const int x1 = k + 1 == columns
                         ? width
                         : static_cast<int>(int64_t{width} * (k + 1) / columns) & ~(ALIGN - 1);
      pieces.push_back({static_cast<uint32_t>(b), {x0, y0, x1, y1}, cost[b] / columns});
    }
  }
  // Costly pieces go first, so that the last to finish is a light one.
  auto costliest_first = [&] {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.cost > b.cost; });
  };
  costliest_first();
  // Where bands come in about equal costs, as many as the threads are
  // left for the end, when a thread that finishes waits for the others:
  // those of per_pixel bands are cut into upper and lower halves, and the
  // last of those again, so that the wait is about a quarter as long.
  for (int round = 0; round < 2 && threads > 1; ++round) {
    constexpr int MIN_ROWS = 16;
    const size_t last = pieces.size() - std::min<size_t>(pieces.size(), threads);
    for (size_t k = pieces.size(); k-- > last;) {
      Piece& p = pieces[k];
      const int rows = p.box.y1 - p.box.y0;
      if (!list.band_per_pixel[p.band] || rows < 2 * MIN_ROWS) continue;
      p.cost /= 2;
      Piece lower = p;
      p.box.y1 = lower.box.y0 = p.box.y0 + rows / 2;
      pieces.push_back(lower);
    }
    costliest_first();
  }
  return pieces;
}

}  // namespace vec::raster
