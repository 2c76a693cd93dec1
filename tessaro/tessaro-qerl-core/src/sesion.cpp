/*
 * Ties a selection session to a signed log rooted in the level's address. Sesion::nueva derives
 * the genesis root from the log version and the level address and opens a writer on it.
 * Sesion::hacer appends an action only after the state accepts it. bitacora::reproducir verifies a
 * log from the same root and replays each entry through Estado::aplicar, so a log written by a
 * session replays to that session's state.
 */
#include "tessaro-qerl-core/sesion.hpp"

#include "codec/preimage.hpp"

namespace tessaro {

namespace bitacora {

signed_log::Digest raiz_genesis(std::uint16_t version, const Direccion& nivel) {
  // Changing either the version or a single byte of the level's address gives a different root,
  // which ties a log to one level and version.
  return cable::hash(codec::Preimage(ETIQUETA_GENESIS, version).raw(nivel).bytes());
}

std::expected<Estado, ErrorReproduccion> reproducir(const Cielo& cielo, const Nivel& nivel,
                                                    const signed_log::LogFirmado& log) {
  const auto raiz = raiz_genesis(VERSION, nivel.direccion());
  // Signatures first: altered payloads are a broken log, not unreadable actions.
  if (!log.verificar_desde(raiz)) return std::unexpected(ErrorReproduccion::LogInvalido);
  Estado estado;
  for (const auto& entrada : log.entradas) {
    // Entries are decoded one at a time, and the first bad entry ends the replay, so later entries
    // are never looked at.
    auto accion = Accion::decodificar(entrada.datos);
    if (!accion) return std::unexpected(ErrorReproduccion::AccionIlegible);
    if (auto r = estado.aplicar(cielo, nivel, *accion); !r) {
      // The first five ErrorReproduccion values share their numbers with Rechazo, so each
      // rejection comes back under the same name, as the replay tests expect.
      return std::unexpected(static_cast<ErrorReproduccion>(static_cast<std::uint8_t>(r.error())));
    }
  }
  // An empty log yields an empty state.
  return estado;
}

}  // namespace bitacora

std::string_view texto(ErrorReproduccion e) noexcept {
  switch (e) {
    case ErrorReproduccion::FueraDeCielo:
      return "accion rechazada: la estrella no existe en este cielo";
    case ErrorReproduccion::Invisible:
      return "accion rechazada: la estrella es invisible en este nivel";
    case ErrorReproduccion::YaElegida:
      return "accion rechazada: la estrella ya esta elegida";
    case ErrorReproduccion::NoElegida:
      return "accion rechazada: la estrella no esta elegida";
    case ErrorReproduccion::ParAlcanzado:
      return "accion rechazada: ya hay tantas estrellas como permite el par";
    case ErrorReproduccion::LogInvalido:
      return "la bitacora no verifica desde la raiz del nivel";
    case ErrorReproduccion::AccionIlegible:
      return "una entrada de la bitacora no es una accion";
  }
  return "error de reproduccion desconocido";
}

Sesion Sesion::nueva(const Nivel& nivel, const Semilla& semilla) {
  const auto raiz = bitacora::raiz_genesis(bitacora::VERSION, nivel.direccion());
  // The standard seed derivation is tried first. When it yields no writer, the other derivation is
  // used, and both writers start from the same root.
  auto estandar = signed_log::Escritor::desde_semilla_estandar_con_raiz(semilla, raiz);
  if (estandar) return Sesion{std::move(*estandar), Estado{}};
  return Sesion{signed_log::Escritor::desde_semilla_con_raiz(semilla, raiz), Estado{}};
}

std::expected<void, Rechazo> Sesion::hacer(const Cielo& cielo, const Nivel& nivel,
                                           const Accion& accion) {
  // The state is checked first, so a rejected action returns its Rechazo and never reaches the
  // log; the log holds exactly the accepted actions, in order.
  if (auto r = estado.aplicar(cielo, nivel, accion); !r) return r;
  escritor.anexar(accion.codificar());
  return {};
}

}  // namespace tessaro
