#pragma once
// The platform's signed records: capability grants, key revocations collected in an overlay,
// notebook records and the signed roots a channel lists. Keys and signatures are stored as the
// 32 and 64 raw bytes of Ed25519; nothing here makes or checks a signature.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/codec.hpp"
#include "format/cable.hpp"
#include "format/error_registro.hpp"
#include "format/firma.hpp"

namespace firma {

using formato::ErrorRegistro;
using formato::ResultadoRegistro;

// 129 to 133 encoded bytes.
struct ConcesionCapacidad {
  cable::Hash hash_a{};
  std::uint32_t capacidades = 0;
  cable::Hash hash_b{};
  Firma firma{};

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<ConcesionCapacidad> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(hash_a, capacidades, hash_b, firma);
  }
  friend bool operator==(const ConcesionCapacidad&, const ConcesionCapacidad&) = default;
};

// One signature over a revocation; always 96 bytes.
struct FirmaRevocacion {
  ClavePublica clave{};
  Firma firma{};

  template <class V>
  void fields(V& v) {
    v(clave, firma);
  }
  friend bool operator==(const FirmaRevocacion&, const FirmaRevocacion&) = default;
};

// The revocation of `clave`. Its first four fields are the inputs of the key revocation message
// (grafo::mensaje_revocacion_clave), in the same order.
struct RevocacionFirmada {
  ClavePublica clave{};
  std::uint8_t codigo = 0;
  std::uint64_t numero = 0;
  std::optional<std::uint64_t> limite;
  std::vector<FirmaRevocacion> firmas;

  template <class V>
  void fields(V& v) {
    v(clave, codigo, numero, limite, firmas);
  }
  friend bool operator==(const RevocacionFirmada&, const RevocacionFirmada&) = default;
};

struct OverlayRevocacion {
  static constexpr std::uint32_t VERSION = 1;

  std::uint32_t version = VERSION;
  std::vector<RevocacionFirmada> revocaciones;

  ResultadoRegistro<codec::Bytes> serializar() const;
  // Refuses any version but 1.
  static ResultadoRegistro<OverlayRevocacion> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(version, revocaciones);
  }
  friend bool operator==(const OverlayRevocacion&, const OverlayRevocacion&) = default;
};

// Always exactly 128 encoded bytes.
struct CuadernoFirmado {
  cable::Hash hash_a{};
  cable::Hash hash_b{};
  Firma firma{};

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<CuadernoFirmado> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(hash_a, hash_b, firma);
  }
  friend bool operator==(const CuadernoFirmado&, const CuadernoFirmado&) = default;
};

// One element of a channel's list of roots.
struct RaizFirmada {
  std::uint64_t numero = 0;
  cable::Hash hash{};
  Firma firma{};

  template <class V>
  void fields(V& v) {
    v(numero, hash, firma);
  }
  friend bool operator==(const RaizFirmada&, const RaizFirmada&) = default;
};

// A second key's signature beside a record's own; no record of this library carries one.
struct CoFirma {
  ClavePublica clave{};
  Firma firma{};
  friend bool operator==(const CoFirma&, const CoFirma&) = default;
};

namespace sello_autor {

struct Belmo {
  ClavePublica clave{};
  Firma firma{};
  friend bool operator==(const Belmo&, const Belmo&) = default;
};

}  // namespace sello_autor

// Who vouches for a record's author. Not encoded by this library.
struct SelloAutor {
  using Belmo = sello_autor::Belmo;

  std::variant<Belmo> caso;
  friend bool operator==(const SelloAutor&, const SelloAutor&) = default;
};

}  // namespace firma
