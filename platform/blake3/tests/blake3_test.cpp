/*
 * Checks the BLAKE3 hasher against a table of known digests of the pattern input, through the
 * one-shot call, every back end the CPU runs, incremental feeding in cycled piece sizes and
 * two-piece splits. Digests are compared as lowercase hex strings built by hex. Further tests
 * check that finalize does not consume the state and that reset starts over, that short one-shot
 * inputs read no byte past their end, using a guard page, that each back end's hash_many matches
 * the portable one, and that the portable hash_many equals chained single-block compressions.
 */
#include "blake3/blake3.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core.hpp"

namespace {

using blake3::Digest;
using blake3::Hasher;

// The conventional test input: byte i is i % 251.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // The input repeats with period 251, so block and chunk boundaries never line up with it.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

std::string hex(const Digest& d) {
  std::string s;
  char buf[3];
  for (auto b : d) {
    // Two lowercase hex digits per byte; buf has room for them and the terminating NUL.
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

struct Golden {
  std::size_t len;
  const char* digest;
};

// Produced by `b3sum` 1.2.0 (Debian) over pattern(len).
constexpr Golden GOLDEN[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
    {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b"},
    {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98"},
    {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
    {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
    {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
    {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
    {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
    {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
    {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
    {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
    {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
    {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
    {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
    {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
    {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
    {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
    {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
    {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
    {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
    {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
    // 1 MiB + 1025: more chunks than one subtree batch, with a partial chunk last.
    {1049601, "860f19b5fefff01454de342be87a20059449529116a20fb22a21da665aafa071"},
};

TEST(Blake3, OneShotMatchesGoldenTable) {
  for (const auto& g : GOLDEN) {
    const auto input = pattern(g.len);
    EXPECT_EQ(hex(blake3::hash(input)), g.digest) << "len " << g.len;
  }
}

// Every back end this CPU runs, driven through the whole hasher.
TEST(Blake3, EveryBackendMatchesGoldenTable) {
  for (const auto& backend : blake3::detail::backends()) {
    for (const auto& g : GOLDEN) {
      const auto input = pattern(g.len);
      Hasher h;
      // Updating through HasherCore with an explicit back end forces every kernel of that back end
      // to be used rather than the one chosen for the CPU.
      blake3::detail::HasherCore::update(h, backend, input);
      EXPECT_EQ(hex(h.finalize()), g.digest) << backend.name << " len " << g.len;
    }
  }
}

// Feeds the input in pieces of the given sizes, cycling through them.
Digest hash_in_pieces(std::span<const std::uint8_t> input, const std::vector<std::size_t>& sizes) {
  Hasher h;
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    // Each piece is the next cycled size, cut short at the end of the input; an empty input makes
    // no update and finalizes the empty hash.
    const std::size_t n = std::min(sizes[i % sizes.size()], input.size() - at);
    h.update(input.subspan(at, n));
    at += n;
  }
  return h.finalize();
}

TEST(Blake3, IncrementalPiecesMatchGoldenTable) {
  // Sizes that land on and beside block, chunk and subtree boundaries, and
  // mixes that leave later subtrees starting at odd chunk indices.
  const std::vector<std::vector<std::size_t>> piece_sizes = {
      {1},    {63},   {64},    {65},      {1023},    {1024},
      {1025}, {4096}, {65537}, {1, 2047}, {1000, 7}, {3, 65536, 64},
  };
  for (const auto& g : GOLDEN) {
    const auto input = pattern(g.len);
    for (const auto& sizes : piece_sizes) {
      // Byte-at-a-time feeding is skipped only for the one length above 102400, which would take
      // more than a million one-byte updates.
      if (sizes == std::vector<std::size_t>{1} && g.len > 102400) continue;
      EXPECT_EQ(hex(hash_in_pieces(input, sizes)), g.digest)
          << "len " << g.len << " first piece " << sizes[0];
    }
  }
}

TEST(Blake3, TwoPiecesSplitAnywhereNearBoundaries) {
  // The second-to-last entry is the 102400-byte input, since the last is the larger one.
  const Golden& g = GOLDEN[std::size(GOLDEN) - 2];  // 102400 bytes
  const auto input = pattern(g.len);
  // Splits 0 and 102400 make one of the two updates empty.
  for (std::size_t split : {0, 1, 63, 64, 65, 1023, 1024, 1025, 2048, 4095, 4097, 65535, 65536,
                            65537, 102399, 102400}) {
    Hasher h;
    h.update(std::span(input).first(split));
    h.update(std::span(input).subspan(split));
    EXPECT_EQ(hex(h.finalize()), g.digest) << "split " << split;
  }
}

TEST(Blake3, FinalizeLeavesStateUsableAndResetStartsOver) {
  const auto input = pattern(5121);
  Hasher h;
  h.update(std::span(input).first(3000));
  const Digest mid = h.finalize();
  // Finalizing twice gives the same digest, so finalize leaves the absorbed state in place for
  // further updates.
  EXPECT_EQ(h.finalize(), mid);
  EXPECT_EQ(mid, blake3::hash(std::span(input).first(3000)));
  h.update(std::span(input).subspan(3000));
  EXPECT_EQ(h.finalize(), blake3::hash(input));
  // An empty update changes nothing.
  h.update({});
  EXPECT_EQ(h.finalize(), blake3::hash(input));

  h.reset();
  // After reset the hasher gives the empty-input digest, and one further byte (pattern byte 0, the
  // same as in GOLDEN's 1-byte input) gives the 1-byte digest.
  EXPECT_EQ(hex(h.finalize()), GOLDEN[0].digest);
  h.update(std::span(input).first(1));
  EXPECT_EQ(hex(h.finalize()), GOLDEN[1].digest);
}

// The one-shot road for short inputs (row kernel where the CPU has one) against the hasher on the
// portable back end, for every length up to a chunk. Each input ends where an inaccessible page
// begins, so reading a byte past its end faults.
TEST(Blake3, OneShotShortInputsMatchPortableHasherAndStayInBounds) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* base = static_cast<std::uint8_t*>(mem);
  // The second page is made inaccessible, so any read past base + page faults.
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  std::mt19937 rng(11);
  for (std::size_t i = 0; i < page; ++i) base[i] = static_cast<std::uint8_t>(rng());
  // The first entry of backends() is used as the portable reference.
  const blake3::detail::Backend& portable = blake3::detail::backends().front();
  for (std::size_t len = 0; len <= blake3::detail::CHUNK_LEN; ++len) {
    // Each input ends exactly at the protected page; len 0 is an empty span at the boundary.
    const std::span<const std::uint8_t> input(base + page - len, len);
    Hasher h;
    blake3::detail::HasherCore::update(h, portable, input);
    ASSERT_EQ(hex(blake3::hash(input)), hex(h.finalize())) << "len " << len;
  }
  munmap(mem, 2 * page);
}

// The SIMD kernels against the portable one, on inputs of every count around
// their batch widths, including a chunk counter whose low word wraps.
TEST(Blake3, BackendsAgreeWithPortableHashMany) {
  using namespace blake3::detail;
  std::mt19937 rng(7);
  std::vector<std::uint8_t> input(40 * CHUNK_LEN);
  for (auto& b : input) b = static_cast<std::uint8_t>(rng());

  struct Case {
    std::size_t blocks;
    std::uint64_t counter;
    bool per_input_counter;
    std::uint8_t flags, first, last;
  };
  const Case cases[] = {
      {BLOCKS_PER_CHUNK, 0, true, 0, CHUNK_START, CHUNK_END},
      {BLOCKS_PER_CHUNK, 0xFFFFFFFDull, true, 0, CHUNK_START, CHUNK_END},
      {BLOCKS_PER_CHUNK, 0x123456789ull, false, 0, CHUNK_START, CHUNK_END},
      {1, 0, false, PARENT, 0, 0},
      {3, 5, true, ROOT, CHUNK_START, CHUNK_END},
  };
  for (const auto& backend : backends()) {
    for (const auto& c : cases) {
      for (std::size_t count = 1; count <= 40; ++count) {
        // Counts stop once they need more than the 40 chunks of input; the single-block case never
        // reaches that.
        if (count * c.blocks * BLOCK_LEN > input.size()) break;
        // got has one extra byte preset to 0xAA, checked afterwards to catch a write one byte past
        // the 32 * count results.
        std::vector<std::uint8_t> want(32 * count), got(32 * count + 1, 0xAA);
        hash_many_portable({input.data(), count, c.blocks, c.counter, c.per_input_counter, c.flags,
                            c.first, c.last, want.data()});
        backend.hash_many({input.data(), count, c.blocks, c.counter, c.per_input_counter, c.flags,
                           c.first, c.last, got.data()});
        EXPECT_EQ(got.back(), 0xAA) << backend.name << " wrote past its output";
        got.pop_back();
        EXPECT_EQ(got, want) << backend.name << " count " << count << " blocks " << c.blocks
                             << " counter " << c.counter;
      }
    }
  }
}

// The portable hash_many is itself checked against single compressions.
TEST(Blake3, PortableHashManyChainsCompressions) {
  using namespace blake3::detail;
  const auto input = pattern(2 * CHUNK_LEN);
  std::uint8_t out[64];
  hash_many_portable(
      {input.data(), 2, BLOCKS_PER_CHUNK, 0x1FFFFFFFFull, true, 0, CHUNK_START, CHUNK_END, out});
  for (std::size_t i = 0; i < 2; ++i) {
    Words8 cv = IV;
    for (std::size_t b = 0; b < BLOCKS_PER_CHUNK; ++b) {
      // Only the first block of each chunk carries CHUNK_START and only the last carries
      // CHUNK_END.
      const std::uint8_t flags =
          (b == 0 ? CHUNK_START : 0) | (b + 1 == BLOCKS_PER_CHUNK ? CHUNK_END : 0);
      cv = compress(cv, input.data() + i * CHUNK_LEN + b * BLOCK_LEN, BLOCK_LEN, 0x1FFFFFFFFull + i,
                    flags);
    }
    // load_cv reads the 32 output bytes of chunk i back as eight words to compare with the chained
    // value.
    EXPECT_EQ(load_cv(out + 32 * i), cv) << "chunk " << i;
  }
}

}  // namespace
