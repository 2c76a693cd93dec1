/*
 * Turns the primary window's raw events into runtime state changes and application messages.
 * window_event sorts each event: secondary windows by id, redraws to the frame path, touches into
 * emulated mouse events, and everything else into handle_primary_window_event, which dispatches on
 * the event's type to the keyboard, button, movement, wheel and gesture handlers. These handlers
 * share the RuntimeState: the hit cache in render_cache (built on demand when absent), the cursor,
 * focus, selection, hover, and the pending click, right click, long press and drag that a press
 * sets up and later movement or the release consumes or cancels. Messages reach the application
 * through aplicar or aplicar_conservando, after which the state and the cache are checked again.
 */
#pragma once
// The runtime's handling of window events: routing, touch emulation, the primary window's event
// table, the keyboard, the pointer buttons, pointer movement, the wheel and gestures.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-ui/detail/input_state.hpp"
#include "quorvel-ui/detail/redraw.hpp"
#include "quorvel-ui/detail/runtime.hpp"

namespace quorvel_ui::detail {

template <App A>
void Runtime<A>::window_event(window::ActiveEventLoop& loop, window::WindowId id,
                              window::WindowEvent event) {
  // Computed before the secondary windows are matched, so their non-redraw events are timed by the
  // stopwatch too; the stopwatch lives until the call returns.
  const bool redraw = std::holds_alternative<window::ev::RedrawRequested>(event);
  // Redraws are timed by the frame statistics themselves; everything else counts as other work.
  std::optional<eventloop::perf::CronometroOtros> cronometro;
  if (!redraw) cronometro.emplace();
  // A secondary window whose id matches takes the event, and the primary window's handling never
  // sees it.
  for (std::size_t i = 0; i < secondary_windows.size(); ++i)
    if (secondary_windows[i].window_id == id)
      return handle_secondary_event(loop, i, std::move(event));
  if (redraw) {
    // A redraw that arrives before the primary window's state exists is dropped.
    if (!state) return;
    eventloop::handle_redraw<A>(*state, handle, loop);
    // The state is checked again because it may be gone after the redraw; a redraw that flagged
    // device loss rebuilds the GPU stack before returning.
    if (state && state->needs_gpu_rebuild) rebuild_gpu_after_device_loss();
    return;
  }
  auto* touch = std::get_if<window::ev::Touch>(&event);
  if (!touch) return handle_primary_window_event(loop, std::move(event));

  // One finger stands in for the mouse; the others are ignored while it is down.
  using window::TouchPhase;
  // While a finger stands in for the mouse, only events carrying its id pass; with none down, only
  // a Started phase passes. For example, finger 3 starts and is emulated, finger 5 then starts and
  // is dropped (5 != 3), and finger 3's later moves pass.
  if (emulated_touch ? *emulated_touch != touch->id : touch->phase != TouchPhase::Started) return;
  const window::ev::Touch t = *touch;
  // The synthesized events go through the same primary handler as real mouse events, so cursor
  // tracking and button handling stay in one place.
  auto mover = [&] {
    handle_primary_window_event(loop, window::ev::CursorMoved{t.device, t.location});
  };
  auto boton = [&](window::ElementState st) {
    handle_primary_window_event(loop,
                                window::ev::MouseInput{t.device, st, window::MouseButton::Left});
  };
  switch (t.phase) {
    case TouchPhase::Started:
      // The cursor moves before the press, so the press is hit-tested at the finger's position.
      emulated_touch = t.id;
      mover();
      boton(window::ElementState::Pressed);
      break;
    case TouchPhase::Moved:
      mover();
      break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      // The finger is forgotten before the release is sent, so the next Started touch of any
      // finger can take over; the final move delivers the release at the finger's last position.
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
          // The surface takes the new physical size, the fullscreen state is refreshed from the
          // window, and a frame is requested for the new size.
          if (s.surface) s.surface->resize(e.size.width, e.size.height);
          const window::Fullscreen f = s.window->fullscreen();
          if (f != s.fullscreen) s.fullscreen = f;
          s.window->request_redraw();
        } else if constexpr (std::is_same_v<E, ev::CloseRequested>) {
          loop.exit();
        } else if constexpr (std::is_same_v<E, ev::DroppedFile>) {
          // Without an application handler the default gives no message, so the drop has no
          // effect.
          if (auto msg = on_file_drop<A>(modelo(), std::filesystem::path(std::move(e.path))))
            aplicar(std::move(*msg));
        } else if constexpr (std::is_same_v<E, ev::Keyboard>) {
          handle_keyboard(loop, e.event);
        } else if constexpr (std::is_same_v<E, ev::ModifiersChanged>) {
          s.modifiers = eventloop::modificadores_de(e.state);
        } else if constexpr (std::is_same_v<E, ev::CursorMoved>) {
          s.cursor = e.position;
          pointer_moved(loop);
        } else if constexpr (std::is_same_v<E, ev::Focused>) {
          // Losing focus ends a running drag with its End phase; gaining focus does nothing.
          if (!e.focused) end_drag_on_focus_loss();
        } else if constexpr (std::is_same_v<E, ev::MouseInput>) {
          using window::MouseButton;
          const bool pulsado = e.state == window::ElementState::Pressed;
          // Left and right buttons act on both press and release, the middle button only on press;
          // every other button is ignored.
          if (e.button == MouseButton::Left)
            pulsado ? handle_left_press(loop) : handle_left_release(loop);
          else if (e.button == MouseButton::Right)
            pulsado ? handle_right_press() : handle_right_release();
          else if (e.button == MouseButton::Middle && pulsado)
            handle_middle_press();
        } else if constexpr (std::is_same_v<E, ev::MouseWheel>) {
          handle_wheel(e.delta);
        } else if constexpr (std::is_same_v<E, ev::PinchGesture>) {
          handle_pinch(e.delta, e.phase);
        } else if constexpr (std::is_same_v<E, ev::RotationGesture>) {
          handle_rotation(e.delta, e.phase);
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

  // Repeat state changes before the key event reaches anyone, so a repeat or release updates the
  // software repeat even when Tab, copy or the application consumes the key.
  if (k.repeat) {
    // The platform repeats keys itself: the software repeat stands down for good.
    s.platform_key_repeat = true;
    s.key_repeat.reset();
  } else if (pulsada) {
    // A press arms the software repeat only while the platform has not yet shown it repeats and
    // the key qualifies; the stored time lies 600 ms after the press. Any other press clears a
    // repeat in progress.
    if (!s.platform_key_repeat && eventloop::se_repite(k, s.modifiers)) {
      s.key_repeat = KeyRepeat{loop.now() + std::chrono::milliseconds(600), k};
      s.key_repeat_polled = false;
    } else {
      s.key_repeat.reset();
    }
  } else if (s.key_repeat && s.key_repeat->event.logical_key == k.logical_key) {
    s.key_repeat.reset();
  }

  quorvel_entrada::KeyEvent evento{
      eventloop::tecla_de_ventana(k.logical_key), k.text, s.modifiers,
      pulsada ? quorvel_entrada::KeyState::Pressed : quorvel_entrada::KeyState::Released, k.repeat};
  if (pulsada) {
    const auto* nombrada = std::get_if<quorvel_entrada::Key::Named>(&evento.key.caso);
    // Tab is consumed only when a frame is cached and the focus order is non-empty; otherwise it
    // falls through to the application like any other key. The shift state is passed to the focus
    // step.
    if (nombrada && nombrada->key == quorvel_entrada::NamedKey::Tab && s.render_cache) {
      // Tab order is the main tree's, overlay or not.
      const std::vector<std::uint64_t> orden = quorvel_compositor::hit::focus_order(
          s.render_cache->mounted.nodes, s.render_cache->layout);
      if (!orden.empty()) {
        s.focus = quorvel_compositor::hit::next_focus(orden, s.focus, s.modifiers.shift);
        s.invalidar_render();
        s.window->request_redraw();
        return;
      }
    }
    // Ctrl or Meta with C copies only when a selection exists and its text is non-empty; an empty
    // selection lets the key reach the application.
    if ((s.modifiers.ctrl || s.modifiers.meta) && eventloop::key_is_char(evento.key, 'c') &&
        s.selection) {
      if (auto texto = texto_de_seleccion(eventloop::input::cache_de_entrada(s), *s.selection);
          texto && !texto->empty()) {
        // A clipboard that refuses the text still consumes the shortcut.
        (void)eventloop::input::copy_to_clipboard(loop, *texto);
        return;
      }
    }
  }
  // Every key event not consumed above, presses and releases alike, goes to the application.
  if (auto msg = A::on_key(modelo(), evento)) aplicar(std::move(*msg));
}

// ---- pointer buttons

template <App A>
void Runtime<A>::handle_left_press(window::ActiveEventLoop& loop) {
  namespace in = eventloop::input;
  namespace hit = quorvel_compositor::hit;
  if (!state) return;
  RuntimeState<A>& s = *state;
  // Whether a cache existed before this press is kept for the click diagnosis; building one here
  // guarantees the dereference below.
  const bool vigente = s.render_cache.has_value();
  if (!vigente) in::build_hit_cache(s);
  const window::PhysicalPosition cur = s.cursor;
  const float x = static_cast<float>(cur.x), y = static_cast<float>(cur.y);
  // Everything the press touches, found in one walk over the hit cache. A step below that
  // discards the cache ends the use of these nodes: the steps after it see no cache, as they
  // would see no hit on a tree that is gone.
  const HitTree<Msg> arbol = in::puntero(*s.render_cache);
  const auto& nodes = arbol.nodes;
  const auto& layout = arbol.layout;
  // One walk finds, for each role (click, focus, selection, double tap, long press, ripple), the
  // node the press lands on, if any.
  const in::PressHits toca = in::press_hits(arbol, x, y);
  if (in::click_diag_enabled())
    in::diagnosticar_click(nodes, layout, toca.click, cur.x, cur.y, vigente);

  // A screen click takes the whole press.
  if (auto i = toca.click; i && nodes[*i].raro().on_click_screen) {
    const auto r = layout.get(nodes[*i].node_id);
    // A box wider than half a pixel hands the handler its screen rectangle; otherwise it gets the
    // cursor point with zero size. The message waits for the release as a pending click with no
    // deadline.
    auto msg = r && r->w > 0.5f ? nodes[*i].raro().on_click_screen(r->x, r->y, r->w, r->h)
                                : nodes[*i].raro().on_click_screen(x, y, 0, 0);
    if (msg) s.pending_click = PendingClick<Msg>{std::nullopt, cur, std::move(msg), false};
    return;
  }
  // Focus. The new focus is shown at once, whatever else the press does.
  if (auto i = toca.focusable; i && nodes[*i].raro().focus_key != s.focus) {
    s.focus = nodes[*i].raro().focus_key;
    s.invalidar_render();
    s.window->request_redraw();
  }

  // Text selection: start one on selectable text, or clear the one there is.
  bool empezada = false;
  // The caret under the cursor becomes both ends of a new, empty selection marked as dragging; the
  // published selection is cleared until the release publishes the text.
  if (auto i = toca.selectable; s.render_cache && i && nodes[*i].text) {
    if (auto r = layout.get(nodes[*i].node_id)) {
      const auto texto = in::build_selectable_layout(*s.typesetter, *nodes[*i].text, r->w);
      const quorvel_text::Caret c = texto.caret_at(x - r->x, y - r->y);
      s.selection = in::Seleccion{c, c, *nodes[*i].raro().selectable, true};
      in::publicar_seleccion(std::nullopt);
      empezada = true;
    }
  }
  if (empezada) {
    s.invalidar_render();
    s.window->request_redraw();
  } else if (s.selection) {
    s.selection.reset();
    in::publicar_seleccion(std::nullopt);
    s.invalidar_render();
    s.window->request_redraw();
  }

  const Clock::time_point now = loop.now();
  bool doble = false;
  std::optional<Clock::time_point> plazo;

  // Double tap.
  if (auto i = toca.double_tap; s.render_cache && i) {
    const auto& r = nodes[*i].raro();
    // A qualifying second tap clears the last tap, so a third tap starts a new pair. For nodes
    // that defer the single tap, the first tap's pending click is dropped and this press's click
    // is suppressed through doble.
    if (in::double_tap_qualifies(s.last_tap, now, cur.x, cur.y)) {
      s.last_tap.reset();
      if (r.defer_single_tap) {
        s.pending_click.reset();
        doble = true;
      }
      std::optional<Msg> msg;
      if (r.on_double_tap_at) {
        const in::Local l = in::local_en(nodes[*i], layout, x, y);
        msg = r.on_double_tap_at(l.x, l.y, l.width, l.height);
      } else {
        msg = r.on_double_tap;
      }
      if (msg) aplicar(std::move(*msg));
    } else {
      // A first tap is recorded; nodes that defer their single tap set a deadline, now +
      // CLICK_DIFERIDO, that the click created below waits for.
      s.last_tap = in::UltimoToque{now, cur};
      if (r.defer_single_tap) plazo = now + in::CLICK_DIFERIDO;
    }
  }

  // Long press.
  if (auto i = toca.long_press; s.render_cache && i) {
    const auto& r = nodes[*i].raro();
    using LP = PendingLongPress<Msg>;
    // The long press only becomes pending here, due at now + PULSACION_LARGA; moving too far or
    // releasing cancels it.
    LP lp{std::optional<Msg>{}, cur, now + in::PULSACION_LARGA};
    if (r.on_long_press_at) {
      const in::Local l = in::local_en(nodes[*i], layout, x, y);
      lp.action = typename LP::Handler{r.on_long_press_at, l.x, l.y, l.width, l.height};
    } else {
      lp.action = r.on_long_press;
    }
    s.long_press = std::move(lp);
  }

  // Ripple.
  if (auto i = toca.ripple; s.render_cache && i) {
    const auto& rip = *nodes[*i].raro().ripple;
    // A ripple without a duration does nothing.
    if (rip.duration) {
      const in::Local l = in::local_en(nodes[*i], layout, x, y);
      s.ripples.trigger(rip.key, l.x, l.y, rip.color, *rip.duration, now);
      s.invalidar_render();
      s.window->request_redraw();
    }
  }

  // Click and drag start, on the hit cache or, when a step above discarded it, on a temporary one.
  std::optional<in::ClickHit<Msg>> golpe;
  std::optional<std::size_t> destino;
  // The drop target is hit-tested on the main tree only, not on an overlay.
  if (s.render_cache) {
    if (toca.click) golpe = in::click_hit_of(nodes, layout, *toca.click);
    const auto principal = s.render_cache->main_tree();
    destino = hit::hit_test_drop(principal.nodes, principal.layout, principal.index, x, y);
  } else {
    layout_bridge::LayoutTree tree;
    auto [mounted, layout] = in::montar_para_hits(s, tree, false);
    golpe = in::lookup_click_hit(mounted.nodes, layout, x, y);
  }
  if (!golpe) return;
  in::ClickHit<Msg>& g = *golpe;
  const in::Local l = in::local_de(g.rect, x, y);
  using Kind = in::DragHandlerKind<Msg>;
  // A drag starts with no velocity samples and no dwell, and the press position as its last
  // position.
  auto empezar = [&](Kind kind) {
    s.drag = in::DragState<Msg>{g.drag_value,   {},   std::move(kind), std::nullopt, cur,
                                g.drag_payload, false};
    s.window->request_redraw();
  };
  // A velocity drag wins over an offset drag (which needs the box), then a plain drag, then a
  // click. An offset drag's click-at message runs at once only with no drag value and no deadline;
  // otherwise it waits as a pending click, and a double tap suppresses it.
  if (g.on_drag_velocity) {
    empezar(Kind{typename Kind::Velocity{g.on_drag_velocity}});
  } else if (g.on_drag_at && g.rect) {
    if (g.on_click_at) {
      if (auto msg = g.on_click_at(l.x, l.y, l.width, l.height); msg && !doble) {
        if (!g.drag_value && !plazo)
          aplicar(std::move(*msg));
        else
          s.pending_click = PendingClick<Msg>{plazo, cur, std::move(msg), false};
      }
    }
    empezar(Kind{typename Kind::Offset{g.on_drag_at, l.x, l.y}});
  } else if (g.on_drag) {
    empezar(Kind{typename Kind::Simple{g.on_drag}});
    // Only a plain drag carrying a drag value marks the drop target under the press.
    if (g.drag_value && s.render_cache) s.render_cache->drop_target = destino;
  } else {
    // A click with a box and a click-at handler is asked at the local point, else the plain click
    // message is used; either way it waits for the release.
    std::optional<Msg> msg =
        g.on_click_at && g.rect ? g.on_click_at(l.x, l.y, l.width, l.height) : g.on_click;
    if (msg && !doble) s.pending_click = PendingClick<Msg>{plazo, cur, std::move(msg), false};
  }
}

template <App A>
void Runtime<A>::handle_left_release(window::ActiveEventLoop& loop) {
  namespace in = eventloop::input;
  namespace hit = quorvel_compositor::hit;
  if (!state) return;
  RuntimeState<A>& s = *state;
  const float x = static_cast<float>(s.cursor.x), y = static_cast<float>(s.cursor.y);
  // A drag cursor is reset, and the cursor is chosen again from what lies under the pointer, or
  // the code for none without a cache.
  if (s.cursor_icon != quorvel_compositor::CURSOR_NONE) {
    s.cursor_icon = quorvel_compositor::CURSOR_NONE;
    std::uint8_t code = quorvel_compositor::CURSOR_NONE;
    if (s.render_cache) {
      const auto [nodes, layout, index] = in::puntero(*s.render_cache);
      code = hit::hit_test_cursor(nodes, layout, index, x, y);
    }
    s.window->set_cursor(in::cursor_de_codigo(code));
  }
  s.long_press.reset();
  s.handed_out = false;

  const Clock::time_point now = loop.now();
  // A pending click whose deadline is still ahead stays pending, marked released, instead of
  // firing. With the deadline passed or absent it fires now; for example, a deferred single tap
  // released before now + CLICK_DIFERIDO is kept.
  if (s.pending_click) {
    PendingClick<Msg> pc = std::move(*s.pending_click);
    s.pending_click.reset();
    if (pc.deadline && *pc.deadline > now) {
      pc.released = true;
      s.pending_click = std::move(pc);
    } else if (pc.msg) {
      aplicar(std::move(*pc.msg));
    }
  }

  // The state is checked again after a message was applied. Releasing ends the selection drag and
  // publishes the selected text.
  if (state && state->selection) {
    RuntimeState<A>& st = *state;
    st.selection->dragging = false;
    in::publicar_seleccion(texto_de_seleccion(in::cache_de_entrada(st), *st.selection));
  }

  // The drag is taken out of the state before any message is applied, so it cannot end twice.
  if (!state || !state->drag) return;
  in::DragState<Msg> d = std::move(*state->drag);
  state->drag.reset();
  if (d.drag_value) {
    // A drag value is dropped on the main tree's drop target under the release, building the hit
    // cache first if it is missing.
    if (!state->render_cache) in::build_hit_cache(*state);
    const RenderCache<Msg>& c = *state->render_cache;
    if (auto i = hit::hit_test_drop(c.mounted.nodes, c.layout, c.main_tree().index, x, y)) {
      if (auto msg = c.mounted.nodes[*i].raro().on_drop(*d.drag_value)) aplicar(std::move(*msg));
    }
  }
  if (!state) return;
  std::optional<Msg> fin;
  // A velocity drag ends with the velocity computed from its recent samples; the other kinds end
  // with zero deltas.
  if (d.kind.es_velocidad()) {
    const auto [vx, vy] = in::compute_drag_velocity(d.muestras, now);
    fin = d.kind.llamar(quorvel_compositor::DragPhase::End, 0, 0, vx, vy);
  } else {
    fin = d.kind.llamar(quorvel_compositor::DragPhase::End, 0, 0);
  }
  if (fin) aplicar(std::move(*fin));
  state->invalidar_render();
  state->window->request_redraw();
}

template <App A>
void Runtime<A>::end_drag_on_focus_loss() {
  if (!state || !state->drag) return;
  eventloop::input::DragState<Msg> d = std::move(*state->drag);
  state->drag.reset();
  // A drag ended this way gets its End phase without any drop.
  if (auto msg = d.kind.llamar(quorvel_compositor::DragPhase::End, 0, 0)) aplicar(std::move(*msg));
  state->invalidar_render();
  state->window->request_redraw();
}

template <App A>
void Runtime<A>::handle_right_press() {
  namespace in = eventloop::input;
  if (!state) return;
  RuntimeState<A>& s = *state;
  if (!s.render_cache) in::build_hit_cache(s);
  const float x = static_cast<float>(s.cursor.x), y = static_cast<float>(s.cursor.y);
  const auto [nodes, layout, index] = in::puntero(*s.render_cache);
  const auto i = quorvel_compositor::hit::hit_test_right_click(nodes, layout, index, x, y);
  if (!i) return;
  const auto& r = nodes[*i].raro();
  const in::Local l = in::local_en(nodes[*i], layout, x, y);
  std::optional<Msg> msg;
  // The global handler gets window coordinates with the box size; the at handler gets the point
  // inside the box; the plain message is the last choice. The message waits for the release.
  if (r.on_right_click_global)
    msg = r.on_right_click_global(x, y, l.width, l.height);
  else if (r.on_right_click_at)
    msg = r.on_right_click_at(l.x, l.y, l.width, l.height);
  else
    msg = r.on_right_click;
  if (msg) s.pending_right_click = in::PendingRightClick<Msg>{s.cursor, std::move(msg), false};
}

template <App A>
void Runtime<A>::handle_right_release() {
  if (!state || !state->pending_right_click) return;
  // The message is moved out and the pending state cleared before applying, so an application
  // reaction cannot see it still pending.
  std::optional<Msg> msg = std::move(state->pending_right_click->msg);
  state->pending_right_click.reset();
  if (msg) aplicar(std::move(*msg));
}

template <App A>
void Runtime<A>::handle_middle_press() {
  namespace in = eventloop::input;
  if (!state) return;
  RuntimeState<A>& s = *state;
  if (!s.render_cache) in::build_hit_cache(s);
  const float x = static_cast<float>(s.cursor.x), y = static_cast<float>(s.cursor.y);
  const auto [nodes, layout, index] = in::puntero(*s.render_cache);
  // Middle clicks fire on the press.
  if (auto i = quorvel_compositor::hit::hit_test_middle_click(nodes, layout, index, x, y)) {
    std::optional<Msg> msg = nodes[*i].raro().on_middle_click;
    if (msg) aplicar(std::move(*msg));
  }
}

// ---- pointer movement

template <App A>
void Runtime<A>::pointer_moved(window::ActiveEventLoop& loop) {
  namespace in = eventloop::input;
  namespace hit = quorvel_compositor::hit;
  // The caller has already checked that the state exists.
  RuntimeState<A>& s = *state;
  const window::PhysicalPosition cur = s.cursor;
  const float x = static_cast<float>(cur.x), y = static_cast<float>(cur.y);

  // A selection being dragged follows the pointer.
  if (s.selection && s.selection->dragging) {
    // While a selection is dragged, only its focus end follows the pointer; the anchor stays where
    // the press put it.
    if (auto nodo = selectable_by_key(in::cache_de_entrada(s), s.selection->id)) {
      const auto texto = in::build_selectable_layout(*s.typesetter, nodo->text, nodo->rect.w);
      s.selection->focus = texto.caret_at(x - nodo->rect.x, y - nodo->rect.y);
      in::publicar_seleccion(texto_de_seleccion(*s.render_cache, *s.selection));
      s.invalidar_render();
      s.window->request_redraw();
    }
  }

  // Moving beyond the distance thresholds cancels a pending long press, click or right click;
  // small jitter keeps them.
  if (s.long_press && in::distancia(s.long_press->press, cur) > in::PULSACION_LARGA_PX)
    s.long_press.reset();
  if (s.pending_click && in::distancia(s.pending_click->press, cur) > in::CLICK_PX)
    s.pending_click.reset();
  if (s.pending_right_click && in::distancia(s.pending_right_click->press, cur) > in::CLICK_PX)
    s.pending_right_click.reset();

  const Clock::time_point now = loop.now();
  if (s.drag) {
    in::DragState<Msg>& d = *s.drag;
    // Deltas are measured from the last seen position. A zero move emits no Move phase but still
    // updates the drop target below.
    const float dx = static_cast<float>(cur.x - d.last.x);
    const float dy = static_cast<float>(cur.y - d.last.y);
    d.last = cur;
    std::optional<Msg> movido;
    if (dx != 0 || dy != 0) {
      if (d.kind.es_velocidad()) {
        // Only the most recent MUESTRAS_VELOCIDAD samples are kept, dropping the oldest.
        d.muestras.push_back({now, dx, dy});
        while (d.muestras.size() > in::MUESTRAS_VELOCIDAD) d.muestras.pop_front();
      }
      movido = d.kind.llamar(quorvel_compositor::DragPhase::Move, dx, dy);
    }
    bool cambio = false;
    std::optional<Msg> permanencia;
    std::optional<std::size_t> objetivo;
    if (s.render_cache) {
      RenderCache<Msg>& c = *s.render_cache;
      objetivo = hit::hit_test_drop(c.mounted.nodes, c.layout, c.main_tree().index, x, y);
      if (objetivo) {
        if (c.drop_target != objetivo) {
          c.drop_target = objetivo;
          cambio = true;
        }
        // Arriving over a new target restarts the dwell timer; staying on the same target for
        // PERMANENCIA fires its dwell message once; leaving every target clears the dwell.
        if (!d.dwell || d.dwell->objetivo != *objetivo) {
          d.dwell = in::Permanencia{now, *objetivo, false};
        } else if (!d.dwell->disparada && now - d.dwell->desde >= in::PERMANENCIA) {
          d.dwell->disparada = true;
          if (*objetivo < c.mounted.nodes.size())
            permanencia = c.mounted.nodes[*objetivo].raro().on_drag_dwell;
        }
      } else {
        if (c.drop_target) {
          c.drop_target.reset();
          cambio = true;
        }
        d.dwell.reset();
      }
    }
    // Ctrl takes code 8, otherwise being over a target takes 6, otherwise 9; the cursor is only
    // set when the code changes.
    const std::uint8_t code = s.modifiers.ctrl ? 8 : objetivo ? 6 : 9;
    if (code != s.cursor_icon) {
      s.cursor_icon = code;
      s.window->set_cursor(in::cursor_de_codigo(code));
    }
    d.over_target = objetivo.has_value();
    // A drag carrying a payload requests a redraw on every move.
    if (d.payload) cambio = true;

    const auto [ancho, alto] = in::tam_ventana(s);
    // Outside means beyond the window's box [0, width) by [0, height).
    const bool fuera = x < 0 || y < 0 || x >= ancho || y >= alto;
    // Leaving the window with files hands them to the compositor once per press: handed_out is
    // only cleared on release, and the payload is dropped together with the drag cursor.
    if (!s.handed_out && fuera && d.payload && !d.payload->archivos.empty()) {
      aviso::escribir("quorvel: arrastre entregado al compositor — {} archivo(s)",
                      d.payload->archivos.size());
      if (s.bridge)
        s.bridge->arrastrar({d.payload->archivos.begin(), d.payload->archivos.end()});
      else
        aviso::escribir("quorvel: …pero no hay puente (¿X11?), se queda adentro");
      s.handed_out = true;
      d.payload.reset();
      if (s.cursor_icon != quorvel_compositor::CURSOR_NONE) {
        s.cursor_icon = quorvel_compositor::CURSOR_NONE;
        s.window->set_cursor(window::CursorIcon::Default);
      }
      cambio = true;
    }
    // Messages are applied only after all drag state is updated.
    if (movido) in::aplicar_conservando(s, std::move(*movido));
    if (permanencia) in::aplicar_conservando(s, std::move(*permanencia));
    if (cambio) s.window->request_redraw();
  } else if (s.render_cache) {
    const auto [nodes, layout, index] = in::puntero(*s.render_cache);
    const auto nuevo = hit::hit_test_hover(nodes, layout, index, x, y);
    // On a hover change the leave message is applied before the enter message, both after the new
    // hover is stored and the cursor is updated.
    if (nuevo != s.hover) {
      std::optional<Msg> sale, entra;
      // The old hover index is checked against the current tree, which may have fewer nodes.
      if (s.hover && *s.hover < nodes.size()) sale = nodes[*s.hover].raro().on_pointer_leave;
      if (nuevo) entra = nodes[*nuevo].raro().on_pointer_enter;
      s.window->set_cursor(in::cursor_de_codigo(hit::hit_test_cursor(nodes, layout, index, x, y)));
      s.hover = nuevo;
      s.invalidar_render();
      s.window->request_redraw();
      if (sale) aplicar(std::move(*sale));
      if (entra) aplicar(std::move(*entra));
    }
  }

  // The state is checked again since messages may have been applied above; the pointer-move
  // handler gets coordinates relative to its box, whether or not a drag is running.
  if (state && state->render_cache) {
    const auto [nodes, layout, index] = in::puntero(*state->render_cache);
    if (auto i = hit::hit_test_pointer_move(nodes, layout, index, x, y)) {
      if (auto r = layout.get(nodes[*i].node_id)) {
        if (auto msg = nodes[*i].raro().on_pointer_move_at(x - r->x, y - r->y, r->w, r->h))
          aplicar(std::move(*msg));
      }
    }
  }
}

// ---- wheel and gestures

template <App A>
void Runtime<A>::handle_wheel(const window::ScrollDelta& delta) {
  RuntimeState<A>& s = *state;
  const auto [dx, dy] =
      eventloop::input::normalizar_rueda(delta, quorvel_entrada::politica_rueda());
  // With a cached frame the wheel is handled at once.
  if (s.render_cache) return process_wheel(handle, dx, dy);
  // Without a hit cache the next frame takes the sum once its tree exists.
  auto [px, py] = s.pending_wheel.value_or(std::pair<float, float>{0, 0});
  s.pending_wheel = std::pair<float, float>{px + dx, py + dy};
  s.window->request_redraw();
}

template <App A>
void Runtime<A>::process_wheel(const Handle<Msg>&, float dx, float dy) {
  if (state) eventloop::input::process_wheel(*state, dx, dy);
}

// A pinch or a rotation goes to the topmost node under the cursor that takes it (`hit`), as
// the message `send` makes of that node and the cursor's point in it.
template <App A>
template <class Hit, class Send>
void Runtime<A>::gesture_at_cursor(Hit hit, Send send) {
  namespace in = eventloop::input;
  RuntimeState<A>& s = *state;
  if (!s.render_cache) return;
  const float x = static_cast<float>(s.cursor.x), y = static_cast<float>(s.cursor.y);
  const auto [nodes, layout, index] = in::puntero(*s.render_cache);
  // The hit function gives the topmost node that takes the gesture; `send` may give no message.
  const auto i = hit(nodes, layout, index, x, y);
  if (!i) return;
  const in::Local l = in::local_en(nodes[*i], layout, x, y);
  if (auto msg = send(nodes[*i], l)) aplicar(std::move(*msg));
}

template <App A>
void Runtime<A>::handle_pinch(double delta, window::TouchPhase phase) {
  // The delta and touch phase are turned into a phase and factor once, before the hit test.
  const auto pinch = eventloop::input::fase_pinch(delta, phase);
  gesture_at_cursor([](const auto&... a) { return quorvel_compositor::hit::hit_test_scale(a...); },
                    [&](const auto& node, const eventloop::input::Local& l) {
                      const auto [fase, factor] = pinch;
                      return node.raro().on_scale(fase, factor, l.x, l.y);
                    });
}

template <App A>
void Runtime<A>::handle_rotation(float degrees, window::TouchPhase phase) {
  // As for pinch, the degrees and touch phase become a phase and angle before the hit test.
  const auto rotation = eventloop::input::fase_rotacion(degrees, phase);
  gesture_at_cursor([](const auto&... a) { return quorvel_compositor::hit::hit_test_rotate(a...); },
                    [&](const auto& node, const eventloop::input::Local& l) {
                      const auto [fase, angulo] = rotation;
                      return node.raro().on_rotate(fase, angulo, l.x, l.y);
                    });
}

}  // namespace quorvel_ui::detail
