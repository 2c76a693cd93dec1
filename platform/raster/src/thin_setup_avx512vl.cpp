// The AVX2 thin-stroke set-up for CPUs with AVX-512VL, the same operations
// with 32 vector registers (see thin_stroke_avx512vl.cpp).
#define THIN_AVX2_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"
#define THIN_AVX2_NAME(f) f##_avx512vl
#include "thin_setup_avx2.cpp"
