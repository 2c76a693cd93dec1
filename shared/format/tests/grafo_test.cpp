/*
 * Covers the encodings of trees, conflict values and cells, and the objects built from trees and
 * conflicts. An object pairs serialized datos with enlaces, the hashes it references, in an order
 * these tests pin. Also covers the fixed refusal texts and the byte layouts of the key rotation,
 * revocation and signing messages.
 */
#include "format/grafo.hpp"

#include <gtest/gtest.h>

#include "bytes_prueba.hpp"

namespace {

using namespace prueba;
using grafo::Arbol;
using grafo::EntradaArbol;
using grafo::ModoEntrada;
using grafo::TerminoConflicto;
using grafo::ValorConflictuado;

// The tree layout is version, entry count, then per entry the name length and text, a mode index
// and the 32-byte hash. The goldens encode Fichero as 0, Ejecutable as 1 and Enlace as 2.
TEST(Grafo, GoldenEncodings) {
  golden(Arbol{1, {{"a", ModoEntrada::Ejecutable, lleno<32>(0x0A)}}},
         cat({{0x01, 0x01, 0x01, 0x61, 0x01}, rep(0x0A, 32)}));

  // de_tres fills a first list with two optional terms and a second list with one. Three absent
  // terms therefore encode as counts 2 and 1, with a 0x00 presence byte for each term.
  golden(ValorConflictuado::de_tres(std::nullopt, std::nullopt, std::nullopt),
         {0x01, 0x02, 0x00, 0x00, 0x01, 0x00});
  golden(ValorConflictuado{1,
                           {TerminoConflicto{ModoEntrada::Enlace, lleno<32>(0x0B)}, std::nullopt},
                           {TerminoConflicto{ModoEntrada::Fichero, lleno<32>(0x0C)}}},
         cat({{0x01, 0x02, 0x01, 0x02}, rep(0x0B, 32), {0x00, 0x01, 0x01, 0x00}, rep(0x0C, 32)}));
}

TEST(Grafo, CellsGoldenAndRefusals) {
  // Cell numbers are varints, with 300 as 0xAC 0x02. The signed field encodes -1 as 0x01 and 64 as
  // 0x80 0x01, that is 128. The optional hash and the flag each take one byte.
  const std::vector<grafo::CeldaDruv> celdas = {{1, lleno<32>(0x0D), std::nullopt, -1, true},
                                                {300, lleno<32>(0x0E), lleno<32>(0x0F), 64, false}};
  const Bytes golden = cat({{0x02, 0x01},
                            rep(0x0D, 32),
                            {0x00, 0x01, 0x01, 0x01, 0xAC, 0x02},
                            rep(0x0E, 32),
                            {0x01},
                            rep(0x0F, 32),
                            {0x01, 0x80, 0x01, 0x00}});
  EXPECT_EQ(grafo::serializar_celdas(celdas), golden);
  EXPECT_EQ(grafo::deserializar_celdas(golden), celdas);
  prefijos_rechazados(golden, grafo::deserializar_celdas);

  Bytes bandera_dos = golden;
  bandera_dos[1 + 1 + 32 + 3] = 0x02;
  EXPECT_EQ(grafo::deserializar_celdas(bandera_dos).error().display(),
            "celdas :: deserializacion fallida");
}

// Entries sort by raw name bytes, so the two-byte 0xC3 0xA9 name sorts after 'z'. The duplicate
// 'x' entries keep their input order, hash 3 before hash 6, and the links follow the same sorted
// order.
TEST(Grafo, TreeObjectSortsEntriesByNameBytesAndLinksThemInThatOrder) {
  auto entrada = [](std::string nombre, std::uint8_t h) {
    return EntradaArbol{std::move(nombre), ModoEntrada::Fichero, lleno<32>(h)};
  };
  auto objeto =
      grafo::objeto_arbol({entrada("b", 1), entrada("\xC3\xA9", 2), entrada("x", 3),
                           entrada("a", 4), entrada("z", 5), entrada("x", 6), entrada("ab", 7)});
  ASSERT_TRUE(objeto.has_value());
  EXPECT_EQ(objeto->enlaces,
            (std::vector<cable::Hash>{lleno<32>(4), lleno<32>(7), lleno<32>(1), lleno<32>(3),
                                      lleno<32>(6), lleno<32>(5), lleno<32>(2)}));
  auto arbol = Arbol::deserializar(objeto->datos);
  ASSERT_TRUE(arbol.has_value());
  std::vector<std::string> nombres;
  for (const auto& e : arbol->entradas) nombres.push_back(e.nombre);
  EXPECT_EQ(nombres, (std::vector<std::string>{"a", "ab", "b", "x", "x", "z", "\xC3\xA9"}));

  // An empty tree still serializes as version 1 and count 0, with no links.
  auto vacio = grafo::objeto_arbol({});
  ASSERT_TRUE(vacio.has_value());
  EXPECT_EQ(vacio->datos, (Bytes{0x01, 0x00}));
  EXPECT_TRUE(vacio->enlaces.empty());
}

// de_tres(base, a, b) links the present side terms before the base. Here a is absent, so the links
// are b's hash 3 and then base's hash 1.
TEST(Grafo, ConflictObjectLinksPresentTermsSidesFirst) {
  const TerminoConflicto base{ModoEntrada::Fichero, lleno<32>(1)};
  const TerminoConflicto b{ModoEntrada::Fichero, lleno<32>(3)};
  auto objeto = grafo::objeto_conflicto(ValorConflictuado::de_tres(base, std::nullopt, b));
  ASSERT_TRUE(objeto.has_value());
  EXPECT_EQ(objeto->enlaces, (std::vector<cable::Hash>{lleno<32>(3), lleno<32>(1)}));
  EXPECT_EQ(ValorConflictuado::deserializar(objeto->datos),
            ValorConflictuado::de_tres(base, std::nullopt, b));

  auto sin_terminos = grafo::objeto_conflicto(ValorConflictuado::de_tres({}, {}, {}));
  ASSERT_TRUE(sin_terminos.has_value());
  EXPECT_TRUE(sin_terminos->enlaces.empty());
}

TEST(Grafo, RefusalsGiveTheirFixedTexts) {
  // Two terms in each list break the invariant the error names: objeto_conflicto refuses the
  // value, while serializar writes it anyway.
  const ValorConflictuado par{1, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}};
  EXPECT_EQ(grafo::objeto_conflicto(par).error().display(),
            "conflicto :: invariante impar violado");
  // Encoding writes the value as held; decoding refuses it.
  auto bytes = par.serializar();
  ASSERT_TRUE(bytes.has_value());
  // This value also holds two terms in each list, yet the version error is the one reported, so
  // version is checked first.
  const Bytes version_dos = {0x02, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00};

  const std::pair<Bytes, std::string_view> conflictos[] = {
      {*bytes, "conflicto :: invariante impar violado"},
      {version_dos, "conflicto :: version de format desconocida"},
      {{0x01, 0x01, 0x02}, "conflicto :: deserializacion fallida"},
  };
  for (const auto& [entrada, texto] : conflictos)
    EXPECT_EQ(texto_de<ValorConflictuado>(entrada), texto);

  // Mode index 4 decodes, while 5 is refused.
  const std::pair<Bytes, std::string_view> arboles[] = {
      {{0x02, 0x00}, "arbol :: version de format desconocida"},
      // A mode index of 5 names no mode.
      {cat({{0x01, 0x01, 0x01, 0x61, 0x05}, rep(0, 32)}), "arbol :: deserializacion fallida"},
      {cat({{0x01, 0x01, 0x01, 0x61, 0x04}, rep(0, 32)}), "ok"},
  };
  for (const auto& [entrada, texto] : arboles) EXPECT_EQ(texto_de<Arbol>(entrada), texto);
}

// Each message is an ASCII tag and version byte 0x01, followed by fixed-width little-endian
// fields. Rotation carries both keys and an eight-byte counter. Revocation carries a key, a
// one-byte code, an eight-byte number and an optional eight-byte limit behind a presence byte.
TEST(Grafo, SigningMessages) {
  const auto k1 = lleno<32>(0x11);
  const auto k2 = lleno<32>(0x22);
  EXPECT_EQ(grafo::mensaje_rotacion_clave(k1, k2, 1),
            cat({ascii("vindo-key-rotation"), {0x01}, k1, k2, {0x01}, rep(0, 7)}));
  EXPECT_EQ(grafo::mensaje_rotacion_clave(k1, k2, 1).size(), grafo::MENSAJE_ROTACION_BYTES);

  EXPECT_EQ(grafo::mensaje_revocacion_clave(k1, 0xFE, 0x0102, std::nullopt),
            cat({ascii("vindo-revocation"), {0x01}, k1, {0xFE, 0x02, 0x01}, rep(0, 6), {0x00}}));
  EXPECT_EQ(grafo::mensaje_revocacion_clave(k1, 0xFE, 0x0102, 0x0304),
            cat({ascii("vindo-revocation"),
                 {0x01},
                 k1,
                 {0xFE, 0x02, 0x01},
                 rep(0, 6),
                 {0x01, 0x04, 0x03},
                 rep(0, 6)}));

  // mensaje_a_firmar appends an eight-byte number and the 32-byte key to the data, with no tag: 0
  // + 8 + 32 = 40 bytes for empty data.
  EXPECT_EQ(grafo::mensaje_a_firmar({}, 0, k1).size(), 40u);
  EXPECT_EQ(grafo::mensaje_a_firmar(ascii("xy"), 0x0102, k1),
            cat({ascii("xy"), {0x02, 0x01}, rep(0, 6), k1}));

  // The capacity message is the key followed by the four-byte little-endian number, 36 bytes in
  // all.
  auto capacidad = grafo::mensaje_capacidad(k2, 0x01020304);
  EXPECT_EQ(Bytes(capacidad.begin(), capacidad.end()), cat({k2, {0x04, 0x03, 0x02, 0x01}}));
}

}  // namespace
