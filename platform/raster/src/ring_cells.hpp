// A padded ring painted straight from a shape's coverage cells, with no
// mask bytes or source row between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coverage.hpp"
#include "gradient_rows.hpp"

namespace vec::raster {

// The padded ring of `rows` composited through the non-zero coverage of
// `cov` as its cells are read back (see Coverage::take_row), the pixels as
// the row kernels and ring_span give them: `dst` is the pixel at the box's
// first row and column, rows `stride` words apart. For AVX2 only.
void ring_cells_avx2(Coverage& cov, const GradientRows& rows, uint32_t* dst, ptrdiff_t stride);

}  // namespace vec::raster
