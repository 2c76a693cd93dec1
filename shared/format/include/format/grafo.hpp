#pragma once
// The platform's content graph: trees of named entries and conflicted values, turned into content
// objects whose links name every object they refer to; the platform cells; and the byte messages
// the platform signs (generic, capability, key rotation and key revocation). This module only
// builds bytes: it signs nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "format/cable.hpp"
#include "format/error_registro.hpp"
#include "format/firma.hpp"
#include "format/tipos.hpp"

namespace grafo {

using formato::ErrorRegistro;
using formato::ResultadoRegistro;

// What a tree entry is; encoded as its index, and an index above 4 does not decode.
enum class ModoEntrada : std::uint8_t { Fichero, Ejecutable, Enlace, Directorio, Submodulo };
constexpr std::uint32_t variant_count(ModoEntrada) { return 5; }

struct EntradaArbol {
  std::string nombre;
  ModoEntrada modo = ModoEntrada::Fichero;
  cable::Hash hash{};  // the object the entry names; one of the tree object's links

  template <class V>
  void fields(V& v) {
    v(nombre, modo, hash);
  }
  friend bool operator==(const EntradaArbol&, const EntradaArbol&) = default;
};

struct Arbol {
  static constexpr std::uint32_t VERSION = 1;

  std::uint32_t version = VERSION;
  std::vector<EntradaArbol> entradas;

  ResultadoRegistro<codec::Bytes> serializar() const;
  // Refuses any version but 1.
  static ResultadoRegistro<Arbol> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(version, entradas);
  }
  friend bool operator==(const Arbol&, const Arbol&) = default;
};

struct TerminoConflicto {
  ModoEntrada modo = ModoEntrada::Fichero;
  cable::Hash hash{};

  template <class V>
  void fields(V& v) {
    v(modo, hash);
  }
  friend bool operator==(const TerminoConflicto&, const TerminoConflicto&) = default;
};

// A value that several sides changed. Well formed when `lados` holds exactly one term more than
// `bases`, so that the terms are odd in number; a term may be absent.
struct ValorConflictuado {
  static constexpr std::uint32_t VERSION = 1;

  std::uint32_t version = VERSION;
  std::vector<std::optional<TerminoConflicto>> lados;
  std::vector<std::optional<TerminoConflicto>> bases;

  // The three-way conflict of two sides over one base.
  static ValorConflictuado de_tres(std::optional<TerminoConflicto> base,
                                   std::optional<TerminoConflicto> lado_a,
                                   std::optional<TerminoConflicto> lado_b);

  bool impar() const noexcept { return lados.size() == bases.size() + 1; }

  // Writes the value as held, checking neither version nor invariant.
  ResultadoRegistro<codec::Bytes> serializar() const;
  // Refuses a version other than 1, then a broken invariant.
  static ResultadoRegistro<ValorConflictuado> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(version, lados, bases);
  }
  friend bool operator==(const ValorConflictuado&, const ValorConflictuado&) = default;
};

struct CeldaDruv {
  std::uint32_t numero = 0;
  cable::Hash hash{};
  std::optional<cable::Hash> hash_x;
  std::optional<std::int32_t> entero;
  bool bandera = false;

  template <class V>
  void fields(V& v) {
    v(numero, hash, hash_x, entero, bandera);
  }
  friend bool operator==(const CeldaDruv&, const CeldaDruv&) = default;
};

// The tree object of these entries: sorted by name bytes (stably, a shorter name first when one is
// a prefix of the other), encoded as a version 1 tree, linking every entry's hash in that order.
ResultadoRegistro<tipos::Objeto> objeto_arbol(std::vector<EntradaArbol> entradas);
// The object of a conflicted value: its encoding as held, linking the present terms of `lados`,
// then those of `bases`. Refuses a value whose terms are not odd in number.
ResultadoRegistro<tipos::Objeto> objeto_conflicto(const ValorConflictuado& valor);

// A count followed by the cells.
ResultadoRegistro<codec::Bytes> serializar_celdas(std::span<const CeldaDruv> celdas);
ResultadoRegistro<std::vector<CeldaDruv>> deserializar_celdas(codec::ByteView entrada);

inline constexpr std::size_t MENSAJE_CAPACIDAD_BYTES = 36;
inline constexpr std::size_t MENSAJE_ROTACION_BYTES = 91;
inline constexpr std::size_t MENSAJE_REVOCACION_BYTES = 59;  // 67 with the optional number

// The data, then the number (8 bytes) and the value (32 bytes): 40 bytes more than the data.
codec::Bytes mensaje_a_firmar(codec::ByteView datos, std::uint64_t numero,
                              const cable::Hash& valor);
// The value, then the number (4 bytes).
std::array<std::uint8_t, MENSAJE_CAPACIDAD_BYTES> mensaje_capacidad(const cable::Hash& valor,
                                                                    std::uint32_t numero);
// "vindo-key-rotation", version 1, both keys, the number.
codec::Bytes mensaje_rotacion_clave(const firma::ClavePublica& primera,
                                    const firma::ClavePublica& segunda, std::uint64_t numero);
// "vindo-revocation", version 1, the key, the code, the number, then a presence byte and the
// optional number: the first four fields of a firma::RevocacionFirmada.
codec::Bytes mensaje_revocacion_clave(const firma::ClavePublica& clave, std::uint8_t codigo,
                                      std::uint64_t numero, std::optional<std::uint64_t> limite);

}  // namespace grafo
