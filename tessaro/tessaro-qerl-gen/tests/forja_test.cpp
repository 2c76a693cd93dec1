// The forge: reproducible catalogues whose every level the rules accept, and a checker that notices
// levels the game could not play or solve.
#include "tessaro-qerl-gen/forja.hpp"

#include <gtest/gtest.h>

#include "tessaro-qerl-core/campo.hpp"
#include "tessaro-qerl-core/evaluacion.hpp"

namespace tessaro::forja {
namespace {

// Two forges from seed 1 give equal bytes. Every level passes comprobar against the decoded
// catalogue, the 12 addresses are distinct, and seed 2 gives different bytes.
TEST(Forja, SameSeedSameBytesAndEveryLevelChecks) {
  auto a = forjar(1, 12);
  auto b = forjar(1, 12);
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->catalogo.codificar(), b->catalogo.codificar());
  ASSERT_EQ(a->niveles.size(), 12u);

  auto leido = Catalogo::decodificar(a->catalogo.codificar());
  ASSERT_TRUE(leido.has_value());
  EXPECT_TRUE(leido->verificar());
  std::set<Direccion> direcciones;
  for (const auto& n : a->niveles) {
    EXPECT_TRUE(comprobar(*leido, n).has_value()) << comprobar(*leido, n).error();
    direcciones.insert(n.direccion);
    auto nivel = leido->obtener_valor<Nivel>(n.direccion);
    ASSERT_TRUE(nivel.has_value());
    auto cielo = leido->obtener_valor<Cielo>(nivel->cielo);
    ASSERT_TRUE(cielo.has_value());
    EXPECT_EQ(cielo->ancho, ANCHO_CIELO);
    EXPECT_EQ(cielo->alto, ALTO_CIELO);
    // Always 40, because forjar_cielo redraws stars that land on an occupied cell.
    EXPECT_EQ(cielo->estrellas.size(), 40u);
  }
  EXPECT_EQ(direcciones.size(), 12u);
  EXPECT_NE(forjar(2, 12)->catalogo.codificar(), a->catalogo.codificar());
}

// Forty seeds with three levels each, none failing on a sky that yields no level.
TEST(Forja, ManySeedsForgeCleanly) {
  for (std::uint64_t semilla = 0; semilla < 40; ++semilla) {
    auto f = forjar(semilla, 3);
    ASSERT_TRUE(f.has_value()) << semilla << ": " << f.error();
    for (const auto& n : f->niveles) EXPECT_TRUE(comprobar(f->catalogo, n).has_value()) << semilla;
  }
}

TEST(Comprobar, NoticesLevelsTheGameCouldNotSolve) {
  auto f = forjar(5, 1);
  ASSERT_TRUE(f.has_value());
  const NivelForjado original = f->niveles[0];
  const Nivel nivel = *f->catalogo.obtener_valor<Nivel>(original.direccion);

  // Each case changes a copy of the level and re-stores it under its new address, so every
  // mutation is checked on its own against an otherwise intact catalogue.
  const auto con = [&](auto cambiar) {
    Catalogo c = f->catalogo;
    Nivel n = nivel;
    NivelForjado forjado = original;
    cambiar(n, forjado);
    forjado.direccion = c.poner(n.codificar());
    return comprobar(c, forjado);
  };
  // The unchanged level must pass, so the failures below come from the change alone.
  EXPECT_TRUE(con([](Nivel&, NivelForjado&) {}).has_value());
  // Par one lower no longer matches the solution's size.
  EXPECT_FALSE(con([](Nivel& n, NivelForjado&) { --n.par; }).has_value());
  EXPECT_FALSE(con([](Nivel& n, NivelForjado&) {
                 n.metricas.cobertura_min = 0;
               }).has_value());  // solved empty
  // With the limit at the int16 maximum no star is too faint, so the faint-star check fails.
  EXPECT_FALSE(con([](Nivel& n, NivelForjado&) { n.metricas.magnitud_max = 32767; }).has_value());
  // The mask is one cell short of the sky's grid.
  EXPECT_FALSE(con([](Nivel& n, NivelForjado&) { n.mascara.celdas.pop_back(); }).has_value());
  // The level now names a sky key that is not in the catalogue.
  EXPECT_FALSE(con([](Nivel& n, NivelForjado&) { n.cielo[0] ^= 1; }).has_value());
  // Adding a star makes the solution one larger than par.
  EXPECT_FALSE(con([](Nivel&, NivelForjado& fj) { fj.solucion.insert(65535); }).has_value());

  Catalogo sin_nivel = f->catalogo;
  // With the level's entry removed, its address no longer decodes.
  sin_nivel.objetos.erase(original.direccion);
  EXPECT_FALSE(comprobar(sin_nivel, original).has_value());
}

TEST(Argumentos, CommandLine) {
  using V = std::vector<std::string_view>;
  auto o = leer_argumentos(V{"--out", "c.bin", "--seed", "18446744073709551615", "--levels", "3"});
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->salida, "c.bin");
  EXPECT_EQ(o->semilla, 18446744073709551615ull);
  EXPECT_EQ(o->niveles, 3u);

  auto por_defecto = leer_argumentos(V{"--out", "c.bin"});
  ASSERT_TRUE(por_defecto.has_value());
  EXPECT_EQ(por_defecto->semilla, 1u);
  EXPECT_EQ(por_defecto->niveles, 12u);

  // In order: no --out at all, --seed without --out, --out with no value, an empty file name, a
  // negative seed, a seed one past 2^64 - 1, trailing text, zero levels, one past MAX_NIVELES, and
  // an unknown flag.
  const V malos[] = {
      {},
      {"--seed", "3"},
      {"--out"},
      {"--out", ""},
      {"--out", "c.bin", "--seed", "-1"},
      {"--out", "c.bin", "--seed", "18446744073709551616"},
      {"--out", "c.bin", "--seed", "12x"},
      {"--out", "c.bin", "--levels", "0"},
      {"--out", "c.bin", "--levels", "10001"},
      {"--out", "c.bin", "--niveles", "3"},
  };
  for (const V& args : malos) EXPECT_FALSE(leer_argumentos(args).has_value()) << args.size();
}

}  // namespace
}  // namespace tessaro::forja
