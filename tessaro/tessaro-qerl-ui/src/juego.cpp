#include "tessaro-qerl-ui/juego.hpp"

#include <memory>

#include "format/firma.hpp"
#include "tessaro-qerl-ui/app.hpp"
#include "tessaro-qerl-ui/pintar.hpp"

namespace tessaro {
namespace {

// What the painter draws: the small parts copied, the field and the target cells shared with the
// model (neither changes once made), so a frame copies nothing per cell of the sky.
struct Tablero {
  Paleta paleta;
  Cielo cielo;
  Nivel nivel;  // without its mask's cells, which the painter reads through `diana`
  std::shared_ptr<const Diana> diana;
  std::shared_ptr<const Campo> campo;
  std::set<std::uint16_t> elegidas;
  float fase;
  std::int32_t lineas;
  float definicion;
  float celebracion;
  std::uint16_t cursor;
  std::optional<std::uint16_t> apuntada;

  Lienzo lienzo() const {
    return Lienzo{paleta, cielo,  nivel,      *diana,      *campo, elegidas,
                  fase,   lineas, definicion, celebracion, cursor, apuntada};
  }
};

}  // namespace

quorvel_compositor::View<Msg> view(const Modelo& m) {
  using quorvel_compositor::PaintRect;
  using quorvel_compositor::pct;
  Nivel nivel{Mascara{}, m.nivel.region, m.nivel.cielo, m.nivel.par, m.nivel.metricas};
  auto tablero = std::make_shared<const Tablero>(
      Tablero{m.paleta, m.cielo, std::move(nivel), m.diana, m.campo, m.elegidas(), m.fase, m.lineas,
              m.definicion(), m.celebracion, m.cursor, m.apuntada});
  return quorvel_compositor::View<Msg>()
      .background(m.paleta[0])
      .size(pct(100), pct(100))
      .paint_with([tablero](vec::Scene& escena, quorvel_text::Typesetter&, const PaintRect& rect) {
        pintar(escena, rect, tablero->lienzo());
      })
      .on_click_at([](float x, float y, float w, float h) -> std::optional<Msg> {
        return Msg{Msg::Pulsar{{x, y, w, h}}};
      })
      // A click without a point (a screen reader's) acts on the keyboard cursor's star, as Space
      // does; pointer clicks go to the handler above.
      .on_click(Msg{Msg::Alternar{}})
      .on_pointer_move_at([](float x, float y, float w, float h) -> std::optional<Msg> {
        return Msg{Msg::Mover{{x, y, w, h}}};
      })
      .on_pointer_leave(Msg{Msg::Salir{}});
}

Modelo Juego::init(const quorvel_ui::Handle<Msg>& handle) {
  // First, before anything can fail.
  handle.spawn_periodic(PERIODO_TIC, [] { return Msg{Msg::Tic{}}; });
  app::Arranque a = app::arrancar_o_salir(app::entorno_del_proceso(), app::semilla_aleatoria());
  Modelo m = Modelo::nuevo(std::move(a.cielo), std::move(a.nivel), a.semilla,
                           std::move(a.ruta_firmamento));
  firma::borrar_secreto(a.semilla);
  return m;
}

}  // namespace tessaro
