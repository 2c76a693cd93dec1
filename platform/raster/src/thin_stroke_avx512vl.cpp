// The AVX2 thin-stroke row kernel for CPUs with AVX-512VL: the very same
// 256-bit operations, so the same bytes, with ymm16-ymm31 besides the
// sixteen AVX2 has, which keep a capsule's values out of the stack. No
// fused multiply-adds (the build keeps contraction off for this file):
// they would round differently.
#define THIN_AVX2_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"
#define THIN_AVX2_NAME(f) f##_avx512vl
#include "thin_stroke_avx2.cpp"
