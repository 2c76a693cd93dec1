// The single-block compression where AVX-512VL rotates 32-bit lanes in one instruction.
#if defined(__x86_64__) || defined(__i386__)
#define ROWS_TARGET "avx512f,avx512vl"
#define ROWS_NAME compress_avx512
#define ROWS_NATIVE_ROTATE 1
#include "compress_rows.inc"
#endif
