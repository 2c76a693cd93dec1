// Internals shared by the portable code, the SIMD back ends and the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "blake3/blake3.hpp"

namespace blake3::detail {

inline constexpr std::size_t BLOCK_LEN = 64;
inline constexpr std::size_t CHUNK_LEN = 1024;
inline constexpr std::size_t BLOCKS_PER_CHUNK = CHUNK_LEN / BLOCK_LEN;

enum Flag : std::uint8_t {
  CHUNK_START = 1 << 0,
  CHUNK_END = 1 << 1,
  PARENT = 1 << 2,
  ROOT = 1 << 3,
};

using Words8 = std::array<std::uint32_t, 8>;

// The unkeyed mode starts every chunk and parent from the IV.
inline constexpr Words8 IV = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                              0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

inline constexpr std::array<std::uint8_t, 16> MSG_PERMUTATION = {2, 6,  3,  10, 7, 0,  4,  13,
                                                                 1, 11, 12, 5,  9, 14, 15, 8};

// Which message word each round reads at each position: round 0 reads the
// block in order, every further round applies the permutation once more.
// Indexing the schedule spares the kernels from shuffling the message.
inline constexpr std::array<std::array<std::uint8_t, 16>, 7> SCHEDULE = [] {
  std::array<std::array<std::uint8_t, 16>, 7> s{};
  for (std::size_t i = 0; i < 16; ++i) s[0][i] = static_cast<std::uint8_t>(i);
  for (std::size_t r = 1; r < 7; ++r)
    for (std::size_t i = 0; i < 16; ++i) s[r][i] = s[r - 1][MSG_PERMUTATION[i]];
  return s;
}();

inline std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void store32(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
}

inline void store_cv(std::uint8_t* out, const Words8& cv) {
  for (std::size_t i = 0; i < 8; ++i) store32(out + 4 * i, cv[i]);
}

inline Words8 load_cv(const std::uint8_t* in) {
  Words8 cv;
  for (std::size_t i = 0; i < 8; ++i) cv[i] = load32(in + 4 * i);
  return cv;
}

// The compression function, truncated to the 8 words that serve both as a
// chaining value and as the 32-byte root output.
// The hasher's single blocks and every one-shot hash on CPUs without AVX-512VL take this scalar
// form, with its four independent G chains per half round.
Words8 compress(const Words8& cv, const std::uint8_t block[BLOCK_LEN], std::uint32_t block_len,
                std::uint64_t counter, std::uint8_t flags);

// Many equal-length inputs laid out back to back, each `blocks` blocks long,
// each hashed from the IV into one chaining value written to out + 32 * i.
// Input i is compressed with counter + i when per_input_counter is set (the
// chunks of a subtree), with counter itself otherwise (parents use 0).
// first_flags and last_flags are added to the first and last block of each.
struct ManyJob {
  const std::uint8_t* input;
  std::size_t count;
  std::size_t blocks;
  std::uint64_t counter;
  bool per_input_counter;
  std::uint8_t flags;
  std::uint8_t first_flags;
  std::uint8_t last_flags;
  std::uint8_t* out;
};

struct Backend {
  const char* name;
  // Inputs hashed side by side by the widest kernel.
  std::size_t degree;
  // Handles any count; a remainder below the degree goes to narrower kernels.
  void (*hash_many)(const ManyJob& job);
};

void hash_many_portable(const ManyJob& job);
#if defined(__x86_64__) || defined(__i386__)
void hash_many_sse41(const ManyJob& job);
void hash_many_avx2(const ManyJob& job);
void hash_many_avx512(const ManyJob& job);
// The one-shot hash of at most CHUNK_LEN bytes, on 128-bit rows with AVX-512VL rotates.
Digest hash_one_chunk_avx512(std::span<const std::uint8_t> input);
#endif

// The back ends this CPU can run, portable first, fastest last.
std::span<const Backend> backends();
const Backend& best_backend();

// The hasher's logic; the only code that reaches its private state.
struct HasherCore {
  // Update with a chosen back end, so tests can compare them.
  static void update(Hasher& h, const Backend& backend, std::span<const std::uint8_t> input);

  static std::size_t chunk_len(const Hasher& h);
  static std::uint8_t start_flag(const Hasher& h);
  static void add_subtree(Hasher& h, const Words8& cv, std::uint64_t chunks);
  static void chunk_update(Hasher& h, std::span<const std::uint8_t> in);
  static Words8 chunk_output(const Hasher& h, std::uint8_t extra_flags);
  static void start_chunk(Hasher& h);
};

}  // namespace blake3::detail
