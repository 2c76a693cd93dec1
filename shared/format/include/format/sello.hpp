#pragma once
// Epoch seals: the signed summary with which a spend counter closes an epoch of its log. A seal
// names the hash of the seal before it, so two seals of one key can be told apart as a
// continuation, a step back or a contradiction. The record lives here because other signed
// records carry a seal in this same encoding; signing and comparing seals is the signed log's.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "codec/codec.hpp"
#include "format/cable.hpp"
#include "format/firma.hpp"

namespace formato {

// What the seal message starts with, and the length of the whole message.
inline constexpr std::string_view ETIQUETA_SELLO = "druv::sello-epoca";
inline constexpr std::size_t MENSAJE_SELLO_BYTES = 139;

struct SelloEpoca {
  std::uint64_t epoca = 0;      // the epoch this seal closes
  std::uint64_t gastado = 0;    // cumulative spend at sealing, carried-in totals included
  cable::Hash cabeza{};         // head of the counter's log: last entry's digest, or its root
  std::uint64_t longitud = 0;   // entries of that log at sealing
  cable::Hash previo{};         // hash of the seal that closed the previous epoch, or zeros
  firma::ClavePublica clave{};  // the signer
  firma::Firma firma{};         // by `clave` over `mensaje()`

  // The 139 bytes that are signed and hashed: the tag, format version 1, then every field but
  // `firma` in field order, integers little-endian.
  codec::Bytes mensaje() const;
  // Content hash of `mensaje()`. The signature is not covered, so the hash names the content.
  cable::Hash hash() const;

  // Appends the compact encoding (163 to 190 bytes).
  void codificar(codec::Bytes& salida) const;
  // One seal from the front of `entrada`, with the bytes after it.
  static codec::Result<std::pair<SelloEpoca, codec::ByteView>> decodificar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(epoca, gastado, cabeza, longitud, previo, clave, firma);
  }
  friend bool operator==(const SelloEpoca&, const SelloEpoca&) = default;
};

}  // namespace formato
