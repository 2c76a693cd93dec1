#include "test-support/refusing_new.hpp"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace test_support {

std::atomic<std::size_t> REFUSE_FROM{SIZE_MAX};

namespace {

std::atomic<std::size_t> LIVE{0}, PEAK{0};

void* counted(void* p) {
  if (!p) return p;
  const std::size_t n = malloc_usable_size(p);
  const std::size_t now = LIVE.fetch_add(n, std::memory_order_relaxed) + n;
  std::size_t peak = PEAK.load(std::memory_order_relaxed);
  while (now > peak && !PEAK.compare_exchange_weak(peak, now, std::memory_order_relaxed))
    ;
  return p;
}

void release(void* p) {
  if (p) LIVE.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

std::size_t live_bytes() { return LIVE.load(std::memory_order_relaxed); }
std::size_t peak_bytes() { return PEAK.load(std::memory_order_relaxed); }
void reset_peak() { PEAK.store(LIVE.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace test_support

using test_support::counted;
using test_support::release;

using test_support::REFUSE_FROM;

// This allocator is the one of the whole binary, so what new hands out free takes back; the
// compiler assumes the library's.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (n >= REFUSE_FROM.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = counted(std::malloc(n ? n : 1))) return p;
  throw std::bad_alloc();
}
// The library's temporary buffers (for a stable sort or a merge) come from this form and go back
// through the plain delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (n >= REFUSE_FROM.load(std::memory_order_relaxed)) return nullptr;
  return counted(std::malloc(n ? n : 1));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
// The array forms too: the library's own would call the plain ones, but a sanitizer's runtime
// brings array forms of its own that would hand out blocks this allocator neither counts nor
// refuses.
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return ::operator new(n, t);
}
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
