#pragma once

#include <cstdint>

namespace layout_bridge {

// A fresh seed for one hash map keyed by node ids: one draw from the system per process, then a
// splitmix walk, so no two maps share a seed.
uint64_t fresh_seed();

// The hash of a node id under a map's seed: a few multiply-xorshift rounds,
// inline, since every lookup of a per-node map starts with it.
inline uint64_t hash_node_id(uint64_t id, uint64_t seed) noexcept {
  uint64_t x = id ^ seed;
  x ^= x >> 32;
  x *= 0xd6e8'feb8'6659'fd93ull;
  x ^= x >> 32;
  x *= 0xd6e8'feb8'6659'fd93ull;
  return x ^ (x >> 32);
}

}  // namespace layout_bridge
