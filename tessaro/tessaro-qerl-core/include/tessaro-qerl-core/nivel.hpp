#pragma once
// A level: the target mask over a sky, the sky's catalogue address, the star budget and the
// thresholds of the rules. A level is addressed by the content hash of its shortest encoding.

#include <cstdint>
#include <vector>

#include "codec/codec.hpp"
#include "format/cable.hpp"

namespace tessaro {

using Direccion = cable::Hash;

// The target cells. Its grid shares its origin with the sky's and may be of another size.
struct Mascara {
  std::uint16_t ancho = 0;
  std::uint16_t alto = 0;
  // Row-major over the mask's own grid. Decoding does not check that it holds ancho * alto
  // entries; cells the list does not reach read as unset.
  std::vector<bool> celdas;

  // Set entries over the whole list.
  std::uint64_t area() const noexcept;
  // Whether (x, y) is a target cell; false outside the grid or past the end of the list.
  bool celda(std::uint32_t x, std::uint32_t y) const noexcept;
  bool completa() const noexcept { return celdas.size() == std::size_t{ancho} * alto; }

  static Mascara vacia(std::uint16_t ancho, std::uint16_t alto);

  template <class V>
  void fields(V& v) {
    v(ancho, alto, celdas);
  }
  friend bool operator==(const Mascara&, const Mascara&) = default;
};

// A rectangle of the sky; carried in the record (and so in its address), not read by the rules.
struct RegionCielo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;

  template <class V>
  void fields(V& v) {
    v(x, y, ancho, alto);
  }
  friend bool operator==(const RegionCielo&, const RegionCielo&) = default;
};

struct Metricas {
  std::uint16_t cobertura_min = 0;  // least coverage of the mask, permille, that solves
  std::uint16_t fuera_max = 0;      // most dry cells outside the mask that still solve
  std::uint16_t umbral = 0;         // a band cell whose flow is below this is dry
  std::uint16_t difusion = 0;       // permille of flow passed to each open vertical neighbour
  std::int16_t magnitud_max = 0;    // fainter stars are invisible and cannot be selected

  template <class V>
  void fields(V& v) {
    v(cobertura_min, fuera_max, umbral, difusion, magnitud_max);
  }
  friend bool operator==(const Metricas&, const Metricas&) = default;
};

struct Nivel {
  Mascara mascara;
  RegionCielo region;
  Direccion cielo{};  // catalogue address of the level's sky
  std::uint8_t par = 0;
  Metricas metricas;

  // Bytes after magnitud_max are ignored.
  static codec::Result<Nivel> decodificar(codec::ByteView bytes);
  // Shortest-form compact encoding.
  codec::Bytes codificar() const;
  // Content hash of codificar(): the record as re-encoded, not the bytes it was read from.
  Direccion direccion() const;

  template <class V>
  void fields(V& v) {
    v(mascara, region, cielo, par, metricas);
  }
  friend bool operator==(const Nivel&, const Nivel&) = default;
};

}  // namespace tessaro
