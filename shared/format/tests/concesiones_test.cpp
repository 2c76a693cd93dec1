/*
 * Exercises agent, unit and fabric grants. Golden tests pin wire layouts that use varints and a
 * presence byte before each optional field, while signing messages use an ASCII tag and
 * fixed-width little-endian fields. Query tests show what concede, patron_cubre and permite
 * answer, and that they answer without checking any signature. Validation tests show that validar
 * and deserializar give the same error in the same rule order, and that the fabric id hashes the
 * body alone.
 */
#include <gtest/gtest.h>

#include "bytes_prueba.hpp"
#include "format/agente.hpp"
#include "format/concesion_tejido.hpp"
#include "format/unidad.hpp"

namespace {

using namespace prueba;
using agente::ConcesionAgente;
using concesion_tejido::ConcesionTejido;
using concesion_tejido::CuerpoConcesion;
using concesion_tejido::ErrorConcesion;
using unidad::ConcesionUnidad;
using CasoConcesion = ErrorConcesion::Caso;

// 0x1FF is the varint 0xFF 0x03 (127 + 3·128), and an absent end is a single 0x00. The end 300
// becomes 0x01 then 0xAC 0x02. The unit grant's 128 encodes as 0x80 0x01, and its optional 129 as
// 0x01 0x81 0x01.
TEST(Concesiones, GoldenEncodings) {
  golden(ConcesionAgente{"*", 0x1FF, "t", 10, std::nullopt, lleno<32>(0x01), lleno<64>(0x02)},
         cat({{0x01, 0x2A, 0xFF, 0x03, 0x01, 0x74, 0x0A, 0x00}, rep(0x01, 32), rep(0x02, 64)}));
  golden(
      ConcesionAgente{"ag", 1, "", 0, 300, lleno<32>(0x01), lleno<64>(0x02)},
      cat({{0x02, 0x61, 0x67, 0x01, 0x00, 0x00, 0x01, 0xAC, 0x02}, rep(0x01, 32), rep(0x02, 64)}));
  golden(ConcesionUnidad{"u", 5, 128, 129, lleno<32>(0x03), lleno<64>(0x04)},
         cat({{0x01, 0x75, 0x05, 0x80, 0x01, 0x01, 0x81, 0x01}, rep(0x03, 32), rep(0x04, 64)}));
  golden(ConcesionTejido{{1, lleno<32>(0x05), "a.*", 5, 10, lleno<32>(0x06)}, lleno<64>(0x07)},
         cat({{0x01},
              rep(0x05, 32),
              {0x03, 0x61, 0x2E, 0x2A, 0x05, 0x0A},
              rep(0x06, 32),
              rep(0x07, 64)}));
}

TEST(Concesiones, GrantRefusalsGiveTheirTexts) {
  // Key and signature need 96 bytes; 95 are left.
  const Bytes agente_corto = cat({{0x00, 0x00, 0x00, 0x00, 0x00}, rep(0, 95)});
  EXPECT_EQ(texto_de<ConcesionAgente>(agente_corto), "concesion_agente :: deserializacion fallida");
  EXPECT_EQ(texto_de<ConcesionAgente>(cat({agente_corto, {0x00}})), "ok");
  // The optional field's presence byte is 2, which is neither absent nor present, so decoding
  // fails.
  const Bytes unidad_tag_dos = cat({{0x00, 0x00, 0x00, 0x02}, rep(0, 96)});
  EXPECT_EQ(texto_de<ConcesionUnidad>(unidad_tag_dos),
            "concesion_unidad :: deserializacion fallida");
  // The one-byte name is 0xC0, a byte that never occurs in UTF-8.
  const Bytes unidad_no_utf8 = cat({{0x01, 0xC0, 0x00, 0x00, 0x00}, rep(0, 96)});
  EXPECT_EQ(texto_de<ConcesionUnidad>(unidad_no_utf8),
            "concesion_unidad :: deserializacion fallida");
}

// concede returns the mask ANDed with 0x1FF, so 0xFFFF gives 0x1FF and 0x200 gives 0. It applies
// from the start inclusive up to the end exclusive. '*' matches every name, even the empty one; in
// these cases other names, 'agente.*' included, must match byte for byte and case-sensitively.
TEST(Concesiones, AgentGrantConcedesMaskedBitsToItsNameWithinItsSpan) {
  const ConcesionAgente uno{"agente", 0xFFFF, "", 10, std::nullopt, {}, {}};
  const ConcesionAgente con_fin{"agente", 0x3, "", 10, 20, {}, {}};
  const ConcesionAgente todos{"*", 0x5, "", 0, std::nullopt, {}, {}};
  const ConcesionAgente fuera{"agente", 0x200, "", 0, std::nullopt, {}, {}};
  const ConcesionAgente prefijo{"agente.*", 0x1, "", 0, std::nullopt, {}, {}};
  struct Caso {
    const ConcesionAgente& concesion;
    std::string_view nombre;
    std::uint64_t momento;
    std::uint32_t permisos;
  };
  const Caso casos[] = {
      {uno, "agente", 9, 0},         {uno, "agente", 10, 0x1FF}, {uno, "agente", UINT64_MAX, 0x1FF},
      {uno, "Agente", 10, 0},        {uno, "agente.x", 10, 0},   {uno, "agent", 10, 0},
      {con_fin, "agente", 19, 0x3},  {con_fin, "agente", 20, 0}, {todos, "", 0, 0x5},
      {todos, "cualquiera", 7, 0x5}, {fuera, "agente", 5, 0},    {prefijo, "agente.x", 5, 0},
      {prefijo, "agente.*", 5, 0x1},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(c.concesion.concede(c.nombre, c.momento), c.permisos)
        << c.concesion.nombre_agente << " / " << c.nombre << " @ " << c.momento;
}

TEST(Concesiones, AnswersDoNotVerifyAnything) {
  // A grant with a made-up key and signature answers exactly like a real one would: callers must
  // verify a grant before asking it anything.
  const ConcesionAgente forjada{"*", 0x1FF, "", 0, std::nullopt, lleno<32>(0xEE), lleno<64>(0xEE)};
  EXPECT_EQ(forjada.concede("admin", 1), 0x1FFu);
  // validar refuses version 9, yet permite still says yes, since '**' covers itself and 5 lies
  // within [0, 10).
  const CuerpoConcesion rota{9, lleno<32>(0xEE), "**", 0, 10, {}};
  EXPECT_FALSE(rota.validar().has_value());
  EXPECT_TRUE(rota.permite(lleno<32>(0xEE), "**", 5));
}

// Agent messages follow the tag with version 0x01, then four-byte lengths and permissions, an
// eight-byte start and a presence byte. That gives 4+4+4+8+1 = 21 zero bytes for empty fields,
// plus eight more once an end is present.
TEST(Concesiones, SigningMessages) {
  EXPECT_EQ(agente::mensaje_concesion_agente("", 0, "", 0, std::nullopt),
            cat({ascii("montavex-agent-grant"), {0x01}, rep(0, 21)}));
  EXPECT_EQ(agente::mensaje_concesion_agente("", 0, "", 0, 0),
            cat({ascii("montavex-agent-grant"), {0x01}, rep(0, 20), {0x01}, rep(0, 8)}));
  const ConcesionAgente a{"ab", 0x01020304, "xyz", 0x05, 0x06, lleno<32>(1), lleno<64>(2)};
  EXPECT_EQ(a.mensaje(), cat({ascii("montavex-agent-grant"),
                              {0x01, 0x02, 0x00, 0x00, 0x00},
                              ascii("ab"),
                              {0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00},
                              ascii("xyz"),
                              {0x05},
                              rep(0, 7),
                              {0x01, 0x06},
                              rep(0, 7)}));

  EXPECT_EQ(unidad::mensaje_concesion_unidad("u", 0x01020304, 0x0102, std::nullopt),
            cat({ascii("montavex-unit-grant"),
                 {0x01, 0x01, 0x00, 0x00, 0x00, 0x75},
                 {0x04, 0x03, 0x02, 0x01, 0x02, 0x01},
                 rep(0, 6),
                 {0x00}}));
  // The 46 bytes are 19 for the tag, 1 + 4 + 1 for version, length and 'u', 4 + 8 for the two
  // numbers, and 1 + 8 for the present end 0xFF.
  const ConcesionUnidad u{"u", 0, 0, 0xFF, {}, {}};
  auto m = u.mensaje();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->size(), 46u);
  EXPECT_EQ(Bytes(m->end() - 9, m->end()), cat({{0x01, 0xFF}, rep(0, 7)}));
}

// Texts sit behind four-byte lengths, so a text too long for one leaves each builder without a
// result, whichever field holds it.
TEST(Concesiones, MessagesRefuseTextsTooLongForTheirLength) {
  const Enorme enorme;
  ASSERT_TRUE(enorme.ok());
  EXPECT_EQ(agente::mensaje_concesion_agente(enorme.texto(), 0, "", 0, std::nullopt), std::nullopt);
  EXPECT_EQ(agente::mensaje_concesion_agente("", 0, enorme.texto(), 0, std::nullopt), std::nullopt);
  EXPECT_EQ(unidad::mensaje_concesion_unidad(enorme.texto(), 0, 0, std::nullopt), std::nullopt);
}

// A pattern ending in '.*' covers names that start with its text up to the dot and have at least
// one more byte. '*' covers everything, and the other patterns here, even 'a*', cover only their
// own text.
TEST(Concesiones, PatternCoverage) {
  struct Caso {
    std::string_view patron;
    std::string_view nombre;
    bool cubre;
  };
  const Caso casos[] = {
      {"*", "", true},          {"*", "a.b", true},     {"*", "*", true},
      {"a.*", "a.b", true},     {"a.*", "a.b.c", true}, {"a.*", "a.", false},
      {"a.*", "a", false},      {"a.*", "ab", false},   {"a.*", "b.a", false},
      {"a.b", "a.b", true},     {"a.b", "a.bc", false}, {"a.b", "a.", false},
      {"", "", true},           {"", "a", false},       {".*", ".a", true},
      {".*", ".", false},       {"ab.*", "ab.c", true}, {"ab.*", "a.bc", false},
      {"a.b.*", "a.b.c", true}, {"a*", "ab", false},    {"a*", "a*", true},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(concesion_tejido::patron_cubre(c.patron, c.nombre), c.cubre)
        << c.patron << " / " << c.nombre;

  // Being well formed is stricter than covering: '.*' and 'a.b.*' cover names above yet are
  // refused here, as is a bare 'a', while 'a..b' and 'a.b.' pass.
  for (std::string_view bueno : {"*", "a.*", "a.b", "a..b", "a.b.", "a.b.c", "svc.*"})
    EXPECT_TRUE(concesion_tejido::patron_bien_formado(bueno)) << bueno;
  for (std::string_view malo : {"", ".*", "a.b.*", "*.*", "a*.b", "a.", ".a", "a", "a.b*", "**"})
    EXPECT_FALSE(concesion_tejido::patron_bien_formado(malo)) << malo;
}

// The key must match in all 32 bytes, so differing in the last byte alone fails. The time must
// also lie within [5, 10).
TEST(Concesiones, FabricGrantPermitsItsKeyWithinItsWindow) {
  const CuerpoConcesion c{1, lleno<32>(0x05), "svc.*", 5, 10, {}};
  auto otra_clave = lleno<32>(0x05);
  otra_clave[31] = 0x06;
  EXPECT_TRUE(c.permite(lleno<32>(0x05), "svc.a", 5));
  EXPECT_TRUE(c.permite(lleno<32>(0x05), "svc.a", 9));
  EXPECT_FALSE(c.permite(lleno<32>(0x05), "svc.a", 10));
  EXPECT_FALSE(c.permite(lleno<32>(0x05), "svc.a", 4));
  EXPECT_FALSE(c.permite(otra_clave, "svc.a", 5));
  EXPECT_FALSE(c.permite(lleno<32>(0x05), "otro.a", 5));
}

// Version is checked first, so version 0 with an empty window reports VersionDesconocida carrying
// 0. The window comes before the pattern, so 'a.' is only reported once the window [0, 1) is
// non-empty. Equal and reversed times both make the window empty.
TEST(Concesiones, FabricBodyRulesInOrder) {
  const std::pair<CuerpoConcesion, std::optional<ErrorConcesion>> casos[] = {
      {{1, {}, "a.*", 5, 6, {}}, std::nullopt},
      {{1, {}, "a.*", 5, 5, {}}, ErrorConcesion{CasoConcesion::VentanaVacia}},
      {{1, {}, "a.*", 6, 5, {}}, ErrorConcesion{CasoConcesion::VentanaVacia}},
      {{0, {}, "a.*", 5, 5, {}}, ErrorConcesion{CasoConcesion::VersionDesconocida, 0}},
      {{1, {}, "a.", 5, 5, {}}, ErrorConcesion{CasoConcesion::VentanaVacia}},
      {{1, {}, "a.", 0, 1, {}}, ErrorConcesion{CasoConcesion::PatronInvalido}},
  };
  for (const auto& [c, error] : casos) {
    EXPECT_EQ(error_de(c.validar()), error) << c.patron;

    // serializar does not validate, so every row encodes, and the decoder must then report that
    // row's own error.
    auto bytes = ConcesionTejido{c, {}}.serializar();
    ASSERT_TRUE(bytes.has_value());
    auto leida = ConcesionTejido::deserializar(*bytes);
    EXPECT_EQ(error_de(leida), error) << c.patron;
  }

  auto bytes = ConcesionTejido{casos[0].first, {}}.serializar();
  ASSERT_TRUE(bytes.has_value());
  // Being one byte short is a Codificacion error, not a rule error.
  EXPECT_EQ(ConcesionTejido::deserializar(codec::ByteView(*bytes).first(bytes->size() - 1)).error(),
            ErrorConcesion{CasoConcesion::Codificacion});
}

// Signatures 0x01 and 0x02 give one id, which is the hash of the encoded body.
TEST(Concesiones, FabricGrantIdIsTheHashOfTheBodyAlone) {
  const CuerpoConcesion c{1, lleno<32>(0x05), "a.b", 0, 1, {}};
  const ConcesionTejido a{c, lleno<64>(0x01)};
  const ConcesionTejido b{c, lleno<64>(0x02)};
  ASSERT_TRUE(a.id().has_value());
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(*a.id(), cable::hash(codec::encode(c)));
}

}  // namespace
