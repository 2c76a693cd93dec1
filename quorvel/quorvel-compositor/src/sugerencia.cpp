/*
 * Provides a per-instance seeded hash for boundary keys and formats a one-line description of a
 * suggested boundary, with node, count, box, still frames and an optional label.
 */
#include "quorvel-compositor/sugerencia.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include "layout-bridge/seed.hpp"

namespace quorvel_compositor {

DetectorBoundaries::ClaveHash::ClaveHash() : seed(layout_bridge::fresh_seed()) {}

size_t DetectorBoundaries::ClaveHash::operator()(const Clave& k) const noexcept {
  const uint64_t v[2] = {k.inicio, k.fin};
  return XXH3_64bits_withSeed(v, sizeof v, seed);
}

std::string describir(const SugerenciaBoundary& s) {
  std::string label;
  if (s.label) {
    // The first 28 characters: cut before the 29th character's lead byte.
    size_t cut = s.label->size(), chars = 0;
    for (size_t i = 0; i < s.label->size(); ++i) {
      // Continuation bytes of the form 10xxxxxx are skipped, so chars counts code points. A
      // 30-character label keeps 28, and a label of 28 or fewer is kept whole.
      if ((static_cast<unsigned char>((*s.label)[i]) & 0xC0) == 0x80) continue;
      if (chars++ == 28) {
        cut = i;
        break;
      }
    }
    label = " «" + s.label->substr(0, cut) + "»";
  }
  return fmt::format("  nodo {} · {} nodos · ({:.0f},{:.0f} {:.0f}×{:.0f}) · {} cuadros quieto{}",
                     s.nodo, s.nodos, s.x, s.y, s.width, s.height, s.cuadros_quieto, label);
}

}  // namespace quorvel_compositor
