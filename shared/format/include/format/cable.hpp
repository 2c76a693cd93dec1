#pragma once
// The content hash: every stored thing (levels, skies, catalogue entries, log entries, seals) is
// named by the unkeyed 32-byte BLAKE3 digest of its bytes.

#include <array>
#include <cstdint>
#include <span>

namespace cable {

using Hash = std::array<std::uint8_t, 32>;

Hash hash(std::span<const std::uint8_t> bytes);

}  // namespace cable
