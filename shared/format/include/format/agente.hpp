#pragma once
// The agent grant: permission bits for one agent name, or for every agent ("*"), during a span of
// time, with the domain-tagged message its signature is made over. Times are the caller's
// numbers; nothing here reads a clock or makes or checks a signature.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/codec.hpp"
#include "format/error_registro.hpp"
#include "format/firma.hpp"

namespace agente {

using formato::ErrorRegistro;
using formato::ResultadoRegistro;

inline constexpr std::string_view TODOS = "*";
// Only the low nine bits carry a permission.
inline constexpr std::uint32_t PERMISOS_DEFINIDOS = 0x1FF;

struct ConcesionAgente {
  std::string nombre_agente;  // TODOS, or one exact agent name
  std::uint32_t permisos = 0;
  std::string texto;
  std::uint64_t desde = 0;             // first moment the grant holds
  std::optional<std::uint64_t> hasta;  // first moment it no longer holds; none: no end
  firma::ClavePublica clave{};
  firma::Firma firma{};

  // The permissions given to `nombre` at `momento` (0 for none). Only "*" and exact names match.
  // This answers only for a grant already verified: key and signature are not looked at, so a
  // forged grant answers like a true one.
  std::uint32_t concede(std::string_view nombre, std::uint64_t momento) const noexcept;
  // The bytes the grant's signature covers; none when a text is 4 GiB or longer, as its length
  // would not fit the message.
  std::optional<codec::Bytes> mensaje() const;

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<ConcesionAgente> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(nombre_agente, permisos, texto, desde, hasta, clave, firma);
  }
  friend bool operator==(const ConcesionAgente&, const ConcesionAgente&) = default;
};

// "montavex-agent-grant", version 1, then the fields, texts behind 32-bit lengths and numbers
// little-endian: 42 bytes plus the texts, 8 more with `hasta`. None when a text is 4 GiB or longer.
std::optional<codec::Bytes> mensaje_concesion_agente(std::string_view nombre_agente,
                                                     std::uint32_t permisos, std::string_view texto,
                                                     std::uint64_t desde,
                                                     std::optional<std::uint64_t> hasta);

}  // namespace agente
