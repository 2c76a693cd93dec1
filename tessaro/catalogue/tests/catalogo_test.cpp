// The catalogue file: golden layout, order and duplicates, refusals of cut files, verification and
// typed lookups.
#include "catalogue/catalogo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaro {
namespace {

using codec::Bytes;

// Reads two hex digits per key byte, the first pair into byte 0; std::stoi throws on a short or
// non-hex string.
Clave desde_hex(std::string_view hex) {
  Clave c{};
  for (std::size_t i = 0; i < c.size(); ++i) {
    c[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return c;
}

// The expected keys of the empty value and of "abc", written out so the tests fix cable::hash's
// output rather than just agreeing with it.
const Clave HASH_VACIO =
    desde_hex("af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
const Clave HASH_ABC =
    desde_hex("6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");

// One entry as it is laid out on file; a single length byte is a complete length varint only for
// values under 0x80 bytes.
Bytes entrada(const Clave& clave, const Bytes& valor) {
  Bytes b(clave.begin(), clave.end());
  b.push_back(static_cast<std::uint8_t>(valor.size()));  // short values only
  b.insert(b.end(), valor.begin(), valor.end());
  return b;
}

// The count is written independently of the entries, so tests can claim more entries than follow.
Bytes archivo(std::uint8_t n, std::initializer_list<Bytes> entradas) {
  Bytes b{n};
  for (const Bytes& e : entradas) b.insert(b.end(), e.begin(), e.end());
  return b;
}

TEST(Catalogo, SingleZeroByteIsEmpty) {
  auto c = Catalogo::decodificar(Bytes{0x00});
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->objetos.empty());
  EXPECT_TRUE(c->verificar());
  EXPECT_FALSE(c->obtener(HASH_VACIO).has_value());
  EXPECT_FALSE(c->contiene(HASH_VACIO));
  // A zero count is a whole file, and re-encoding it gives back the same single byte.
  EXPECT_EQ(c->codificar(), Bytes{0x00});
}

TEST(Catalogo, GoldenFileInAscendingKeyOrder) {
  // HASH_ABC (64...) sorts before HASH_VACIO (af...), whatever the order on file.
  const Bytes abc{'a', 'b', 'c'};
  const Bytes en_orden = archivo(2, {entrada(HASH_ABC, abc), entrada(HASH_VACIO, {})});
  const Bytes al_reves = archivo(2, {entrada(HASH_VACIO, {}), entrada(HASH_ABC, abc)});

  Catalogo hecho;
  EXPECT_EQ(hecho.poner({}), HASH_VACIO);
  EXPECT_EQ(hecho.poner(abc), HASH_ABC);
  EXPECT_EQ(hecho.codificar(), en_orden);

  // Both file orders decode to the same map, while codificar produces only en_orden.
  for (const Bytes& bytes : {en_orden, al_reves}) {
    auto c = Catalogo::decodificar(bytes);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(*c, hecho);
    EXPECT_TRUE(c->verificar());
    ASSERT_TRUE(c->obtener(HASH_VACIO).has_value());
    EXPECT_TRUE(c->obtener(HASH_VACIO)->empty());
    auto v = c->obtener(HASH_ABC);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(Bytes(v->begin(), v->end()), abc);
  }

  // The two trailing bytes come after the last promised entry and are ignored.
  Bytes con_cola = en_orden;
  con_cola.insert(con_cola.end(), {0x07, 0x07});
  EXPECT_EQ(Catalogo::decodificar(con_cola), hecho);
}

// The count says 2 but the map ends with one entry; the kept value is "abc", which matches
// HASH_ABC, so the catalogue still verifies.
TEST(Catalogo, RepeatedKeyKeepsTheLastValue) {
  auto c = Catalogo::decodificar(
      archivo(2, {entrada(HASH_ABC, {'x'}), entrada(HASH_ABC, {'a', 'b', 'c'})}));
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->objetos.size(), 1u);
  EXPECT_EQ(c->objetos.at(HASH_ABC), (Bytes{'a', 'b', 'c'}));
  EXPECT_TRUE(c->verificar());
}

TEST(Catalogo, MisaddressedEntryIsKeptButDoesNotVerify) {
  Clave falsa = HASH_ABC;
  // Flipping the lowest bit of the first byte gives a key that is not the hash of "abc".
  falsa[0] ^= 1;
  auto c =
      Catalogo::decodificar(archivo(2, {entrada(HASH_VACIO, {}), entrada(falsa, {'a', 'b', 'c'})}));
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->contiene(falsa));
  ASSERT_TRUE(c->obtener(falsa).has_value());
  EXPECT_EQ(c->obtener(falsa)->size(), 3u);
  EXPECT_FALSE(c->verificar());
}

TEST(Catalogo, PutIsIdempotent) {
  Catalogo c;
  // Equal bytes hash to the same key, so the second put replaces the first entry instead of adding
  // one.
  const Clave a = c.poner({1, 2, 3});
  const Clave b = c.poner({1, 2, 3});
  EXPECT_EQ(a, b);
  EXPECT_EQ(c.objetos.size(), 1u);
}

TEST(Catalogo, RefusesCutOrOverpromisingFiles) {
  const Bytes entero = archivo(2, {entrada(HASH_ABC, {'a', 'b', 'c'}), entrada(HASH_VACIO, {})});
  // Every proper prefix fails, from the empty input up to one byte short of the 70-byte file.
  for (std::size_t corte = 0; corte < entero.size(); ++corte) {
    EXPECT_FALSE(Catalogo::decodificar(codec::ByteView(entero).first(corte)).has_value()) << corte;
  }
  EXPECT_FALSE(Catalogo::decodificar(archivo(3, {entrada(HASH_ABC, {'a', 'b', 'c'})})).has_value());
  // A count near 2^64 with nothing behind it, and a count varint that never ends.
  EXPECT_FALSE(
      Catalogo::decodificar(Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})
          .has_value());
  EXPECT_FALSE(Catalogo::decodificar(Bytes(11, 0x80)).has_value());
  // A value length past the end of the file.
  Bytes largo = archivo(1, {entrada(HASH_ABC, {})});
  // The last byte is the empty value's length; 0x7f asks for 127 bytes where none are left.
  largo.back() = 0x7f;
  EXPECT_FALSE(Catalogo::decodificar(largo).has_value());
}

TEST(Catalogo, TypedLookups) {
  Cielo cielo;
  cielo.ancho = 4;
  cielo.alto = 3;
  cielo.banda = Banda{1, 1, 0, 0};
  cielo.estrellas = {{1, 1, 50}};
  Nivel nivel;
  nivel.mascara = Mascara::vacia(4, 3);
  nivel.par = 1;

  Catalogo c;
  const Clave k_cielo = c.poner(cielo.codificar());
  // The sky's key is set before the level is encoded, so the level's key covers the sky's address.
  nivel.cielo = k_cielo;
  const Clave k_nivel = c.poner(nivel.codificar());
  // poner hashes exactly the bytes codificar gives, so its key equals direccion().
  EXPECT_EQ(k_nivel, nivel.direccion());
  Cielo enorme;
  // 65535 * 65535 cells are far above MAX_CELDAS, so the sky encodes but is refused on decoding,
  // which shows up as Ilegible.
  enorme.ancho = 65535;
  enorme.alto = 65535;
  const Clave k_enorme = c.poner(enorme.codificar());
  const Clave k_basura = c.poner({0xff});

  EXPECT_EQ(c.obtener_valor<Cielo>(k_cielo), cielo);
  EXPECT_EQ(c.obtener_valor<Nivel>(k_nivel), nivel);
  // HASH_ABC was never put into this catalogue.
  EXPECT_EQ(c.obtener_valor<Nivel>(HASH_ABC).error(), ErrorCatalogo::Ausente);
  EXPECT_EQ(c.obtener_valor<Cielo>(k_basura).error(), ErrorCatalogo::Ilegible);
  EXPECT_EQ(c.obtener_valor<Nivel>(k_basura).error(), ErrorCatalogo::Ilegible);
  EXPECT_EQ(c.obtener_valor<Cielo>(k_enorme).error(), ErrorCatalogo::Ilegible);
  EXPECT_FALSE(texto(ErrorCatalogo::Ausente).empty());
}

}  // namespace
}  // namespace tessaro
