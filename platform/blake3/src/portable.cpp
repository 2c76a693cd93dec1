/*
 * Scalar BLAKE3 compression and the one-input-at-a-time back end. compress reads the block as
 * sixteen little-endian words. It fills a sixteen-word state from the chaining value, the IV,
 * counter, length and flags. It runs seven rounds in the order SCHEDULE gives, then folds the
 * state to eight words. hash_many_portable chains each input's blocks through compress and stores
 * one chaining value per input.
 */
#include "core.hpp"

namespace blake3::detail {
namespace {

// Only called with 16, 12, 8 and 7, so both shifts stay below 32.
constexpr std::uint32_t rotr(std::uint32_t w, int n) { return (w >> n) | (w << (32 - n)); }

inline void g(std::uint32_t* v, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = rotr(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = rotr(v[b] ^ v[c], 12);
  v[a] = v[a] + v[b] + y;
  v[d] = rotr(v[d] ^ v[a], 8);
  v[c] = v[c] + v[d];
  v[b] = rotr(v[b] ^ v[c], 7);
}

inline void round_fn(std::uint32_t* v, const std::uint32_t* m, const std::uint8_t* s) {
  // Columns, then diagonals.
  g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
  g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
  g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
  g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
  g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
  g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
  g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
  g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

}  // namespace

Words8 compress(const Words8& cv, const std::uint8_t block[BLOCK_LEN], std::uint32_t block_len,
                std::uint64_t counter, std::uint8_t flags) {
  std::uint32_t m[16];
  for (std::size_t i = 0; i < 16; ++i) m[i] = load32(block + 4 * i);
  std::uint32_t v[16];
  for (std::size_t i = 0; i < 8; ++i) v[i] = cv[i];
  for (std::size_t i = 0; i < 4; ++i) v[8 + i] = IV[i];
  // The 64-bit counter fills two state words, low half first.
  v[12] = static_cast<std::uint32_t>(counter);
  v[13] = static_cast<std::uint32_t>(counter >> 32);
  v[14] = block_len;
  v[15] = flags;
  // Unrolled, every message index is a constant and the schedule costs no loads.
#pragma GCC unroll 7
  for (const auto& s : SCHEDULE) round_fn(v, m, s.data());
  Words8 out;
  for (std::size_t i = 0; i < 8; ++i) out[i] = v[i] ^ v[i + 8];
  return out;
}

void hash_many_portable(const ManyJob& job) {
  const std::uint8_t* in = job.input;
  std::uint64_t counter = job.counter;
  for (std::size_t i = 0; i < job.count; ++i) {
    Words8 cv = IV;
    for (std::size_t b = 0; b < job.blocks; ++b) {
      std::uint8_t flags = job.flags;
      if (b == 0) flags |= job.first_flags;
      if (b + 1 == job.blocks) flags |= job.last_flags;
      // Only whole blocks reach hash_many, so the length is always BLOCK_LEN, even on the last
      // block.
      cv = compress(cv, in, BLOCK_LEN, counter, flags);
      in += BLOCK_LEN;
    }
    store_cv(job.out + 32 * i, cv);
    if (job.per_input_counter) ++counter;
  }
}

}  // namespace blake3::detail
