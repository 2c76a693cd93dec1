/*
 * Records whose body must carry the known VERSION, a nonzero valor and a qualified name. validar
 * enforces these, and deserializar runs it after decoding. serializar and id encode without
 * checking, and every codec failure becomes the single Codificacion error.
 */
#include "format/recado.hpp"

#include "codificar.hpp"
#include "nombre_calificado.hpp"

namespace recado {
namespace {

const ErrorRecado CODIFICACION{ErrorRecado::Caso::Codificacion};

}  // namespace

std::string ErrorRecado::display() const {
  switch (kind) {
    case Caso::VersionDesconocida:
      return "recado :: version desconocida " + std::to_string(version);
    case Caso::ValorCero:
      return "recado :: valor cero";
    case Caso::NombreInvalido:
      return "recado :: nombre invalido";
    case Caso::Codificacion:
      break;
  }
  return "recado :: codificacion fallida";
}

std::expected<void, ErrorRecado> CuerpoRecado::validar() const {
  if (version != VERSION)
    return std::unexpected(ErrorRecado{ErrorRecado::Caso::VersionDesconocida, version});
  if (valor == 0) return std::unexpected(ErrorRecado{ErrorRecado::Caso::ValorCero});
  // Example: "a.b" and "a.b." pass, while "ab", ".b" and "a." fail, since at least one byte is
  // needed on each side of the first dot.
  if (!formato::detalle::nombre_calificado(nombre))
    return std::unexpected(ErrorRecado{ErrorRecado::Caso::NombreInvalido});
  return {};
}

// The id is the hash of the body's encoding, so changing any field changes the id.
std::expected<cable::Hash, ErrorRecado> CuerpoRecado::id() const {
  auto bytes = formato::detalle::codificar(*this, CODIFICACION);
  if (!bytes) return std::unexpected(bytes.error());
  return cable::hash(*bytes);
}

std::expected<codec::Bytes, ErrorRecado> Recado::serializar() const {
  return formato::detalle::codificar(*this, CODIFICACION);
}

std::expected<Recado, ErrorRecado> Recado::deserializar(codec::ByteView entrada) {
  auto r = formato::detalle::decodificar<Recado>(entrada, CODIFICACION);
  if (!r) return r;
  if (auto valido = r->cuerpo.validar(); !valido) return std::unexpected(valido.error());
  return r;
}

}  // namespace recado
