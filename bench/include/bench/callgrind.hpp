#pragma once
// Instruction counts of the timed part alone: under
// `valgrind --tool=callgrind --collect-atstart=no` only what runs inside
// `counted` is collected, so the count divided by the runs is the cost of
// one run, independent of the machine's load. Outside valgrind the toggles
// cost a few instructions.

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_CALLGRIND_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define BENCH_CALLGRIND_TOGGLE() \
  do {                           \
  } while (0)
#endif

namespace bench {

template <class Run>
void counted(Run&& run) {
  BENCH_CALLGRIND_TOGGLE();
  run();
  BENCH_CALLGRIND_TOGGLE();
}

}  // namespace bench
