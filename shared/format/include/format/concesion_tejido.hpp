#pragma once
// The fabric grant: a signed statement that lets one key use the names a pattern matches during a
// span of time. A grant is named by the content hash of its body's encoding. Signatures are
// carried, never made or checked here.
//
// Patterns: "*" matches every name; "p.*" every name that starts with "p." and has at least one
// byte more; any other pattern exactly the name equal to it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "codec/codec.hpp"
#include "format/cable.hpp"
#include "format/firma.hpp"

namespace concesion_tejido {

struct ErrorConcesion {
  enum class Caso : std::uint8_t {
    VersionDesconocida = 0,  // `version` is the byte found
    VentanaVacia = 1,        // `desde` is not before `hasta`
    PatronInvalido = 2,
    Codificacion = 3,  // the bytes do not decode, or encoding failed
  };

  Caso kind = Caso::Codificacion;
  std::uint8_t version = 0;

  std::string display() const;
  friend bool operator==(const ErrorConcesion&, const ErrorConcesion&) = default;
};

// Whether `patron` covers `nombre`. Any text is taken as a pattern, well formed or not.
bool patron_cubre(std::string_view patron, std::string_view nombre) noexcept;
// "*"; a prefix without dots or stars followed by ".*"; or a star-free qualified name prefix.rest.
bool patron_bien_formado(std::string_view patron) noexcept;

struct CuerpoConcesion {
  static constexpr std::uint8_t VERSION = 1;

  std::uint8_t version = VERSION;
  firma::ClavePublica clave{};  // the key the grant is for
  std::string patron;           // the names granted
  std::uint64_t desde = 0;      // first moment the grant holds
  std::uint64_t hasta = 0;      // first moment it no longer holds
  cable::Hash hash_b{};

  // Whether `clave` may use `nombre` at `momento`. This answers only for a grant already verified:
  // it looks at neither the version, the pattern's form nor any signature, so a forged or broken
  // grant answers like a true one.
  bool permite(const firma::ClavePublica& clave, std::string_view nombre,
               std::uint64_t momento) const noexcept;
  // Version 1, then a non-empty window, then a well-formed pattern; the first failure is given.
  std::expected<void, ErrorConcesion> validar() const;
  // Content hash of the body's encoding.
  std::expected<cable::Hash, ErrorConcesion> id() const;

  template <class V>
  void fields(V& v) {
    v(version, clave, patron, desde, hasta, hash_b);
  }
  friend bool operator==(const CuerpoConcesion&, const CuerpoConcesion&) = default;
};

struct ConcesionTejido {
  CuerpoConcesion cuerpo;
  firma::Firma firma{};

  // The body's id: a grant keeps its id whoever signs it.
  std::expected<cable::Hash, ErrorConcesion> id() const { return cuerpo.id(); }
  // The body's encoding followed by the 64 signature bytes; no rule is applied.
  std::expected<codec::Bytes, ErrorConcesion> serializar() const;
  // Decodes, then applies the body's rules.
  static std::expected<ConcesionTejido, ErrorConcesion> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(cuerpo, firma);
  }
  friend bool operator==(const ConcesionTejido&, const ConcesionTejido&) = default;
};

}  // namespace concesion_tejido
