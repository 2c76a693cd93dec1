// Whole frames of the primary window on the real GPU stack (run under Xvfb on lavapipe): a view
// like the game's, one full-window leaf whose painter draws the board scene plus 200 labelled
// views, with the raster on 2 threads and on every hardware thread. Full frames follow a message
// each (view to present); fast-path frames are redraws with nothing changed, first back to back
// (each waits for the present before it), then one per 60 Hz tick as an application's redraws
// come, with the present before done.
#include <fmt/format.h>
#include <bench/timing.hpp>

#include <cstdlib>
#include <thread>
#include <vector>

#include <quorvel-ui/run.hpp>

#include "board.hpp"

namespace {

namespace qc = quorvel_compositor;
namespace perf = quorvel_ui::eventloop::perf;
using Clock = std::chrono::steady_clock;

struct Tablero {
  using Model = int;
  using Msg = int;
  static Model init(const quorvel_ui::Handle<Msg>&) { return 0; }
  static qc::View<Msg> view(const Model& m) {
    static const vec::Scene ESCENA = board_scene();
    using V = qc::View<Msg>;
    V labels = V().style_with([](layout::Style& s) {
      s.position = layout::Position::Absolute;
      s.flex_wrap = layout::FlexWrap::Wrap;
      s.size = {qc::pct(100), qc::automatic()};
    });
    for (int i = 0; i < 200; ++i)
      labels = std::move(labels).child(V().size(qc::px(120), qc::px(18))
                                           .text(fmt::format("estrella {} · {}", i, m % 7), 12,
                                                 qc::Color::rgba8(230, 230, 240)));
    return V()
        .child(V().style_with([](layout::Style& s) { s.position = layout::Position::Absolute; })
                   .paint_with([](vec::Scene& scene, quorvel_text::Typesetter&,
                                  const qc::PaintRect&) { scene.append(ESCENA); }))
        .child(std::move(labels));
  }
  static Model update(Model m, Msg d) { return m + d; }
  static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent&) {
    return std::nullopt;
  }
};
using Ev = quorvel_ui::UserEvent<int>;

struct Medida {
  unsigned hilos = 0;
  int llenos = 0, rapidos = 0, al_tick = 0;
  std::size_t desde = 0;  // the first sample of this setting
  std::vector<perf::FrameSample> muestras;
  std::vector<double> rapido_ms, al_tick_ms;
};

// Runs the runtime and, once the window is up, the frames of every setting in turn.
struct Banco : window::ApplicationHandler<Ev> {
  explicit Banco(window::EventLoop<Ev>& loop)
      : rt(quorvel_ui::Handle<int>(quorvel_ui::Handle<int>::ConProxy{loop.create_proxy()})) {}
  quorvel_ui::Runtime<Tablero> rt;
  std::vector<Medida> medidas;
  std::size_t actual = 0;
  int calentar = 10;
  static constexpr int LLENOS = 40, RAPIDOS = 40, AL_TICK = 40;
  static constexpr auto TICK = std::chrono::microseconds(16667);
  // What the redraw asked for last measures: a back-to-back or a ticked fast-path frame.
  std::vector<double>* destino = nullptr;
  Clock::time_point proximo{};

  void resumed(window::ActiveEventLoop& l) override {
    rt.resumed(l);
    empezar();
  }
  void empezar() {
    if (actual >= medidas.size()) return;
    auto& s = *rt.state;
    s.renderer.emplace(*quorvel_raster::Renderer::create(*s.gpu, medidas[actual].hilos));
    s.invalidar_render();
    s.frame_gpu_passes = quorvel_ui::GPU_SIN_CUADRO;
    calentar = 10;
  }
  void suspended(window::ActiveEventLoop& l) override { rt.suspended(l); }
  void window_event(window::ActiveEventLoop& l, window::WindowId id,
                    window::WindowEvent e) override {
    const bool redraw = std::holds_alternative<window::ev::RedrawRequested>(e);
    const auto t0 = Clock::now();
    rt.window_event(l, id, std::move(e));
    if (!redraw || !destino) return;
    destino->push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    destino = nullptr;
  }
  void user_event(window::ActiveEventLoop& l, Ev e) override { rt.user_event(l, std::move(e)); }
  void about_to_wait(window::ActiveEventLoop& l) override {
    rt.about_to_wait(l);
    if (!rt.state) return;
    if (actual >= medidas.size()) {
      l.exit();
      return;
    }
    Medida& m = medidas[actual];
    if (calentar > 0) {
      --calentar;
      if (calentar == 0) m.desde = perf::pendientes().size();
      rt.aplicar(1);
    } else if (m.llenos < LLENOS) {
      ++m.llenos;
      rt.aplicar(1);
    } else if (m.rapidos < RAPIDOS) {
      ++m.rapidos;
      destino = &m.rapido_ms;
      rt.state->window->request_redraw();
    } else if (m.al_tick < AL_TICK) {
      const auto ahora = Clock::now();
      if (ahora >= proximo) {
        ++m.al_tick;
        destino = &m.al_tick_ms;
        rt.state->window->request_redraw();
        proximo = ahora + TICK;
      }
      l.set_control_flow(window::ControlFlow::wait_until(proximo));
      return;
    } else {
      const auto todas = perf::pendientes();
      m.muestras.assign(todas.begin() + static_cast<long>(m.desde), todas.end());
      ++actual;
      empezar();
    }
    l.set_control_flow(window::ControlFlow::poll());
  }
};

double mediana(const std::vector<perf::FrameSample>& s, double perf::FrameSample::*campo) {
  std::vector<double> v;
  for (const auto& x : s) v.push_back(x.*campo);
  return bench::median(std::move(v));
}

}  // namespace

int main() {
  // Every frame keeps its sample; no report is written while the benchmark runs.
  ::setenv("QUORVEL_PERF", "1000000", 1);
  auto creado = window::EventLoop<Ev>::create();
  if (!creado) {
    std::fprintf(stderr, "bench_frame: %s\n", creado.error().display().c_str());
    return 1;
  }
  Banco b(*creado);
  const unsigned todos = std::max(1u, std::thread::hardware_concurrency());
  b.medidas.resize(2);
  b.medidas[0].hilos = 2;
  b.medidas[1].hilos = todos;
  if (!creado->run_app(b)) return 1;
  for (std::size_t i = 0; i < b.medidas.size(); ++i) {
    const auto& s = b.medidas[i].muestras;
    const std::string n =
        b.medidas[i].hilos == todos ? "threads_all" : fmt::format("threads_{}", b.medidas[i].hilos);
    struct Paso {
      const char* nombre;
      double perf::FrameSample::*campo;
    } pasos[] = {{"acquire", &perf::FrameSample::acquire_us},
                 {"view", &perf::FrameSample::view_us},
                 {"mount", &perf::FrameSample::mount_us},
                 {"layout", &perf::FrameSample::layout_us},
                 {"paint", &perf::FrameSample::paint_us},
                 {"raster", &perf::FrameSample::raster_us},
                 {"gpu", &perf::FrameSample::gpu_us},
                 {"present", &perf::FrameSample::present_us},
                 {"wait_surface_texture", &perf::FrameSample::espera_us},
                 {"present_on_its_thread", &perf::FrameSample::present_hilo_us}};
    for (const Paso& p : pasos)
      fmt::print("full_frame_{}_{}: {:.3f} ms\n", p.nombre, n, mediana(s, p.campo) / 1000);
    std::vector<double> total;
    for (const auto& x : s) total.push_back((x.acquire_us + x.total_us) / 1000);
    fmt::print("full_frame_{}: {:.3f} ms\n", n, bench::median(total));
    fmt::print("fast_path_{}: {:.3f} ms\n", n, bench::median(b.medidas[i].rapido_ms));
    fmt::print("fast_path_at_60hz_tick_{}: {:.3f} ms\n", n, bench::median(b.medidas[i].al_tick_ms));
  }
  fmt::print("threads_all_count: {} threads\n", todos);
}
