// Four inputs at once, one state word of all four per 128-bit register.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "core.hpp"

#define SSE41_FN __attribute__((target("sse4.1"))) static inline

namespace blake3::detail {
namespace {

SSE41_FN __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
SSE41_FN __m128i xor_(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
SSE41_FN __m128i set1(std::uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }

// Each 32-bit lane is rotated right by 16 with one byte shuffle inside the lane; rot8 does the
// same for 8, while rot12 and rot7 need a shift pair because they are not whole bytes.
SSE41_FN __m128i rot16(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
SSE41_FN __m128i rot12(__m128i x) {
  // Rotates each lane right by 12 as a right shift by 12 OR'd with a left shift by 20, the two
  // shifts summing to the lane's 32 bits.
  return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20));
}
SSE41_FN __m128i rot8(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
}
SSE41_FN __m128i rot7(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25));
}

// Mixes four state words a, b, c, d with two message words x and y, in each of the four lanes
// independently, so one call does the same mixing step for all four inputs.
SSE41_FN void g(__m128i* v, int a, int b, int c, int d, __m128i x, __m128i y) {
  v[a] = add(add(v[a], v[b]), x);
  v[d] = rot16(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = rot12(xor_(v[b], v[c]));
  v[a] = add(add(v[a], v[b]), y);
  v[d] = rot8(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = rot7(xor_(v[b], v[c]));
}

// One round: four column mixes, then four diagonal mixes; s is a row of the schedule that picks
// which message word feeds each slot.
SSE41_FN void round_fn(__m128i* v, const __m128i* m, const std::uint8_t* s) {
  g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
  g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
  g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
  g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
  g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
  g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
  g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
  g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

// Row i of the result holds word i of each of the four input rows.
SSE41_FN void transpose4(__m128i* r) {
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
  const __m128i t1 = _mm_unpackhi_epi32(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t2);
  r[1] = _mm_unpackhi_epi64(t0, t2);
  r[2] = _mm_unpacklo_epi64(t1, t3);
  r[3] = _mm_unpackhi_epi64(t1, t3);
}

// Hashes four inputs of `blocks` whole blocks each, laid end to end `stride` bytes apart, and
// writes four 32-byte results to out. Lane j of every register belongs to input j.
SSE41_FN void hash4(const std::uint8_t* input, std::size_t blocks, std::uint64_t counter,
                    bool per_input_counter, std::uint8_t flags, std::uint8_t first_flags,
                    std::uint8_t last_flags, std::uint8_t* out) {
  const std::size_t stride = blocks * BLOCK_LEN;
  alignas(16) std::uint32_t lo[4], hi[4];
  for (std::size_t j = 0; j < 4; ++j) {
    // With per_input_counter input j gets counter + j, split into low and high words; for example
    // counter 0xFFFFFFFF gives input 1 the value 0x100000000, so low 0 and high 1.
    const std::uint64_t c = counter + (per_input_counter ? j : 0);
    lo[j] = static_cast<std::uint32_t>(c);
    hi[j] = static_cast<std::uint32_t>(c >> 32);
  }
  const __m128i counter_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i counter_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));

  __m128i h[8];
  // Every lane starts from the same IV chaining value; with blocks == 0 the loop below never runs
  // and IV is what gets written out.
  for (std::size_t i = 0; i < 8; ++i) h[i] = set1(IV[i]);
  for (std::size_t b = 0; b < blocks; ++b) {
    __m128i m[16];
    for (std::size_t q = 0; q < 4; ++q) {
      for (std::size_t j = 0; j < 4; ++j) {
        // m[4q+j] loads bytes 16q..16q+15 of block b of input j, which are message words 4q..4q+3
        // of that input; the transpose then leaves m[k] holding word k of all four inputs.
        const std::uint8_t* p = input + j * stride + b * BLOCK_LEN + 16 * q;
        m[4 * q + j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      }
      transpose4(m + 4 * q);
    }

    std::uint8_t f = flags;
    if (b == 0) f |= first_flags;
    // A single-block input takes both first_flags and last_flags on the same block.
    if (b + 1 == blocks) f |= last_flags;
    __m128i v[16];
    for (std::size_t i = 0; i < 8; ++i) v[i] = h[i];
    for (std::size_t i = 0; i < 4; ++i) v[8 + i] = set1(IV[i]);
    v[12] = counter_lo;
    v[13] = counter_hi;
    // The block length is always BLOCK_LEN, so every input must consist of full blocks only.
    v[14] = set1(static_cast<std::uint32_t>(BLOCK_LEN));
    v[15] = set1(f);
    for (const auto& s : SCHEDULE) round_fn(v, m, s.data());
    // The new chaining value is the first half of the state XORed with the second half.
    for (std::size_t i = 0; i < 8; ++i) h[i] = xor_(v[i], v[i + 8]);
  }
  // Turning the word-per-register layout back to input-per-register: h[j] then holds words 0..3 of
  // input j and h[4+j] its words 4..7.
  transpose4(h);
  transpose4(h + 4);
  for (std::size_t j = 0; j < 4; ++j) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * j), h[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * j + 16), h[4 + j]);
  }
}

}  // namespace

__attribute__((target("sse4.1"))) void hash_many_sse41(const ManyJob& job) {
  ManyJob rest = job;
  // Groups of four go through hash4, with input advancing four inputs and out four 32-byte
  // results; for count 6 that is one hash4 call and then the portable path for the last 2.
  while (rest.count >= 4) {
    hash4(rest.input, rest.blocks, rest.counter, rest.per_input_counter, rest.flags,
          rest.first_flags, rest.last_flags, rest.out);
    rest.input += 4 * rest.blocks * BLOCK_LEN;
    rest.out += 4 * 32;
    rest.count -= 4;
    // The counter moves on only when each input has its own counter, so the leftover inputs sent
    // to the portable path resume at the right value.
    if (rest.per_input_counter) rest.counter += 4;
  }
  if (rest.count > 0) hash_many_portable(rest);
}

}  // namespace blake3::detail

#endif
