/*
 * Stored forms of graph records (trees, conflicted values and lists of cells), plus the exact byte
 * strings that get signed. objeto_arbol and objeto_conflicto wrap a record into a tipos::Objeto:
 * its enlaces list the hashes the record refers to, and its datos hold the record's encoding. The
 * mensaje_* functions lay out fields in a fixed order with formato::detalle::Mensaje, each given
 * its capacity up front.
 */
#include "format/grafo.hpp"

#include <algorithm>

#include "bytes_fijos.hpp"
#include "codificar.hpp"

namespace grafo {
namespace {

constexpr std::string_view ARBOL_SERIALIZAR = "arbol :: serializacion fallida";
constexpr std::string_view ARBOL_DESERIALIZAR = "arbol :: deserializacion fallida";
constexpr std::string_view ARBOL_VERSION = "arbol :: version de format desconocida";
constexpr std::string_view CONFLICTO_SERIALIZAR = "conflicto :: serializacion fallida";
constexpr std::string_view CONFLICTO_DESERIALIZAR = "conflicto :: deserializacion fallida";
constexpr std::string_view CONFLICTO_VERSION = "conflicto :: version de format desconocida";
constexpr std::string_view CONFLICTO_IMPAR = "conflicto :: invariante impar violado";
constexpr std::string_view CELDAS_SERIALIZAR = "celdas :: serializacion fallida";
constexpr std::string_view CELDAS_DESERIALIZAR = "celdas :: deserializacion fallida";

constexpr std::string_view ETIQUETA_ROTACION = "vindo-key-rotation";
constexpr std::string_view ETIQUETA_REVOCACION = "vindo-revocation";

}  // namespace

// Builds a value with two sides and one base. Any of them may be absent, and an absent one still
// occupies its slot.
ValorConflictuado ValorConflictuado::de_tres(std::optional<TerminoConflicto> base,
                                             std::optional<TerminoConflicto> lado_a,
                                             std::optional<TerminoConflicto> lado_b) {
  ValorConflictuado v;
  v.lados = {lado_a, lado_b};
  v.bases = {base};
  return v;
}

ResultadoRegistro<codec::Bytes> Arbol::serializar() const {
  return formato::detalle::serializar(*this, ARBOL_SERIALIZAR);
}

ResultadoRegistro<Arbol> Arbol::deserializar(codec::ByteView entrada) {
  auto r = formato::detalle::deserializar<Arbol>(entrada, ARBOL_DESERIALIZAR);
  if (r && r->version != VERSION) return std::unexpected(ErrorRegistro{ARBOL_VERSION});
  return r;
}

ResultadoRegistro<codec::Bytes> ValorConflictuado::serializar() const {
  return formato::detalle::serializar(*this, CONFLICTO_SERIALIZAR);
}

// The checks run in the order decode, version, impar, and the first failure decides the error
// text.
ResultadoRegistro<ValorConflictuado> ValorConflictuado::deserializar(codec::ByteView entrada) {
  auto r = formato::detalle::deserializar<ValorConflictuado>(entrada, CONFLICTO_DESERIALIZAR);
  if (!r) return r;
  if (r->version != VERSION) return std::unexpected(ErrorRegistro{CONFLICTO_VERSION});
  if (!r->impar()) return std::unexpected(ErrorRegistro{CONFLICTO_IMPAR});
  return r;
}

// Example: names "b", "a", "ab" end up as "a", "ab", "b". stable_sort keeps entries with equal
// names in their input order, so the result does not depend on the sort's internals.
ResultadoRegistro<tipos::Objeto> objeto_arbol(std::vector<EntradaArbol> entradas) {
  // std::string compares as unsigned bytes, a prefix first: the order of the names' UTF-8 bytes.
  std::stable_sort(
      entradas.begin(), entradas.end(),
      [](const EntradaArbol& a, const EntradaArbol& b) { return a.nombre < b.nombre; });
  tipos::Objeto objeto;
  objeto.enlaces.reserve(entradas.size());
  // Links are taken from the sorted entries before those entries are moved into the Arbol below,
  // so link i is the hash of entry i.
  for (const EntradaArbol& e : entradas) objeto.enlaces.push_back(e.hash);
  auto datos =
      formato::detalle::serializar(Arbol{Arbol::VERSION, std::move(entradas)}, ARBOL_SERIALIZAR);
  if (!datos) return std::unexpected(datos.error());
  objeto.datos = std::move(*datos);
  return objeto;
}

ResultadoRegistro<tipos::Objeto> objeto_conflicto(const ValorConflictuado& valor) {
  // Refused with the same text the decoder uses for the same violation.
  if (!valor.impar()) return std::unexpected(ErrorRegistro{CONFLICTO_IMPAR});
  tipos::Objeto objeto;
  // Sides come first, then bases. An absent term adds no link, so a value with absent terms has
  // fewer links than slots.
  for (const auto* lista : {&valor.lados, &valor.bases})
    for (const auto& termino : *lista)
      if (termino) objeto.enlaces.push_back(termino->hash);
  auto datos = valor.serializar();
  if (!datos) return std::unexpected(datos.error());
  objeto.datos = std::move(*datos);
  return objeto;
}

// The count goes first as a varint, which is what lets deserializar_celdas read the bytes back as
// a std::vector<CeldaDruv>.
ResultadoRegistro<codec::Bytes> serializar_celdas(std::span<const CeldaDruv> celdas) {
  // Written as a sequence would be, without copying the span into one.
  return formato::detalle::codificar_con(ErrorRegistro{CELDAS_SERIALIZAR}, [&](codec::Writer& w) {
    w.varint(celdas.size());
    for (const CeldaDruv& celda : celdas) w.put(celda);
  });
}

ResultadoRegistro<std::vector<CeldaDruv>> deserializar_celdas(codec::ByteView entrada) {
  return formato::detalle::deserializar<std::vector<CeldaDruv>>(entrada, CELDAS_DESERIALIZAR);
}

codec::Bytes mensaje_a_firmar(codec::ByteView datos, std::uint64_t numero,
                              const cable::Hash& valor) {
  // The 40 added to the data size is the capacity handed to Mensaje for the number and the hash
  // that follow the data.
  return formato::detalle::Mensaje(datos.size() + 40).raw(datos).u64(numero).raw(valor).fin();
}

std::array<std::uint8_t, MENSAJE_CAPACIDAD_BYTES> mensaje_capacidad(const cable::Hash& valor,
                                                                    std::uint32_t numero) {
  // The array starts zeroed. The hash fills the front, and poner_le writes numero directly after
  // it.
  std::array<std::uint8_t, MENSAJE_CAPACIDAD_BYTES> m{};
  std::copy(valor.begin(), valor.end(), m.begin());
  formato::detalle::poner_le(m.data() + valor.size(), numero);
  return m;
}

codec::Bytes mensaje_rotacion_clave(const firma::ClavePublica& primera,
                                    const firma::ClavePublica& segunda, std::uint64_t numero) {
  return formato::detalle::Mensaje(ETIQUETA_ROTACION, MENSAJE_ROTACION_BYTES)
      .raw(primera)
      .raw(segunda)
      .u64(numero)
      .fin();
}

codec::Bytes mensaje_revocacion_clave(const firma::ClavePublica& clave, std::uint8_t codigo,
                                      std::uint64_t numero, std::optional<std::uint64_t> limite) {
  // The capacity grows by 8 only when a limit is given, in the same way as for hasta in
  // mensaje_concesion_unidad.
  return formato::detalle::Mensaje(ETIQUETA_REVOCACION, MENSAJE_REVOCACION_BYTES + (limite ? 8 : 0))
      .raw(clave)
      .u8(codigo)
      .u64(numero)
      .opcional(limite)
      .fin();
}

}  // namespace grafo
