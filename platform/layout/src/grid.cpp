#include "compute.h"

namespace layout::detail {

LayoutOutput compute_grid(Impl& t, uint32_t node, const LayoutInput& in) { return compute_block(t, node, in); }

}  // namespace layout::detail
