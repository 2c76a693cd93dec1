// The single-block compression for SSE4.1 machines.
#if defined(__x86_64__) || defined(__i386__)
#define ROWS_TARGET "sse4.1"
#define ROWS_NAME compress_sse41
#define ROWS_NATIVE_ROTATE 0
#include "compress_rows.inc"
#endif
