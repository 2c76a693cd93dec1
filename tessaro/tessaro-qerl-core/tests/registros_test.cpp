// Sky and level records: band geometry, golden encodings, decoding refusals and the level address.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "tessaro-qerl-core/cielo.hpp"
#include "tessaro-qerl-core/nivel.hpp"

namespace tessaro {
namespace {

using codec::Bytes;

// A wavy band with centre 20, half-width 2, amplitude 10 and frequency 16 over 64 columns.
Cielo cielo_ondulado() {
  Cielo c;
  c.ancho = 64;
  c.alto = 40;
  c.banda = Banda{20, 2, 10, 16};
  return c;
}

TEST(Seno, IsTheRoundedSineTable) {
  for (int k = 0; k < 64; ++k) {
    // SENO must match one sine period sampled 64 times, scaled by 1024 and rounded.
    const double v = std::round(1024.0 * std::sin(2.0 * std::numbers::pi * k / 64.0));
    EXPECT_EQ(SENO[k], static_cast<std::int32_t>(v)) << "k=" << k;
  }
}

TEST(Banda, CentreFollowsTheSineAndTruncatesTowardZero) {
  const Cielo c = cielo_ondulado();
  const std::pair<std::uint16_t, std::int32_t> casos[] = {
      {0, 20}, {8, 27}, {16, 30}, {24, 27}, {32, 20}, {40, 13}, {48, 10}, {56, 13}, {63, 20}};
  for (auto [x, centro] : casos) EXPECT_EQ(c.centro_banda(x), centro) << "x=" << x;
}

TEST(Banda, FlatWhenAmplitudeFrequencyOrWidthIsZero) {
  Cielo sin_amplitud = cielo_ondulado();
  sin_amplitud.banda.amplitud = 0;
  Cielo sin_frecuencia = cielo_ondulado();
  sin_frecuencia.banda.frecuencia = 0;
  Cielo sin_ancho = cielo_ondulado();
  sin_ancho.ancho = 0;
  for (const Cielo* c : {&sin_amplitud, &sin_frecuencia, &sin_ancho}) {
    // The centre stays at 20 even for x far past the width.
    for (std::uint16_t x : {0, 1, 16, 40, 63, 1000, 65535}) EXPECT_EQ(c->centro_banda(x), 20);
  }
}

TEST(Banda, PhaseProductWrapsAt32Bits) {
  // 65535 * 64 * 65535 wraps modulo 2^32 before the division.
  Cielo c;
  c.ancho = 1;
  c.alto = 1;
  c.banda = Banda{0, 0, 1024, 65535};
  const std::uint32_t fase = std::uint32_t{65535} * 64u * 65535u;
  // With ancho 1, the divisor in the phase is 16.
  const std::int32_t esperado = (1024 * SENO[(fase / 16u) % 64u]) / 1024;
  EXPECT_EQ(c.centro_banda(65535), esperado);
}

TEST(Banda, MembershipAroundTheCentre) {
  Cielo c;
  c.ancho = 4;
  c.alto = 5;
  c.banda = Banda{2, 0, 0, 0};
  // A band cell satisfies |y − centre| ≤ half-width, so half-width 0 admits only the centre row.
  for (std::uint16_t y = 0; y < 5; ++y) EXPECT_EQ(c.en_banda(1, y), y == 2);

  c.banda = Banda{2, 1, 0, 0};
  for (std::uint16_t y = 0; y < 5; ++y) EXPECT_EQ(c.en_banda(3, y), y >= 1 && y <= 3);

  // A centre below the grid leaves a column with no band cell unless the half-width reaches back.
  c.banda = Banda{7, 1, 0, 0};
  for (std::uint16_t y = 0; y < 5; ++y) EXPECT_FALSE(c.en_banda(0, y));
  c.banda = Banda{7, 3, 0, 0};
  // Centre 7 with half-width 3 reaches down to row 4, the only row inside the grid.
  for (std::uint16_t y = 0; y < 5; ++y) EXPECT_EQ(c.en_banda(0, y), y == 4);
}

// ancho 64, alto 32, band (20, 3, 10, 16), two stars: (5, 300, -1) and (65535, 65535, 500).
const Bytes CIELO_DORADO{0x40, 0x20, 0x14, 0x03, 0x0a, 0x10, 0x02, 0x05, 0xac, 0x02,
                         0x01, 0xff, 0xff, 0x03, 0xff, 0xff, 0x03, 0xe8, 0x07};

TEST(Cielo, DecodesGoldenBytesAndEncodesThemBack) {
  auto c = Cielo::decodificar(CIELO_DORADO);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->ancho, 64);
  EXPECT_EQ(c->alto, 32);
  EXPECT_EQ(c->banda, (Banda{20, 3, 10, 16}));
  ASSERT_EQ(c->estrellas.size(), 2u);
  EXPECT_EQ(c->estrellas[0], (Estrella{5, 300, -1}));
  EXPECT_EQ(c->estrellas[1], (Estrella{65535, 65535, 500}));
  // Re-encoding the decoded sky must reproduce the exact golden bytes.
  EXPECT_EQ(c->codificar(), CIELO_DORADO);

  Bytes con_cola = CIELO_DORADO;
  con_cola.insert(con_cola.end(), {0xde, 0xad, 0x00});
  // Trailing bytes after a complete sky are ignored, and the decode equals the one without them.
  EXPECT_EQ(Cielo::decodificar(con_cola), c);

  auto e = Estrella::decodificar(Bytes{0x05, 0xac, 0x02, 0x01});
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, (Estrella{5, 300, -1}));
}

TEST(Cielo, SkyWithoutStarsDecodes) {
  auto c = Cielo::decodificar(Bytes{0x03, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00});
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->estrellas.empty());
}

TEST(Cielo, RefusesBrokenBytes) {
  const std::pair<const char*, Bytes> casos[] = {
      {"empty", {}},
      {"ends inside the band", {0x40, 0x20, 0x14}},
      {"third varint byte above 3", {0xff, 0xff, 0x04, 0x20, 0x14, 0x03, 0x0a, 0x10, 0x00}},
      {"varint past three bytes", {0x80, 0x80, 0x80, 0x00, 0x20, 0x14, 0x03, 0x0a, 0x10, 0x00}},
      {"more stars than bytes", {0x40, 0x20, 0x14, 0x03, 0x0a, 0x10, 0x05, 0x01, 0x01, 0x01}},
      {"star cut short", {0x40, 0x20, 0x14, 0x03, 0x0a, 0x10, 0x01, 0x01, 0x01}},
  };
  for (const auto& [nombre, bytes] : casos) {
    auto c = Cielo::decodificar(bytes);
    ASSERT_FALSE(c.has_value()) << nombre;
    // Each malformed input fails inside the codec itself, so the error carries a codec cause.
    EXPECT_TRUE(c.error().codificacion.has_value()) << nombre;
  }
}

TEST(Cielo, RefusesMoreThanMaxCells) {
  // 4096 x 4096 is exactly the limit; one more row is not.
  Cielo c;
  c.ancho = 4096;
  c.alto = 4096;
  // The cell limit is checked after decoding: 4096 · 4096 passes.
  EXPECT_TRUE(Cielo::decodificar(c.codificar()).has_value());
  c.alto = 4097;
  auto r = Cielo::decodificar(c.codificar());
  ASSERT_FALSE(r.has_value());
  // The size refusal is not a codec error, so codificacion is empty and only the message
  // identifies it.
  EXPECT_FALSE(r.error().codificacion.has_value());
  EXPECT_EQ(r.error().display(), "cielo demasiado grande");
  c.ancho = 65535;
  c.alto = 65535;
  // The largest 16-bit dimensions are refused as well.
  EXPECT_FALSE(Cielo::decodificar(c.codificar()).has_value());
}

Nivel nivel_de_prueba() {
  Nivel n;
  n.mascara = Mascara{2, 1, {true, false}};
  n.region = RegionCielo{-1, 2, 300, 0};
  n.cielo.fill(0xaa);
  n.par = 3;
  // Metric values chosen so each field is distinct and nonzero, including a negative last metric.
  n.metricas = Metricas{900, 2, 500, 100, -50};
  return n;
}

Bytes nivel_dorado() {
  Bytes b{0x02, 0x01, 0x02, 0x01, 0x00,   // mask 2 x 1: set, unset
          0x01, 0x04, 0xac, 0x02, 0x00};  // region -1, 2, 300, 0
  b.insert(b.end(), 32, 0xaa);            // sky address
  b.insert(b.end(), {0x03,                // par
                     0x84, 0x07, 0x02, 0xf4, 0x03, 0x64, 0x63});
  return b;
}

TEST(Nivel, EncodesToGoldenBytesAndBack) {
  const Nivel n = nivel_de_prueba();
  EXPECT_EQ(n.codificar(), nivel_dorado());
  auto d = Nivel::decodificar(nivel_dorado());
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, n);
  // The address is the hash of the canonical encoding.
  EXPECT_EQ(d->direccion(), cable::hash(nivel_dorado()));
}

TEST(Nivel, AddressIsTheHashOfTheShortestForm) {
  // fuera_max written as 82 00 (2 in two bytes) and followed by junk.
  Bytes largo = nivel_dorado();
  const std::size_t i = largo.size() - 5;
  ASSERT_EQ(largo[i], 0x02);
  largo[i] = 0x82;
  largo.insert(largo.begin() + static_cast<std::ptrdiff_t>(i) + 1, 0x00);
  largo.insert(largo.end(), {0x01, 0x02});
  // A padded value and trailing junk still decode to the same level.
  auto d = Nivel::decodificar(largo);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, nivel_de_prueba());
  EXPECT_EQ(d->direccion(), cable::hash(nivel_dorado()));
  // The address comes from re-encoding, so neither the padding nor the junk reaches the hash.
  EXPECT_NE(d->direccion(), cable::hash(largo));
}

TEST(Nivel, EveryFieldChangesTheAddress) {
  const Nivel base = nivel_de_prueba();
  // Eight copies, each with exactly one field changed. Variant 7 changes only the mask height and
  // leaves its cell list as is.
  std::vector<Nivel> variantes(8, base);
  variantes[0].mascara.celdas[1] = true;
  variantes[1].region.x = 0;
  variantes[2].region.alto = 1;
  variantes[3].cielo[31] = 0;
  variantes[4].par = 4;
  variantes[5].metricas.umbral = 501;
  variantes[6].metricas.magnitud_max = 50;
  variantes[7].mascara.alto = 2;
  std::set<Direccion> vistas{base.direccion()};
  // insert returns false on a repeat, so every variant must produce a new address.
  for (const Nivel& v : variantes) EXPECT_TRUE(vistas.insert(v.direccion()).second);
}

TEST(Nivel, RefusesBrokenBytes) {
  Bytes celda_mala = nivel_dorado();
  // Byte 3 lies among the mask cells, and the value 2 there makes the level unreadable.
  celda_mala[3] = 0x02;
  EXPECT_FALSE(Nivel::decodificar(celda_mala).has_value());
  const Bytes entero = nivel_dorado();
  // Every strict prefix must fail, which shows that no trailing field is optional.
  for (std::size_t corte = 0; corte < entero.size(); ++corte) {
    EXPECT_FALSE(Nivel::decodificar(codec::ByteView(entero).first(corte)).has_value()) << corte;
  }
}

TEST(Mascara, EmptyMasksAndCellLookup) {
  EXPECT_TRUE(Mascara::vacia(0, 7).celdas.empty());
  EXPECT_EQ(Mascara::vacia(7, 0).area(), 0u);
  const Mascara v = Mascara::vacia(3, 2);
  EXPECT_EQ(v.celdas.size(), 6u);
  EXPECT_EQ(v.area(), 0u);
  // A cell list as long as the grid counts as complete even when no cell is set.
  EXPECT_TRUE(v.completa());

  // A list shorter than the grid: the cells it does not reach are unset.
  const Mascara corta{3, 2, {false, true, true, true}};
  EXPECT_FALSE(corta.completa());
  // Area counts the set entries in the list, here 3 of 4, regardless of the grid.
  EXPECT_EQ(corta.area(), 3u);
  EXPECT_TRUE(corta.celda(1, 0));
  EXPECT_TRUE(corta.celda(0, 1));
  EXPECT_FALSE(corta.celda(1, 1));
  EXPECT_FALSE(corta.celda(2, 1));
  EXPECT_FALSE(corta.celda(3, 0));  // outside the grid though inside the list
  EXPECT_FALSE(corta.celda(0, 2));
}

}  // namespace
}  // namespace tessaro
