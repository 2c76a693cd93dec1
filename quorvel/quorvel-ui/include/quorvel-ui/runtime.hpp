#pragma once
// The runtime: the event loop's application handler, generic over one application type. It owns
// the primary window and everything built for it (`RuntimeState`), the application's model, and
// the handle other threads post through.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <a11y/adapter.hpp>
#include <fatal/fatal.hpp>
#include <input-vocabulary/entrada.hpp>
#include <layout-bridge/computed_layout.hpp>
#include <window/event_loop.hpp>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-ui/app.hpp"
#include "quorvel-ui/eventloop/teclas.hpp"
#include "quorvel-ui/eventloop/timing.hpp"
#include "quorvel-ui/eventloop/vigia.hpp"
#include "quorvel-ui/file_drop.hpp"
#include "quorvel-ui/handle.hpp"

namespace quorvel_ui {

using Clock = window::Clock;

inline constexpr std::string_view TITULO_VENTANA = "tessaro · qerl";
inline constexpr double ANCHO_VENTANA = 1280;
inline constexpr double ALTO_VENTANA = 760;

// What the last full frame of the primary window left for the fast path and for hit testing.
// Present means the frame's tree and layout are current for the current model and size.
template <class Msg>
struct RenderCache {
  layout_bridge::ComputedLayout layout;
  std::optional<std::size_t> drop_target;
};

// A software key repeat: when it is due next and the press it repeats.
struct KeyRepeat {
  Clock::time_point deadline;
  window::KeyboardInput evento;
};

// A long press waiting for its deadline: the node's handler with the pressed point relative to
// the node's box and the box's size, or the node's fixed message.
template <class Msg>
struct PendingLongPress {
  struct Handler {
    quorvel_compositor::PointHandler<Msg> handler;
    float x = 0, y = 0, width = 0, height = 0;
  };
  std::variant<Handler, std::optional<Msg>> accion;
  window::PhysicalPosition press;
  Clock::time_point deadline;
};

// A click whose message waits until the double-tap window has passed.
template <class Msg>
struct PendingClick {
  std::optional<Clock::time_point> deadline;
  window::PhysicalPosition press;
  std::optional<Msg> msg;
  bool released = false;
};

// Everything built for the primary window, released as a whole at suspension and exit.
template <class A>
struct RuntimeState {
  using Model = typename A::Model;
  using Msg = typename A::Msg;

  std::shared_ptr<window::Window> window;
  std::unique_ptr<a11y::Adapter> accesibilidad;

  std::optional<Model> model;

  std::optional<RenderCache<Msg>> render_cache;
  std::optional<layout_bridge::ComputedLayout> prev_layout;

  window::PhysicalPosition cursor;
  quorvel_entrada::Modifiers modifiers;
  std::optional<std::uint64_t> focus;
  std::optional<KeyRepeat> key_repeat;
  bool key_repeat_polled = false;
  bool platform_key_repeat = false;
  std::optional<PendingLongPress<Msg>> long_press;
  std::optional<PendingClick<Msg>> pending_click;
  std::optional<std::pair<float, float>> pending_wheel;
  std::optional<file_drop::Puente> bridge;

  // Discards the last frame's cache, keeping its tree and layout for the next frame to recycle.
  // Never asks for a redraw itself: its callers do.
  void invalidar_render() {
    if (!render_cache) return;
    RenderCache<Msg> cache = std::move(*render_cache);
    render_cache.reset();
    prev_layout = std::move(cache.layout);
  }
};

template <App A>
class Runtime final : public window::ApplicationHandler<UserEvent<typename A::Msg>> {
 public:
  using Model = typename A::Model;
  using Msg = typename A::Msg;
  using Event = UserEvent<Msg>;

  explicit Runtime(Handle<Msg> h, a11y::AdapterFactory adaptadores = &a11y::adapter_for)
      : handle(std::move(h)), adaptadores_(std::move(adaptadores)) {}

  // The window, its state and the model go before the handle.
  ~Runtime() override {
    state.reset();
    parked_model.reset();
  }

  Handle<Msg> handle;
  std::optional<RuntimeState<A>> state;
  std::optional<Model> parked_model;
  std::optional<std::uint64_t> emulated_touch;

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

    ventana->request_redraw();
    Model model = obtener_modelo();

    RuntimeState<A>& s = state.emplace();
    s.window = std::move(ventana);
    s.accesibilidad = std::move(accesibilidad);
    s.model = std::move(model);
  }

  void suspended(window::ActiveEventLoop&) override {
    if (state) {
      if (state->model) parked_model = std::move(state->model);
      state.reset();
    }
    emulated_touch.reset();
  }

  void window_event(window::ActiveEventLoop& loop, window::WindowId,
                    window::WindowEvent event) override {
    if (!state) return;
    if (std::holds_alternative<window::ev::CloseRequested>(event)) {
      loop.exit();
    } else if (auto* m = std::get_if<window::ev::ModifiersChanged>(&event)) {
      state->modifiers = eventloop::modificadores_de(m->state);
    }
  }

  void user_event(window::ActiveEventLoop& loop, Event event) override {
    if (auto* m = std::get_if<typename Event::Msg>(&event.caso)) {
      if (state) aplicar(std::move(m->msg));
    } else if (std::holds_alternative<typename Event::Exit>(event.caso)) {
      loop.exit();
    }
  }

  void about_to_wait(window::ActiveEventLoop& loop) override {
    if (!state) return;
    RuntimeState<A>& s = *state;
    const Clock::time_point now = loop.now();
    bool poll = false;

    if (!s.platform_key_repeat && s.key_repeat && s.key_repeat->deadline <= now) {
      if (!s.key_repeat_polled) {
        // One more pass first: a release already queued cancels the repeat before it fires.
        s.key_repeat_polled = true;
        poll = true;
      } else {
        const window::KeyboardInput copia = s.key_repeat->evento;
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
      if (auto* h = std::get_if<typename PendingLongPress<Msg>::Handler>(&lp.accion))
        msg = h->handler(h->x, h->y, h->width, h->height);
      else
        msg = std::move(std::get<std::optional<Msg>>(lp.accion));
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

 private:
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
};

}  // namespace quorvel_ui
