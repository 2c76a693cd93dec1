#pragma once
// The runtime's handling of window events: routing, touch emulation, the primary window's event
// table and the keyboard. Included by runtime.hpp after the runtime's declaration.
#include <filesystem>

#include "quorvel-ui/runtime.hpp"

namespace quorvel_ui {

// The selectable node of a frame: in its overlay first, when it had one, then in the main tree.
template <class Msg>
std::optional<eventloop::input::Seleccionable> selectable_by_key(const RenderCache<Msg>& cache,
                                                                 std::uint64_t id) {
  using eventloop::input::selectable_node_in;
  if (cache.overlay)
    if (auto s = selectable_node_in(cache.overlay->mounted.nodes, cache.overlay->layout, id))
      return s;
  return selectable_node_in(cache.mounted.nodes, cache.layout, id);
}

// The selected part of the selection's node, when the node is still there and the cut is whole.
template <class Msg>
std::optional<std::string> texto_de_seleccion(const RenderCache<Msg>& cache,
                                              const eventloop::input::Seleccion& sel) {
  auto nodo = selectable_by_key(cache, sel.id);
  if (!nodo) return std::nullopt;
  return eventloop::input::cortar_seleccion(nodo->text.text, sel);
}

template <App A>
void Runtime<A>::window_event(window::ActiveEventLoop& loop, window::WindowId,
                              window::WindowEvent event) {
  if (std::holds_alternative<window::ev::RedrawRequested>(event)) {
    // The redraw is timed by the frame statistics themselves.
    if (!state) return;
    eventloop::handle_redraw<A>(*state, handle);
    if (state && state->needs_gpu_rebuild) rebuild_gpu_after_device_loss();
    return;
  }
  eventloop::perf::CronometroOtros cronometro;
  auto* touch = std::get_if<window::ev::Touch>(&event);
  if (!touch) return handle_primary_window_event(loop, std::move(event));

  // One finger stands in for the mouse; the others are ignored while it is down.
  using window::TouchPhase;
  if (emulated_touch ? *emulated_touch != touch->id : touch->phase != TouchPhase::Started) return;
  const window::ev::Touch t = *touch;
  auto mover = [&] {
    handle_primary_window_event(loop, window::ev::CursorMoved{t.device, t.location});
  };
  auto boton = [&](window::ElementState st) {
    handle_primary_window_event(loop,
                                window::ev::MouseInput{t.device, st, window::MouseButton::Left});
  };
  switch (t.phase) {
    case TouchPhase::Started:
      emulated_touch = t.id;
      mover();
      boton(window::ElementState::Pressed);
      break;
    case TouchPhase::Moved:
      mover();
      break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      emulated_touch.reset();
      mover();
      boton(window::ElementState::Released);
      break;
  }
}

template <App A>
void Runtime<A>::handle_primary_window_event(window::ActiveEventLoop& loop,
                                             window::WindowEvent event) {
  if (!state) return;
  RuntimeState<A>& s = *state;
  namespace ev = window::ev;
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Resized>) {
          if (s.surface) s.surface->resize(e.size.width, e.size.height);
          const window::Fullscreen f = s.window->fullscreen();
          if (f != s.fullscreen) s.fullscreen = f;
          s.window->request_redraw();
        } else if constexpr (std::is_same_v<E, ev::CloseRequested>) {
          loop.exit();
        } else if constexpr (std::is_same_v<E, ev::DroppedFile>) {
          if (auto msg = on_file_drop<A>(modelo(), std::filesystem::path(std::move(e.path))))
            aplicar(std::move(*msg));
        } else if constexpr (std::is_same_v<E, ev::Keyboard>) {
          handle_keyboard(loop, e.event);
        } else if constexpr (std::is_same_v<E, ev::ModifiersChanged>) {
          s.modifiers = eventloop::modificadores_de(e.state);
        } else if constexpr (std::is_same_v<E, ev::CursorMoved>) {
          s.cursor = e.position;
        } else if constexpr (std::is_same_v<E, ev::ScaleFactorChanged>) {
          s.window->request_redraw();
        }
      },
      event);
}

template <App A>
void Runtime<A>::handle_keyboard(window::ActiveEventLoop& loop, const window::KeyboardInput& k) {
  RuntimeState<A>& s = *state;
  eventloop::depurar_tecla(k, s.modifiers);
  const bool pulsada = k.state == window::ElementState::Pressed;

  if (k.repeat) {
    // The platform repeats keys itself: the software repeat stands down for good.
    s.platform_key_repeat = true;
    s.key_repeat.reset();
  } else if (pulsada) {
    if (!s.platform_key_repeat && eventloop::se_repite(k, s.modifiers)) {
      s.key_repeat = KeyRepeat{loop.now() + std::chrono::milliseconds(600), k};
      s.key_repeat_polled = false;
    } else {
      s.key_repeat.reset();
    }
  } else if (s.key_repeat && s.key_repeat->evento.logical_key == k.logical_key) {
    s.key_repeat.reset();
  }

  quorvel_entrada::KeyEvent evento{
      eventloop::tecla_de_ventana(k.logical_key), k.text, s.modifiers,
      pulsada ? quorvel_entrada::KeyState::Pressed : quorvel_entrada::KeyState::Released, k.repeat};
  if (pulsada) {
    if ((s.modifiers.ctrl || s.modifiers.meta) && eventloop::key_is_char(evento.key, 'c') &&
        s.selection && s.render_cache) {
      if (auto texto = texto_de_seleccion(*s.render_cache, *s.selection);
          texto && !texto->empty()) {
        // A clipboard that refuses the text still consumes the shortcut.
        (void)eventloop::input::copy_to_clipboard(loop, *texto);
        return;
      }
    }
  }
  if (auto msg = A::on_key(modelo(), evento)) aplicar(std::move(*msg));
}

}  // namespace quorvel_ui
