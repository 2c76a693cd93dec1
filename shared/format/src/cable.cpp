/*
 * Gives the platform's content hash, which is the BLAKE3 hash of the given bytes.
 */
#include "format/cable.hpp"

#include "blake3/blake3.hpp"

namespace cable {

Hash hash(std::span<const std::uint8_t> bytes) { return blake3::hash(bytes); }

}  // namespace cable
