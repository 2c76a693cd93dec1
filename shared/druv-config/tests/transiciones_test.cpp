#include <gtest/gtest.h>

#include "druv-config/config.hpp"
#include "druv-config/reloj.hpp"
#include "util.hpp"

namespace druv_config::reloj {
namespace {

constexpr double AHORA = 1'700'000'000.0;

DruvConfig config(std::string fake = "") {
  DruvConfig c = DruvConfig::default_();
  c.recording_fake_time = std::move(fake);
  c.recording_gradient_speed = 200;
  c.recording_gradient_span = 90;
  c.accent_gradient_speed = 300;
  return c;
}

TEST(Transitions, FirstStartAddsTheOriginStake) {
  auto r = arranque(RelojDeGrabacion{}, config(), AHORA);
  EXPECT_TRUE(r.grabando);
  EXPECT_EQ(r.real_inicio, AHORA);
  EXPECT_EQ(r.hora_inicio, AHORA);
  EXPECT_EQ(r.gradiente_inicio, AHORA * 3.0);
  EXPECT_EQ(r.velocidad, 2.0);
  EXPECT_EQ(r.arco, 90u);
  ASSERT_EQ(r.estacas.size(), 1u);
  EXPECT_EQ(r.estacas[0], (Estaca{0, AHORA, AHORA * 3.0, std::nullopt, AHORA, ""}));
  EXPECT_EQ(r.toma_desde, 0u);

  // A second start with an empty request adds nothing.
  auto again = arranque(cierre(r, AHORA + 10), config(), AHORA + 20);
  EXPECT_EQ(again.estacas.size(), 1u);
  EXPECT_EQ(again.gradiente_inicio, AHORA * 3.0 + 20.0);  // continues from the end
  EXPECT_EQ(again.hora_inicio, AHORA + 20);
}

TEST(Transitions, RequestedTimesRepeatOrStartNewOrigins) {
  const std::string fecha = "2024-03-01 10:00";
  const double parsed = *leer_hora_falsa(fecha);
  auto r = arranque(RelojDeGrabacion{}, config("  " + fecha + " "), AHORA);
  EXPECT_EQ(r.hora_pedida, fecha);
  EXPECT_EQ(r.hora_inicio, parsed);
  r = cierre(r, AHORA + 100);
  EXPECT_FALSE(r.grabando);
  EXPECT_EQ(r.hora_fin, parsed + 100);
  EXPECT_EQ(r.gradiente_fin, AHORA * 3.0 + 200);

  // The same request again continues from the end and adds no stake.
  auto rep = arranque(r, config(fecha), AHORA + 500);
  EXPECT_EQ(rep.hora_inicio, r.hora_fin);
  EXPECT_EQ(rep.gradiente_inicio, r.gradiente_fin);
  EXPECT_EQ(rep.estacas.size(), 1u);

  // A new request: its hour, the gradient from the last end, a new stake.
  const std::string otra = "2024-03-02";
  auto nueva = arranque(r, config(otra), AHORA + 500);
  EXPECT_EQ(nueva.hora_inicio, *leer_hora_falsa(otra));
  EXPECT_EQ(nueva.gradiente_inicio, r.gradiente_fin);
  ASSERT_EQ(nueva.estacas.size(), 2u);
  EXPECT_EQ(nueva.estacas[1].n, 1u);
  EXPECT_EQ(nueva.toma_desde, 1u);

  // An unreadable request uses real time but is still a new origin.
  auto mala = arranque(r, config("mañana"), AHORA + 600);
  EXPECT_EQ(mala.hora_inicio, AHORA + 600);
  EXPECT_EQ(mala.estacas.size(), 2u);
  EXPECT_EQ(mala.hora_pedida, "mañana");
}

TEST(Transitions, StakesEndTakesAndStartsContinueFromThem) {
  auto r = arranque(RelojDeGrabacion{}, config(), AHORA);
  r = clavar(r, AHORA + 10, "toma-1.mkv");
  EXPECT_FALSE(r.grabando);
  ASSERT_EQ(r.estacas.size(), 2u);
  const Estaca& s = r.estacas[1];
  EXPECT_EQ(s.n, 1u);
  EXPECT_EQ(s.hora, r.hora_fin);
  EXPECT_EQ(s.gradiente, r.gradiente_fin);
  EXPECT_EQ(s.desde, 0u);
  EXPECT_EQ(s.archivo, "toma-1.mkv");
  EXPECT_EQ(r.toma_desde, 1u);

  // Choose stake 0: the next start continues from it and adds no stake.
  r.desde = 0;
  auto c = arranque(r, config("2024-01-01"), AHORA + 50);
  EXPECT_EQ(c.hora_inicio, r.estacas[0].hora);  // a readable request takes the stake's hour
  EXPECT_EQ(c.gradiente_inicio, r.estacas[0].gradiente);
  EXPECT_EQ(c.desde, std::nullopt);
  EXPECT_EQ(c.toma_desde, 0u);
  EXPECT_EQ(c.estacas.size(), 2u);
  EXPECT_EQ(arranque(r, config(), AHORA + 50).hora_inicio, AHORA + 50);

  // A `desde` naming no stake behaves as unset.
  r.desde = 7;
  auto d = arranque(r, config(), AHORA + 60);
  EXPECT_EQ(d.gradiente_inicio, r.gradiente_fin);
  EXPECT_EQ(d.toma_desde, 1u);

  // A stake on an idle fresh state takes 0 and 0.
  auto fresh = clavar(RelojDeGrabacion{}, AHORA, "x");
  EXPECT_EQ(fresh.estacas[0], (Estaca{0, 0, 0, std::nullopt, AHORA, "x"}));
}

RelojDeGrabacion cadena() {
  // 0 origin; 1 ends a take from 0; 2 from 1; 3 a new origin; 4 from 3.
  RelojDeGrabacion r;
  r.estacas = {{0, 1, 1, std::nullopt, 0, ""},
               {1, 2, 2, 0u, 0, "t1"},
               {2, 3, 3, 1u, 0, "t2"},
               {3, 4, 4, std::nullopt, 0, ""},
               {4, 5, 5, 3u, 0, "t4"}};
  r.toma_desde = 2;
  return r;
}

TEST(Transitions, RemovingTakes) {
  using O = std::optional<std::uint32_t>;
  struct Case {
    std::vector<std::uint32_t> quitar;
    O desde, toma;              // before
    O desde_after, toma_after;  // after
    std::vector<std::string> archivos;
  };
  const Case cases[] = {
      {{9}, {}, 2u, {}, 2u, {}},                  // nothing listed: unchanged
      {{2}, {}, 2u, 1u, 1u, {"t2"}},              // back to the take's origin
      {{1, 2}, {}, 2u, 0u, 0u, {"t1", "t2"}},     // and further back
      {{0, 1, 2}, {}, 2u, {}, {}, {"t1", "t2"}},  // past the first origin: none
      {{4}, 4u, 2u, 3u, 3u, {"t4"}},              // a `desde` naming a stake anchors
      {{2}, 9u, 2u, 1u, 1u, {"t2"}},              // one naming none does not
      {{4}, {}, 2u, {}, 2u, {"t4"}},              // the anchor survives: unchanged
      {{2}, {}, {}, {}, {}, {"t2"}},              // no anchor
  };
  for (const auto& c : cases) {
    RelojDeGrabacion r = cadena();
    r.desde = c.desde;
    r.toma_desde = c.toma;
    auto q = quitar_estacas(r, c.quitar);
    EXPECT_EQ(q.archivos, c.archivos);
    EXPECT_EQ(q.reloj.desde, c.desde_after) << c.quitar.front();
    EXPECT_EQ(q.reloj.toma_desde, c.toma_after) << c.quitar.front();
    for (const auto& e : q.reloj.estacas)
      EXPECT_EQ(std::count(c.quitar.begin(), c.quitar.end(), e.n), 0);
    const auto existentes =
        std::count_if(c.quitar.begin(), c.quitar.end(), [](auto n) { return n < 5; });
    EXPECT_EQ(q.reloj.estacas.size(), 5u - existentes);
  }
  // Removing every stake resets the state, keeping the names.
  RelojDeGrabacion r = cadena();
  r.grabando = true;
  auto all = quitar_estacas(r, std::vector<std::uint32_t>{0, 1, 2, 3, 4});
  EXPECT_EQ(all.reloj, RelojDeGrabacion{});
  EXPECT_EQ(all.archivos, (std::vector<std::string>{"t1", "t2", "t4"}));
  EXPECT_EQ(quitar_estacas(RelojDeGrabacion{}, std::vector<std::uint32_t>{1}).reloj,
            RelojDeGrabacion{});
  EXPECT_EQ(quitar_estacas(cadena(), std::vector<std::uint32_t>{}).reloj, cadena());
}

TEST(Transitions, StakeNumbersAfterRemoval) {
  RelojDeGrabacion r;
  r.estacas = {{0, 0, 0, {}, 0, ""}, {1, 0, 0, {}, 0, ""}, {2, 0, 0, {}, 0, ""}};
  EXPECT_EQ(quitar_estacas(r, std::vector<std::uint32_t>{2}).reloj.proxima(), 2u);
  EXPECT_EQ(quitar_estacas(r, std::vector<std::uint32_t>{0, 1}).reloj.proxima(), 3u);
}

TEST(Transitions, CyclicOriginsEndTheWalk) {
  RelojDeGrabacion r;
  r.estacas = {{0, 0, 0, 1u, 0, ""}, {1, 0, 0, 0u, 0, ""}, {2, 0, 0, {}, 0, ""}};
  r.toma_desde = 0;
  auto q = quitar_estacas(r, std::vector<std::uint32_t>{0, 1});
  EXPECT_EQ(q.reloj.toma_desde, std::nullopt);
  EXPECT_EQ(q.reloj.estacas.size(), 1u);
}

TEST(StoredClock, OperationsReadApplyAndSave) {
  test::TempDir tmp;
  const Directorios dirs{std::nullopt, tmp.path / "state", std::nullopt};
  const DruvConfig c = config();
  empezar_grabacion_en(std::nullopt, c, dirs);
  auto r = reloj_de_grabacion_en(std::nullopt, dirs);
  EXPECT_TRUE(r.grabando);
  EXPECT_EQ(r.estacas.size(), 1u);
  clavar_estaca_en(std::nullopt, "toma.mkv", dirs);
  r = reloj_de_grabacion_en(std::nullopt, dirs);
  EXPECT_FALSE(r.grabando);
  ASSERT_EQ(r.estacas.size(), 2u);
  EXPECT_EQ(r.estacas[1].archivo, "toma.mkv");
  elegir_estaca(0u, dirs);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt, dirs).desde, 0u);
  elegir_estaca(5u, dirs);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt, dirs).desde, std::nullopt);
  EXPECT_EQ(borrar_tomas(std::vector<std::uint32_t>{1}, dirs),
            std::vector<std::string>{"toma.mkv"});
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt, dirs).estacas.size(), 1u);
  empezar_grabacion_en(std::nullopt, c, dirs);
  terminar_grabacion_en(std::nullopt, dirs);
  EXPECT_FALSE(reloj_de_grabacion_en(std::nullopt, dirs).grabando);
  borrar_estacas(dirs);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt, dirs), RelojDeGrabacion{});

  // Under a home directory.
  empezar_grabacion_en(tmp.path, c, dirs);
  EXPECT_TRUE(std::filesystem::exists(tmp.path / ".local/state/druv/reloj-de-grabacion.json"));
}

}  // namespace
}  // namespace druv_config::reloj
