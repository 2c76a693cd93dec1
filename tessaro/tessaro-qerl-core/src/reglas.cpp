/*
 * Gives each rejection reason a message, encodes actions, and applies one action to a selection
 * state under a level's rules. Estado::aplicar runs its checks in a fixed order (range,
 * visibility, duplicate, limit) and leaves the set untouched on every rejection.
 */
#include "tessaro-qerl-core/reglas.hpp"

namespace tessaro {

std::string_view texto(Rechazo r) noexcept {
  switch (r) {
    case Rechazo::FueraDeCielo:
      return "la estrella no existe en este cielo";
    case Rechazo::Invisible:
      return "la estrella es invisible en este nivel";
    case Rechazo::YaElegida:
      return "la estrella ya esta elegida";
    case Rechazo::NoElegida:
      return "la estrella no esta elegida";
    case Rechazo::ParAlcanzado:
      return "ya hay tantas estrellas como permite el par";
  }
  // Reached only for a value outside the named enumerators, such as one produced by a cast.
  return "rechazo desconocido";
}

codec::Bytes Accion::codificar() const { return codec::encode(*this); }

codec::Result<Accion> Accion::decodificar(codec::ByteView payload) {
  return codec::decode<Accion>(payload);
}

std::expected<void, Rechazo> Estado::aplicar(const Cielo& cielo, const Nivel& nivel,
                                             const Accion& accion) {
  if (const auto* q = std::get_if<Accion::Quitar>(&accion.caso)) {
    // Deselecting tests nothing but membership.
    if (elegidas.erase(q->estrella) == 0) return std::unexpected(Rechazo::NoElegida);
    return {};
  }
  // Anything that is not a Quitar is handled as a Poner from here on.
  const std::uint16_t i = std::get<Accion::Poner>(accion.caso).estrella;
  if (i >= cielo.estrellas.size()) return std::unexpected(Rechazo::FueraDeCielo);
  // A magnitude equal to magnitud_max is still visible; only larger ones are refused, and this
  // comes before the duplicate test.
  if (cielo.estrellas[i].magnitud > nivel.metricas.magnitud_max)
    return std::unexpected(Rechazo::Invisible);
  // A duplicate is reported before the limit, so re-placing a chosen star at the cap says
  // YaElegida.
  if (elegidas.contains(i)) return std::unexpected(Rechazo::YaElegida);
  // With par 0, every Poner that gets this far is refused here.
  if (elegidas.size() >= nivel.par) return std::unexpected(Rechazo::ParAlcanzado);
  elegidas.insert(i);
  return {};
}

}  // namespace tessaro
