#pragma once
// The signed journal of one play: every accepted action is appended, encoded, to a signed log whose
// root is derived from the level's address, so the journal replays against that level and no other.

#include <cstdint>
#include <expected>
#include <string_view>

#include "signed-log/log.hpp"
#include "tessaro-qerl-core/cielo.hpp"
#include "tessaro-qerl-core/nivel.hpp"
#include "tessaro-qerl-core/reglas.hpp"

namespace tessaro {

using Semilla = signed_log::Semilla;

struct Sesion {
  signed_log::Escritor escritor;
  Estado estado;

  // An empty selection and a writer with no entries, rooted in the level's genesis root. The seed
  // is the Ed25519 seed itself; the all-zero seed, which cannot be one, is hashed first. Never
  // fails.
  static Sesion nueva(const Nivel& nivel, const Semilla& semilla);

  // Applies the action under the rules and, only when it is accepted, journals it.
  std::expected<void, Rechazo> hacer(const Cielo& cielo, const Nivel& nivel, const Accion& accion);
};

// Why a journal does not replay. The first five cases mirror Rechazo, in its order.
enum class ErrorReproduccion : std::uint8_t {
  FueraDeCielo,
  Invisible,
  YaElegida,
  NoElegida,
  ParAlcanzado,
  LogInvalido,     // the log does not verify from the level's genesis root
  AccionIlegible,  // an entry's payload is not an action
};

std::string_view texto(ErrorReproduccion e) noexcept;

namespace bitacora {

inline constexpr std::string_view ETIQUETA_GENESIS = "tessaro-qerl:genesis";
inline constexpr std::uint16_t VERSION = 1;

// Content hash of: the tag bytes, the version (16-bit little-endian), the level's address.
signed_log::Digest raiz_genesis(std::uint16_t version, const Direccion& nivel);

// Rebuilds the selection from a journal, checking it is whole, in order, signed by the key it names
// and rooted in this level; whose key that is, is not checked.
std::expected<Estado, ErrorReproduccion> reproducir(const Cielo& cielo, const Nivel& nivel,
                                                    const signed_log::LogFirmado& log);

}  // namespace bitacora

}  // namespace tessaro
