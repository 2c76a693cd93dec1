/*
 * Tests the counting allocator: the global and per-thread counts of calls, grown bytes and frees,
 * zero fill, alignment kept through reallocation, and failure on a size that cannot be met.
 */
#include "quorvel-ui/alloc.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace quorvel_ui::alloc;

// Copies the global counters at construction, so each test compares deltas rather than absolute
// values.
struct Cuentas {
  std::uint64_t a = ASIGNACIONES.load(), b = BYTES.load(), l = LIBERACIONES.load();
};

TEST(ContadorAlloc, CountsEveryOperationAndGrowthOnly) {
  const Cuentas antes;
  const Hilo hilo_antes = hilo();
  void* p = ContadorAlloc::asignar(100, 8);
  p = ContadorAlloc::reasignar(p, 100, 8, 40);  // shrinking: one allocation, no bytes
  p = ContadorAlloc::reasignar(p, 40, 8, 64);
  ContadorAlloc::liberar(p, 64, 8);
  EXPECT_EQ(ASIGNACIONES.load() - antes.a, 3u);
  // The 124 bytes are 100 from the first allocation, 0 from the shrink to 40, and 24 from the
  // growth from 40 to 64.
  EXPECT_EQ(BYTES.load() - antes.b, 124u);
  EXPECT_EQ(LIBERACIONES.load() - antes.l, 1u);
  EXPECT_EQ(hilo().asignaciones - hilo_antes.asignaciones, 3u);
  EXPECT_EQ(hilo().bytes - hilo_antes.bytes, 124u);
  EXPECT_EQ(hilo().liberaciones - hilo_antes.liberaciones, 1u);
}

TEST(ContadorAlloc, LargeAlignmentsAreHonouredThroughReallocation) {
  for (std::size_t align : {32u, 64u, 4096u}) {
    auto* p = static_cast<unsigned char*>(ContadorAlloc::asignar_cero(300, align));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 0xAB, 300);
    auto* q = static_cast<unsigned char*>(ContadorAlloc::reasignar(p, 300, align, 1000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % align, 0u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(q[i], 0xAB);
    ContadorAlloc::liberar(q, 1000, align);
  }
  // A request near SIZE_MAX returns nullptr rather than throwing.
  EXPECT_EQ(ContadorAlloc::asignar(SIZE_MAX - 10, 64), nullptr);
}

}  // namespace
