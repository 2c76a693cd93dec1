#pragma once
// Timing helpers shared by the benchmarks: medians of wall-clock samples, so that one slow run
// (another process, a page fault) does not move a figure.

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Median wall time in milliseconds of `reps` runs of `run`; `setup` runs before each and is not
// timed.
template <class Setup, class Run>
double median_ms(int reps, Setup&& setup, Run&& run) {
  std::vector<double> t;
  t.reserve(reps);
  for (int i = 0; i < reps; ++i) {
    setup();
    const auto a = std::chrono::steady_clock::now();
    run();
    t.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  return median(std::move(t));
}

template <class Run>
double median_ms(int reps, Run&& run) {
  return median_ms(
      reps, [] {}, run);
}

}  // namespace bench
