#pragma once
// A counting allocator an application may install as its process allocator (replacing the global
// operator new and delete with these operations). Every operation updates process-wide counters,
// which the frame statistics read at their phase marks, and per-thread ones, then serves the
// request from the process heap. This program does not install it, so the counters stay zero.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorvel_ui::alloc {

// Process-wide counts, defined in alloc.cpp.
extern std::atomic<std::uint64_t> ASIGNACIONES;
extern std::atomic<std::uint64_t> BYTES;
extern std::atomic<std::uint64_t> LIBERACIONES;

// The calling thread's share of the same counts.
struct Hilo {
  std::uint64_t asignaciones = 0;
  std::uint64_t bytes = 0;
  std::uint64_t liberaciones = 0;
};
Hilo hilo();

class ContadorAlloc {
 public:
  // Null when the heap has no such block. Alignments above 16 keep the block's start in the 8
  // bytes before the address handed out.
  static void* asignar(std::size_t size, std::size_t alignment);
  static void* asignar_cero(std::size_t size, std::size_t alignment);
  static void liberar(void* p, std::size_t size, std::size_t alignment);
  // Counts one allocation and the growth (nothing when shrinking).
  static void* reasignar(void* p, std::size_t old_size, std::size_t alignment,
                         std::size_t new_size);
};

}  // namespace quorvel_ui::alloc
