#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core.hpp"

namespace blake3 {
namespace detail {
namespace {

// Chunks hashed side by side before their parents are merged, also side by
// side. Larger subtrees gain little: above this size the few remaining
// parents go through the hasher's stack one at a time.
constexpr std::size_t MAX_SUBTREE_CHUNKS = 64;

struct BackendList {
  std::array<Backend, 4> items;
  std::size_t size = 0;
};

BackendList detect_backends() {
  BackendList list;
  list.items[list.size++] = {"portable", 1, hash_many_portable};
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) {
    list.items[list.size++] = {"sse4.1", 4, hash_many_sse41};
    if (__builtin_cpu_supports("avx2")) {
      list.items[list.size++] = {"avx2", 8, hash_many_avx2};
      if (__builtin_cpu_supports("avx512f"))
        list.items[list.size++] = {"avx512f", 16, hash_many_avx512};
    }
  }
#endif
  return list;
}

Words8 parent_cv(const Words8& left, const Words8& right, std::uint8_t flags) {
  std::uint8_t block[BLOCK_LEN];
  store_cv(block, left);
  store_cv(block + 32, right);
  return compress(IV, block, BLOCK_LEN, 0, PARENT | flags);
}

// Root chaining value of `chunks` whole chunks (a power of two, at most
// MAX_SUBTREE_CHUNKS) starting at chunk index `counter`. Never the root of
// the whole tree, so no ROOT flag.
Words8 subtree_cv(const Backend& backend, const std::uint8_t* input, std::size_t chunks,
                  std::uint64_t counter) {
  alignas(32) std::uint8_t a[MAX_SUBTREE_CHUNKS * 32];
  alignas(32) std::uint8_t b[MAX_SUBTREE_CHUNKS / 2 * 32];
  backend.hash_many({input, chunks, BLOCKS_PER_CHUNK, counter, true, 0, CHUNK_START, CHUNK_END, a});
  // Adjacent pairs of chaining values are exactly the parents' blocks.
  std::uint8_t* level = a;
  std::uint8_t* next = b;
  for (; chunks > 1; chunks /= 2) {
    backend.hash_many({level, chunks / 2, 1, 0, false, PARENT, 0, 0, next});
    std::swap(level, next);
  }
  return load_cv(level);
}

#if defined(__x86_64__) || defined(__i386__)
bool detect_one_chunk_rows() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512bw");
}
// At namespace scope, so the hot path reads a plain flag; before it is set a
// caller gets the scalar road, which yields the same digest.
const bool ONE_CHUNK_ROWS = detect_one_chunk_rows();
#endif

}  // namespace

std::span<const Backend> backends() {
  static const BackendList list = detect_backends();
  return {list.items.data(), list.size};
}

const Backend& best_backend() {
  static const Backend& best = backends().back();
  return best;
}

std::size_t HasherCore::chunk_len(const Hasher& h) {
  return std::size_t{h.blocks_compressed_} * BLOCK_LEN + h.block_len_;
}

std::uint8_t HasherCore::start_flag(const Hasher& h) {
  return h.blocks_compressed_ == 0 ? CHUNK_START : 0;
}

// Adds a completed subtree of `chunks` chunks, then merges every pair of
// equal-sized subtrees, which leaves one entry per set bit of the count.
void HasherCore::add_subtree(Hasher& h, const Words8& cv, std::uint64_t chunks) {
  h.stack_[h.stack_len_++] = cv;
  h.chunk_counter_ += chunks;
  while (h.stack_len_ > static_cast<std::size_t>(std::popcount(h.chunk_counter_))) {
    const Words8 merged = parent_cv(h.stack_[h.stack_len_ - 2], h.stack_[h.stack_len_ - 1], 0);
    h.stack_len_ -= 2;
    h.stack_[h.stack_len_++] = merged;
  }
}

// Input that fits in the current chunk.
void HasherCore::chunk_update(Hasher& h, std::span<const std::uint8_t> in) {
  while (!in.empty()) {
    if (h.block_len_ == BLOCK_LEN) {
      h.chunk_cv_ =
          compress(h.chunk_cv_, h.block_.data(), BLOCK_LEN, h.chunk_counter_, start_flag(h));
      ++h.blocks_compressed_;
      h.block_len_ = 0;
    }
    // Whole blocks straight from the input, keeping the last one back.
    while (h.block_len_ == 0 && in.size() > BLOCK_LEN) {
      h.chunk_cv_ = compress(h.chunk_cv_, in.data(), BLOCK_LEN, h.chunk_counter_, start_flag(h));
      ++h.blocks_compressed_;
      in = in.subspan(BLOCK_LEN);
    }
    const std::size_t take = std::min(BLOCK_LEN - h.block_len_, in.size());
    std::memcpy(h.block_.data() + h.block_len_, in.data(), take);
    h.block_len_ = static_cast<std::uint8_t>(h.block_len_ + take);
    in = in.subspan(take);
  }
}

Words8 HasherCore::chunk_output(const Hasher& h, std::uint8_t extra_flags) {
  std::uint8_t block[BLOCK_LEN] = {};
  std::memcpy(block, h.block_.data(), h.block_len_);
  return compress(h.chunk_cv_, block, h.block_len_, h.chunk_counter_,
                  start_flag(h) | CHUNK_END | extra_flags);
}

void HasherCore::start_chunk(Hasher& h) {
  h.chunk_cv_ = IV;
  h.block_len_ = 0;
  h.blocks_compressed_ = 0;
}

void HasherCore::update(Hasher& h, const Backend& backend, std::span<const std::uint8_t> in) {
  using A = HasherCore;
  while (!in.empty()) {
    // More input follows, so a full chunk is not the root and can be closed.
    if (A::chunk_len(h) == CHUNK_LEN) {
      const Words8 cv = A::chunk_output(h, 0);
      A::start_chunk(h);
      A::add_subtree(h, cv, 1);
    }
    if (A::chunk_len(h) == 0 && in.size() > CHUNK_LEN) {
      // Keep at least one byte back: the last chunk may be the root.
      const std::size_t whole = (in.size() - 1) / CHUNK_LEN;
      std::size_t chunks = std::bit_floor(std::min(whole, MAX_SUBTREE_CHUNKS));
      // A subtree must start at a multiple of its size to be a subtree of the final tree.
      while ((h.chunk_counter_ & (chunks - 1)) != 0) chunks /= 2;
      const Words8 cv = subtree_cv(backend, in.data(), chunks, h.chunk_counter_);
      A::add_subtree(h, cv, chunks);
      in = in.subspan(chunks * CHUNK_LEN);
      continue;
    }
    const std::size_t take = std::min(CHUNK_LEN - A::chunk_len(h), in.size());
    A::chunk_update(h, in.first(take));
    in = in.subspan(take);
  }
}

}  // namespace detail

Hasher::Hasher() { reset(); }

void Hasher::reset() {
  chunk_cv_ = detail::IV;
  block_.fill(0);
  block_len_ = 0;
  blocks_compressed_ = 0;
  chunk_counter_ = 0;
  stack_len_ = 0;
}

void Hasher::update(std::span<const std::uint8_t> input) {
  detail::HasherCore::update(*this, detail::best_backend(), input);
}

Digest Hasher::finalize() const {
  using detail::HasherCore;
  detail::Words8 out;
  if (stack_len_ == 0) {
    out = HasherCore::chunk_output(*this, detail::ROOT);
  } else {
    // The current chunk is never empty here: update keeps the last byte back.
    out = HasherCore::chunk_output(*this, 0);
    for (std::size_t i = stack_len_; i-- > 0;)
      out = detail::parent_cv(stack_[i], out, i == 0 ? detail::ROOT : 0);
  }
  Digest digest;
  detail::store_cv(digest.data(), out);
  return digest;
}

Digest hash(std::span<const std::uint8_t> input) {
  using namespace detail;
  // One chunk is the root itself: compress its blocks straight from the input, without the
  // hasher's buffering. Short records (addresses, journal entries) take this road.
  if (input.size() <= CHUNK_LEN) {
#if defined(__x86_64__) || defined(__i386__)
    if (ONE_CHUNK_ROWS) return hash_one_chunk_avx512(input);
#endif
    Words8 cv = IV;
    std::uint8_t start = CHUNK_START;
    const std::uint8_t* p = input.data();
    std::size_t left = input.size();
    for (; left > BLOCK_LEN; left -= BLOCK_LEN, p += BLOCK_LEN, start = 0)
      cv = compress(cv, p, BLOCK_LEN, 0, start);
    const std::uint8_t flags = start | CHUNK_END | ROOT;
    if (left == BLOCK_LEN) {
      cv = compress(cv, p, BLOCK_LEN, 0, flags);
    } else {
      std::uint8_t last[BLOCK_LEN] = {};
      if (left > 0) std::memcpy(last, p, left);
      cv = compress(cv, last, static_cast<std::uint32_t>(left), 0, flags);
    }
    Digest digest;
    store_cv(digest.data(), cv);
    return digest;
  }
  Hasher h;
  h.update(input);
  return h.finalize();
}

}  // namespace blake3
