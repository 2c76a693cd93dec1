#pragma once
// The platform's basic object records: content objects, the storage superblock, application
// manifests and their signed form, channels and the service configuration, with the table of
// service classes. Plain values; each has one encoding and one fixed text per failure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.hpp"
#include "format/cable.hpp"
#include "format/error_registro.hpp"
#include "format/firma.hpp"
#include "format/firma_registros.hpp"
#include "format/sello.hpp"

namespace tipos {

using formato::ErrorRegistro;
using formato::ResultadoRegistro;

// A stored object and the objects it refers to.
struct Objeto {
  codec::Bytes datos;
  std::vector<cable::Hash> enlaces;

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<Objeto> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(datos, enlaces);
  }
  friend bool operator==(const Objeto&, const Objeto&) = default;
};

struct SuperBloque {
  std::array<std::uint8_t, 8> marca{};
  std::uint32_t numero = 0;
  std::uint64_t valor_a = 0;
  std::uint64_t valor_b = 0;
  std::optional<cable::Hash> hash_a;
  std::optional<cable::Hash> hash_b;
  std::uint64_t valor_c = 0;
  std::uint64_t valor_d = 0;
  std::optional<formato::SelloEpoca> sello;  // inline, as the seal's own seven fields

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<SuperBloque> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(marca, numero, valor_a, valor_b, hash_a, hash_b, valor_c, valor_d, sello);
  }
  friend bool operator==(const SuperBloque&, const SuperBloque&) = default;
};

// One application of a manifest; encoded only inside its manifest.
struct EntradaApp {
  std::string texto;
  cable::Hash hash{};
  std::uint32_t valor_1 = 0;
  std::uint32_t valor_2 = 0;
  std::uint32_t valor_3 = 0;
  std::uint32_t valor_4 = 0;
  std::uint32_t valor_5 = 0;
  std::uint32_t valor_6 = 0;
  std::optional<cable::Hash> hash_x;
  std::uint32_t valor_7 = 0;
  std::optional<cable::Hash> hash_y;

  template <class V>
  void fields(V& v) {
    v(texto, hash, valor_1, valor_2, valor_3, valor_4, valor_5, valor_6, hash_x, valor_7, hash_y);
  }
  friend bool operator==(const EntradaApp&, const EntradaApp&) = default;
};

struct Manifiesto {
  static constexpr std::uint32_t VERSION = 7;

  std::uint32_t version = VERSION;  // written as held; only decoding insists on 7
  std::vector<EntradaApp> entradas;
  std::optional<cable::Hash> hash_a;
  std::optional<cable::Hash> hash_b;
  std::optional<cable::Hash> hash_c;

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<Manifiesto> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(version, entradas, hash_a, hash_b, hash_c);
  }
  friend bool operator==(const Manifiesto&, const Manifiesto&) = default;
};

// Always exactly 128 encoded bytes.
struct ManifiestoFirmado {
  cable::Hash hash_a{};
  cable::Hash hash_b{};
  firma::Firma firma{};

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<ManifiestoFirmado> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(hash_a, hash_b, firma);
  }
  friend bool operator==(const ManifiestoFirmado&, const ManifiestoFirmado&) = default;
};

struct Canal {
  static constexpr std::uint32_t VERSION = 1;
  // The longest name in bytes of its UTF-8 encoding, not in characters.
  static constexpr std::size_t NOMBRE_MAXIMO = 64;

  std::uint32_t version = VERSION;
  std::string nombre;
  cable::Hash hash{};
  std::vector<firma::RaizFirmada> raices;

  // Refuses a name longer than NOMBRE_MAXIMO bytes.
  ResultadoRegistro<codec::Bytes> serializar() const;
  // Refuses a version other than 1, then a name longer than NOMBRE_MAXIMO bytes.
  static ResultadoRegistro<Canal> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(version, nombre, hash, raices);
  }
  friend bool operator==(const Canal&, const Canal&) = default;
};

struct Configuracion {
  static constexpr std::uint32_t VERSION = 1;

  std::uint32_t version = VERSION;
  std::uint16_t valor = 0;
  std::array<std::uint8_t, 20> bloque{};

  ResultadoRegistro<codec::Bytes> serializar() const;
  static ResultadoRegistro<Configuracion> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(version, valor, bloque);
  }
  friend bool operator==(const Configuracion&, const Configuracion&) = default;
};

// Service classes are the single-bit codes 0x100 ("dns") to 0x1000 ("syslog").
std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t codigo) noexcept;
// Exact, case-sensitive match of one of the five names.
std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre) noexcept;

}  // namespace tipos
