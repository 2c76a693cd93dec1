#pragma once
// The level forge behind tessaro-qerl-forge: builds a deterministic catalogue of skies and levels,
// each level solvable by construction, and checks every level with the rules before it is written.

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogo.hpp"
#include "tessaro-qerl-core/cielo.hpp"
#include "tessaro-qerl-core/nivel.hpp"

namespace tessaro::forja {

// Skies fill the game's 1280 by 760 window at 20 pixels a cell, with room for the status lines.
inline constexpr std::uint16_t ANCHO_CIELO = 64;
inline constexpr std::uint16_t ALTO_CIELO = 32;
inline constexpr std::uint32_t MAX_NIVELES = 10000;

struct Opciones {
  std::string salida;
  std::uint64_t semilla = 1;
  std::uint32_t niveles = 12;
};

// The command line `--out <file> [--seed N] [--levels N]` (arguments after the program name).
std::expected<Opciones, std::string> leer_argumentos(std::span<const std::string_view> args);

struct NivelForjado {
  Direccion direccion{};
  std::set<std::uint16_t> solucion;  // a selection of exactly par stars that solves the level
};

struct Forja {
  Catalogo catalogo;
  std::vector<NivelForjado> niveles;  // in the order they were made
};

// Deterministic in (semilla, niveles). Fails only if a sky yields no playable level, which the
// checks would otherwise catch later.
std::expected<Forja, std::string> forjar(std::uint64_t semilla, std::uint32_t niveles);

// Checks a level as the game will meet it: its entry decodes under its own address, its sky is in
// the catalogue, its mask covers the sky's grid, some stars are too faint to select, the solution
// plays through a journal and solves the level with par stars, and the empty selection does not.
std::expected<void, std::string> comprobar(const Catalogo& catalogo, const NivelForjado& nivel);

}  // namespace tessaro::forja
