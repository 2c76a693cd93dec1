#pragma once

#include <cstdint>

namespace layout_bridge {

// A fresh seed for one hash map keyed by node ids: one draw from the system per process, then a
// splitmix walk, so no two maps share a seed.
uint64_t fresh_seed();

}  // namespace layout_bridge
