/*
 * Publishes snapshots of measured rectangles, one per call, each numbered from the CUADRO counter.
 * Writers swap the current snapshot under a mutex. Readers get a shared pointer to a const
 * snapshot that stays valid for as long as they hold it.
 */
#include "quorvel-ui/geometria.hpp"

#include <mutex>
#include <utility>

namespace quorvel_ui::geometria {

std::atomic<std::uint64_t> CUADRO{0};

namespace {
std::mutex MUTEX;
std::shared_ptr<const Geometria> GEOMETRIA;
}  // namespace

// Linear search that returns the first entry with a matching key, or nothing.
std::optional<layout_bridge::Rect> Geometria::rect(std::uint64_t clave) const {
  for (const Medido& m : medidos)
    if (m.clave == clave) return m.rect;
  return std::nullopt;
}

void publicar_geometria(std::vector<Medido> medidos) {
  // fetch_add returns the old value, so the first snapshot is numbered 1.
  const std::uint64_t cuadro = CUADRO.fetch_add(1) + 1;
  auto g = std::make_shared<const Geometria>(Geometria{std::move(medidos), cuadro});
  std::shared_ptr<const Geometria> anterior;
  {
    std::lock_guard lock(MUTEX);
    anterior = std::exchange(GEOMETRIA, std::move(g));
  }
  // The previous snapshot is released outside the lock.
}

std::shared_ptr<const Geometria> geometria() {
  std::lock_guard lock(MUTEX);
  return GEOMETRIA;
}

}  // namespace quorvel_ui::geometria
