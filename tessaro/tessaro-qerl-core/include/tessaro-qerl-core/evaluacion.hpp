#pragma once
// How a derived field measures up to the level's target.

#include <cstdint>

#include "tessaro-qerl-core/campo.hpp"
#include "tessaro-qerl-core/nivel.hpp"

namespace tessaro {

struct Evaluacion {
  std::uint32_t aciertos = 0;  // dry cells on a target cell
  std::uint32_t area = 0;      // set cells of the mask
  std::uint32_t fuera = 0;     // dry cells elsewhere (spill)
  std::uint32_t secas = 0;     // all dry cells
  std::uint32_t usadas = 0;    // selected stars, as passed in
  std::uint16_t permille = 0;  // coverage of the mask

  friend bool operator==(const Evaluacion&, const Evaluacion&) = default;
};

// A cell is dry when it is in the band, unlit and its flow is below the level's threshold.
Evaluacion evaluar(const Nivel& nivel, const Campo& campo, std::uint32_t usadas);

// The solve test: enough coverage, little enough spill, no more stars than par.
bool resuelto(const Nivel& nivel, const Evaluacion& e) noexcept;

}  // namespace tessaro
