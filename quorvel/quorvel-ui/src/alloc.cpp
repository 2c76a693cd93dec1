/*
 * A counting allocator: every allocation and release updates the process-wide counters and this
 * thread's own. Alignments above 16 are served by over-allocating and storing the block's real
 * start just before the aligned pointer, which the release path reads back.
 */
#include "quorvel-ui/alloc.hpp"

#include <cstdlib>
#include <cstring>

namespace quorvel_ui::alloc {

std::atomic<std::uint64_t> ASIGNACIONES{0};
std::atomic<std::uint64_t> BYTES{0};
std::atomic<std::uint64_t> LIBERACIONES{0};

namespace {

// Plain integers: their thread storage never goes away before the thread does.
thread_local Hilo HILO;

constexpr std::size_t ALINEACION_DEL_HEAP = 16;

void contar_asignacion(std::size_t bytes) {
  ASIGNACIONES.fetch_add(1);
  BYTES.fetch_add(bytes);
  HILO.asignaciones += 1;
  HILO.bytes += bytes;
}

void* alineado(std::size_t size, std::size_t alignment, bool cero) {
  // Guards the size + alignment sum against wrapping; an oversized request gives null.
  if (size > SIZE_MAX - alignment) return nullptr;
  void* bloque = cero ? std::calloc(1, size + alignment) : std::malloc(size + alignment);
  if (!bloque) return nullptr;
  const auto inicio = reinterpret_cast<std::uintptr_t>(bloque);
  // The first multiple past the start: at least 16 bytes in, room for the start's 8 bytes.
  const std::uintptr_t p = (inicio / alignment + 1) * alignment;
  // With the block at 4112 and alignment 64, p is 4160 and the block's start is stored at 4152.
  std::memcpy(reinterpret_cast<void*>(p - sizeof(void*)), &bloque, sizeof(void*));
  return reinterpret_cast<void*>(p);
}

void soltar(void* p, std::size_t alignment) {
  if (!p) return;
  // Must receive the same alignment as the allocation: a small one means the pointer came straight
  // from malloc or calloc.
  if (alignment <= ALINEACION_DEL_HEAP) return std::free(p);
  void* bloque = nullptr;
  std::memcpy(&bloque, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
  std::free(bloque);
}

}  // namespace

// A copy of the calling thread's counters.
Hilo hilo() { return HILO; }

void* ContadorAlloc::asignar(std::size_t size, std::size_t alignment) {
  contar_asignacion(size);
  return alignment <= ALINEACION_DEL_HEAP ? std::malloc(size) : alineado(size, alignment, false);
}

void* ContadorAlloc::asignar_cero(std::size_t size, std::size_t alignment) {
  contar_asignacion(size);
  return alignment <= ALINEACION_DEL_HEAP ? std::calloc(1, size) : alineado(size, alignment, true);
}

void ContadorAlloc::liberar(void* p, std::size_t, std::size_t alignment) {
  LIBERACIONES.fetch_add(1);
  HILO.liberaciones += 1;
  soltar(p, alignment);
}

void* ContadorAlloc::reasignar(void* p, std::size_t old_size, std::size_t alignment,
                               std::size_t new_size) {
  // Only growth counts as bytes, but every call counts one allocation; shrinking from 100 to 40
  // adds 0 bytes.
  contar_asignacion(new_size > old_size ? new_size - old_size : 0);
  if (alignment <= ALINEACION_DEL_HEAP) return std::realloc(p, new_size);
  void* nuevo = alineado(new_size, alignment, false);
  if (!nuevo) return nullptr;  // the old block stays valid, as with realloc
  if (p) std::memcpy(nuevo, p, old_size < new_size ? old_size : new_size);
  soltar(p, alignment);
  return nuevo;
}

}  // namespace quorvel_ui::alloc
