/*
 * Tests the body layout for each kind of destination, the order of the validation rules, how the
 * id is derived, and the decode errors for malformed bytes. Decoding applies the same rules as
 * validar once the bytes parse.
 */
#include "format/recado.hpp"

#include <gtest/gtest.h>

#include "bytes_prueba.hpp"

namespace {

using namespace prueba;
using recado::CuerpoRecado;
using recado::Destino;
using recado::ErrorRecado;
using recado::Recado;
using Caso = ErrorRecado::Caso;

// Builds a body with fixed hashes, a Ninguno destination and a one-byte 0xFF field, varying only
// the name, version and value.
CuerpoRecado cuerpo(std::string nombre, std::uint8_t version = 1, std::uint32_t valor = 1) {
  return CuerpoRecado{version, lleno<32>(0x01), {Destino::Ninguno{}}, std::move(nombre),
                      {0xFF},  valor,           std::nullopt,         lleno<32>(0x02)};
}

// The destination tag follows the version byte and the first hash. It is 0x02 alone for Ninguno,
// 0x00 plus a 32-byte hash, or 0x01 plus a length-prefixed text.
TEST(Recado, GoldenEncodings) {
  const Bytes cola =
      cat({{0x03, 0x61, 0x2E, 0x62, 0x01, 0xFF, 0x01, 0x00, 0x01}, rep(0x02, 32), rep(0x03, 64)});
  Recado r{cuerpo("a.b"), lleno<64>(0x03)};
  golden(r, cat({{0x01}, rep(0x01, 32), {0x02}, cola}));

  r.cuerpo.destino = {Destino::Hash{lleno<32>(0x04)}};
  golden(r, cat({{0x01}, rep(0x01, 32), {0x00}, rep(0x04, 32), cola}));

  r.cuerpo.destino = {Destino::Texto{"d"}};
  golden(r, cat({{0x01}, rep(0x01, 32), {0x01, 0x01, 0x64}, cola}));
}

// Version is checked first, so version 2 with a bad name and zero value reports VersionDesconocida
// carrying 2. A zero value is reported before a bad name.
TEST(Recado, BodyRulesInOrder) {
  const std::pair<CuerpoRecado, std::optional<ErrorRecado>> casos[] = {
      {cuerpo("a.b"), std::nullopt},
      {cuerpo("a..b"), std::nullopt},
      {cuerpo("a.b.c"), std::nullopt},
      {cuerpo("svc.x."), std::nullopt},
      {cuerpo("a."), ErrorRecado{Caso::NombreInvalido}},
      {cuerpo(".a"), ErrorRecado{Caso::NombreInvalido}},
      {cuerpo("ab"), ErrorRecado{Caso::NombreInvalido}},
      {cuerpo("."), ErrorRecado{Caso::NombreInvalido}},
      {cuerpo(""), ErrorRecado{Caso::NombreInvalido}},
      {cuerpo("a.b", 1, 0), ErrorRecado{Caso::ValorCero}},
      {cuerpo("ab", 1, 0), ErrorRecado{Caso::ValorCero}},
      {cuerpo("ab", 2, 0), ErrorRecado{Caso::VersionDesconocida, 2}},
      {cuerpo("a.b", 0), ErrorRecado{Caso::VersionDesconocida, 0}},
  };
  for (const auto& [c, error] : casos) {
    EXPECT_EQ(error_de(c.validar()), error) << c.nombre;

    // Decoding applies the same rules to the same body.
    auto bytes = Recado{c, {}}.serializar();
    ASSERT_TRUE(bytes.has_value());
    auto leido = Recado::deserializar(*bytes);
    EXPECT_EQ(error_de(leido), error) << c.nombre;
  }
}

TEST(Recado, IdIsTheHashOfTheBodyAlone) {
  const Recado a{cuerpo("a.b"), lleno<64>(0x01)};
  const Recado b{cuerpo("a.b"), lleno<64>(0x02)};
  ASSERT_TRUE(a.id().has_value());
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(*a.id(), cable::hash(codec::encode(a.cuerpo)));
  EXPECT_NE(a.id(), (Recado{cuerpo("a.c"), {}}.id()));
}

TEST(Recado, MalformedBytesAreAnEncodingError) {
  auto bytes = Recado{cuerpo("a.b"), {}}.serializar();
  ASSERT_TRUE(bytes.has_value());
  const Bytes sin_un_byte(bytes->begin(), bytes->end() - 1);
  // Index 33 is the destination tag, after one version byte and 32 hash bytes, and 3 matches no
  // kind of destination.
  Bytes destino_tres = *bytes;
  destino_tres[33] = 0x03;
  // With Ninguno the name length sits at index 34, so index 35 is the name's first byte, and 0xFF
  // never occurs in UTF-8.
  Bytes nombre_no_utf8 = *bytes;
  nombre_no_utf8[35] = 0xFF;
  for (const Bytes& b : {sin_un_byte, destino_tres, nombre_no_utf8})
    EXPECT_EQ(Recado::deserializar(b).error(), ErrorRecado{Caso::Codificacion});
  // display puts the version number after the fixed text.
  EXPECT_EQ((ErrorRecado{Caso::VersionDesconocida, 2}.display()),
            "recado :: version desconocida 2");
}

}  // namespace
