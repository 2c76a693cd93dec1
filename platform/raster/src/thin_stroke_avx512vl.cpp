// The AVX2 thin-stroke row kernel for CPUs with AVX-512VL: 256-bit
// operations that give the same bytes, with ymm16-ymm31 besides the
// sixteen AVX2 has, which keep a capsule's values out of the stack, and a
// few of the shorter EVEX forms where they do the same work. No
// fused multiply-adds (the build keeps contraction off for this file):
// they would round differently.
#define THIN_AVX2_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"
#define THIN_AVX2_NAME(f) f##_avx512vl
#define THIN_AVX512VL 1
#include "thin_stroke_avx2.cpp"
