// The game's own frame at the window's size, as the runtime runs it on every 33 ms tick: the tick
// message, the game's view, mount and layout of that view, the board painted into the frame's
// scene, and that scene rasterised at 1280 by 760, on 2 threads and on every hardware thread. With
// the default 900 flow lines and the densest 6,000; the board is a forged level with its solution
// selected, so the lines bend round the glow discs. Each step is also timed alone, and so is the
// fingerprint the runtime's renderer takes of the scene before it rasterises. Under a display,
// the game's frames at 900 lines are then also timed in a real window, from the tick to on screen,
// and the real game process's CPU over 10 s at 900 lines, idle (no input, the flow animating).
// Last, the largest sky a catalogue may hold: its tick, paint and one selection (a star selected
// or taken back).
//   bench_game                  every figure
//   bench_game ocio <game> <forge>   only the idle CPU of the real game (`tessaro-qerl`), with a
//                                    catalogue forged by `tessaro-qerl-forge`
//   bench_game cielo_mayor      only the largest sky's figures
//   bench_game perfil <lines> [<threads>]   only frames of that many lines, for a profiler; with a
//                                           thread count the raster too
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/cuadros.hpp"
#include "bench/redrawn.hpp"
#include "bench/timing.hpp"
#include "partida.hpp"
#include "quorvel-raster/huella.hpp"
#include "raster/raster.hpp"

using namespace partida;

namespace {

// The game's own view and update on a forged board of 900 lines, its solution selected.
struct JuegoBanco {
  using Model = Modelo;
  using Msg = tessaro::Msg;
  static Modelo init(const quorvel_ui::Handle<Msg>&) { return tablero(900); }
  static quorvel_compositor::View<Msg> view(const Modelo& m) { return Juego::view(m); }
  static Modelo update(Modelo m, Msg msg) { return Juego::update(std::move(m), std::move(msg)); }
  static std::optional<Msg> on_key(const Modelo&, const quorvel_entrada::KeyEvent&) {
    return std::nullopt;
  }
};
Msg tic() { return Msg{Msg::Tic{}}; }

// User and system CPU of `pid` so far, in seconds.
double cpu_de(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  std::getline(in, linea);
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  std::istringstream campos(linea.substr(linea.rfind(')') + 2));
  std::string c;
  double utime = 0, stime = 0;
  for (int i = 1; i <= 13 && campos >> c; ++i) {
    if (i == 12) utime = std::stod(c);
    if (i == 13) stime = std::stod(c);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t lanzar(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stderr) || !std::freopen("/dev/null", "w", stdout))
      _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The real game idle at 900 lines (its default) for 10 s after 3 s to settle: its CPU as a share
// of one core.
int ocio(const std::string& juego, const std::string& forja) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bench-game-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string catalogo = (dir / "catalogo.bin").native();
  int estado = 0;
  const pid_t f = lanzar({forja, "--out", catalogo, "--seed", "7", "--levels", "1"});
  if (f < 0 || waitpid(f, &estado, 0) != f || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    std::fprintf(stderr, "bench_game: the forge failed\n");
    return 1;
  }
  const pid_t g =
      lanzar({juego, "--catalog", catalogo, "--firmamento", (dir / "firmamento.obj").native()});
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double antes = cpu_de(g);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double despues = cpu_de(g);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool vivo = waitpid(g, &estado, WNOHANG) == 0;
  kill(g, SIGTERM);
  waitpid(g, &estado, 0);
  fs::remove_all(dir);
  if (!vivo) {
    std::fprintf(stderr, "bench_game: the game ended early\n");
    return 1;
  }
  bench::cuadros::imprimir_carga("idle_sample");
  std::printf("game_idle_cpu_900_lines: %.1f %% of one core (%.1f s sample)\n",
              (despues - antes) / s * 100, s);
  return 0;
}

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
  if (argc == 4 && std::string(argv[1]) == "ocio") return ocio(argv[2], argv[3]);
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "perfil") {
    Modelo m = tablero(std::atoi(argv[2]));
    Cuadro c;
    std::optional<vec::raster::Rasterizer> raster;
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
      vec::raster::Rasterizer raster(hilos);
      bench::Redrawn otra_vez(c.escena);
      const double solo = bench::median_ms(30, [&] {
        if (!raster.render(otra_vez.next(), ANCHO, ALTO, PALETA[0], pixeles)) std::exit(1);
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
  std::fflush(stdout);
  if (std::getenv("DISPLAY") && !bench::medir_cuadros<JuegoBanco>("game_900_lines_on_screen",
                                                                  "game_900_lines_fast_path", tic))
    return 1;

  cielo_mayor_figuras();
}
