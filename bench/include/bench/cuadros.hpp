// Whole frames of an application's primary window on the real GPU stack (run under Xvfb on
// lavapipe), as the runtime makes them: full frames follow a message each (view to on screen);
// fast-path frames are redraws with nothing changed, first back to back (each waits for the
// present before it), then one per 60 Hz tick as an application's redraws come. Every setting (a
// raster thread count and a presentation) runs in turn in one window.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.hpp"
#include "quorvel-ui/run.hpp"

namespace bench {

namespace cuadros {

namespace perf = quorvel_ui::eventloop::perf;
using Clock = std::chrono::steady_clock;

struct Medida {
  unsigned hilos = 0;
  quorvel_hal::Presentation presentacion = quorvel_hal::Presentation::Automatic;
  int llenos = 0, rapidos = 0, al_tick = 0;
  std::size_t desde = 0;  // the first sample of this setting
  std::vector<perf::FrameSample> muestras;
  std::vector<double> rapido_ms, al_tick_ms;
};

// Runs the runtime and, once the window is up, the frames of every setting in turn; `mensaje`
// makes the message of each full frame.
template <class App>
struct Banco : window::ApplicationHandler<quorvel_ui::UserEvent<typename App::Msg>> {
  using Msg = typename App::Msg;
  using Ev = quorvel_ui::UserEvent<Msg>;
  Banco(window::EventLoop<Ev>& loop, Msg (*mensaje)())
      : rt(quorvel_ui::Handle<Msg>(
            typename quorvel_ui::Handle<Msg>::ConProxy{loop.create_proxy()})),
        mensaje_(mensaje) {}
  quorvel_ui::detail::Runtime<App> rt;
  Msg (*mensaje_)();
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
    // The old surface goes first: a window has one swapchain at a time.
    s.surface.reset();
    auto surface = quorvel_hal::WindowSurface::create(*s.gpu, s.window->gpu_handle(),
                                                      medidas[actual].presentacion);
    if (!surface) {
      std::fprintf(stderr, "bench: %s\n", surface.error().display().c_str());
      std::exit(1);
    }
    s.surface.emplace(std::move(*surface));
    s.surface->presentar_aparte();
    s.renderer.emplace(*quorvel_raster::Renderer::create(*s.gpu, medidas[actual].hilos));
    s.invalidar_render();
    s.frame_gpu_passes = quorvel_ui::detail::GPU_NO_FRAME;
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
      rt.aplicar(mensaje_());
    } else if (m.llenos < LLENOS) {
      ++m.llenos;
      rt.aplicar(mensaje_());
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

inline double mediana(const std::vector<perf::FrameSample>& s, double perf::FrameSample::*campo) {
  std::vector<double> v;
  for (const auto& x : s) v.push_back(x.*campo);
  return bench::median(std::move(v));
}

inline void imprimir_carga(const char* cuando) {
  double carga[3] = {};
  if (getloadavg(carga, 3) == 3)
    fmt::print("load_average_{}: {:.2f} {:.2f} {:.2f}\n", cuando, carga[0], carga[1], carga[2]);
}

}  // namespace cuadros

// Runs every setting (2 threads and all, each with the window's own presentation and through the
// swapchain) and prints each step's median of the full frames named with `prefijo` and of the
// fast-path frames named with `rapido`. False when there is no event loop (no display).
template <class App>
bool medir_cuadros(const std::string& prefijo, const std::string& rapido,
                   typename App::Msg (*mensaje)()) {
  using namespace cuadros;
  // Every frame keeps its sample; no report is written while the benchmark runs.
  ::setenv("QUORVEL_PERF", "1000000", 1);
  auto creado = window::EventLoop<typename Banco<App>::Ev>::create();
  if (!creado) {
    std::fprintf(stderr, "bench: %s\n", creado.error().display().c_str());
    return false;
  }
  Banco<App> b(*creado, mensaje);
  const unsigned todos = std::max(1u, std::thread::hardware_concurrency());
  for (const auto p : {quorvel_hal::Presentation::Automatic, quorvel_hal::Presentation::Swapchain})
    for (const unsigned hilos : {2u, todos}) {
      b.medidas.emplace_back();
      b.medidas.back().hilos = hilos;
      b.medidas.back().presentacion = p;
    }
  imprimir_carga("before");
  if (!creado->run_app(b)) return false;
  imprimir_carga("after");
  for (const Medida& m : b.medidas) {
    const auto& s = m.muestras;
    std::string n = m.hilos == todos ? "threads_all" : fmt::format("threads_{}", m.hilos);
    if (m.presentacion == quorvel_hal::Presentation::Swapchain) n += "_swapchain";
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
      fmt::print("{}_{}_{}: {:.3f} ms\n", prefijo, p.nombre, n, mediana(s, p.campo) / 1000);
    std::vector<double> total;
    for (const auto& x : s) total.push_back((x.acquire_us + x.total_us) / 1000);
    fmt::print("{}_{}: {:.3f} ms\n", prefijo, n, bench::median(total));
    fmt::print("{}_{}: {:.3f} ms\n", rapido, n, bench::median(m.rapido_ms));
    fmt::print("{}_at_60hz_tick_{}: {:.3f} ms\n", rapido, n, bench::median(m.al_tick_ms));
  }
  fmt::print("threads_all_count: {} threads\n", todos);
  return true;
}

}  // namespace bench
