/*
 * Unit grants: the record's byte form, and the message built from its fields behind a fixed label,
 * with the unit name first. mensaje returns nothing exactly when the name's length does not fit in
 * 32 bits.
 */
#include "format/unidad.hpp"

#include "bytes_fijos.hpp"
#include "codificar.hpp"

namespace unidad {
namespace {

constexpr std::string_view SERIALIZAR = "concesion_unidad :: serializacion fallida";
constexpr std::string_view DESERIALIZAR = "concesion_unidad :: deserializacion fallida";
constexpr std::string_view ETIQUETA = "montavex-unit-grant";
constexpr std::size_t MENSAJE_BASE = 37;

}  // namespace

std::optional<codec::Bytes> ConcesionUnidad::mensaje() const {
  return mensaje_concesion_unidad(nombre_unidad, permisos, desde, hasta);
}

ResultadoRegistro<codec::Bytes> ConcesionUnidad::serializar() const {
  return formato::detalle::serializar(*this, SERIALIZAR);
}

ResultadoRegistro<ConcesionUnidad> ConcesionUnidad::deserializar(codec::ByteView entrada) {
  return formato::detalle::deserializar<ConcesionUnidad>(entrada, DESERIALIZAR);
}

std::optional<codec::Bytes> mensaje_concesion_unidad(std::string_view nombre_unidad,
                                                     std::uint32_t permisos, std::uint64_t desde,
                                                     std::optional<std::uint64_t> hasta) {
  // An overlong name is refused before any bytes are built.
  if (!formato::detalle::cabe_en_32_bits(nombre_unidad)) return std::nullopt;
  // Example: the name "web" with hasta present gives a capacity of 37 + 3 + 8 = 48 bytes; without
  // hasta the capacity is 40.
  const std::size_t longitud = MENSAJE_BASE + nombre_unidad.size() + (hasta ? 8 : 0);
  return formato::detalle::Mensaje(ETIQUETA, longitud)
      .texto(nombre_unidad)
      .u32(permisos)
      .u64(desde)
      .opcional(hasta)
      .fin();
}

}  // namespace unidad
