// Whether this CPU runs AVX2 code, and AVX-512 code, asked of it once.
#pragma once

namespace vec::raster {

inline bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool AVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return AVX2;
#else
  return false;
#endif
}

// Whether it runs the AVX-512 subsets that give AVX2 code 32 vector
// registers (F, VL, BW and DQ).
inline bool cpu_has_avx512vl() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool AVX512VL = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
  }();
  return AVX512VL;
#else
  return false;
#endif
}

}  // namespace vec::raster
