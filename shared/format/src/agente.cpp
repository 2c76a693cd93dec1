/*
 * Agent grants: working out what a grant allows a named agent at a given moment, encoding the
 * grant with one fixed failure text for each direction, and building the domain-tagged message its
 * signature covers from the same fields the grant holds.
 */
#include "format/agente.hpp"

#include "bytes_fijos.hpp"
#include "codificar.hpp"

namespace agente {
namespace {

constexpr std::string_view SERIALIZAR = "concesion_agente :: serializacion fallida";
constexpr std::string_view DESERIALIZAR = "concesion_agente :: deserializacion fallida";
constexpr std::string_view ETIQUETA = "montavex-agent-grant";
// The tag's 20 bytes and the version byte, the two 4-byte lengths, `permisos`, `desde` and the
// presence byte: 21 + 21 = 42.
constexpr std::size_t MENSAJE_BASE = 42;

}  // namespace

std::uint32_t ConcesionAgente::concede(std::string_view nombre,
                                       std::uint64_t momento) const noexcept {
  if (momento < desde) return 0;
  if (hasta && momento >= *hasta) return 0;
  if (nombre_agente != TODOS && nombre_agente != nombre) return 0;
  return permisos & PERMISOS_DEFINIDOS;
}

std::optional<codec::Bytes> ConcesionAgente::mensaje() const {
  return mensaje_concesion_agente(nombre_agente, permisos, texto, desde, hasta);
}

ResultadoRegistro<codec::Bytes> ConcesionAgente::serializar() const {
  return formato::detalle::serializar(*this, SERIALIZAR);
}

ResultadoRegistro<ConcesionAgente> ConcesionAgente::deserializar(codec::ByteView entrada) {
  return formato::detalle::deserializar<ConcesionAgente>(entrada, DESERIALIZAR);
}

std::optional<codec::Bytes> mensaje_concesion_agente(std::string_view nombre_agente,
                                                     std::uint32_t permisos, std::string_view texto,
                                                     std::uint64_t desde,
                                                     std::optional<std::uint64_t> hasta) {
  using formato::detalle::cabe_en_32_bits;
  // A length that does not fit in 32 bits cannot be written, so no message is made.
  if (!cabe_en_32_bits(nombre_agente) || !cabe_en_32_bits(texto)) return std::nullopt;
  // A name "ab" with an empty text and no `hasta` gives 42 + 2 = 44 bytes.
  const std::size_t longitud = MENSAJE_BASE + nombre_agente.size() + texto.size() + (hasta ? 8 : 0);
  return formato::detalle::Mensaje(ETIQUETA, longitud)
      .texto(nombre_agente)
      .u32(permisos)
      .texto(texto)
      .u64(desde)
      .opcional(hasta)
      .fin();
}

}  // namespace agente
