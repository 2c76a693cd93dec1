#pragma once
// Waiting in tests: on something that can be observed, never for a fixed time. A loaded machine
// may take seconds where an idle one takes milliseconds, so every wait has the same generous
// deadline and returns as soon as its condition holds.
#include <chrono>
#include <thread>

namespace test_support {

// The deadline of every wait on a condition.
inline constexpr std::chrono::seconds PATIENCE{60};

// Polls `done` until it returns true or `limit` passes; whether it held.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = PATIENCE) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace test_support
