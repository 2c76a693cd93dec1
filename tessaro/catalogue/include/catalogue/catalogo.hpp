#pragma once
// The content-addressed store of encoded levels and skies, and its file "catalogo-qerl-v1.bin":
// an entry count, then per entry a 32-byte key and length-prefixed bytes. A well-formed entry's key
// is the content hash of its bytes; only verificar checks that.

#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>

#include "codec/codec.hpp"
#include "format/cable.hpp"
#include "tessaro-qerl-core/cielo.hpp"
#include "tessaro-qerl-core/nivel.hpp"

namespace tessaro {

using Clave = cable::Hash;

inline constexpr std::string_view NOMBRE_CATALOGO = "catalogo-qerl-v1.bin";

// Why a typed lookup gives no value.
enum class ErrorCatalogo : std::uint8_t {
  Ausente,   // no entry under the key
  Ilegible,  // the entry does not decode as the requested record
};

std::string_view texto(ErrorCatalogo e) noexcept;

template <class T>
concept RegistroDeCatalogo = std::same_as<T, Nivel> || std::same_as<T, Cielo>;

struct Catalogo {
  // Ordered by the keys' bytes, first byte most significant.
  std::map<Clave, codec::Bytes> objetos;

  // The whole file or an error; a later entry under a repeated key replaces the earlier one, and
  // bytes after the last entry are ignored.
  static codec::Result<Catalogo> decodificar(codec::ByteView bytes);
  // The file's bytes: ascending keys, each once, shortest varints.
  codec::Bytes codificar() const;

  // Stores the bytes under their content hash, replacing any entry there, and gives the key.
  Clave poner(codec::Bytes valor);
  // A view into the catalogue's storage, valid until the entry is replaced or removed.
  std::optional<codec::ByteView> obtener(const Clave& clave) const;
  bool contiene(const Clave& clave) const { return objetos.contains(clave); }
  // True when every key is the content hash of its bytes (and for an empty catalogue).
  bool verificar() const;

  // The entry decoded as a level or a sky; the key is not checked against the bytes.
  template <RegistroDeCatalogo T>
  std::expected<T, ErrorCatalogo> obtener_valor(const Clave& clave) const {
    auto bytes = obtener(clave);
    if (!bytes) return std::unexpected(ErrorCatalogo::Ausente);
    auto valor = T::decodificar(*bytes);
    if (!valor) return std::unexpected(ErrorCatalogo::Ilegible);
    return std::move(*valor);
  }

  friend bool operator==(const Catalogo&, const Catalogo&) = default;
};

}  // namespace tessaro
