/*
 * Byte forms of three signed records. Each goes through the shared helpers in codificar.hpp, with
 * its own fixed error text for each direction. Only OverlayRevocacion adds a check after decoding:
 * its version must equal VERSION.
 */
#include "format/firma_registros.hpp"

#include "codificar.hpp"

namespace firma {
namespace {

// Each text names its record and its direction. It becomes the ErrorRegistro returned on any
// failure in that direction, running out of memory included.
constexpr std::string_view CAPACIDAD_SERIALIZAR = "concesion_capacidad :: serializacion fallida";
constexpr std::string_view CAPACIDAD_DESERIALIZAR =
    "concesion_capacidad :: deserializacion fallida";
constexpr std::string_view CUADERNO_SERIALIZAR = "cuaderno_firmado :: serializacion fallida";
constexpr std::string_view CUADERNO_DESERIALIZAR = "cuaderno_firmado :: deserializacion fallida";
constexpr std::string_view OVERLAY_SERIALIZAR = "overlay_revocacion :: serializacion fallida";
constexpr std::string_view OVERLAY_DESERIALIZAR = "overlay_revocacion :: deserializacion fallida";
constexpr std::string_view OVERLAY_VERSION = "overlay_revocacion :: version de format desconocida";

}  // namespace

ResultadoRegistro<codec::Bytes> ConcesionCapacidad::serializar() const {
  return formato::detalle::serializar(*this, CAPACIDAD_SERIALIZAR);
}

ResultadoRegistro<ConcesionCapacidad> ConcesionCapacidad::deserializar(codec::ByteView entrada) {
  return formato::detalle::deserializar<ConcesionCapacidad>(entrada, CAPACIDAD_DESERIALIZAR);
}

ResultadoRegistro<codec::Bytes> CuadernoFirmado::serializar() const {
  return formato::detalle::serializar(*this, CUADERNO_SERIALIZAR);
}

ResultadoRegistro<CuadernoFirmado> CuadernoFirmado::deserializar(codec::ByteView entrada) {
  return formato::detalle::deserializar<CuadernoFirmado>(entrada, CUADERNO_DESERIALIZAR);
}

ResultadoRegistro<codec::Bytes> OverlayRevocacion::serializar() const {
  return formato::detalle::serializar(*this, OVERLAY_SERIALIZAR);
}

ResultadoRegistro<OverlayRevocacion> OverlayRevocacion::deserializar(codec::ByteView entrada) {
  auto r = formato::detalle::deserializar<OverlayRevocacion>(entrada, OVERLAY_DESERIALIZAR);
  // The version is looked at only after decoding succeeded. Malformed input therefore keeps the
  // decoding text, and only a well-formed record with another version gets OVERLAY_VERSION.
  if (r && r->version != VERSION) return std::unexpected(ErrorRegistro{OVERLAY_VERSION});
  return r;
}

}  // namespace firma
