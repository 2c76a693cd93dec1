#pragma once
// The platform's errand: a signed request naming what is asked with a qualified name prefix.rest,
// with its payload and destination. An errand is named by the content hash of its body's encoding,
// so the signature does not change its id. Signatures are carried, never made or checked here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "codec/codec.hpp"
#include "format/cable.hpp"
#include "format/firma.hpp"

namespace recado {

struct ErrorRecado {
  enum class Caso : std::uint8_t {
    VersionDesconocida = 0,  // `version` is the byte found
    ValorCero = 1,
    NombreInvalido = 2,
    Codificacion = 3,  // the bytes do not decode, or encoding failed
  };

  Caso kind = Caso::Codificacion;
  std::uint8_t version = 0;

  std::string display() const;
  friend bool operator==(const ErrorRecado&, const ErrorRecado&) = default;
};

// The cases of the variants below stand outside them so that their default member values count
// when the variants are built.
namespace destino {

struct Hash {
  cable::Hash hash{};
  template <class V>
  void fields(V& v) {
    v(hash);
  }
  friend bool operator==(const Hash&, const Hash&) = default;
};

struct Texto {
  std::string texto;
  template <class V>
  void fields(V& v) {
    v(texto);
  }
  friend bool operator==(const Texto&, const Texto&) = default;
};

struct Ninguno {
  template <class V>
  void fields(V&) {}
  friend bool operator==(const Ninguno&, const Ninguno&) = default;
};

}  // namespace destino

struct Destino {
  using Hash = destino::Hash;
  using Texto = destino::Texto;
  using Ninguno = destino::Ninguno;

  std::variant<Hash, Texto, Ninguno> caso;

  template <class V>
  void fields(V& v) {
    v(caso);
  }
  friend bool operator==(const Destino&, const Destino&) = default;
};

struct CuerpoRecado {
  static constexpr std::uint8_t VERSION = 1;

  std::uint8_t version = VERSION;
  cable::Hash hash_a{};
  Destino destino;
  std::string nombre;  // prefix.rest
  codec::Bytes carga;
  std::uint32_t valor = 0;  // never 0 in a valid body
  std::optional<cable::Hash> hash_x;
  std::optional<cable::Hash> hash_y;

  // Version 1, then a non-zero `valor`, then a qualified name; the first failure is given.
  std::expected<void, ErrorRecado> validar() const;
  // Content hash of the body's encoding.
  std::expected<cable::Hash, ErrorRecado> id() const;

  template <class V>
  void fields(V& v) {
    v(version, hash_a, destino, nombre, carga, valor, hash_x, hash_y);
  }
  friend bool operator==(const CuerpoRecado&, const CuerpoRecado&) = default;
};

struct Recado {
  CuerpoRecado cuerpo;
  firma::Firma firma{};

  // The body's id: an errand keeps its id whoever signs it.
  std::expected<cable::Hash, ErrorRecado> id() const { return cuerpo.id(); }
  // The body's encoding followed by the 64 signature bytes; no rule is applied.
  std::expected<codec::Bytes, ErrorRecado> serializar() const;
  // Decodes, then applies the body's rules.
  static std::expected<Recado, ErrorRecado> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(cuerpo, firma);
  }
  friend bool operator==(const Recado&, const Recado&) = default;
};

namespace estado {

struct EnCola {
  friend bool operator==(const EnCola&, const EnCola&) = default;
};

struct Ejecutado {
  std::uint64_t momento = 0;
  friend bool operator==(const Ejecutado&, const Ejecutado&) = default;
};

}  // namespace estado

// Where an errand stands once it has been taken up.
struct Estado {
  using EnCola = estado::EnCola;
  using Ejecutado = estado::Ejecutado;

  std::variant<EnCola, Ejecutado> caso;
  friend bool operator==(const Estado&, const Estado&) = default;
};

struct RecadoEnCola {
  Recado recado;
  Estado estado;
  friend bool operator==(const RecadoEnCola&, const RecadoEnCola&) = default;
};

}  // namespace recado
