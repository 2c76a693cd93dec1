/*
 * Checks tooth-move targets for every move, on empty rings and near the top of the integer range,
 * the exact-match rule for wheel-direction ids, and how the wheel policy reads its atomic bytes.
 * The policy test expects both bytes to start at zero and then changes them for the whole process.
 */
#include "input-vocabulary/entrada.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quorvel_entrada;

TEST(Diente, TargetsOfEveryMove) {
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  using M = MovimientoDiente;
  struct Case {
    M move;
    std::size_t actual, n;
    std::optional<std::size_t> expected;
  };
  // Each case is a move, a current position, a ring size and the expected target; any ring of zero
  // teeth gives none whatever the move.
  const Case cases[] = {
      {{M::Anterior{}}, 0, 5, 4},
      {{M::Anterior{}}, 3, 5, 2},
      {{M::Siguiente{}}, 4, 5, 0},
      {{M::Siguiente{}}, 1, 5, 2},
      {{M::Indice{9}}, 0, 5, 4},
      {{M::Indice{2}}, 0, 5, 2},
      {{M::Ultimo{}}, 0, 5, 4},
      {{M::Siguiente{}}, 0, 0, std::nullopt},
      {{M::Anterior{}}, 3, 0, std::nullopt},
      {{M::Indice{0}}, 0, 0, std::nullopt},
      {{M::Ultimo{}}, 0, 0, std::nullopt},
      // Near the top of the range `actual + n - 1` and `actual + 1` would wrap.
      {{M::Anterior{}}, MAX, 10, (MAX % 10 + 9) % 10},
      {{M::Anterior{}}, MAX - 1, MAX, MAX - 2},
      {{M::Siguiente{}}, MAX, 10, (MAX % 10 + 1) % 10},
      {{M::Siguiente{}}, MAX - 1, MAX, 0},
  };
  // On failure the message shows the move's variant index, the position and the ring size to
  // identify the case.
  for (const Case& c : cases)
    EXPECT_EQ(destino_diente(c.move, c.actual, c.n), c.expected)
        << c.move.caso.index() << " " << c.actual << " " << c.n;
}

TEST(Rueda, IdsAreMatchedExactly) {
  // Near-misses cover case, surrounding spaces, the empty id and a plural.
  const std::pair<std::string_view, std::optional<SentidoRueda>> cases[] = {
      {"natural", SentidoRueda::Natural},
      {"reverso", SentidoRueda::Natural},
      {"invertido", SentidoRueda::Natural},
      {"invertida", SentidoRueda::Natural},
      {"clasico", SentidoRueda::Clasico},
      {"clásico", SentidoRueda::Clasico},
      {"directo", SentidoRueda::Clasico},
      {"no-reverso", SentidoRueda::Clasico},
      {"no_reverso", SentidoRueda::Clasico},
      {"Natural", std::nullopt},
      {" natural", std::nullopt},
      {"natural ", std::nullopt},
      {"", std::nullopt},
      {"clásicos", std::nullopt},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(desde_id(id), expected) << id;
}

TEST(Rueda, PolicyStartsClassicAndOnlyTheValueOneIsNatural) {
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{SentidoRueda::Clasico, SentidoRueda::Clasico}));
  fijar_politica_rueda({SentidoRueda::Clasico, SentidoRueda::Natural});
  // The setter stores the enum values themselves, 0 and 1.
  EXPECT_EQ(RUEDA_RATON.load(), 0);
  EXPECT_EQ(RUEDA_TOUCHPAD.load(), 1);
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{SentidoRueda::Clasico, SentidoRueda::Natural}));
  // Bytes other than 0 or 1 are never written by the setter, yet still read as classic.
  RUEDA_RATON.store(7);
  RUEDA_TOUCHPAD.store(2);
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{SentidoRueda::Clasico, SentidoRueda::Clasico}));
}

}  // namespace
