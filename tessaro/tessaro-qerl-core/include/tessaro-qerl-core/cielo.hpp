#pragma once
// The sky: a grid of cells crossed from left to right by a sine-shaped band, and its stars.
// Cells are (x, y), x the column from the left and y the row from the top; every per-cell list is
// row-major, cell (x, y) at index y * ancho + x.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/codec.hpp"

namespace tessaro {

// SENO[k] = round(1024 * sin(2 pi k / 64)).
inline constexpr std::array<std::int32_t, 64> SENO = [] {
  constexpr std::array<std::int32_t, 17> cuarto{0,   100, 200, 297, 392, 483,  569,  650, 724,
                                                792, 851, 903, 946, 980, 1004, 1019, 1024};
  std::array<std::int32_t, 64> t{};
  for (int i = 0; i <= 16; ++i) t[i] = cuarto[i];
  for (int i = 0; i <= 16; ++i) t[16 + i] = cuarto[16 - i];
  for (int i = 0; i < 32; ++i) t[32 + i] = -t[i];
  return t;
}();

// The most cells a decoded sky may have. Field derivation allocates per cell, so a few bytes of
// sky must not be able to ask for gigabytes.
inline constexpr std::uint64_t MAX_CELDAS = std::uint64_t{1} << 24;

struct Estrella {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::int16_t magnitud = 0;  // lower is brighter

  static codec::Result<Estrella> decodificar(codec::ByteView bytes);

  template <class V>
  void fields(V& v) {
    v(x, y, magnitud);
  }
  friend bool operator==(const Estrella&, const Estrella&) = default;
};

struct Banda {
  std::uint16_t centro = 0;      // middle row where the sine is zero
  std::uint16_t semiancho = 0;   // half-width in rows
  std::uint16_t amplitud = 0;    // swing of the centre in rows
  std::uint16_t frecuencia = 0;  // periods across the sky's width, in sixteenths

  template <class V>
  void fields(V& v) {
    v(centro, semiancho, amplitud, frecuencia);
  }
  friend bool operator==(const Banda&, const Banda&) = default;
};

// Why stored sky bytes gave no sky.
struct ErrorCielo {
  // The encoding's own failure, or none when the bytes decoded to a sky of more than MAX_CELDAS.
  std::optional<codec::Error> codificacion;

  std::string_view display() const noexcept;
  friend bool operator==(const ErrorCielo&, const ErrorCielo&) = default;
};

struct Cielo {
  std::uint16_t ancho = 0;
  std::uint16_t alto = 0;
  Banda banda;
  std::vector<Estrella> estrellas;  // actions name a star by its index here

  // Bytes after the last star are ignored.
  static std::expected<Cielo, ErrorCielo> decodificar(codec::ByteView bytes);
  // Shortest-form compact encoding.
  codec::Bytes codificar() const;

  // The band's centre row in column x; may lie outside the grid.
  std::int32_t centro_banda(std::uint16_t x) const noexcept;
  bool en_banda(std::uint16_t x, std::uint16_t y) const noexcept;

  std::uint64_t celdas() const noexcept { return std::uint64_t{ancho} * alto; }

  template <class V>
  void fields(V& v) {
    v(ancho, alto, banda, estrellas);
  }
  friend bool operator==(const Cielo&, const Cielo&) = default;
};

}  // namespace tessaro
