// Eight inputs at once: each 256-bit register holds one state word of all
// eight, so a compression of eight blocks costs about what one costs scalar.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "core.hpp"

// These helpers are built for AVX2 whatever the build flags say, so they must only run once the
// CPU is known to support AVX2, as the back-end list checks.
#define AVX2_FN __attribute__((target("avx2"))) static inline

namespace blake3::detail {
namespace {

AVX2_FN __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
AVX2_FN __m256i xor_(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
AVX2_FN __m256i set1(std::uint32_t w) { return _mm256_set1_epi32(static_cast<int>(w)); }

// A rotation by 16 only moves whole bytes, so one byte shuffle inside each 32-bit word does it.
// rot8 uses the same trick.
AVX2_FN __m256i rot16(__m256i x) {
  const __m256i m = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0,
                                     1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  return _mm256_shuffle_epi8(x, m);
}
// Twelve bits is not a whole number of bytes, so the rotation is two shifts joined by an OR. rot7
// is built the same way.
AVX2_FN __m256i rot12(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
}
AVX2_FN __m256i rot8(__m256i x) {
  const __m256i m = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3,
                                     0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
  return _mm256_shuffle_epi8(x, m);
}
AVX2_FN __m256i rot7(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25));
}

// One G mix on all eight inputs at once, step for step the portable g. Each register is one state
// word across the eight lanes.
AVX2_FN void g(__m256i* v, int a, int b, int c, int d, __m256i x, __m256i y) {
  v[a] = add(add(v[a], v[b]), x);
  v[d] = rot16(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = rot12(xor_(v[b], v[c]));
  v[a] = add(add(v[a], v[b]), y);
  v[d] = rot8(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = rot7(xor_(v[b], v[c]));
}

// Four column mixes, then four diagonal mixes. s is one row of SCHEDULE and names which transposed
// message word each mix adds.
AVX2_FN void round_fn(__m256i* v, const __m256i* m, const std::uint8_t* s) {
  g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
  g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
  g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
  g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
  g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
  g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
  g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
  g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

// Row i of the result holds word i of each of the eight input rows.
AVX2_FN void transpose8(__m256i* r) {
  // The 32-bit unpacks interleave pairs of rows, and the 64-bit unpacks gather four-word columns
  // inside each 128-bit half. The 128-bit permutes then join the halves: 0x20 pairs the low halves
  // of both operands, 0x31 the high halves.
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Hashes eight inputs of `blocks` whole blocks each, lying back to back stride bytes apart, and
// writes eight 32-byte chaining values to out.
AVX2_FN void hash8(const std::uint8_t* input, std::size_t blocks, std::uint64_t counter,
                   bool per_input_counter, std::uint8_t flags, std::uint8_t first_flags,
                   std::uint8_t last_flags, std::uint8_t* out) {
  const std::size_t stride = blocks * BLOCK_LEN;
  // Lanes are 32 bits, so each 64-bit counter is split into a low and a high register. The arrays
  // are 32-byte aligned for the aligned loads. With counter 5 and per_input_counter set, the lanes
  // hold 5 to 12.
  alignas(32) std::uint32_t lo[8], hi[8];
  for (std::size_t j = 0; j < 8; ++j) {
    const std::uint64_t c = counter + (per_input_counter ? j : 0);
    lo[j] = static_cast<std::uint32_t>(c);
    hi[j] = static_cast<std::uint32_t>(c >> 32);
  }
  const __m256i counter_lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
  const __m256i counter_hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));

  __m256i h[8];
  for (std::size_t i = 0; i < 8; ++i) h[i] = set1(IV[i]);
  for (std::size_t b = 0; b < blocks; ++b) {
    __m256i m[16];
    for (std::size_t j = 0; j < 8; ++j) {
      // For block b of input j, the first 32 bytes go to row j and the last 32 bytes to row 8 + j.
      const std::uint8_t* p = input + j * stride + b * BLOCK_LEN;
      m[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      m[8 + j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    }
    // After both transposes, m[i] holds message word i of all eight inputs, for i from 0 to 15.
    transpose8(m);
    transpose8(m + 8);

    std::uint8_t f = flags;
    // An input of a single block gets both first_flags and last_flags on that block.
    if (b == 0) f |= first_flags;
    if (b + 1 == blocks) f |= last_flags;
    __m256i v[16];
    for (std::size_t i = 0; i < 8; ++i) v[i] = h[i];
    for (std::size_t i = 0; i < 4; ++i) v[8 + i] = set1(IV[i]);
    v[12] = counter_lo;
    v[13] = counter_hi;
    // Only whole blocks reach this kernel, so the length word is always BLOCK_LEN.
    v[14] = set1(static_cast<std::uint32_t>(BLOCK_LEN));
    v[15] = set1(f);
    for (const auto& s : SCHEDULE) round_fn(v, m, s.data());
    for (std::size_t i = 0; i < 8; ++i) h[i] = xor_(v[i], v[i + 8]);
  }
  // Transposes back so that row j is input j's chaining value, stored as 32 bytes at out + 32 * j.
  transpose8(h);
  for (std::size_t j = 0; j < 8; ++j)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j), h[j]);
}

}  // namespace

// Sends groups of eight through hash8, moving the input, the output and, for chunk jobs, the
// counter past each group. A count of 13 gives one group here and five left for SSE4.1.
__attribute__((target("avx2"))) void hash_many_avx2(const ManyJob& job) {
  ManyJob rest = job;
  while (rest.count >= 8) {
    hash8(rest.input, rest.blocks, rest.counter, rest.per_input_counter, rest.flags,
          rest.first_flags, rest.last_flags, rest.out);
    rest.input += 8 * rest.blocks * BLOCK_LEN;
    rest.out += 8 * 32;
    rest.count -= 8;
    if (rest.per_input_counter) rest.counter += 8;
  }
  // Every CPU with AVX2 has SSE4.1.
  if (rest.count > 0) hash_many_sse41(rest);
}

}  // namespace blake3::detail

#endif
