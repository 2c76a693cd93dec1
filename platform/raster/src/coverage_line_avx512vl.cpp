// Coverage::line for CPUs with AVX-512VL: the AVX2 build's operations
// with the 32 vector registers that keep its constants and a group of
// rows' values out of the stack, and eight rows at a time in 512-bit
// registers (see coverage_line.hpp); the same cells.
#if defined(__GNUC__) && !defined(__clang__)
// GCC's 512-bit intrinsics start from an undefined register on purpose,
// which its warning about values used before they are set takes for a
// fault wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define COVERAGE_LINE_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"
#define COVERAGE_LINE_NAME lines_avx512vl
#define COVERAGE_LINE_AVX512 1
#include "coverage_line_avx2.cpp"
