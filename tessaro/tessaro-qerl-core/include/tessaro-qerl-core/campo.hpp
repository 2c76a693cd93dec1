#pragma once
// The field a selection of stars makes of a sky: glow discs of the selected stars, the band, and an
// integer flow that enters the band at the left edge and travels column by column to the right.

#include <cstdint>
#include <set>
#include <vector>

#include "tessaro-qerl-core/cielo.hpp"
#include "tessaro-qerl-core/nivel.hpp"

namespace tessaro {

// Every list holds ancho * alto entries, row-major.
struct Campo {
  std::vector<std::uint32_t> flujo;
  std::vector<bool> luz;    // inside a selected star's glow disc (lit)
  std::vector<bool> cauce;  // inside the band
  std::uint16_t ancho = 0;
  std::uint16_t alto = 0;

  friend bool operator==(const Campo&, const Campo&) = default;
};

// Glow radius in cells of a star of this magnitude.
std::int32_t radio_brillo(std::int16_t magnitud) noexcept;

// Derives the whole field from scratch. Indices past the sky's stars are ignored; visibility is the
// rules' business, not this function's. Deterministic unsigned 32-bit flow arithmetic (wrapping),
// linear in the number of cells.
Campo derivar_campo(const Cielo& cielo, const Nivel& nivel,
                    const std::set<std::uint16_t>& elegidas);

}  // namespace tessaro
