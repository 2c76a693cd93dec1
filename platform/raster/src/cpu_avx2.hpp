// Whether this CPU runs AVX2 code, asked of it once.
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

}  // namespace vec::raster
