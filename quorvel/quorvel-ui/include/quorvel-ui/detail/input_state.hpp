#pragma once
// Input work on the primary window's state that the frame and the event handlers share: the
// pointer queries' tree, the hit cache and its rebuild, the ways a message is applied, the wheel
// and the click diagnostics.
#include <algorithm>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "fatal/fatal.hpp"
#include "layout-bridge/computed_layout.hpp"
#include "layout-bridge/layout_tree.hpp"
#include "quorvel-compositor/render/hit.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "quorvel-hal/aviso.hpp"
#include "quorvel-ui/detail/helpers.hpp"
#include "quorvel-ui/detail/state.hpp"
#include "quorvel-ui/eventloop/input.hpp"
#include "quorvel-ui/eventloop/vigia.hpp"

namespace quorvel_ui::detail {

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

}  // namespace quorvel_ui::detail

namespace quorvel_ui::eventloop::input {

namespace qc = quorvel_compositor;

// The node list and layout the pointer queries run on: the overlay's when the frame had one.
template <class Msg>
detail::HitTree<Msg> puntero(const detail::RenderCache<Msg>& c) {
  if (c.overlay) return c.overlay->tree();
  return c.main_tree();
}

template <class Msg>
Local local_en(const qc::MountedNode<Msg>& n, const layout_bridge::ComputedLayout& layout, float x,
               float y) {
  return local_de(layout.get(n.node_id), x, y);
}

// The surface's size, or the window's while there is no surface.
template <class A>
std::pair<float, float> tam_ventana(const detail::RuntimeState<A>& s) {
  if (s.surface) {
    const auto& cfg = s.surface->config();
    return {static_cast<float>(cfg.width), static_cast<float>(cfg.height)};
  }
  const window::PhysicalSize t = s.window->inner_size();
  return {static_cast<float>(t.width), static_cast<float>(t.height)};
}

// The view at the window's size, mounted into `tree` and laid out; the overlay view is only
// asked for, timed, as a frame would.
template <class A>
std::pair<qc::Mounted<typename A::Msg>, layout_bridge::ComputedLayout> montar_para_hits(
    detail::RuntimeState<A>& s, layout_bridge::LayoutTree& tree, bool reciclar) {
  using Msg = typename A::Msg;
  if (!s.model) fatal::fatal("model", "el modelo no está en el estado");
  const auto [w, h] = tam_ventana(s);
  quorvel_text::Typesetter& ts = *s.typesetter;
  qc::View<Msg> view = resolve_layout_builders<A>(*s.model, w, h, ts);
  (void)vigia::aplicar_view_overlay<A>(*s.model);
  qc::Mounted<Msg> mounted;
  std::optional<layout_bridge::ComputedLayout> previo;
  if (reciclar) {
    std::optional<qc::Mounted<Msg>> prev_mounted = std::move(s.prev_mounted);
    previo = std::move(s.prev_layout);
    s.prev_mounted.reset();
    s.prev_layout.reset();
    std::optional<qc::RetainedLayout> retained = std::move(s.retained);
    s.retained.reset();
    auto montado = qc::mount_incremental_reciclando(tree, std::move(view), std::move(retained),
                                                    std::move(prev_mounted));
    // The tree now holds this mount's nodes: the next frame recycles them from here.
    s.retained = std::move(montado.retained);
    mounted = std::move(montado.mounted);
  } else {
    mounted = qc::mount(tree, std::move(view));
  }
  auto layout = tree.compute_with_measure_reciclando(
      mounted.root, w, h, qc::MeasureLeaf::frame(ts, mounted), std::move(previo));
  if (!layout) fatal::fatal("layout", layout.error().display());
  return {std::move(mounted), std::move(*layout)};
}

// Rebuilds the hit cache now, from the current model at the window's size. The next redraw takes
// the full path: the retained scene does not show this model.
template <class A>
void build_hit_cache(detail::RuntimeState<A>& s) {
  auto [mounted, layout] = montar_para_hits(s, s.layout_tree, true);
  s.render_cache.reset();
  s.render_cache.emplace(detail::RenderCache<typename A::Msg>{
      std::nullopt, std::nullopt, std::move(mounted), std::move(layout), {}});
  s.frame_gpu_passes = detail::GPU_NO_FRAME;
}

// The mounted tree and layout an input works on: the last frame's, or, when an earlier event of
// the same pass discarded them and no frame has come since (a quick drag on a busy loop), built
// again from the model.
template <class A>
detail::RenderCache<typename A::Msg>& cache_de_entrada(detail::RuntimeState<A>& s) {
  if (!s.render_cache) build_hit_cache(s);
  return *s.render_cache;
}

// The watched update of one message without discarding the frame's cache (a drag's frames are
// all full frames), then a redraw.
template <class A>
void aplicar_conservando(detail::RuntimeState<A>& s, typename A::Msg msg,
                         std::source_location site = std::source_location::current()) {
  if (!s.model) fatal::fatal("model", "el modelo no está en el estado");
  typename A::Model anterior = std::move(*s.model);
  s.model.reset();
  s.model = vigia::aplicar_update<A>(std::move(anterior), std::move(msg), site);
  s.window->request_redraw();
}

// The messages of one wheel event: every one through the watched update, in order, then one
// discard of the frame's cache and one redraw.
template <class A>
void aplicar_lote(detail::RuntimeState<A>& s, std::vector<typename A::Msg> msgs,
                  std::source_location site = std::source_location::current()) {
  if (msgs.empty()) return;
  if (!s.model) fatal::fatal("model", "el modelo no está en el estado");
  typename A::Model m = std::move(*s.model);
  s.model.reset();
  for (auto& msg : msgs) m = vigia::aplicar_update<A>(std::move(m), std::move(msg), site);
  s.model = std::move(m);
  s.invalidar_render();
  s.window->request_redraw();
}

// One normalised wheel delta at the cursor: Ctrl over a node that scales zooms it, otherwise the
// scroll chain under the cursor takes it. Needs the hit cache.
template <class A>
void process_wheel(detail::RuntimeState<A>& s, float dx, float dy) {
  if (!s.render_cache) return;
  const float x = static_cast<float>(s.cursor.x), y = static_cast<float>(s.cursor.y);
  const auto [nodes, layout, index] = puntero(*s.render_cache);
  if (s.modifiers.ctrl) {
    if (auto i = qc::hit::hit_test_scale(nodes, layout, index, x, y)) {
      const Local l = local_en(nodes[*i], layout, x, y);
      auto msg = nodes[*i].raro().on_scale(qc::GesturePhase::Moved, factor_zoom(dy), l.x, l.y);
      // Consumed by the zoom, message or not.
      if (msg) {
        std::vector<typename A::Msg> uno;
        uno.push_back(std::move(*msg));
        aplicar_lote<A>(s, std::move(uno));
      }
      return;
    }
  }
  const std::vector<std::size_t> chain = qc::hit::hit_test_scroll_chain(nodes, layout, index, x, y);
  aplicar_lote<A>(s, qc::hit::consume_scroll_chain(nodes, chain, dx, dy));
}

// What a press at one point touches in the pointer tree: for each thing a press can do, the
// topmost node under the point that does it.
struct PressHits {
  std::optional<std::size_t> click, focusable, selectable, double_tap, long_press, ripple;
};
template <class Msg>
PressHits press_hits(const detail::HitTree<Msg>& t, float x, float y) {
  namespace hit = qc::hit;
  const auto [click, focusable, selectable, double_tap, long_press, ripple] =
      hit::hit_test_each(t.nodes, t.layout, t.index, x, y, hit::hit_test_click_test<Msg>,
                         hit::hit_test_focusable_test<Msg>, hit::hit_test_selectable_test<Msg>,
                         hit::hit_test_double_tap_test<Msg>, hit::hit_test_long_press_test<Msg>,
                         hit::hit_test_ripple_test<Msg>);
  return {click, focusable, selectable, double_tap, long_press, ripple};
}

template <class Msg>
void diagnosticar_click(const std::vector<qc::MountedNode<Msg>>& nodes,
                        const layout_bridge::ComputedLayout& layout,
                        std::optional<std::size_t> gana, double cx, double cy, bool vigente) {
  const float x = static_cast<float>(cx), y = static_cast<float>(cy);
  aviso::escribir("[click-diag] handle_left_press cursor=({:.0f},{:.0f}) cache={}", cx, cy,
                  vigente ? "vigente" : "frío→reconstruido");
  // Subtrees nest in preorder: a node lies in an over layer while it is before the furthest end
  // of an over-layer ancestor (or itself).
  std::vector<bool> en_over(nodes.size());
  std::size_t fin_over = 0;
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    if (nodes[j].over_layer) fin_over = std::max(fin_over, nodes[j].subtree_end);
    en_over[j] = j < fin_over;
  }
  if (const auto i = gana) {
    const auto& n = nodes[*i];
    aviso::escribir(
        "[click-diag] cursor=({:.0f},{:.0f}) GANA idx={} rect={} on_click={} on_click_screen={} "
        "over_layer={}",
        cx, cy, *i, rect_diag(layout.get(n.node_id)), n.on_click.has_value(),
        static_cast<bool>(n.raro().on_click_screen), static_cast<bool>(en_over[*i]));
  } else {
    aviso::escribir("[click-diag] cursor=({:.0f},{:.0f}) sin hit", cx, cy);
  }
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    if (!en_over[j]) continue;
    const auto r = layout.get(nodes[j].node_id);
    if (!r || !(x >= r->x && x < r->x + r->w && y >= r->y && y < r->y + r->h)) continue;
    aviso::escribir(
        "[click-diag]   over idx={} subtree_end={} rect=({:.0f},{:.0f},{:.0f},{:.0f}) → contiene "
        "el cursor",
        j, nodes[j].subtree_end, r->x, r->y, r->w, r->h);
  }
}

}  // namespace quorvel_ui::eventloop::input
