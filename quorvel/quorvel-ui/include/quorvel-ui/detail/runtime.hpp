#pragma once
// The runtime: the event loop's application handler, generic over one application type. It owns
// the primary window and everything built for it (`RuntimeState`), the application's model, and
// the handle other threads post through. The handlers' bodies that are not written here are in
// input_runtime.hpp, redraw.hpp and secondary_runtime.hpp; runtime_impl.hpp gathers them all.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/adapter.hpp"
#include "fatal/fatal.hpp"
#include "input-vocabulary/entrada.hpp"
#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/compositors.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"
#include "quorvel-raster/renderer.hpp"
#include "quorvel-text/typesetter.hpp"
#include "quorvel-ui/a11y.hpp"
#include "quorvel-ui/app.hpp"
#include "quorvel-ui/detail/a11y_rt.hpp"
#include "quorvel-ui/detail/gpu_factory.hpp"
#include "quorvel-ui/detail/state.hpp"
#include "quorvel-ui/eventloop/perf.hpp"
#include "quorvel-ui/eventloop/secondary.hpp"
#include "quorvel-ui/eventloop/teclas.hpp"
#include "quorvel-ui/eventloop/timing.hpp"
#include "quorvel-ui/eventloop/vigia.hpp"
#include "quorvel-ui/handle.hpp"
#include "window/event_loop.hpp"

namespace quorvel_ui::detail {

template <App A>
class Runtime final : public window::ApplicationHandler<UserEvent<typename A::Msg>> {
 public:
  using Model = typename A::Model;
  using Msg = typename A::Msg;
  using Event = UserEvent<Msg>;

  explicit Runtime(Handle<Msg> h, a11y::AdapterFactory adaptadores = &a11y::adapter_for,
                   GpuFactory factory = system_gpu())
      : handle(std::move(h)), adaptadores_(std::move(adaptadores)), factory_(std::move(factory)) {}

  // The window, its state and the model go before the handle.
  ~Runtime() override {
    state.reset();
    parked_model.reset();
  }

  Handle<Msg> handle;
  std::optional<RuntimeState<A>> state;
  std::optional<Model> parked_model;
  std::optional<std::uint64_t> emulated_touch;
  // In the order they were opened.
  std::vector<eventloop::SecondaryState<Msg>> secondary_windows;

  void resumed(window::ActiveEventLoop& loop) override {
    if (state) return;
    eventloop::timing_hito("resumed:entrada");
    auto creada = loop.create_window(window::WindowAttributes{
        std::string(TITULO_VENTANA), window::LogicalSize{ANCHO_VENTANA, ALTO_VENTANA}, false});
    if (!creada) fatal::fatal("create window", creada.error());
    std::shared_ptr<window::Window> ventana = std::move(*creada);

    const auto* proxy = handle.proxy();
    if (std::holds_alternative<typename Handle<Msg>::SinLoop>(handle.kind()))
      fatal::fatal("resumed sin event loop real", "");
    if (!proxy) fatal::fatal("el runtime nunca corre con un handle lifteado", "");

    // The adapter exists before the window is first shown; its handlers only forward.
    auto accesibilidad = adaptadores_(*ventana, manejadores_accesibilidad(*proxy, ventana->id()));
    ventana->set_visible(true);

    eventloop::timing_hito("resumed:antes-de-Hal");
    auto hal = factory_.hal(ventana->gpu_handle());
    if (!hal) fatal::fatal("hal", hal.error().display());
    eventloop::timing_hito("resumed:Hal-listo");
    auto surface = quorvel_hal::WindowSurface::create(*hal, ventana->gpu_handle());
    if (!surface) fatal::fatal("surface", surface.error().display());
    if (factory_.own_present_thread) surface->presentar_aparte();
    auto renderer = quorvel_raster::Renderer::create(*hal);
    if (!renderer) fatal::fatal("renderer", renderer.error().display());
    eventloop::timing_hito("resumed:renderer-listo");
    quorvel_hal::OverlayCompositor overlay(hal->device);
    quorvel_hal::BlurCompositor blur(hal->device);
    quorvel_hal::ColorFilterCompositor color_filter(hal->device);
    auto typesetter = std::make_unique<quorvel_text::Typesetter>();

    ventana->request_redraw();
    Model model = obtener_modelo();

    RuntimeState<A>& s = state.emplace();
    s.window = std::move(ventana);
    s.gpu = std::move(*hal);
    s.surface.emplace(std::move(*surface));
    s.renderer.emplace(std::move(*renderer));
    s.overlay_compositor.emplace(std::move(overlay));
    s.blur.emplace(std::move(blur));
    s.color_filter.emplace(std::move(color_filter));
    s.typesetter = std::move(typesetter);
    // The hint's value is the report period; the detector keeps its own thresholds.
    if (eventloop::perf::boundary_hint()) s.boundary_detector.emplace();
    s.accesibilidad = std::move(accesibilidad);
    s.model = std::move(model);
  }

  void suspended(window::ActiveEventLoop&) override {
    secondary_windows.clear();
    if (state) {
      if (state->model) parked_model = std::move(state->model);
      state.reset();
    }
    emulated_touch.reset();
  }

  void window_event(window::ActiveEventLoop& loop, window::WindowId id,
                    window::WindowEvent event) override;
  void handle_primary_window_event(window::ActiveEventLoop& loop, window::WindowEvent event);
  void handle_keyboard(window::ActiveEventLoop& loop, const window::KeyboardInput& key);

  // The pointer over the primary window; the handlers read the stored cursor position.
  void handle_left_press(window::ActiveEventLoop& loop);
  void handle_left_release(window::ActiveEventLoop& loop);
  void handle_right_press();
  void handle_right_release();
  void handle_middle_press();
  void pointer_moved(window::ActiveEventLoop& loop);
  void end_drag_on_focus_loss();
  void handle_wheel(const window::ScrollDelta& delta);
  void process_wheel(const Handle<Msg>& h, float dx, float dy);
  void handle_pinch(double delta, window::TouchPhase phase);
  void handle_rotation(float degrees, window::TouchPhase phase);
  template <class Hit, class Send>
  void gesture_at_cursor(Hit hit, Send send);

  // Secondary windows (secondary_runtime.hpp).
  void handle_secondary_event(window::ActiveEventLoop& loop, std::size_t i,
                              window::WindowEvent event);
  void dispatch_model(Msg msg, std::source_location site = std::source_location::current());
  void dispatch_and_render_secondary(std::size_t i, Msg msg);
  void render_secondary(std::size_t i);

  void user_event(window::ActiveEventLoop& loop, Event event) override {
    eventloop::perf::CronometroOtros cronometro;
    std::visit([&](auto& e) { manejar(loop, e); }, event.caso);
  }

  void about_to_wait(window::ActiveEventLoop& loop) override {
    eventloop::perf::CronometroOtros cronometro;
    // Suspended (or not yet resumed): the deadlines went with the window, so nothing is due and
    // the loop sleeps until the next event. A wake-up left over from before would poll on once
    // it has passed.
    if (!state) {
      loop.set_control_flow(window::ControlFlow::wait());
      return;
    }
    RuntimeState<A>& s = *state;
    const Clock::time_point now = loop.now();
    bool poll = false;

    if (!s.platform_key_repeat && s.key_repeat && s.key_repeat->deadline <= now) {
      if (!s.key_repeat_polled) {
        // One more pass first: a release already queued cancels the repeat before it fires.
        s.key_repeat_polled = true;
        poll = true;
      } else {
        const window::KeyboardInput copia = s.key_repeat->event;
        s.key_repeat->deadline = now + std::chrono::milliseconds(40);
        s.key_repeat_polled = false;
        const quorvel_entrada::KeyEvent ev{eventloop::tecla_de_ventana(copia.logical_key),
                                           copia.text, s.modifiers,
                                           quorvel_entrada::KeyState::Pressed, true};
        if (auto msg = A::on_key(modelo(), ev)) aplicar(std::move(*msg));
      }
    }

    if (state && state->long_press && state->long_press->deadline <= now) {
      PendingLongPress<Msg> lp = std::move(*state->long_press);
      state->long_press.reset();
      std::optional<Msg> msg;
      if (auto* h = std::get_if<typename PendingLongPress<Msg>::Handler>(&lp.action))
        msg = h->handler(h->x, h->y, h->width, h->height);
      else
        msg = std::move(std::get<std::optional<Msg>>(lp.action));
      if (msg) aplicar(std::move(*msg));
    }

    if (state && state->pending_click) {
      PendingClick<Msg>& pc = *state->pending_click;
      if (pc.msg && pc.released && pc.deadline && *pc.deadline <= now) {
        Msg msg = std::move(*pc.msg);
        pc.msg.reset();
        aplicar(std::move(msg));
      }
    }

    if (!state) return;
    if (poll) {
      loop.set_control_flow(window::ControlFlow::poll());
      return;
    }
    loop.set_control_flow(siguiente_espera(*state));
  }

  // The earliest pending deadline; of equal ones the first in this order: long press, key repeat,
  // deferred click.
  static window::ControlFlow siguiente_espera(const RuntimeState<A>& s) {
    std::optional<Clock::time_point> t;
    auto candidato = [&](Clock::time_point c) {
      if (!t || c < *t) t = c;
    };
    if (s.long_press) candidato(s.long_press->deadline);
    if (s.key_repeat && !s.platform_key_repeat) candidato(s.key_repeat->deadline);
    if (s.pending_click && s.pending_click->msg && s.pending_click->released &&
        s.pending_click->deadline)
      candidato(*s.pending_click->deadline);
    return t ? window::ControlFlow::wait_until(*t) : window::ControlFlow::wait();
  }

  // Every message path ends here: the model goes through the watched update, the frame's cache
  // is discarded and the primary window asked for a redraw.
  void aplicar(Msg msg, std::source_location site = std::source_location::current()) {
    RuntimeState<A>& s = *state;
    if (!s.model) fatal::fatal("model", "el modelo no está en el estado");
    Model anterior = std::move(*s.model);
    s.model.reset();
    s.model = eventloop::vigia::aplicar_update<A>(std::move(anterior), std::move(msg), site);
    s.invalidar_render();
    s.window->request_redraw();
  }

  // Replaces the primary window's whole GPU stack after a device loss, keeping the model, the view
  // state and the window. A failed attempt is retried after the next redraw.
  void rebuild_gpu_after_device_loss() {
    if (!state) return;
    RuntimeState<A>& s = *state;
    s.needs_gpu_rebuild = false;
    std::shared_ptr<window::Window> ventana = s.window;
    // The native surface goes before a new device exists.
    if (s.surface) s.surface->soltar_vk_surface();
    auto nuevo = factory_.recreate(ventana->gpu_handle());
    if (!nuevo) {
      aviso::escribir(
          "quorvel-ui: rebuild de device tras DeviceLost falló: {}; reintento al próximo frame",
          nuevo.error().display());
      s.needs_gpu_rebuild = true;
      ventana->request_redraw();
      return;
    }
    auto& [hal, surface] = *nuevo;
    auto renderer = quorvel_raster::Renderer::create(hal);
    if (!renderer) {
      aviso::escribir(
          "quorvel-ui: el renderer {} no se pudo rehacer tras DeviceLost: {}; reintento al "
          "próximo frame",
          quorvel_raster::VECTOR_RENDERER_NAME, renderer.error().display());
      s.needs_gpu_rebuild = true;
      ventana->request_redraw();
      return;
    }
    s.overlay_compositor.emplace(hal.device);
    s.blur.emplace(hal.device);
    s.color_filter.emplace(hal.device);
    s.surface.reset();
    s.surface.emplace(std::move(surface));
    if (factory_.own_present_thread) s.surface->presentar_aparte();
    s.renderer.emplace(std::move(*renderer));
    s.gpu = std::move(hal);
    quorvel_hal::DEVICE_PERDIDO_GLOBAL.store(false);
    // The retained scene belongs to the old renderer.
    s.invalidar_render();
    s.frame_gpu_passes = GPU_NO_FRAME;
    s.over_scratch.reset();
    s.last_over_fingerprint.reset();
    ventana->request_redraw();
    for (auto& sec : secondary_windows) {
      auto nueva = quorvel_hal::WindowSurface::create(*s.gpu, sec.window->gpu_handle());
      if (!nueva) {
        aviso::escribir(
            "quorvel-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: "
            "{}",
            nueva.error().display());
        continue;
      }
      sec.surface.reset();
      sec.surface.emplace(std::move(*nueva));
      sec.cached.reset();
      sec.window->request_redraw();
    }
    aviso::escribir(
        "quorvel-ui: stack GPU reconstruido tras DeviceLost "
        "(device+surface+renderer+compositores+{} secundaria/s).",
        secondary_windows.size());
  }

 private:
  // ---- user events
  void manejar(window::ActiveEventLoop&, typename Event::Msg& e) {
    if (state) aplicar(std::move(e.msg));
  }
  void manejar(window::ActiveEventLoop& loop, typename Event::Exit&) { loop.exit(); }
  void manejar(window::ActiveEventLoop& loop, typename Event::OpenWindow& e);
  void manejar(window::ActiveEventLoop&, typename Event::CloseWindow& e) {
    for (auto it = secondary_windows.begin(); it != secondary_windows.end(); ++it)
      if (it->id == e.id) {
        secondary_windows.erase(it);
        return;
      }
  }
  void manejar(window::ActiveEventLoop&, typename Event::SetMinimized& e) {
    if (state) state->window->set_minimized(e.minimized);
  }
  void manejar(window::ActiveEventLoop&, typename Event::SetFullscreen& e) {
    if (state) state->window->set_fullscreen(e.fullscreen);
  }
  void manejar(window::ActiveEventLoop&, typename Event::Wake&) {}
  void manejar(window::ActiveEventLoop&, typename Event::Text& e) {
    if (state) (void)modelo();
    e.text.clear();
  }
  void manejar(window::ActiveEventLoop&, typename Event::PickFile& e) {
    (void)e.reply.enviar(std::nullopt);
  }
  void manejar(window::ActiveEventLoop&, typename Event::Accessibility& e) {
    if (!state) return;
    std::visit([&](auto& x) { accesibilidad(x); }, e.event);
  }
  void accesibilidad(PedidoArbolInicial&) {
    RuntimeState<A>& s = *state;
    if (!s.render_cache)
      s.window->request_redraw();
    else
      eventloop::push_a11y_tree<A>(s);
  }
  void accesibilidad(AccesibilidadDesactivada&) {}
  // Actions name nodes of the tree published last: the cached frame's, or, between a message and
  // the next frame, the one the message set aside. A game that ticks every 33 ms spends much of
  // each tick between the two, and an action dropped there would be lost to its user.
  void accesibilidad(PedidoAccion& p) {
    RuntimeState<A>& s = *state;
    const a11y::ActionRequest r = std::move(p.pedido);
    const quorvel_compositor::Mounted<Msg>* mounted = nullptr;
    const layout_bridge::ComputedLayout* layout = nullptr;
    if (s.render_cache) {
      mounted = &s.render_cache->mounted;
      layout = &s.render_cache->layout;
    } else if (s.prev_mounted && s.prev_layout) {
      mounted = &*s.prev_mounted;
      layout = &*s.prev_layout;
    }
    if (r.target < a11y_arbol::EXTERNO_BASE || !mounted) {
      const auto i = a11y_arbol::mounted_idx_for(r.target);
      if (!i || !mounted || *i >= mounted->nodes.size()) return;
      switch (r.action) {
        case a11y::Action::Click:
        case a11y::Action::Collapse:
        case a11y::Action::Expand:
          if (auto m = a11y_arbol::accion_propia<Msg>(mounted->nodes, *layout, *i, r.action))
            aplicar(std::move(*m));
          return;
        case a11y::Action::Focus:
          s.focus = mounted->nodes[*i].raro().focus_key;
          (void)modelo();
          s.invalidar_render();
          s.window->request_redraw();
          return;
        default:
          return;
      }
    }
    if (auto m = a11y_arbol::accion_externa<Msg>(mounted->nodes, *layout, r.target, r.action))
      aplicar(std::move(*m));
  }

  const Model& modelo() const {
    if (!state->model) fatal::fatal("model", "el modelo no está en el estado");
    return *state->model;
  }

  a11y::Handlers manejadores_accesibilidad(const typename Handle<Msg>::Proxy& proxy,
                                           window::WindowId id) {
    auto enviar = [proxy, id](EventoAccesibilidad e) {
      (void)proxy.send_event(Event{typename Event::Accessibility{id, std::move(e)}});
    };
    return a11y::Handlers{
        [enviar] { enviar(PedidoArbolInicial{}); },
        [enviar](a11y::ActionRequest r) { enviar(PedidoAccion{std::move(r)}); },
        [enviar] { enviar(AccesibilidadDesactivada{}); },
    };
  }

  // The model parked at the last suspension, or a new one from `init` (once per process).
  Model obtener_modelo() {
    if (parked_model) {
      Model m = std::move(*parked_model);
      parked_model.reset();
      return m;
    }
    const auto start = std::chrono::steady_clock::now();
    Model m = A::init(handle);
    const double ms = eventloop::vigia::ms_desde(start);
    const double umbral = eventloop::vigia::umbral_ms();
    if (umbral > 0 && ms >= umbral)
      aviso::escribir(
          "quorvel: init tardó {:.0f} ms antes del primer cuadro — corre DENTRO de `resumed`, con "
          "la ventana ya creada, así que eso es la ventana congelada (ver "
          "COMPUTO-FUERA-DEL-HILO-UI.md)",
          ms);
    return m;
  }

  a11y::AdapterFactory adaptadores_;
  GpuFactory factory_;
};

}  // namespace quorvel_ui::detail
