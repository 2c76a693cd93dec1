#pragma once
// The unit grant: permission bits for one named unit during a span of time, with the
// domain-tagged message its signature is made over. Nothing here makes or checks a signature.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/codec.hpp"
#include "format/error_registro.hpp"
#include "format/firma.hpp"

namespace unidad {

using formato::ErrorRegistro;
using formato::ResultadoRegistro;

struct ConcesionUnidad {
  std::string nombre_unidad;
  std::uint32_t permisos = 0;
  std::uint64_t desde = 0;             // first moment the grant holds
  std::optional<std::uint64_t> hasta;  // first moment it no longer holds; none: no end
  firma::ClavePublica clave{};
  firma::Firma firma{};

  // The bytes the grant's signature covers; none when the name is 4 GiB or longer.
  std::optional<codec::Bytes> mensaje() const;

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<ConcesionUnidad> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(nombre_unidad, permisos, desde, hasta, clave, firma);
  }
  friend bool operator==(const ConcesionUnidad&, const ConcesionUnidad&) = default;
};

// "montavex-unit-grant", version 1, then the fields, the name behind a 32-bit length and numbers
// little-endian: 37 bytes plus the name, 8 more with `hasta`. None when the name is 4 GiB or
// longer.
std::optional<codec::Bytes> mensaje_concesion_unidad(std::string_view nombre_unidad,
                                                     std::uint32_t permisos, std::uint64_t desde,
                                                     std::optional<std::uint64_t> hasta);

}  // namespace unidad
