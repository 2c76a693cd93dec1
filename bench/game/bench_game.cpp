// The game's frame at the window's size: the board painted into a fresh scene (what every 33 ms
// tick does) and that scene rasterised at 1280 by 760, on 2 threads and on every hardware thread,
// with the default 900 flow lines and the densest 6,000. The board is a forged level with its
// solution selected, so the lines bend round the glow discs.
#include <tessaro-qerl-ui/modelo.hpp>
#include <tessaro-qerl-ui/pintar.hpp>

#include <tessaro-qerl-gen/forja.hpp>

#include <raster/raster.hpp>

#include <bench/timing.hpp>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace tessaro;

constexpr std::uint32_t ANCHO = 1280, ALTO = 760;
constexpr quorvel_compositor::PaintRect CAJA{0, 0, ANCHO, ALTO};

Modelo tablero(std::int32_t lineas) {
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

}  // namespace

int main() {
  const unsigned todos = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::uint8_t> pixeles(std::size_t{ANCHO} * ALTO * 4);
  for (const std::int32_t lineas : {900, 6000}) {
    const Modelo m = tablero(lineas);
    vec::Scene escena;
    const double pintado = bench::median_ms(
        60, [&] { escena.reset(); }, [&] { pintar(escena, CAJA, m.lienzo()); });
    std::printf("game_paint_%d_lines: %.3f ms\n", lineas, pintado);
    std::printf("game_paint_%d_lines_draws: %zu draws\n", lineas,
                escena.encoding().draw_tags.size());

    for (const unsigned hilos : {2u, todos}) {
      vec::Rasterizer raster(hilos);
      const double cuadro = bench::median_ms(30, [&] {
        escena.reset();
        pintar(escena, CAJA, m.lienzo());
        if (!raster.render(escena, ANCHO, ALTO, PALETA[0], pixeles)) std::exit(1);
      });
      const char* nombre = hilos == todos ? "all" : "2";
      std::printf("game_frame_%d_lines_threads_%s: %.3f ms\n", lineas, nombre, cuadro);
    }
  }
  std::printf("game_frame_threads_all: %u threads\n", todos);
}
