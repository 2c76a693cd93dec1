/*
 * Opens, routes events to and renders the runtime's secondary windows, each kept as one entry of
 * `secondary_windows` and addressed by its index. `manejar` adds an entry, or focuses the entry
 * whose application id matches. `handle_secondary_event` turns each window event into a render or
 * into model messages, and `dispatch_and_render_secondary` applies a message and then redraws that
 * window. `render_secondary` lays out and paints the window at its frame size and stores the
 * mounted tree and layout in `cached`. Hover, wheel, click and drop hit tests read that cache, so
 * input has no hit targets until the window has rendered once.
 */
#pragma once
// The runtime's secondary windows: opening them, their events and their render.
#include "quorvel-compositor/render/capas.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/render/rango.hpp"
#include "quorvel-hal/aviso.hpp"
#include "quorvel-ui/detail/input_state.hpp"
#include "quorvel-ui/detail/runtime.hpp"
#include "quorvel-ui/eventloop/timing.hpp"

namespace quorvel_ui::detail {

template <App A>
void Runtime<A>::manejar(window::ActiveEventLoop& loop, typename Event::OpenWindow& e) {
  for (auto& sec : secondary_windows)
    if (sec.id == e.id) {
      sec.window->focus_window();
      return;
    }
  // Nothing is opened without runtime state, because the surface is built on the primary window's
  // GPU.
  if (!state) return;
  auto creada = loop.create_window(window::WindowAttributes{
      std::move(e.title), window::LogicalSize{double(e.width), double(e.height)}, true});
  // A failure to create the window or its surface is logged and leaves `secondary_windows`
  // unchanged.
  if (!creada) {
    aviso::escribir("open_window: no pude crear la ventana: {}", creada.error());
    return;
  }
  std::shared_ptr<window::Window> ventana = std::move(*creada);
  auto surface = quorvel_hal::WindowSurface::create(*state->gpu, ventana->gpu_handle());
  if (!surface) {
    aviso::escribir("open_window: no pude crear la surface: {}", surface.error().display());
    return;
  }
  ventana->request_redraw();
  // The entry gets its own typesetter and layout tree. `window_id` is the platform window's id,
  // while `id` is the application's id that a later open request is matched against.
  eventloop::SecondaryState<Msg>& sec = secondary_windows.emplace_back();
  sec.window_id = ventana->id();
  sec.window = std::move(ventana);
  sec.id = e.id;
  sec.surface.emplace(std::move(*surface));
  sec.typesetter = std::make_unique<quorvel_text::Typesetter>();
  sec.layout_tree = std::make_unique<layout_bridge::LayoutTree>();
}

// Without runtime state the message is dropped.
template <App A>
void Runtime<A>::dispatch_model(Msg msg, std::source_location site) {
  if (state) aplicar(std::move(msg), site);
}

template <App A>
void Runtime<A>::dispatch_and_render_secondary(std::size_t i, Msg msg) {
  dispatch_model(std::move(msg));
  // The bounds check guards against the list having shrunk while the message was applied, which
  // would leave `i` naming another window or none.
  if (i < secondary_windows.size()) render_secondary(i);
}

template <App A>
void Runtime<A>::handle_secondary_event(window::ActiveEventLoop& loop, std::size_t i,
                                        window::WindowEvent event) {
  namespace ev = window::ev;
  namespace in = eventloop::input;
  namespace hit = quorvel_compositor::hit;
  using Kind = in::DragHandlerKind<Msg>;
  // `w` refers into the vector, so it is only valid while no entry is added or removed.
  eventloop::SecondaryState<Msg>& w = secondary_windows[i];
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Resized>) {
          // The surface is resized to the new physical size before rendering, so the next acquired
          // frame has that size.
          if (w.surface) w.surface->resize(e.size.width, e.size.height);
          render_secondary(i);
        } else if constexpr (std::is_same_v<E, ev::ScaleFactorChanged> ||
                             std::is_same_v<E, ev::RedrawRequested>) {
          render_secondary(i);
        } else if constexpr (std::is_same_v<E, ev::CloseRequested>) {
          if (state) (void)modelo();
          // Erasing shifts every later entry down by one, so neither `i` nor `w` may be used after
          // this.
          secondary_windows.erase(secondary_windows.begin() + static_cast<std::ptrdiff_t>(i));
        } else if constexpr (std::is_same_v<E, ev::Keyboard>) {
          const window::KeyboardInput& k = e.event;
          // The modifiers come from the per-window state that ModifiersChanged keeps. `on_key` may
          // return no message, and then nothing is dispatched or rendered.
          const quorvel_entrada::KeyEvent evento{
              eventloop::tecla_de_ventana(k.logical_key), k.text, w.modifiers,
              k.state == window::ElementState::Pressed ? quorvel_entrada::KeyState::Pressed
                                                       : quorvel_entrada::KeyState::Released,
              k.repeat};
          if (!state) return;
          if (auto msg = A::on_key(modelo(), evento)) dispatch_and_render_secondary(i, *msg);
        } else if constexpr (std::is_same_v<E, ev::ModifiersChanged>) {
          w.modifiers = eventloop::modificadores_de(e.state);
        } else if constexpr (std::is_same_v<E, ev::CursorMoved>) {
          w.cursor = e.position;
          const float x = static_cast<float>(w.cursor.x), y = static_cast<float>(w.cursor.y);
          bool cambio = false;
          std::optional<Msg> msg;
          // Without a drag, hover is recomputed against the last rendered tree. The pointer-move
          // node gets coordinates relative to its box: a cursor at (150, 40) over a box at (100,
          // 30) of 200×50 gives (50, 10, 200, 50).
          if (!w.drag && w.cached) {
            const auto& c = *w.cached;
            const auto nuevo = hit::hit_test_hover(c.mounted.nodes, c.layout, x, y);
            if (nuevo != w.hover) {
              w.hover = nuevo;
              cambio = true;
            }
            if (auto j = hit::hit_test_pointer_move(c.mounted.nodes, c.layout, x, y))
              if (auto r = c.layout.get(c.mounted.nodes[*j].node_id))
                msg = c.mounted.nodes[*j].raro().on_pointer_move_at(x - r->x, y - r->y, r->w, r->h);
          } else if (w.drag) {
            in::DragState<Msg>& d = *w.drag;
            // Deltas are taken from the last recorded cursor, which is updated at once, so each
            // move reports only its own step. Moving from (10, 10) to (13, 8) gives dx 3 and dy
            // -2. A zero step calls nothing.
            const float dx = static_cast<float>(w.cursor.x - d.last.x);
            const float dy = static_cast<float>(w.cursor.y - d.last.y);
            d.last = w.cursor;
            if (dx != 0 || dy != 0) {
              if (d.kind.es_velocidad()) {
                // Velocity drags keep at most MUESTRAS_VELOCIDAD timestamped samples, dropping the
                // oldest first.
                d.muestras.push_back({loop.now(), dx, dy});
                while (d.muestras.size() > in::MUESTRAS_VELOCIDAD) d.muestras.pop_front();
              }
              msg = d.kind.llamar(quorvel_compositor::DragPhase::Move, dx, dy);
            }
          }
          // A message is followed by a render after it is applied; a hover change with no message
          // renders directly.
          if (msg)
            dispatch_and_render_secondary(i, std::move(*msg));
          else if (cambio)
            render_secondary(i);
        } else if constexpr (std::is_same_v<E, ev::MouseWheel>) {
          // The normalised wheel delta goes to the scroll chain under the cursor, which may yield
          // several messages. The window index is rechecked before each one, since any of them may
          // remove the window.
          if (!w.cached) return;
          const auto [dx, dy] = in::normalizar_rueda(e.delta, quorvel_entrada::politica_rueda());
          const auto& c = *w.cached;
          const float x = static_cast<float>(w.cursor.x), y = static_cast<float>(w.cursor.y);
          const auto chain = hit::hit_test_scroll_chain(c.mounted.nodes, c.layout, x, y);
          for (Msg& m : hit::consume_scroll_chain(c.mounted.nodes, chain, dx, dy))
            if (i < secondary_windows.size()) dispatch_and_render_secondary(i, std::move(m));
        } else if constexpr (std::is_same_v<E, ev::MouseInput>) {
          if (e.button != window::MouseButton::Left) return;
          const float x = static_cast<float>(w.cursor.x), y = static_cast<float>(w.cursor.y);
          // On press the handlers are tried in order: velocity drag, offset drag (only with a
          // known rect), simple drag, then click.
          if (e.state == window::ElementState::Pressed) {
            if (!w.cached) return;
            auto g = in::lookup_click_hit(w.cached->mounted.nodes, w.cached->layout, x, y);
            if (!g) return;
            const in::Local l = in::local_de(g->rect, x, y);
            // The drag starts from the current cursor position and renders at once.
            auto empezar = [&](Kind kind) {
              w.drag =
                  in::DragState<Msg>{g->drag_value,   {},   std::move(kind), std::nullopt, w.cursor,
                                     g->drag_payload, false};
              render_secondary(i);
            };
            if (g->on_drag_velocity) {
              empezar(Kind{typename Kind::Velocity{g->on_drag_velocity}});
            } else if (g->on_drag_at && g->rect) {
              // The offset drag's click message is applied without its own render, since `empezar`
              // renders right after.
              if (g->on_click_at)
                if (auto msg = g->on_click_at(l.x, l.y, l.width, l.height))
                  dispatch_model(std::move(*msg));
              empezar(Kind{typename Kind::Offset{g->on_drag_at, l.x, l.y}});
            } else if (g->on_drag) {
              empezar(Kind{typename Kind::Simple{g->on_drag}});
            } else {
              // The positional click is used only when the node's rect is known; otherwise the
              // fixed `on_click` message is used.
              std::optional<Msg> msg = g->on_click_at && g->rect
                                           ? g->on_click_at(l.x, l.y, l.width, l.height)
                                           : g->on_click;
              if (msg) dispatch_and_render_secondary(i, std::move(*msg));
            }
            return;
          }
          if (!w.drag) return;
          // The drag is moved out and cleared before any message is applied. A drop is tested only
          // when the drag carries a value, and its message goes before the End phase.
          in::DragState<Msg> d = std::move(*w.drag);
          w.drag.reset();
          if (d.drag_value && w.cached)
            if (auto j = hit::hit_test_drop(w.cached->mounted.nodes, w.cached->layout, x, y))
              if (auto msg = w.cached->mounted.nodes[*j].raro().on_drop(*d.drag_value))
                dispatch_model(std::move(*msg));
          std::optional<Msg> fin;
          if (d.kind.es_velocidad()) {
            // Velocity is computed from the samples as of the release time. The End phase always
            // gets zero deltas.
            const auto [vx, vy] = in::compute_drag_velocity(d.muestras, loop.now());
            fin = d.kind.llamar(quorvel_compositor::DragPhase::End, 0, 0, vx, vy);
          } else {
            fin = d.kind.llamar(quorvel_compositor::DragPhase::End, 0, 0);
          }
          if (fin) dispatch_model(std::move(*fin));
          // One render follows all of the release's messages, if the window still exists.
          if (i < secondary_windows.size()) render_secondary(i);
        }
      },
      event);
}

template <App A>
void Runtime<A>::render_secondary(std::size_t i) {
  namespace qc = quorvel_compositor;
  if (!state || i >= secondary_windows.size()) return;
  RuntimeState<A>& s = *state;
  eventloop::SecondaryState<Msg>& w = secondary_windows[i];
  (void)modelo();
  // Missing surface, GPU or renderer skips the frame without touching the cache.
  if (!w.surface || !s.gpu || !s.renderer) return;
  // This system's secondary windows show no content of their own.
  qc::View<Msg> view;
  auto adquirido = w.surface->acquire();
  if (!adquirido) {
    // Parar drops this frame. GpuPerdida marks the primary GPU for a rebuild and asks both windows
    // to redraw. Reconfigurar resizes the surface to its configured size and waits for the next
    // redraw.
    switch (eventloop::tras_fallo_secundario(adquirido.error())) {
      case eventloop::FalloSecundario::Parar:
        return;
      case eventloop::FalloSecundario::GpuPerdida:
        w.window->request_redraw();
        s.needs_gpu_rebuild = true;
        s.window->request_redraw();
        return;
      case eventloop::FalloSecundario::Reconfigurar:
        w.surface->resize(w.surface->config().width, w.surface->config().height);
        w.window->request_redraw();
        return;
    }
  }
  quorvel_hal::Frame frame = std::move(*adquirido);
  const std::uint32_t W = frame.width, H = frame.height;
  quorvel_text::Typesetter& ts = *w.typesetter;
  // The layout tree is cleared every frame, so the tree is mounted and laid out afresh at the
  // frame's W×H. A layout failure is fatal.
  w.layout_tree->clear();
  qc::Mounted<Msg> mounted = qc::mount(*w.layout_tree, std::move(view));
  auto computed = w.layout_tree->compute_with_measure_reciclando(
      mounted.root, static_cast<float>(W), static_cast<float>(H),
      qc::MeasureLeaf::frame(ts, mounted), std::nullopt);
  if (!computed) fatal::fatal("layout secundario", computed.error().display());
  layout_bridge::ComputedLayout layout = std::move(*computed);

  const float x = static_cast<float>(w.cursor.x), y = static_cast<float>(w.cursor.y);
  const auto hover = qc::hit::hit_test_hover(mounted.nodes, layout, x, y);
  std::optional<std::size_t> drop;
  // The drop target is computed only while a drag carries a value, and hover and drop are both
  // taken from the new layout.
  if (w.drag && w.drag->drag_value) drop = qc::hit::hit_test_drop(mounted.nodes, layout, x, y);
  w.scene.reset();
  // Every node is painted over a black base with no transform; a raster error is logged but the
  // frame is still presented.
  qc::paint_range<Msg>(w.scene, mounted.nodes, layout, ts, hover, drop, 0, mounted.nodes.size(),
                       vec::Affine::identity());
  if (auto hecho =
          s.renderer->render(*s.gpu, w.scene, frame, quorvel_raster::BaseColor{0, 0, 0, 1});
      !hecho)
    aviso::escribir("render secundario error: {}", hecho.error().display());
  gpu::CommandEncoder encoder = s.gpu->device.create_command_encoder("quorvel-ui-sec-gpu");
  // The GPU pass is submitted only when `paint_gpu` reports that it recorded work.
  if (qc::paint_gpu(mounted.nodes, layout, s.gpu->device, s.gpu->queue, encoder,
                    frame.intermediate_a.view, W, H))
    s.gpu->queue.submit(encoder.finish());
  eventloop::notificar_present(*w.window);
  w.surface->present(std::move(frame), *s.gpu);
  // The cache is replaced only after present, so input is hit-tested against the frame just shown.
  w.cached = eventloop::CuadroSecundario<Msg>{std::move(mounted), std::move(layout)};
}

}  // namespace quorvel_ui::detail
