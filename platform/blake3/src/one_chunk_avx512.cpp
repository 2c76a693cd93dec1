// Inputs of at most one chunk, one block at a time on four 128-bit rows.
//
// A lone block is latency-bound: every G step waits on the one before it. The
// scalar form spills, since the sixteen state words alone fill the general
// registers; here the state is four registers, rotations are single
// instructions, and the message words each step needs are gathered by one
// permute from a register holding the whole block, off the state's path.
//
// The usual row form rotates rows b, c and d between the column and diagonal
// steps and back again, which puts a shuffle on the path of b, the word every
// step finishes last. Here b never moves: a, c and d turn around it instead,
// and the message lanes are chosen to match. Lane j of row R holds v[4R + (j + t_R) % 4]; the turn
// t is (0, 0, 0, 0) in every column step and (3, 0, 1, 2) in every diagonal step.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "core.hpp"

#define ROWS_FN __attribute__((target("avx512f,avx512vl,avx512bw"))) static inline

namespace blake3::detail {
namespace {

// Which message word each lane adds, per round: the column step's first and
// second words, then the diagonal step's. In a diagonal step lane j works on
// the diagonal that starts at v[(j + 3) % 4].
struct alignas(16) Lanes {
  std::uint32_t w[4];
};
constexpr std::array<std::array<Lanes, 4>, 7> MESSAGE_LANES = [] {
  std::array<std::array<Lanes, 4>, 7> t{};
  for (std::size_t r = 0; r < 7; ++r)
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t diagonal = (j + 3) % 4;
      t[r][0].w[j] = SCHEDULE[r][2 * j];
      t[r][1].w[j] = SCHEDULE[r][2 * j + 1];
      t[r][2].w[j] = SCHEDULE[r][8 + 2 * diagonal];
      t[r][3].w[j] = SCHEDULE[r][9 + 2 * diagonal];
    }
  return t;
}();

// Lane j takes lane (j + N) % 4.
template <int N>
ROWS_FN __m128i turn(__m128i x) {
  constexpr int IMM = (N % 4) | ((N + 1) % 4) << 2 | ((N + 2) % 4) << 4 | ((N + 3) % 4) << 6;
  return _mm_shuffle_epi32(x, IMM);
}

// g++ 12 warns falsely of uninitialised use in the unmasked permute and extract; zero-masking with
// every lane selected is the same operation.
ROWS_FN __m128i pick(const Lanes& lanes, __m512i message) {
  const __m512i index =
      _mm512_zextsi128_si512(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes.w)));
  return _mm512_maskz_extracti32x4_epi32(0xF,
                                         _mm512_maskz_permutexvar_epi32(0xFFFF, index, message), 0);
}

// Half a G on every lane. The message word goes into a before b arrives.
template <int R1, int R2>
ROWS_FN void half_g(__m128i& a, __m128i& b, __m128i& c, __m128i& d, __m128i m) {
  a = _mm_add_epi32(_mm_add_epi32(a, m), b);
  d = _mm_ror_epi32(_mm_xor_si128(d, a), R1);
  c = _mm_add_epi32(c, d);
  b = _mm_ror_epi32(_mm_xor_si128(b, c), R2);
}

ROWS_FN void compress_rows(__m128i& lo, __m128i& hi, __m512i message, std::uint32_t block_len,
                           std::uint8_t flags) {
  __m128i a = lo, b = hi;
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(IV.data()));
  // One chunk: the counter is 0.
  __m128i d = _mm_setr_epi32(0, 0, static_cast<int>(block_len), flags);
#pragma GCC unroll 7
  for (const auto& lanes : MESSAGE_LANES) {
    half_g<16, 12>(a, b, c, d, pick(lanes[0], message));
    half_g<8, 7>(a, b, c, d, pick(lanes[1], message));
    a = turn<3>(a);
    c = turn<1>(c);
    d = turn<2>(d);
    half_g<16, 12>(a, b, c, d, pick(lanes[2], message));
    half_g<8, 7>(a, b, c, d, pick(lanes[3], message));
    a = turn<1>(a);
    c = turn<3>(c);
    d = turn<2>(d);
  }
  lo = _mm_xor_si128(a, c);
  hi = _mm_xor_si128(b, d);
}

}  // namespace

__attribute__((target("avx512f,avx512vl,avx512bw"))) Digest hash_one_chunk_avx512(
    std::span<const std::uint8_t> input) {
  __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(IV.data()));
  __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(IV.data() + 4));
  const std::uint8_t* p = input.data();
  std::size_t left = input.size();
  std::uint8_t start = CHUNK_START;
  for (; left > BLOCK_LEN; left -= BLOCK_LEN, p += BLOCK_LEN, start = 0)
    compress_rows(lo, hi, _mm512_loadu_si512(p), BLOCK_LEN, start);
  // The last block, zero-padded by the load itself; bytes past the input are never touched.
  const __mmask64 present = left == BLOCK_LEN ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
  compress_rows(lo, hi, _mm512_maskz_loadu_epi8(present, p), static_cast<std::uint32_t>(left),
                start | CHUNK_END | ROOT);
  Digest digest;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest.data()), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest.data() + 16), hi);
  return digest;
}

}  // namespace blake3::detail

#endif
