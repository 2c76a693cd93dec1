// The tasks a render is drawn in: its bands, and where a band costs far
// more than its share, columns of it.
#pragma once

#include <cstdint>
#include <vector>

#include "draw_list.hpp"

namespace vec::raster {

struct Piece {
  uint32_t band = 0;  // the band whose draws it replays
  IBox box;           // its pixels
  uint64_t cost = 0;  // its share of the band's cost estimate
};

// Cuts the binned target into pieces for `threads` workers, costliest
// first. A band holding only per_pixel draws is cut into as many columns as
// it has shares of about 1/(3 * threads) of the whole cost, none under 64
// pixels nor under four times the width of its costly draws; column edges
// fall on 16 pixels, so that neighbours never write
// to one cache line. The last pieces, as many as the threads, are cut into
// upper and lower halves where their band holds only per_pixel draws, and
// the last of those again, down to 16 rows.
// Other bands stay whole: the drawing library's pixels may depend on where
// the surface it draws on begins.
std::vector<Piece> cut_pieces(const DrawList& list, int width, int height, unsigned threads);

}  // namespace vec::raster
