/*
 * Provides the mask cell helpers and the level record's codec round trip. A level's address hashes
 * a fresh encoding of its fields, not the bytes it was read from, so differently written inputs
 * that decode to equal levels share one address.
 */
#include "tessaro-qerl-core/nivel.hpp"

#include <algorithm>

namespace tessaro {

std::uint64_t Mascara::area() const noexcept {
  return static_cast<std::uint64_t>(std::count(celdas.begin(), celdas.end(), true));
}

bool Mascara::celda(std::uint32_t x, std::uint32_t y) const noexcept {
  if (x >= ancho || y >= alto) return false;
  // Row-major index; a cell past the end of a short list reads as unset rather than failing.
  const std::size_t i = std::size_t{y} * ancho + x;
  return i < celdas.size() && celdas[i];
}

Mascara Mascara::vacia(std::uint16_t ancho, std::uint16_t alto) {
  return Mascara{ancho, alto, std::vector<bool>(std::size_t{ancho} * alto, false)};
}

codec::Result<Nivel> Nivel::decodificar(codec::ByteView bytes) {
  return codec::decode<Nivel>(bytes);
}

codec::Bytes Nivel::codificar() const { return codec::encode(*this); }

Direccion Nivel::direccion() const { return cable::hash(codificar()); }

}  // namespace tessaro
