// Sixteen inputs at once. A 512-bit register holds a whole block, so one load
// per input brings in the message, and rotations are single instructions.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "core.hpp"

#define AVX512_FN __attribute__((target("avx512f"))) static inline

namespace blake3::detail {
namespace {

AVX512_FN __m512i add(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }
AVX512_FN __m512i xor_(__m512i a, __m512i b) { return _mm512_xor_si512(a, b); }
AVX512_FN __m512i set1(std::uint32_t w) { return _mm512_set1_epi32(static_cast<int>(w)); }

// The unmasked forms of these intrinsics trip a false uninitialised-use
// warning in g++ 12; zero-masking with every lane selected is the same
// operation.
constexpr __mmask16 ALL16 = 0xFFFF;
constexpr __mmask8 ALL8 = 0xFF;

AVX512_FN __m512i unpacklo32(__m512i a, __m512i b) {
  return _mm512_maskz_unpacklo_epi32(ALL16, a, b);
}
AVX512_FN __m512i unpackhi32(__m512i a, __m512i b) {
  return _mm512_maskz_unpackhi_epi32(ALL16, a, b);
}
AVX512_FN __m512i unpacklo64(__m512i a, __m512i b) {
  return _mm512_maskz_unpacklo_epi64(ALL8, a, b);
}
AVX512_FN __m512i unpackhi64(__m512i a, __m512i b) {
  return _mm512_maskz_unpackhi_epi64(ALL8, a, b);
}

template <int IMM>
AVX512_FN __m512i shuffle128(__m512i a, __m512i b) {
  return _mm512_maskz_shuffle_i32x4(ALL16, a, b, IMM);
}
template <int N>
AVX512_FN __m512i ror(__m512i x) {
  return _mm512_maskz_ror_epi32(ALL16, x, N);
}

AVX512_FN void g(__m512i* v, int a, int b, int c, int d, __m512i x, __m512i y) {
  v[a] = add(add(v[a], v[b]), x);
  v[d] = ror<16>(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = ror<12>(xor_(v[b], v[c]));
  v[a] = add(add(v[a], v[b]), y);
  v[d] = ror<8>(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = ror<7>(xor_(v[b], v[c]));
}

AVX512_FN void round_fn(__m512i* v, const __m512i* m, const std::uint8_t* s) {
  g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
  g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
  g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
  g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
  g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
  g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
  g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
  g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

// Row k of the result holds word k of each of the sixteen input rows. First
// each group of four rows is transposed inside every 128-bit lane, then the
// lanes themselves are transposed across the four groups.
AVX512_FN void transpose16(__m512i* r) {
  __m512i u[4][4];
  for (int grp = 0; grp < 4; ++grp) {
    const __m512i* q = r + 4 * grp;
    const __m512i t0 = unpacklo32(q[0], q[1]);
    const __m512i t1 = unpackhi32(q[0], q[1]);
    const __m512i t2 = unpacklo32(q[2], q[3]);
    const __m512i t3 = unpackhi32(q[2], q[3]);
    u[grp][0] = unpacklo64(t0, t2);
    u[grp][1] = unpackhi64(t0, t2);
    u[grp][2] = unpacklo64(t1, t3);
    u[grp][3] = unpackhi64(t1, t3);
  }
  // u[grp][c], lane L, is column 4L + c of rows 4grp..4grp+3.
  for (int c = 0; c < 4; ++c) {
    const __m512i ab01 = shuffle128<0x44>(u[0][c], u[1][c]);
    const __m512i ab23 = shuffle128<0xEE>(u[0][c], u[1][c]);
    const __m512i cd01 = shuffle128<0x44>(u[2][c], u[3][c]);
    const __m512i cd23 = shuffle128<0xEE>(u[2][c], u[3][c]);
    r[c] = shuffle128<0x88>(ab01, cd01);
    r[4 + c] = shuffle128<0xDD>(ab01, cd01);
    r[8 + c] = shuffle128<0x88>(ab23, cd23);
    r[12 + c] = shuffle128<0xDD>(ab23, cd23);
  }
}

AVX512_FN void hash16(const std::uint8_t* input, std::size_t blocks, std::uint64_t counter,
                      bool per_input_counter, std::uint8_t flags, std::uint8_t first_flags,
                      std::uint8_t last_flags, std::uint8_t* out) {
  const std::size_t stride = blocks * BLOCK_LEN;
  alignas(64) std::uint32_t lo[16], hi[16];
  for (std::size_t j = 0; j < 16; ++j) {
    const std::uint64_t c = counter + (per_input_counter ? j : 0);
    lo[j] = static_cast<std::uint32_t>(c);
    hi[j] = static_cast<std::uint32_t>(c >> 32);
  }
  const __m512i counter_lo = _mm512_load_si512(lo);
  const __m512i counter_hi = _mm512_load_si512(hi);

  __m512i h[16];
  for (std::size_t i = 0; i < 8; ++i) h[i] = set1(IV[i]);
  for (std::size_t b = 0; b < blocks; ++b) {
    __m512i m[16];
    for (std::size_t j = 0; j < 16; ++j)
      m[j] = _mm512_loadu_si512(input + j * stride + b * BLOCK_LEN);
    transpose16(m);

    std::uint8_t f = flags;
    if (b == 0) f |= first_flags;
    if (b + 1 == blocks) f |= last_flags;
    __m512i v[16];
    for (std::size_t i = 0; i < 8; ++i) v[i] = h[i];
    for (std::size_t i = 0; i < 4; ++i) v[8 + i] = set1(IV[i]);
    v[12] = counter_lo;
    v[13] = counter_hi;
    v[14] = set1(static_cast<std::uint32_t>(BLOCK_LEN));
    v[15] = set1(f);
    for (const auto& s : SCHEDULE) round_fn(v, m, s.data());
    for (std::size_t i = 0; i < 8; ++i) h[i] = xor_(v[i], v[i + 8]);
  }
  // Rows 8..15 are filler so the square transpose applies; their words land
  // in the upper eight lanes, which the masked store leaves out.
  for (std::size_t i = 8; i < 16; ++i) h[i] = _mm512_setzero_si512();
  transpose16(h);
  for (std::size_t j = 0; j < 16; ++j) _mm512_mask_storeu_epi32(out + 32 * j, 0x00FF, h[j]);
}

}  // namespace

__attribute__((target("avx512f"))) void hash_many_avx512(const ManyJob& job) {
  ManyJob rest = job;
  while (rest.count >= 16) {
    hash16(rest.input, rest.blocks, rest.counter, rest.per_input_counter, rest.flags,
           rest.first_flags, rest.last_flags, rest.out);
    rest.input += 16 * rest.blocks * BLOCK_LEN;
    rest.out += 16 * 32;
    rest.count -= 16;
    if (rest.per_input_counter) rest.counter += 16;
  }
  // Every CPU with AVX-512F has AVX2.
  if (rest.count > 0) hash_many_avx2(rest);
}

}  // namespace blake3::detail

#endif
