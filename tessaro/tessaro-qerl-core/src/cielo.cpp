/*
 * Decodes, encodes and queries the sky. Decoding goes through the generic codec and then refuses
 * any sky with more than MAX_CELDAS cells. centro_banda turns a column into a phase index into
 * SENO using integer arithmetic only, and en_banda compares a row's distance from that centre with
 * semiancho.
 */
#include "tessaro-qerl-core/cielo.hpp"

namespace tessaro {

codec::Result<Estrella> Estrella::decodificar(codec::ByteView bytes) {
  return codec::decode<Estrella>(bytes);
}

std::string_view ErrorCielo::display() const noexcept {
  if (codificacion) return codificacion->display();
  return "cielo demasiado grande";
}

std::expected<Cielo, ErrorCielo> Cielo::decodificar(codec::ByteView bytes) {
  auto cielo = codec::decode<Cielo>(bytes);
  if (!cielo) return std::unexpected(ErrorCielo{cielo.error()});
  // An empty codificacion is the only way this size refusal shows up, and display() turns it into
  // the too-big text.
  if (cielo->celdas() > MAX_CELDAS) return std::unexpected(ErrorCielo{std::nullopt});
  return std::move(*cielo);
}

codec::Bytes Cielo::codificar() const { return codec::encode(*this); }

std::int32_t Cielo::centro_banda(std::uint16_t x) const noexcept {
  // A zero width returns here, which also keeps the divisor on the next lines from being zero.
  if (banda.amplitud == 0 || ancho == 0) return banda.centro;
  // The phase product wraps at 2^32 by definition; keep it unsigned.
  const std::uint32_t fase = std::uint32_t{x} * 64u * std::uint32_t{banda.frecuencia};
  // One period of 64 steps spans ancho * 16 / frecuencia columns; for example, ancho 64,
  // frecuencia 16 and x 16 give fase 16384 and k 16, so the centre is centro + amplitud.
  const std::uint32_t k = (fase / (std::uint32_t{ancho} * 16u)) % 64u;
  // |amplitud * SENO[k]| <= 65535 * 1024, well inside 32 bits; '/' truncates toward zero.
  return std::int32_t{banda.centro} + (std::int32_t{banda.amplitud} * SENO[k]) / 1024;
}

bool Cielo::en_banda(std::uint16_t x, std::uint16_t y) const noexcept {
  const std::int32_t d = std::int32_t{y} - centro_banda(x);
  const std::int32_t distancia = d < 0 ? -d : d;
  return distancia <= std::int32_t{banda.semiancho};
}

}  // namespace tessaro
