// The game's own frame as the runtime makes it on every tick, up to the raster: a forged level
// with its solution selected (so the flow lines bend round the glow discs), the tick message, the
// game's view, mount and layout of that view and the board painted into the frame's scene. Shared
// by the benchmarks that time the game's frame and its raster.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "layout-bridge/layout_tree.hpp"
#include "quorvel-compositor/render/cache.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/render/retenido.hpp"
#include "quorvel-text/typesetter.hpp"
#include "tessaro-qerl-gen/forja.hpp"
#include "tessaro-qerl-ui/juego.hpp"
#include "tessaro-qerl-ui/modelo.hpp"
#include "tessaro-qerl-ui/pintar.hpp"

namespace partida {

using namespace tessaro;
namespace qc = quorvel_compositor;

inline constexpr std::uint32_t ANCHO = 1280, ALTO = 760;

inline Modelo tablero(std::int32_t lineas) {
  auto f = forja::forjar(1, 1);
  if (!f) {
    std::fprintf(stderr, "bench_game: %s\n", f.error().c_str());
    std::exit(1);
  }
  const auto& forjado = f->niveles.at(0);
  Nivel nivel = *f->catalogo.obtener_valor<Nivel>(forjado.direccion);
  Cielo cielo = *f->catalogo.obtener_valor<Cielo>(nivel.cielo);
  Modelo m = Modelo::nuevo(std::move(cielo), std::move(nivel), Semilla{}, "/nonexistent/f.obj");
  for (const std::uint16_t i : forjado.solucion) {
    m.cursor = i;
    m = update(std::move(m), Msg{Msg::Alternar{}});
  }
  m.lineas = lineas;
  m.fase = 7.3f;
  return m;
}

// The largest sky a catalogue may hold (MAX_CELDAS cells, a few bytes of sky record) with a
// swinging band, a handful of stars along it and a small target in a mask of the sky's size: what
// the board draws is small, the sky's area is not. The cursor is on a star, so a selection is one
// Alternar.
inline Modelo cielo_mayor(std::int32_t lineas) {
  Cielo cielo;
  cielo.ancho = 4096;
  cielo.alto = 4096;
  cielo.banda = Banda{2048, 6, 400, 32};
  for (std::uint16_t i = 0; i < 8; ++i) {
    const auto x = static_cast<std::uint16_t>(300 + 480 * i);
    cielo.estrellas.push_back({x, static_cast<std::uint16_t>(cielo.centro_banda(x)), 50});
  }
  if (cielo.celdas() != MAX_CELDAS) std::exit(1);
  Nivel nivel;
  // The forge's masks cover the sky; the target is a 60 by 20 patch of the band after star 3.
  nivel.mascara = Mascara::vacia(cielo.ancho, cielo.alto);
  const Estrella& e = cielo.estrellas[3];
  for (std::uint32_t y = e.y - 10u; y < e.y + 10u; ++y)
    for (std::uint32_t x = e.x + 10u; x < e.x + 70u; ++x)
      nivel.mascara.celdas[std::size_t{y} * cielo.ancho + x] = true;
  nivel.par = 4;
  nivel.metricas = Metricas{500, 10, 500, 100, 400};
  Modelo m = Modelo::nuevo(std::move(cielo), std::move(nivel), Semilla{}, "/nonexistent/f.obj");
  m.cursor = 3;
  m.lineas = lineas;
  m.fase = 7.3f;
  return m;
}

// What the runtime keeps from one frame to the next, and the frame's steps up to the raster.
struct Cuadro {
  quorvel_text::Typesetter ts;
  layout_bridge::LayoutTree arbol;
  std::optional<qc::RetainedLayout> retenido;
  std::optional<qc::Mounted<Msg>> montado_previo;
  std::optional<layout_bridge::ComputedLayout> layout_previo;
  qc::RepaintCache cache;
  vec::Scene escena;

  qc::Mounted<Msg> montado;
  layout_bridge::ComputedLayout layout;

  void montar(const Modelo& m) {
    auto r = qc::mount_incremental_reciclando(arbol, Juego::view(m), std::move(retenido),
                                              std::move(montado_previo));
    retenido = std::move(r.retained);
    montado = std::move(r.mounted);
    auto l = arbol.compute_with_measure_reciclando(
        montado.root, ANCHO, ALTO, qc::MeasureLeaf::frame(ts, montado), std::move(layout_previo));
    if (!l) {
      std::fprintf(stderr, "bench_game: layout: %s\n", std::string(l.error().display()).c_str());
      std::exit(1);
    }
    layout = std::move(*l);
  }
  void pintar() {
    escena.reset();
    qc::paint_cached(escena, montado.nodes, layout, ts, std::nullopt, std::nullopt, cache);
  }
  void guardar() {
    montado_previo = std::move(montado);
    layout_previo = std::move(layout);
  }
  // One tick's frame up to the raster.
  void tic(Modelo& m) {
    m = Juego::update(std::move(m), Msg{Msg::Tic{}});
    montar(m);
    pintar();
    guardar();
  }
};

}  // namespace partida
