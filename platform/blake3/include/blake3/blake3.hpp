// BLAKE3, unkeyed mode with the default 32-byte output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace blake3 {

inline constexpr std::size_t OUT_LEN = 32;
using Digest = std::array<std::uint8_t, OUT_LEN>;

namespace detail {
struct HasherCore;
}

// Incremental hasher. Feeding the input in any split yields the same digest
// as hashing it in one piece.
class Hasher {
 public:
  Hasher();
  void update(std::span<const std::uint8_t> input);
  // May be called repeatedly; does not consume the state.
  Digest finalize() const;
  void reset();

 private:
  friend struct detail::HasherCore;

  static constexpr std::size_t BLOCK_LEN = 64;
  // One chaining value per level of a tree of 2^64 bytes of 1 KiB chunks.
  static constexpr std::size_t MAX_DEPTH = 54;

  // The chunk being filled: its chaining value so far and its last, not yet
  // compressed block (kept back because it may turn out to end the chunk).
  std::array<std::uint32_t, 8> chunk_cv_;
  std::array<std::uint8_t, BLOCK_LEN> block_;
  std::uint8_t block_len_;
  std::uint8_t blocks_compressed_;
  // Index of the current chunk, which is also the number of chunks before it.
  std::uint64_t chunk_counter_;
  // Chaining values of completed subtrees, largest first; always merged down
  // to one entry per set bit of chunk_counter_.
  std::uint8_t stack_len_;
  std::array<std::array<std::uint32_t, 8>, MAX_DEPTH> stack_;
};

// One-shot hash.
Digest hash(std::span<const std::uint8_t> input);

}  // namespace blake3
