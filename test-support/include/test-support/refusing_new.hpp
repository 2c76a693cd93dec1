// A test binary linked with test-refusing-new runs on a global allocator that refuses every block
// of REFUSE_FROM bytes or more, on every thread, while a test sets it below SIZE_MAX: memory that
// runs out on demand. It also counts what it hands out, for the tests of how much a task holds.
#pragma once

#include <atomic>
#include <cstddef>

namespace test_support {

extern std::atomic<std::size_t> REFUSE_FROM;

// Bytes handed out and not yet taken back, on every thread.
std::size_t live_bytes();
// The most live_bytes() has been since the last reset_peak().
std::size_t peak_bytes();
void reset_peak();

}  // namespace test_support
