/*
 * Checks the game model through its pure update function: each helper passes a Modelo by value
 * with one Msg and gets the new Modelo back, so each test chains `m = con(std::move(m), ...)`. The
 * tests cover how a pointer position picks a star (apuntar), how messages change the selection,
 * cursor, density, phase and celebration, and how on_key turns key events into messages.
 * Selections are checked against the session's journal, whose entry count grows only on accepted
 * changes. Solving is checked against a store file kept in a temporary directory.
 */
#include <unistd.h>

#include <cmath>
#include <limits>

#include "fixtura.hpp"
#include "tessaro-qerl-ui/archivo.hpp"

namespace prueba {
namespace {

namespace fs = std::filesystem;

using quorvel_entrada::Key;
using quorvel_entrada::KeyEvent;
using quorvel_entrada::KeyState;
using quorvel_entrada::NamedKey;

// A box whose x is NaN must find no star, not fall into some cell.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Accepted selects and deselects each add one entry; refused or empty clicks add none.
std::size_t entradas(const Modelo& m) { return m.sesion.escritor.log().entradas.size(); }

Modelo con(Modelo m, Msg msg) { return update(std::move(m), std::move(msg)); }
// A click message at pixel(cx, cy) from the fixture, in the standard box.
Modelo pulsar(Modelo m, double cx, double cy) {
  return con(std::move(m), {Msg::Pulsar{pixel(cx, cy)}});
}

// One temporary directory per test, removed with all its contents, including the subdirectory the
// solve test writes into.
struct Carpeta {
  fs::path ruta;
  Carpeta() {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char plantilla[] = "/tmp/modelo-XXXXXX";
    ruta = ::mkdtemp(plantilla);
  }
  ~Carpeta() { fs::remove_all(ruta); }
};

TEST(Apuntar, PicksTheNearestVisibleStarWithinThreeCells) {
  // Stars: 0 faint at the pointed cell, 1 and 2 two cells away on either side, 3 three cells
  // right of (15, 1), 4 three right and one down of (15, 8).
  const Modelo m = modelo_con({{5, 5, 900}, {3, 5, 100}, {7, 5, 0}, {18, 1, 0}, {18, 9, 0}});
  // Each case pairs a pointer box with the star it should find, or none.
  struct Caso {
    Punto punto;
    std::optional<std::uint16_t> estrella;
  } casos[] = {
      {pixel(5, 5), 1},                  // faint 0 skipped; 1 and 2 tie, the lower index wins
      {pixel(7.9, 5.9), 2},              // the cell is (7, 5), whatever part of it
      {pixel(15, 1), 3},                 // exactly 3 cells
      {pixel(15, 8), std::nullopt},      // sqrt(10)
      {pixel(11, 5), std::nullopt},      // 4 cells from star 2
      {pixel(-1, 5), std::nullopt},      // left of the sky
      {pixel(5, 10), std::nullopt},      // the row below the last
      {{200, 100, 0, 0}, std::nullopt},  // a box of no size
      {{NaN, 100, ANCHO_CAJA, ALTO_CAJA}, std::nullopt},
      {{100, 100, std::numeric_limits<float>::infinity(), ALTO_CAJA}, std::nullopt},
  };
  // The box's position and size are printed so a failing case can be told apart.
  for (const auto& c : casos)
    EXPECT_EQ(apuntar(m, c.punto.x, c.punto.y, c.punto.ancho, c.punto.alto), c.estrella)
        << c.punto.x << "," << c.punto.y << " in " << c.punto.ancho << "x" << c.punto.alto;
  // An empty sky finds nothing, even in the middle of the box.
  EXPECT_EQ(apuntar(modelo_con({}), 150, 100, ANCHO_CAJA, ALTO_CAJA), std::nullopt);
}

// In the standard 330 by 230 box the sky's corner is at (65, 65) with 10-pixel cells; doubling the
// width leaves u at 10 and shifts everything right by (660 - 330) / 2 = 165.
TEST(Apuntar, FollowsTheBoardAsItIsCentredAndShrunk) {
  Modelo m = modelo_con({{0, 0, 0}, {19, 9, 0}});
  // Twice as wide: U is set by the height (10) and the board is centred horizontally.
  const float ancho = 2 * ANCHO_CAJA;
  EXPECT_EQ(apuntar(m, 165 + 65 + 5, 65 + 5, ancho, ALTO_CAJA), 0);
  EXPECT_EQ(apuntar(m, 165 + 65 + 195, 65 + 95, ancho, ALTO_CAJA), 1);
  // Without the 165 shift this point lands in column 3, row 9, far from both stars.
  EXPECT_EQ(apuntar(m, 65 + 195, 65 + 95, ancho, ALTO_CAJA), std::nullopt);
  // Fully celebrated: 7-pixel cells, still centred.
  m.celebracion = 1;
  // With u = 7: ox = (330 - 231) / 2 + 45.5 = 95 and oy = (230 - 161) / 2 + 45.5 = 80, the same
  // corner the painter test uses.
  const double u = 7, ox = (330 - 33 * u) / 2 + 6.5 * u, oy = (230 - 23 * u) / 2 + 6.5 * u;
  EXPECT_EQ(apuntar(m, static_cast<float>(ox + 19.5 * u), static_cast<float>(oy + 9.5 * u),
                    ANCHO_CAJA, ALTO_CAJA),
            1);
  EXPECT_EQ(apuntar(m, static_cast<float>(ox - 1), static_cast<float>(ox), ANCHO_CAJA, ALTO_CAJA),
            std::nullopt);
}

// Stars 0 to 2 are visible and 3 is faint; the level's par is 2 selected stars.
TEST(Update, ClicksSelectDeselectAndRefusalsChangeNothing) {
  Modelo m = modelo_con({{2, 5, 0}, {9, 5, 0}, {16, 5, 0}, {12, 1, 900}});
  // Kept to show that selecting re-derives the field.
  const Campo vacio = *m.campo;
  m = pulsar(std::move(m), 2, 5);
  m = pulsar(std::move(m), 9, 5);
  EXPECT_EQ(m.elegidas(), (std::set<std::uint16_t>{0, 1}));
  EXPECT_EQ(entradas(m), 2u);
  EXPECT_NE(*m.campo, vacio);
  EXPECT_EQ(m.evaluacion.usadas, 2u);

  // par 2 reached: refused, nothing journalled; a click near nothing does nothing.
  m = pulsar(std::move(m), 16, 5);
  // Cell (12, 9) is 5 cells from star 1 and 8 from the faint star 3, so nothing is within reach.
  m = pulsar(std::move(m), 12, 9);
  EXPECT_EQ(m.elegidas(), (std::set<std::uint16_t>{0, 1}));
  EXPECT_EQ(entradas(m), 2u);

  // Deselecting is allowed at par; it is journalled and lowers the used count.
  m = pulsar(std::move(m), 2, 5);
  EXPECT_EQ(m.elegidas(), (std::set<std::uint16_t>{1}));
  EXPECT_EQ(entradas(m), 3u);
  EXPECT_EQ(m.evaluacion.usadas, 1u);

  // The faint star cannot be selected by the cursor either.
  m.cursor = 3;
  m = con(std::move(m), {Msg::Alternar{}});
  EXPECT_EQ(m.elegidas(), (std::set<std::uint16_t>{1}));
  m.cursor = 2;
  m = con(std::move(m), {Msg::Alternar{}});
  EXPECT_EQ(m.elegidas(), (std::set<std::uint16_t>{1, 2}));
  m = con(std::move(m), {Msg::Alternar{}});
  EXPECT_EQ(m.elegidas(), (std::set<std::uint16_t>{1}));
}

// Mover sets apuntada to the star within reach of the pointer, and Salir clears it whatever was
// pointed.
TEST(Update, PointerMovesAndLeaves) {
  Modelo m = modelo_con({{2, 5, 0}});
  m = con(std::move(m), {Msg::Mover{pixel(3, 6)}});
  EXPECT_EQ(m.apuntada, 0);
  m = con(std::move(m), {Msg::Mover{pixel(10, 6)}});
  EXPECT_EQ(m.apuntada, std::nullopt);
  m = con(std::move(m), {Msg::Mover{pixel(2, 5)}});
  m = con(std::move(m), {Msg::Salir{}});
  EXPECT_EQ(m.apuntada, std::nullopt);
}

// The cursor starts on the first visible star and steps wrap over the visible list [1, 2, 4].
TEST(Update, CursorCyclesOverVisibleStarsOnly) {
  // Visible: 1, 2, 4.
  const std::vector<Estrella> estrellas{{0, 0, 900}, {1, 0, 0}, {2, 0, 0}, {3, 0, 900}, {4, 0, 0}};
  EXPECT_EQ(modelo_con(estrellas).cursor, 1);
  struct Caso {
    std::uint16_t desde;
    std::int32_t paso;
    std::uint16_t hasta;
  } casos[] = {
      {1, 1, 2},  {2, 1, 4},  {4, 1, 1},
      {1, -1, 4}, {4, -1, 2}, {3, 1, 2},  // not on a visible star: from position 0
      {0, -1, 4}, {1, 7, 2},  {1, -7, 4},
  };
  // A cursor off the visible list counts as position 0: from 3, +1 gives 2; from 0, -1 gives 4.
  // Steps of ±7 reduce to ±1 modulo 3.
  for (const auto& c : casos) {
    Modelo m = modelo_con(estrellas);
    m.cursor = c.desde;
    m = con(std::move(m), {Msg::Ciclar{c.paso}});
    EXPECT_EQ(m.cursor, c.hasta) << c.desde << " " << c.paso;
    EXPECT_TRUE(m.elegidas().empty());
  }
  // With no visible star the cursor stays at 0 and cycling leaves it there.
  Modelo sin = modelo_con({{0, 0, 900}});
  EXPECT_EQ(sin.cursor, 0);
  sin = con(std::move(sin), {Msg::Ciclar{1}});
  EXPECT_EQ(sin.cursor, 0);
}

// Each step changes the count by 150 lines, clamped to [150, 6000]; 900 + 34 * 150 = 6000 exactly,
// and steps at the int32 extremes clamp instead of overflowing.
TEST(Update, DensityStaysWithinItsRange) {
  struct Caso {
    std::int32_t desde, paso, hasta;
  } casos[] = {{900, 1, 1050},
               {900, -1, 750},
               {150, -1, 150},
               {6000, 1, 6000},
               {900, 34, 6000},
               {900, std::numeric_limits<std::int32_t>::min(), 150},
               {900, std::numeric_limits<std::int32_t>::max(), 6000}};
  for (const auto& c : casos) {
    Modelo m = modelo_con({});
    m.lineas = c.desde;
    m = con(std::move(m), {Msg::Densidad{c.paso}});
    EXPECT_EQ(m.lineas, c.hasta) << c.desde << " " << c.paso;
  }
  // Single steps from the starting density end clamped at the top.
  Modelo m = modelo_con({});
  for (int i = 0; i < 34; ++i) m = con(std::move(m), {Msg::Densidad{1}});
  EXPECT_EQ(m.lineas, 6000);
}

// Each tick advances the phase by 0.22, reduced into one period of 44.
TEST(Update, PhaseKeepsMovingWithinOneLinePeriod) {
  Modelo m = modelo_con({});
  const float periodo = 20 + 24;
  double sin_reducir = 0;
  for (int i = 0; i < 20000; ++i) {
    const float antes = m.fase;
    m = con(std::move(m), {Msg::Tic{}});
    sin_reducir += 0.22;
    ASSERT_GE(m.fase, 0);
    ASSERT_LT(m.fase, periodo);
    ASSERT_NE(m.fase, antes);
    // Compared with the unreduced sum, the reduced phase must not drift by more than 0.1 over
    // 20000 ticks.
    ASSERT_NEAR(std::remainder(m.fase - sin_reducir, periodo), 0, 0.1);
  }
  // Far into a long session the step still moves the lines.
  m.fase = std::nextafter(periodo, 0.0f);
  m = con(std::move(m), {Msg::Tic{}});
  EXPECT_NEAR(m.fase, 0.22f, 1e-4);
  EXPECT_EQ(m.celebracion, 0);
}

TEST(Update, SolvingRecordsTheLevelOnceAndCelebrates) {
  Carpeta c;
  const fs::path ruta = c.ruta / "tessaro" / "qerl-firmamento.obj";
  Forjado f = forjado();
  const Direccion direccion = f.nivel.direccion();
  Modelo m = Modelo::nuevo(f.cielo, f.nivel, semilla_fija(), ruta);
  EXPECT_FALSE(m.resuelto);
  EXPECT_LT(m.definicion(), 1);
  for (const std::uint16_t i : f.solucion) {
    const Estrella& e = f.cielo.estrellas[i];
    // Clicks at the centre of each solution star's cell in a 1280 by 760 box, using the geometry
    // the painter uses with no celebration.
    const Geometria g = geometria(m.cielo, 1280, 760, 0);
    m = con(std::move(m), {Msg::Pulsar{{static_cast<float>(g.ox + (e.x + 0.5) * g.u),
                                        static_cast<float>(g.oy + (e.y + 0.5) * g.u), 1280, 760}}});
  }
  ASSERT_EQ(m.elegidas(), f.solucion);
  EXPECT_TRUE(m.resuelto);
  EXPECT_EQ(m.definicion(), 1);
  EXPECT_TRUE(m.firmamento.tiene(direccion));
  // The store file read back holds exactly this level's address.
  EXPECT_EQ(Firmamento::leer(ruta).tallados, std::set{direccion});

  // The celebration grows only once solved: 84 ticks to reach 1.
  for (int i = 0; i < 83; ++i) m = con(std::move(m), {Msg::Tic{}});
  EXPECT_LT(m.celebracion, 1);
  m = con(std::move(m), {Msg::Tic{}});
  EXPECT_EQ(m.celebracion, 1);

  // Clearing resets the solve; solving again marks it but does not write: the address is known.
  fs::remove(ruta);
  m = con(std::move(m), {Msg::Limpiar{}});
  EXPECT_TRUE(m.elegidas().empty());
  EXPECT_FALSE(m.resuelto);
  EXPECT_EQ(m.celebracion, 0);
  // The count doubling shows the clear journals one entry for each star it drops.
  EXPECT_EQ(entradas(m), 2 * f.solucion.size());
  for (const std::uint16_t i : f.solucion) {
    m.cursor = i;
    m = con(std::move(m), {Msg::Alternar{}});
  }
  EXPECT_TRUE(m.resuelto);
  EXPECT_FALSE(fs::exists(ruta));

  // A second play of the same level finds it in the store and writes nothing either.
  Firmamento previo;
  previo.tallar(direccion);
  previo.escribir(ruta);
  Modelo otra = Modelo::nuevo(f.cielo, f.nivel, semilla_fija(), ruta);
  EXPECT_TRUE(otra.firmamento.tiene(direccion));
}

// A zero coverage goal and a large outside limit let any selection meet the goal, yet the model
// starts unsolved until its first change.
TEST(Update, ALevelSolvedByNothingIsMarkedAtTheFirstChange) {
  Carpeta c;
  Cielo cielo = cielo_con({{2, 5, 0}, {15, 5, 0}});
  Nivel nivel = nivel_de(cielo);
  nivel.metricas.cobertura_min = 0;
  nivel.metricas.fuera_max = 60000;
  Modelo m = Modelo::nuevo(cielo, nivel, semilla_fija(), c.ruta / "f.obj");
  EXPECT_FALSE(m.resuelto);
  m = pulsar(std::move(m), 2, 5);
  EXPECT_TRUE(m.resuelto);
  EXPECT_TRUE(Firmamento::leer(c.ruta / "f.obj").tiene(nivel.direccion()));
  // Cleared, the empty selection still meets the goal: marked again at once.
  m = con(std::move(m), {Msg::Limpiar{}});
  EXPECT_TRUE(m.resuelto);
  EXPECT_EQ(m.celebracion, 0);
}

// definicion is permille over the goal, capped at 1: 250 / 500 = 0.5. A goal of 0 gives 1 when
// coverage is positive and 0 when it is also 0.
TEST(Definicion, IsCoverageOverTheGoalCappedAtOne) {
  Modelo m = modelo_con({});
  struct Caso {
    std::uint16_t permille, meta;
    float esperado;
  } casos[] = {{0, 500, 0}, {250, 500, 0.5f}, {900, 500, 1}, {3, 0, 1}, {0, 0, 0}};
  for (const auto& c : casos) {
    m.evaluacion.permille = c.permille;
    m.nivel.metricas.cobertura_min = c.meta;
    EXPECT_FLOAT_EQ(m.definicion(), c.esperado) << c.permille << "/" << c.meta;
  }
}

// Only presses map; releases and Escape give nothing. Shift does not reverse Tab.
TEST(OnKey, MapsPressesOfTheGamesKeys) {
  auto tecla = [](NamedKey k, bool soltada = false, bool shift = false) {
    KeyEvent e{
        Key::named(k), std::nullopt, {}, soltada ? KeyState::Released : KeyState::Pressed, false};
    e.modifiers.shift = shift;
    return e;
  };
  // For text keys only the first character counts, so "]x" maps and "x]" does not. Repeats are
  // accepted, and empty text maps to nothing.
  auto texto = [](std::string t, bool repetida = false) {
    return KeyEvent{Key::character(t), t, {}, KeyState::Pressed, repetida};
  };
  struct Caso {
    KeyEvent evento;
    std::optional<Msg> msg;
  } casos[] = {
      {tecla(NamedKey::Enter), Msg{Msg::Alternar{}}},
      {tecla(NamedKey::Space), Msg{Msg::Alternar{}}},
      {tecla(NamedKey::Backspace), Msg{Msg::Limpiar{}}},
      {tecla(NamedKey::Delete), Msg{Msg::Limpiar{}}},
      {tecla(NamedKey::Tab), Msg{Msg::Ciclar{1}}},
      {tecla(NamedKey::Tab, false, true), Msg{Msg::Ciclar{1}}},
      {tecla(NamedKey::ArrowDown), Msg{Msg::Ciclar{1}}},
      {tecla(NamedKey::ArrowRight), Msg{Msg::Ciclar{1}}},
      {tecla(NamedKey::ArrowUp), Msg{Msg::Ciclar{-1}}},
      {tecla(NamedKey::ArrowLeft), Msg{Msg::Ciclar{-1}}},
      {tecla(NamedKey::Space, true), std::nullopt},
      {tecla(NamedKey::Escape), std::nullopt},
      {texto("["), Msg{Msg::Densidad{-1}}},
      {texto("]", true), Msg{Msg::Densidad{1}}},
      {texto("]x"), Msg{Msg::Densidad{1}}},
      {texto("x]"), std::nullopt},
      {texto(""), std::nullopt},
      {KeyEvent{Key::character("["), "[", {}, KeyState::Released, false}, std::nullopt},
      // A named key with text falls through to its text.
      {KeyEvent{Key::named(NamedKey::Other), "]", {}, KeyState::Pressed, false},
       Msg{Msg::Densidad{1}}},
  };
  // The index is printed because KeyEvent cases print poorly.
  for (std::size_t i = 0; i < std::size(casos); ++i)
    EXPECT_EQ(on_key(casos[i].evento), casos[i].msg) << "case " << i;
}

}  // namespace
}  // namespace prueba
