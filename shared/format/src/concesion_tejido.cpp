/*
 * Grants that let one public key use names matching a pattern during the half-open window [desde,
 * hasta). permite is the runtime check: the same key, a moment inside the window and a pattern
 * that covers the name. validar checks the body's shape: known version, non-empty window and
 * well-formed pattern. deserializar runs validar after decoding, so a decoded grant has passed it,
 * while serializar and id encode without validating. Every encoding or decoding failure becomes
 * the single Codificacion error.
 */
#include "format/concesion_tejido.hpp"

#include "codificar.hpp"
#include "nombre_calificado.hpp"

namespace concesion_tejido {
namespace {

// One shared error value serves encoding, hashing for id and decoding, so the error alone does not
// tell which step failed.
const ErrorConcesion CODIFICACION{ErrorConcesion::Caso::Codificacion};

constexpr std::string_view TODO = "*";
constexpr std::string_view SUFIJO_PREFIJO = ".*";

}  // namespace

std::string ErrorConcesion::display() const {
  switch (kind) {
    case Caso::VersionDesconocida:
      return "concesion_tejido :: version desconocida " + std::to_string(version);
    case Caso::VentanaVacia:
      return "concesion_tejido :: ventana vacia";
    case Caso::PatronInvalido:
      return "concesion_tejido :: patron invalido";
    case Caso::Codificacion:
      // Codificacion, and any value outside the listed cases, falls through to the text after the
      // switch.
      break;
  }
  return "concesion_tejido :: codificacion fallida";
}

// Matching does not require a well-formed pattern. Example: "net.*" gives prefijo "net.", so
// "net.dns" is covered but "net." and "netx" are not. "*" covers everything, the empty name
// included.
bool patron_cubre(std::string_view patron, std::string_view nombre) noexcept {
  if (patron == TODO) return true;
  if (patron.ends_with(SUFIJO_PREFIJO)) {
    // The prefix with its dot, and at least one byte after that dot.
    const std::string_view prefijo = patron.substr(0, patron.size() - 1);
    return nombre.size() > prefijo.size() && nombre.starts_with(prefijo);
  }
  return nombre == patron;
}

// Accepts "*", or one segment followed by ".*" ("net.*" passes; "a.b.*" and ".*" fail, since the
// prefix may hold neither a dot nor a star), or an exact qualified name with no star anywhere.
bool patron_bien_formado(std::string_view patron) noexcept {
  if (patron == TODO) return true;
  if (patron.ends_with(SUFIJO_PREFIJO)) {
    const std::string_view prefijo = patron.substr(0, patron.size() - SUFIJO_PREFIJO.size());
    return !prefijo.empty() && prefijo.find_first_of(".*") == std::string_view::npos;
  }
  return patron.find('*') == std::string_view::npos && formato::detalle::nombre_calificado(patron);
}

bool CuerpoConcesion::permite(const firma::ClavePublica& otra, std::string_view nombre,
                              std::uint64_t momento) const noexcept {
  return clave == otra && desde <= momento && momento < hasta && patron_cubre(patron, nombre);
}

std::expected<void, ErrorConcesion> CuerpoConcesion::validar() const {
  if (version != VERSION)
    return std::unexpected(ErrorConcesion{ErrorConcesion::Caso::VersionDesconocida, version});
  if (desde >= hasta) return std::unexpected(ErrorConcesion{ErrorConcesion::Caso::VentanaVacia});
  if (!patron_bien_formado(patron))
    return std::unexpected(ErrorConcesion{ErrorConcesion::Caso::PatronInvalido});
  return {};
}

std::expected<cable::Hash, ErrorConcesion> CuerpoConcesion::id() const {
  auto bytes = formato::detalle::codificar(*this, CODIFICACION);
  if (!bytes) return std::unexpected(bytes.error());
  return cable::hash(*bytes);
}

std::expected<codec::Bytes, ErrorConcesion> ConcesionTejido::serializar() const {
  return formato::detalle::codificar(*this, CODIFICACION);
}

std::expected<ConcesionTejido, ErrorConcesion> ConcesionTejido::deserializar(
    codec::ByteView entrada) {
  auto r = formato::detalle::decodificar<ConcesionTejido>(entrada, CODIFICACION);
  if (!r) return r;
  if (auto valido = r->cuerpo.validar(); !valido) return std::unexpected(valido.error());
  return r;
}

}  // namespace concesion_tejido
