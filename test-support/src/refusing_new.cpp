#include "test-support/refusing_new.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace test_support {

std::atomic<std::size_t> REFUSE_FROM{SIZE_MAX};

}  // namespace test_support

using test_support::REFUSE_FROM;

// This allocator is the one of the whole binary, so what new hands out free takes back; the
// compiler assumes the library's.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (n >= REFUSE_FROM.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The library's temporary buffers (for a stable sort or a merge) come from this form and go back
// through the plain delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (n >= REFUSE_FROM.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
