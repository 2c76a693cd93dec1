// The game's own frame at the window's size, as the runtime runs it on every 33 ms tick: the tick
// message, the game's view, mount and layout of that view, the board painted into the frame's
// scene, and that scene rasterised at 1280 by 760, on 2 threads and on every hardware thread. With
// the default 900 flow lines and the densest 6,000; the board is a forged level with its solution
// selected, so the lines bend round the glow discs. Each step is also timed alone, and so is the
// fingerprint the runtime's renderer takes of the scene before it rasterises. Last, the largest sky
// a catalogue may hold: its tick, paint and one selection (a star selected or taken back).
//   bench_game                  every figure
//   bench_game cielo_mayor      only the largest sky's figures
//   bench_game perfil <lines> [<threads>]   only frames of that many lines, for a profiler; with a
//                                           thread count the raster too
#include <quorvel-raster/huella.hpp>
#include <raster/raster.hpp>

#include <bench/timing.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "partida.hpp"

using namespace partida;

namespace {

// The largest sky: tick with view, mount and layout; the paint; one selection.
void cielo_mayor_figuras() {
  Modelo m = cielo_mayor(LINEAS_INICIO);
  Cuadro c;
  c.tic(m);
  const double vista = bench::median_ms(10, [&] {
    m = Juego::update(std::move(m), Msg{Msg::Tic{}});
    c.montar(m);
    c.guardar();
  });
  std::printf("game_largest_sky_tick_view_mount_layout: %.3f ms\n", vista);
  c.montar(m);
  const double pintado = bench::median_ms(10, [&] { c.pintar(); });
  std::printf("game_largest_sky_paint: %.3f ms\n", pintado);
  c.guardar();
  const double eleccion =
      bench::median_ms(10, [&] { m = Juego::update(std::move(m), Msg{Msg::Alternar{}}); });
  std::printf("game_largest_sky_selection: %.3f ms\n", eleccion);
  std::printf("game_largest_sky_cells: %llu cells\n",
              static_cast<unsigned long long>(m.cielo.celdas()));
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "perfil") {
    Modelo m = tablero(std::atoi(argv[2]));
    Cuadro c;
    std::optional<vec::Rasterizer> raster;
    if (argc == 4) raster.emplace(static_cast<unsigned>(std::atoi(argv[3])));
    std::vector<std::uint8_t> pixeles(std::size_t{ANCHO} * ALTO * 4);
    for (int i = 0; i < 20; ++i) {
      c.tic(m);
      if (raster && !raster->render(c.escena, ANCHO, ALTO, PALETA[0], pixeles)) return 1;
    }
    std::printf("game_profile_draws: %zu draws\n", c.escena.encoding().draw_tags.size());
    return 0;
  }

  if (argc == 2 && std::string(argv[1]) == "cielo_mayor") {
    cielo_mayor_figuras();
    return 0;
  }

  const unsigned todos = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::uint8_t> pixeles(std::size_t{ANCHO} * ALTO * 4);
  for (const std::int32_t lineas : {900, 6000}) {
    Modelo m = tablero(lineas);
    Cuadro c;
    for (int i = 0; i < 3; ++i) c.tic(m);

    const double vista = bench::median_ms(60, [&] {
      m = Juego::update(std::move(m), Msg{Msg::Tic{}});
      c.montar(m);
      c.guardar();
    });
    std::printf("game_tick_view_mount_layout_%d_lines: %.3f ms\n", lineas, vista);
    c.montar(m);
    const double pintado = bench::median_ms(60, [&] { c.pintar(); });
    std::printf("game_paint_%d_lines: %.3f ms\n", lineas, pintado);
    std::printf("game_paint_%d_lines_draws: %zu draws\n", lineas,
                c.escena.encoding().draw_tags.size());
    // The runtime's renderer fingerprints every frame's scene to skip an unchanged one.
    std::uint64_t h = 0;
    const double huella = bench::median_ms(60, [&] { h ^= *huella::huella_escena(c.escena); });
    std::printf("game_scene_fingerprint_%d_lines: %.3f ms\n", lineas, huella);
    if (h == 42) std::puts("");
    c.guardar();

    for (const unsigned hilos : {2u, todos}) {
      const char* nombre = hilos == todos ? "all" : "2";
      vec::Rasterizer raster(hilos);
      const double solo = bench::median_ms(30, [&] {
        if (!raster.render(c.escena, ANCHO, ALTO, PALETA[0], pixeles)) std::exit(1);
      });
      std::printf("game_raster_%d_lines_threads_%s: %.3f ms\n", lineas, nombre, solo);
      const double cuadro = bench::median_ms(30, [&] {
        c.tic(m);
        if (!raster.render(c.escena, ANCHO, ALTO, PALETA[0], pixeles)) std::exit(1);
      });
      std::printf("game_frame_%d_lines_threads_%s: %.3f ms\n", lineas, nombre, cuadro);
    }
  }
  std::printf("game_frame_threads_all: %u threads\n", todos);

  cielo_mayor_figuras();
}
