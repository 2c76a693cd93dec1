#include <tessaro-qerl-ui/juego.hpp>

#include <tessaro-qerl-ui/app.hpp>
#include <tessaro-qerl-ui/pintar.hpp>

#include <format/firma.hpp>

#include <memory>

namespace tessaro {
namespace {

// The painter's own copies of what it draws.
struct Tablero {
  Paleta paleta;
  Cielo cielo;
  Nivel nivel;
  Campo campo;
  std::set<std::uint16_t> elegidas;
  float fase;
  std::int32_t lineas;
  float definicion;
  float celebracion;
  std::uint16_t cursor;
  std::optional<std::uint16_t> apuntada;

  Lienzo lienzo() const {
    return Lienzo{paleta, cielo,      nivel,       campo,  elegidas, fase,
                  lineas, definicion, celebracion, cursor, apuntada};
  }
};

}  // namespace

quorvel_compositor::View<Msg> view(const Modelo& m) {
  using quorvel_compositor::PaintRect;
  using quorvel_compositor::pct;
  auto tablero = std::make_shared<const Tablero>(
      Tablero{m.paleta, m.cielo, m.nivel, m.campo, m.elegidas(), m.fase, m.lineas, m.definicion(),
              m.celebracion, m.cursor, m.apuntada});
  return quorvel_compositor::View<Msg>()
      .background(m.paleta[0])
      .size(pct(100), pct(100))
      .paint_with([tablero](vec::Scene& escena, quorvel_text::Typesetter&, const PaintRect& rect) {
        pintar(escena, rect, tablero->lienzo());
      })
      .on_click_at([](float x, float y, float w, float h) -> std::optional<Msg> {
        return Msg{Msg::Pulsar{{x, y, w, h}}};
      })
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
