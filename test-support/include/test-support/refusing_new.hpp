// A test binary linked with test-refusing-new runs on a global allocator that refuses every block
// of REFUSE_FROM bytes or more, on every thread, while a test sets it below SIZE_MAX: memory that
// runs out on demand.
#pragma once

#include <atomic>
#include <cstddef>

namespace test_support {

extern std::atomic<std::size_t> REFUSE_FROM;

}  // namespace test_support
