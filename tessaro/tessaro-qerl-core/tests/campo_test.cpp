// Field derivation and evaluation: the worked fields, parting and diffusion corner cases, and the
// counts of an evaluation over hand-made fields.
#include "tessaro-qerl-core/campo.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tessaro-qerl-core/evaluacion.hpp"

namespace tessaro {
namespace {

// Builds a sky with a band centred on row centro with half-width semiancho. The last two Banda
// fields are zero, which keeps the band flat across all columns.
Cielo plano(std::uint16_t ancho, std::uint16_t alto, std::uint16_t centro,
            std::uint16_t semiancho) {
  Cielo c;
  c.ancho = ancho;
  c.alto = alto;
  c.banda = Banda{centro, semiancho, 0, 0};
  return c;
}

// A default level in which only the diffusion setting is changed.
Nivel con_difusion(std::uint16_t difusion) {
  Nivel n;
  n.metricas.difusion = difusion;
  return n;
}

// Reads column x from top to bottom out of the row-major flux array.
std::vector<std::uint32_t> columna(const Campo& c, std::size_t x) {
  std::vector<std::uint32_t> v;
  for (std::size_t y = 0; y < c.alto; ++y) v.push_back(c.flujo[y * c.ancho + x]);
  return v;
}

using Col = std::vector<std::uint32_t>;

TEST(Campo, EmptyAndSingleColumnSkies) {
  // A zero width or height gives empty arrays, but the declared dimensions are kept.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    const Campo c = derivar_campo(plano(w, h, 0, 3), con_difusion(100), {});
    EXPECT_TRUE(c.flujo.empty() && c.luz.empty() && c.cauce.empty());
    EXPECT_EQ(c.ancho, w);
    EXPECT_EQ(c.alto, h);
  }
  // One column: the inflow only, no diffusion.
  const Campo c = derivar_campo(plano(1, 5, 2, 1), con_difusion(300), {});
  // Band rows 1 to 3 (centre 2, half-width 1) each carry 1000; a single column has no column step,
  // so no diffusion is applied.
  EXPECT_EQ(c.flujo, (Col{0, 1000, 1000, 1000, 0}));
}

TEST(Campo, FlatBandWithoutSelectionHoldsTheInflow) {
  // With no diffusion and no selection, every band cell keeps its inflow of 1000 in every column.
  const Campo c = derivar_campo(plano(7, 6, 3, 1), con_difusion(0), {});
  ASSERT_EQ(c.flujo.size(), 42u);
  for (std::size_t i = 0; i < 42; ++i) {
    // i / 7 is the row; rows 2 to 4 form the band around centre 3.
    const bool banda = i / 7 >= 2 && i / 7 <= 4;
    EXPECT_EQ(c.cauce[i], banda);
    EXPECT_FALSE(c.luz[i]);
    EXPECT_EQ(c.flujo[i], banda ? 1000u : 0u) << i;
  }
}

TEST(Campo, DiffusionSpreadsFromTheValuesAfterTransport) {
  // At each column step, every adjacent pair exchanges difusion/1000 of their difference, taken
  // from the values before the step. In column 2, row 0 gets (900 − 100) · 0.1 = 80 and reaches
  // 180. Row 1 loses that 80 but gains (1000 − 900) · 0.1 = 10 from row 2, ending at 830.
  const Campo c = derivar_campo(plano(3, 5, 2, 1), con_difusion(100), {});
  EXPECT_EQ(columna(c, 0), (Col{0, 1000, 1000, 1000, 0}));
  EXPECT_EQ(columna(c, 1), (Col{100, 900, 1000, 900, 100}));
  EXPECT_EQ(columna(c, 2), (Col{180, 830, 980, 830, 180}));
}

TEST(Campo, FlowPartsAroundAGlowDisc) {
  Cielo cielo = plano(12, 9, 4, 2);
  cielo.estrellas = {{6, 4, 500}};
  // Magnitude 500 gives radius 2, which lights the diamond of cells within Manhattan distance 2 of
  // (6, 4).
  const Campo c = derivar_campo(cielo, con_difusion(0), {0});

  const std::vector<std::pair<int, int>> lit = {{6, 2}, {5, 3}, {6, 3}, {7, 3}, {4, 4},
                                                {5, 4}, {6, 4}, {7, 4}, {8, 4}, {5, 5},
                                                {6, 5}, {7, 5}, {6, 6}};
  std::vector<bool> esperado(12 * 9, false);
  for (auto [x, y] : lit) esperado[y * 12 + x] = true;
  EXPECT_EQ(c.luz, esperado);

  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(columna(c, x), (Col{0, 0, 1000, 1000, 1000, 1000, 1000, 0, 0})) << x;
  // The lit cell (4, 4) sends its 1000 half up and half down, so rows 3 and 5 reach 1500.
  EXPECT_EQ(columna(c, 4), (Col{0, 0, 1000, 1500, 0, 1500, 1000, 0, 0}));
  // The lit run covers rows 3 to 5, and the 3000 arriving there splits evenly to the nearest unlit
  // rows: 1000 + 1500 = 2500 at rows 2 and 6.
  EXPECT_EQ(columna(c, 5), (Col{0, 0, 2500, 0, 0, 0, 2500, 0, 0}));
  for (int x = 6; x < 12; ++x)
    EXPECT_EQ(columna(c, x), (Col{0, 2500, 0, 0, 0, 0, 0, 2500, 0})) << x;
}

TEST(Campo, OddUnitGoesUpAndLitCellsTakeNoDiffusion) {
  // A star just past the right edge lights only (2, 1). Column 1 carries 999 in row 1.
  Cielo cielo = plano(3, 5, 2, 1);
  cielo.estrellas = {{4, 1, 500}};
  const Campo c = derivar_campo(cielo, con_difusion(1), {0});
  EXPECT_EQ(columna(c, 1), (Col{1, 999, 1000, 999, 1}));
  // 999 parts as 500 up and 499 down; row 2 then gives 1 only to row 3, not to the lit row 1.
  EXPECT_EQ(columna(c, 2), (Col{501, 0, 1498, 1000, 1}));
}

TEST(Campo, LitRunsAtTheEdgeOrFillingTheColumn) {
  // A disc around (2, 0) lights all of column 2 and rows 0-1 of columns 1 and 3.
  Cielo cielo = plano(5, 3, 1, 1);
  cielo.estrellas = {{2, 0, 500}};
  const Campo c = derivar_campo(cielo, con_difusion(0), {0});
  EXPECT_EQ(columna(c, 0), (Col{0, 1000, 1000}));
  EXPECT_EQ(columna(c, 1), (Col{0, 0, 2000}));  // nothing unlit above: all goes down
  EXPECT_EQ(columna(c, 2), (Col{0, 0, 0}));     // no outlet at all: lost
  EXPECT_EQ(columna(c, 3), (Col{0, 0, 0}));
}

TEST(Campo, FlowFollowsTheBandsBends) {
  // Centres 2, 4, 2, 0: the flow moves down two rows, back up, and partly off the top.
  Cielo cielo;
  cielo.ancho = 4;
  cielo.alto = 8;
  cielo.banda = Banda{2, 1, 2, 16};
  const Campo c = derivar_campo(cielo, con_difusion(0), {});
  // The flow in each column shifts by the change in band centre from the column before.
  EXPECT_EQ(columna(c, 0), (Col{0, 1000, 1000, 1000, 0, 0, 0, 0}));
  EXPECT_EQ(columna(c, 1), (Col{0, 0, 0, 1000, 1000, 1000, 0, 0}));
  EXPECT_EQ(columna(c, 2), (Col{0, 1000, 1000, 1000, 0, 0, 0, 0}));
  // Column 2's rows 1 to 3 move up two rows; the row that would land at −1 is dropped, leaving
  // 1000 only in rows 0 and 1.
  EXPECT_EQ(columna(c, 3), (Col{1000, 1000, 0, 0, 0, 0, 0, 0}));
}

TEST(Campo, StrongDiffusionWrapsAround) {
  // A single band row with diffusion 600 gives 600 to each neighbour, 1200 in all.
  const Campo c = derivar_campo(plano(3, 3, 1, 0), con_difusion(600), {});
  // 1000 − 1200 = −200, stored in the unsigned flux as 2^32 − 200.
  EXPECT_EQ(columna(c, 1), (Col{600, 4294967096u, 600}));
}

TEST(Campo, ModerateDiffusionNeverWraps) {
  // The fixed seed keeps all 40 rounds reproducible.
  std::mt19937 rng(7);
  for (int ronda = 0; ronda < 40; ++ronda) {
    Cielo cielo;
    cielo.ancho = static_cast<std::uint16_t>(2 + rng() % 40);
    cielo.alto = static_cast<std::uint16_t>(1 + rng() % 30);
    cielo.banda =
        Banda{static_cast<std::uint16_t>(rng() % 30), static_cast<std::uint16_t>(rng() % 8),
              static_cast<std::uint16_t>(rng() % 10), static_cast<std::uint16_t>(rng() % 64)};
    std::set<std::uint16_t> elegidas;
    for (std::uint16_t i = 0; i < 6; ++i) {
      cielo.estrellas.push_back({static_cast<std::uint16_t>(rng() % 45),
                                 static_cast<std::uint16_t>(rng() % 35),
                                 static_cast<std::int16_t>(static_cast<int>(rng() % 700) - 100)});
      if (rng() % 2) elegidas.insert(i);
    }
    const Campo c =
        derivar_campo(cielo, con_difusion(static_cast<std::uint16_t>(rng() % 501)), elegidas);
    for (std::size_t i = 0; i < c.flujo.size(); ++i) {
      // No cell may exceed 1000 per row of height, the total inflow one column can carry.
      EXPECT_LE(c.flujo[i], 1000u * cielo.alto) << "ronda " << ronda;
      if (c.luz[i]) {
        EXPECT_EQ(c.flujo[i], 0u);
      }
    }
  }
}

TEST(Campo, IndicesPastTheStarsAreIgnored) {
  Cielo cielo = plano(12, 9, 4, 2);
  cielo.estrellas = {{6, 4, 500}};
  // Indices with no matching star change nothing; star 0 is unselected in both calls, so the two
  // fields must be equal.
  EXPECT_EQ(derivar_campo(cielo, con_difusion(50), {1, 9, 65535}),
            derivar_campo(cielo, con_difusion(50), {}));
}

TEST(Campo, GlowRadiusByMagnitude) {
  // Radius by magnitude band: below 0 gives 6, 0–99 gives 5, 100–199 gives 4, 200–349 gives 3, and
  // 350 up gives 2, with both int16 extremes included.
  const std::pair<std::int16_t, std::int32_t> casos[] = {{-32768, 6}, {-1, 6},   {0, 5},   {99, 5},
                                                         {100, 4},    {199, 4},  {200, 3}, {349, 3},
                                                         {350, 2},    {32767, 2}};
  for (auto [m, r] : casos) EXPECT_EQ(radio_brillo(m), r) << m;
}

// A hand-made 4 x 2 field: row 0 is band, row 1 is not; (1, 0) is lit.
Campo campo_a_mano() {
  Campo c;
  c.ancho = 4;
  c.alto = 2;
  c.cauce = {true, true, true, true, false, false, false, false};
  c.luz = {false, true, false, false, false, false, false, false};
  // Only (0, 0) at 10 and (3, 0) at 0 fall below umbral 100 among the unlit band cells; (2, 0) at
  // 500 stays wet.
  c.flujo = {10, 0, 500, 0, 0, 0, 0, 0};
  return c;
}

// A default level with a given mask and dryness threshold.
Nivel nivel_con(Mascara m, std::uint16_t umbral) {
  Nivel n;
  n.mascara = std::move(m);
  n.metricas.umbral = umbral;
  return n;
}

TEST(Evaluacion, CountsDryCellsOnAndOffTheMask) {
  // Dry at umbral 100: (0, 0) and (3, 0). The lit cell and the cells off the band never are.
  const Campo c = campo_a_mano();
  // Expected fields are, in order: hits, mask area, dry cells off the mask, all dry cells, the
  // count passed to evaluar, and hits · 1000 / area. For hits and spill, the mask covers (0, 0)
  // and row 1, giving area 6, one hit at (0, 0), (3, 0) off the mask, and 1000/6 rounded down to
  // 166.
  const struct {
    const char* nombre;
    Mascara mascara;
    std::uint16_t umbral;
    Evaluacion esperada;
  } casos[] = {
      {"hits and spill",
       {4, 2, {true, true, false, false, true, true, true, true}},
       100,
       {1, 6, 1, 2, 3, 166}},
      {"whole band targeted", {4, 1, {true, true, true, true}}, 100, {2, 4, 0, 2, 3, 500}},
      {"unset mask", Mascara::vacia(4, 2), 100, {0, 0, 2, 2, 3, 0}},
      {"threshold 0", {4, 1, {true, true, true, true}}, 0, {0, 4, 0, 0, 3, 0}},
      {"higher threshold", {4, 1, {true, true, true, true}}, 501, {3, 4, 0, 3, 3, 750}},
      {"mask narrower than sky", {1, 1, {true}}, 100, {1, 1, 1, 2, 3, 1000}},
      {"mask larger than sky",
       {8, 1, {true, true, true, true, true, true, true, true}},
       100,
       {2, 8, 0, 2, 3, 250}},
      {"short list reads unset", {4, 1, {true, false}}, 100, {1, 1, 1, 2, 3, 1000}},
      {"empty list", {4, 2, {}}, 100, {0, 0, 2, 2, 3, 0}},
  };
  // A zero-area mask gives permille 0 instead of dividing by zero. Mask cells outside the sky
  // still count toward the area, which is why the 8-wide mask gives 2000/8 = 250.
  for (const auto& caso : casos) {
    EXPECT_EQ(evaluar(nivel_con(caso.mascara, caso.umbral), c, 3), caso.esperada) << caso.nombre;
  }
}

TEST(Evaluacion, PermilleRoundsDown) {
  Campo c;
  c.ancho = 7;
  c.alto = 1;
  c.cauce.assign(7, true);
  c.luz.assign(7, false);
  c.flujo = {0, 0, 0, 5, 5, 5, 5};
  // Umbral 1 makes only the zero cells dry: 3 hits over area 7.
  const Evaluacion e = evaluar(nivel_con(Mascara{7, 1, std::vector<bool>(7, true)}, 1), c, 0);
  EXPECT_EQ(e.aciertos, 3u);
  EXPECT_EQ(e.area, 7u);
  // 3000 / 7 = 428.57, truncated to 428.
  EXPECT_EQ(e.permille, 428);
}

TEST(Evaluacion, SolveTest) {
  Nivel n;
  n.par = 2;
  n.metricas.cobertura_min = 800;
  n.metricas.fuera_max = 1;
  // Solved needs permille at least cobertura_min and off-mask dry cells at most fuera_max. The
  // fifth field passes at 2 and fails at 3 against par 2. Each false case breaks exactly one of
  // these conditions.
  const struct {
    Evaluacion e;
    bool resuelto;
  } casos[] = {
      {{8, 10, 1, 9, 2, 800}, true},
      {{7, 10, 1, 8, 2, 799}, false},
      {{8, 10, 2, 10, 2, 800}, false},
      {{8, 10, 0, 8, 3, 800}, false},
  };
  for (const auto& caso : casos) EXPECT_EQ(resuelto(n, caso.e), caso.resuelto);
}

}  // namespace
}  // namespace tessaro
