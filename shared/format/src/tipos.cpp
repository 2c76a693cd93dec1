/*
 * Byte forms of the core records, plus the mapping between service class names and bit codes. Each
 * record goes through the shared helpers with its own error texts. Manifiesto, Canal and
 * Configuracion also refuse a decoded version other than VERSION, and Canal bounds its name length
 * on both the writing and the reading side. Service classes are single bits from bit 8 upward, one
 * for each entry of CLASES_SERVICIO.
 */
#include "format/tipos.hpp"

#include <bit>

#include "codificar.hpp"

namespace tipos {
namespace {

// Indexed by the code's bit number minus 8.
constexpr std::array<std::string_view, 5> CLASES_SERVICIO = {"dns", "tls-certs", "random", "tz",
                                                             "syslog"};
// Codes below bit 8 never name a service class.
constexpr unsigned PRIMER_BIT_SERVICIO = 8;

constexpr std::string_view OBJETO_SERIALIZAR = "objeto :: serializacion fallida";
constexpr std::string_view OBJETO_DESERIALIZAR = "objeto :: deserializacion fallida";
constexpr std::string_view SUPERBLOQUE_SERIALIZAR = "superbloque :: serializacion fallida";
constexpr std::string_view SUPERBLOQUE_DESERIALIZAR = "superbloque :: deserializacion fallida";
constexpr std::string_view MANIFIESTO_SERIALIZAR = "manifiesto :: serializacion fallida";
constexpr std::string_view MANIFIESTO_DESERIALIZAR = "manifiesto :: deserializacion fallida";
constexpr std::string_view MANIFIESTO_VERSION = "manifiesto :: version de format desconocida";
constexpr std::string_view FIRMADO_SERIALIZAR = "manifiesto_firmado :: serializacion fallida";
constexpr std::string_view FIRMADO_DESERIALIZAR = "manifiesto_firmado :: deserializacion fallida";
constexpr std::string_view CANAL_SERIALIZAR = "canal :: serializacion fallida";
constexpr std::string_view CANAL_DESERIALIZAR = "canal :: deserializacion fallida";
constexpr std::string_view CANAL_VERSION = "canal :: version de format desconocida";
constexpr std::string_view CANAL_NOMBRE_LARGO = "canal :: nombre demasiado largo";
constexpr std::string_view CANAL_NOMBRE_TECHO = "canal :: nombre excede el techo";
constexpr std::string_view CONFIGURACION_SERIALIZAR = "configuracion :: serializacion fallida";
constexpr std::string_view CONFIGURACION_DESERIALIZAR = "configuracion :: deserializacion fallida";
constexpr std::string_view CONFIGURACION_VERSION = "configuracion :: version de format desconocida";

}  // namespace

ResultadoRegistro<codec::Bytes> Objeto::serializar() const {
  return formato::detalle::serializar(*this, OBJETO_SERIALIZAR);
}
ResultadoRegistro<Objeto> Objeto::deserializar(codec::ByteView entrada) {
  return formato::detalle::deserializar<Objeto>(entrada, OBJETO_DESERIALIZAR);
}

ResultadoRegistro<codec::Bytes> SuperBloque::serializar() const {
  return formato::detalle::serializar(*this, SUPERBLOQUE_SERIALIZAR);
}
ResultadoRegistro<SuperBloque> SuperBloque::deserializar(codec::ByteView entrada) {
  return formato::detalle::deserializar<SuperBloque>(entrada, SUPERBLOQUE_DESERIALIZAR);
}

ResultadoRegistro<codec::Bytes> Manifiesto::serializar() const {
  return formato::detalle::serializar(*this, MANIFIESTO_SERIALIZAR);
}
ResultadoRegistro<Manifiesto> Manifiesto::deserializar(codec::ByteView entrada) {
  auto r = formato::detalle::deserializar<Manifiesto>(entrada, MANIFIESTO_DESERIALIZAR);
  if (r && r->version != VERSION) return std::unexpected(ErrorRegistro{MANIFIESTO_VERSION});
  return r;
}

ResultadoRegistro<codec::Bytes> ManifiestoFirmado::serializar() const {
  return formato::detalle::serializar(*this, FIRMADO_SERIALIZAR);
}
ResultadoRegistro<ManifiestoFirmado> ManifiestoFirmado::deserializar(codec::ByteView entrada) {
  return formato::detalle::deserializar<ManifiestoFirmado>(entrada, FIRMADO_DESERIALIZAR);
}

ResultadoRegistro<codec::Bytes> Canal::serializar() const {
  // Checked before encoding, so an overlong name produces no bytes at all. The decoder reports the
  // same limit with its own text.
  if (nombre.size() > NOMBRE_MAXIMO) return std::unexpected(ErrorRegistro{CANAL_NOMBRE_LARGO});
  return formato::detalle::serializar(*this, CANAL_SERIALIZAR);
}
ResultadoRegistro<Canal> Canal::deserializar(codec::ByteView entrada) {
  auto r = formato::detalle::deserializar<Canal>(entrada, CANAL_DESERIALIZAR);
  if (!r) return r;
  if (r->version != VERSION) return std::unexpected(ErrorRegistro{CANAL_VERSION});
  // The name limit is checked after the version, so an unknown version is what gets reported when
  // both are wrong.
  if (r->nombre.size() > NOMBRE_MAXIMO) return std::unexpected(ErrorRegistro{CANAL_NOMBRE_TECHO});
  return r;
}

ResultadoRegistro<codec::Bytes> Configuracion::serializar() const {
  return formato::detalle::serializar(*this, CONFIGURACION_SERIALIZAR);
}
ResultadoRegistro<Configuracion> Configuracion::deserializar(codec::ByteView entrada) {
  auto r = formato::detalle::deserializar<Configuracion>(entrada, CONFIGURACION_DESERIALIZAR);
  if (r && r->version != VERSION) return std::unexpected(ErrorRegistro{CONFIGURACION_VERSION});
  return r;
}

// Example: 0x100 (bit 8) gives "dns" and 0x1000 (bit 12) gives "syslog". 0x2000, 0x80, 0x300 and 0
// all give nothing; the last two because they do not have exactly one bit set.
std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t codigo) noexcept {
  if (!std::has_single_bit(codigo)) return std::nullopt;
  const auto bit = static_cast<unsigned>(std::countr_zero(codigo));
  // bit is compared with 8 first because the subtraction is unsigned and would wrap for the lower
  // bits.
  if (bit < PRIMER_BIT_SERVICIO || bit - PRIMER_BIT_SERVICIO >= CLASES_SERVICIO.size())
    return std::nullopt;
  return CLASES_SERVICIO[bit - PRIMER_BIT_SERVICIO];
}

// An exact, case-sensitive match. Example: "tls-certs" gives 1 << 9 = 0x200, the inverse of
// nombre_de_clase_servicio.
std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre) noexcept {
  for (std::size_t i = 0; i < CLASES_SERVICIO.size(); ++i)
    if (CLASES_SERVICIO[i] == nombre) return std::uint32_t{1} << (PRIMER_BIT_SERVICIO + i);
  return std::nullopt;
}

}  // namespace tipos
