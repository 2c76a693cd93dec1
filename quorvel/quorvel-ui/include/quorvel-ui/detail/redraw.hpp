#pragma once
// One frame of the primary window. A redraw with nothing changed since the last full frame only
// renders the retained scene again and presents it (the fast path); otherwise the full frame asks
// the application for its view, mounts and lays it out over last frame's storage, paints it into
// the retained scene, rasterises it, runs the frame's GPU passes, presents, and keeps the mounted
// tree and its layout as the render cache that input queries until the next frame.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fatal/fatal.hpp"
#include "quorvel-compositor/render/cache.hpp"
#include "quorvel-compositor/render/capas.hpp"
#include "quorvel-compositor/render/hit.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/render/memo.hpp"
#include "quorvel-compositor/render/rango.hpp"
#include "quorvel-compositor/render/retenido.hpp"
#include "quorvel-compositor/sugerencia.hpp"
#include "quorvel-hal/aviso.hpp"
#include "quorvel-raster/huella.hpp"
#include "quorvel-ui/detail/a11y_rt.hpp"
#include "quorvel-ui/detail/helpers.hpp"
#include "quorvel-ui/detail/input_state.hpp"
#include "quorvel-ui/detail/redraw_parts.hpp"
#include "quorvel-ui/detail/state.hpp"
#include "quorvel-ui/eventloop/perf.hpp"
#include "quorvel-ui/eventloop/timing.hpp"
#include "quorvel-ui/eventloop/vigia.hpp"
#include "quorvel-ui/fantasma.hpp"
#include "quorvel-ui/geometria.hpp"
#include "quorvel-ui/handle.hpp"

namespace quorvel_ui::eventloop {

namespace qc = quorvel_compositor;

inline constexpr quorvel_raster::BaseColor NEGRO{0, 0, 0, 1};
// The text selection's highlight, sRGB (86, 148, 246) at alpha 80/255.
inline constexpr vec::Color COLOR_SELECCION{0.337255f, 0.580392f, 0.964706f, 0.313725f};

// Whether this redraw may only repeat the retained scene.
template <class A>
bool camino_rapido(const detail::RuntimeState<A>& s,
                   std::pair<std::uint32_t, std::uint32_t> tam_surface) {
  return s.render_cache && !s.drag && !s.long_press && s.frame_gpu_passes == detail::GPU_NONE &&
         !s.frame_animating && !s.frame_ripples && !s.frame_overlay &&
         tam_surface == s.last_frame_size;
}

// The region blurs of a mounted list: a node with a blur and a rectangle takes its subtree's place.
struct Blur {
  quorvel_hal::Rect rect;
  float sigma = 0;
};
template <class Msg>
std::vector<Blur> blurs_de_region(std::span<const qc::MountedNode<Msg>> nodes,
                                  const layout_bridge::ComputedLayout& layout) {
  std::vector<Blur> out;
  for (std::size_t i = 0; i < nodes.size();) {
    const auto& blur = nodes[i].raro().blur;
    if (blur) {
      if (auto r = layout.get(nodes[i].node_id)) {
        out.push_back({{r->x, r->y, r->w, r->h}, *blur});
        i = std::max(nodes[i].subtree_end, i + 1);
        continue;
      }
    }
    ++i;
  }
  return out;
}

// Paints every over layer and over painter of the frame into a scene of its own, rasterises it
// into a scratch texture kept while its size holds (and its content while the scene's fingerprint
// does), and composites that onto the frame's target.
template <class A>
PaseOver pase_over(detail::RuntimeState<A>& s, gpu::CommandEncoder& encoder,
                   const gpu::TextureView& target, std::uint32_t W, std::uint32_t H,
                   const qc::Mounted<typename A::Msg>& mounted,
                   const layout_bridge::ComputedLayout& layout,
                   const std::optional<detail::OverlayCache<typename A::Msg>>& overlay,
                   std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target) {
  PaseOver out;
  const bool hay = qc::has_over_painter(mounted.nodes) ||
                   (overlay && qc::has_over_painter(overlay->mounted.nodes));
  if (!hay || over_off()) return out;
  const bool stats = perf::interval().has_value();
  perf::Clock::time_point t0, t1, t2, t3;
  if (stats) t0 = perf::Clock::now();
  auto caja_de = [](const std::optional<qc::OverBounds>& b) -> std::optional<Caja> {
    if (!b) return std::nullopt;
    return Caja{b->x0, b->y0, b->x1, b->y1};
  };
  std::optional<Caja> caja = caja_de(qc::over_bbox(mounted.nodes, layout));
  if (overlay)
    caja = unir_cajas(caja, caja_de(qc::over_bbox(overlay->mounted.nodes, overlay->layout)));
  const Recorte rec = recorte_over(caja, W, H, over_fullframe());
  if (rec.recortado && over_debug()) aviso::escribir("{}", linea_recorte(rec, W, H));

  vec::Scene escena;
  quorvel_text::Typesetter& ts = *s.typesetter;
  const float ox = static_cast<float>(rec.x), oy = static_cast<float>(rec.y);
  bool pintado = qc::paint_over_at(escena, mounted.nodes, layout, ts, ox, oy);
  pintado |=
      qc::paint_over_layers_at(escena, mounted.nodes, layout, ts, hovered, drop_target, ox, oy);
  if (overlay) {
    pintado |= qc::paint_over_at(escena, overlay->mounted.nodes, overlay->layout, ts, ox, oy);
    pintado |= qc::paint_over_layers_at(escena, overlay->mounted.nodes, overlay->layout, ts,
                                        overlay->hover, std::nullopt, ox, oy);
  }
  if (stats) {
    t1 = perf::Clock::now();
    out.paint_us = perf::us_entre(t0, t1);
  }
  if (!pintado) return out;

  const std::uint32_t sw = std::max<std::uint32_t>(rec.width, 1);
  const std::uint32_t sh = std::max<std::uint32_t>(rec.height, 1);
  const std::optional<std::uint64_t> huella =
      over_nocache() ? std::nullopt : huella::huella_escena(escena);
  bool mismo_tamano = false;
  if (s.over_scratch && s.over_scratch->width == sw && s.over_scratch->height == sh) {
    mismo_tamano = true;
    out.acierto = huella && s.last_over_fingerprint && *huella == *s.last_over_fingerprint;
  } else {
    gpu::Texture t = s.gpu->device.create_texture(
        {"quorvel-ui-over-scratch",
         {sw, sh, 1},
         1,
         1,
         gpu::TextureFormat::Rgba8Unorm,
         gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::STORAGE_BINDING |
             gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_DST,
         {}});
    gpu::TextureView v = t.create_view();
    s.over_scratch = detail::OverScratch{std::move(t), std::move(v), sw, sh};
    s.last_over_fingerprint.reset();
  }
  if (over_debug()) {
    const auto tramos = huella::huella_por_tramo(escena);
    const std::string cambiados = tramos_cambiados(tramos, s.last_over_streams);
    for (std::size_t i = 0; i < tramos.size() && i < s.last_over_streams.size(); ++i)
      s.last_over_streams[i] = tramos[i].second;
    std::vector<float> coords = huella::coords_de_paths(escena);
    const std::string difs = coords_cambiadas(coords, s.last_over_coords);
    s.last_over_coords = std::move(coords);
    aviso::escribir("[over] {} scratch {}x{} reusa={} cambió: {} | {}",
                    out.acierto ? "ACIERTO" : "falla  ", sw, sh, mismo_tamano, cambiados, difs);
  }
  if (!s.over_scratch) fatal::fatal("scratch recién puesta", "");
  if (stats) {
    t2 = perf::Clock::now();
    out.tex_us = perf::us_entre(t1, t2);
  }
  if (!out.acierto) {
    auto r = s.renderer->render_to_view(*s.gpu, escena, s.over_scratch->view, sw, sh, {0, 0, 0, 0});
    if (r) {
      s.last_over_fingerprint = huella;
    } else {
      aviso_error("render over-layer error: " + r.error().display());
      s.last_over_fingerprint.reset();
    }
  }
  if (stats) {
    t3 = perf::Clock::now();
    out.raster_us = perf::us_entre(t2, t3);
  }
  const quorvel_hal::Rect destino =
      rec.recortado ? quorvel_hal::Rect{ox, oy, float(rec.width), float(rec.height)}
                    : quorvel_hal::Rect{0, 0, float(W), float(H)};
  s.overlay_compositor->composite_rect(s.gpu->device, s.gpu->queue, encoder, target,
                                       s.over_scratch->view, destino, W, H);
  out.compuesto = true;
  return out;
}

// Paints the drag preview of `carga` beside the pointer into `scene`, laid out at the surface's
// size.
template <class Msg>
void pintar_fantasma(vec::Scene& scene, const qc::CargaArrastre& carga, float cx, float cy,
                     float ancho, float alto, quorvel_text::Typesetter& ts) {
  const fantasma::Caja caja = fantasma::caja(cx, cy, fantasma::ancho_contenido(carga), ancho, alto);
  layout_bridge::LayoutTree arbol;
  qc::Mounted<Msg> m = qc::mount(arbol, fantasma::vista<Msg>(carga, caja));
  auto layout = arbol.compute_with_measure_reciclando(
      m.root, ancho, alto, qc::MeasureLeaf::text_only(ts, m), std::nullopt);
  if (!layout) fatal::fatal("layout del fantasma", layout.error().display());
  qc::paint_range<Msg>(scene, m.nodes, *layout, ts, std::nullopt, std::nullopt, 0, m.nodes.size(),
                       vec::Affine::identity());
}

// The selection's highlight over its node's text: the first node with the selection's id, when
// its text is plain and it has a box.
template <class Msg>
void pintar_seleccion(vec::Scene& scene, const std::vector<qc::MountedNode<Msg>>& nodes,
                      const layout_bridge::ComputedLayout& layout, const input::Seleccion& sel,
                      quorvel_text::Typesetter& ts) {
  const auto nodo = input::selectable_node_in(nodes, layout, sel.id);
  if (!nodo) return;
  const quorvel_text::PlainLayout texto =
      input::build_selectable_layout(ts, nodo->text, nodo->rect.w);
  const vec::Affine id = vec::Affine::identity();
  for (const quorvel_text::TextRect& r : texto.selection_rects(sel.anchor.index, sel.focus.index)) {
    const vec::Rect caja = vec::Rect::from_xywh(double(nodo->rect.x) + r.x,
                                                double(nodo->rect.y) + r.y, r.width, r.height);
    scene.fill(vec::Fill::NonZero, id, COLOR_SELECCION, std::nullopt, caja);
  }
}

// Fresh snapshots of the nodes that may leave a ghost, each painted alone at the identity without
// the ghost drawn under it.
template <class A>
void guardar_salidas(detail::RuntimeState<A>& s,
                     std::vector<qc::MountedNode<typename A::Msg>>& nodes,
                     const layout_bridge::ComputedLayout& layout, qc::Instant now) {
  for (const qc::LiveExitNode& e : s.anims.live_exit_nodes(nodes, now)) {
    qc::MountedNode<typename A::Msg>& n = nodes[e.index];
    const auto& anim = n.raro().animation;
    if (!anim) fatal::fatal("nodo exit lleva anim", "");
    float px = 0, py = 0;
    if (const auto r = layout.get(n.node_id)) {
      px = r->x + r->w / 2;
      py = r->y + r->h / 2;
    }
    std::shared_ptr<const vec::Scene> debajo = std::move(n.underlay);
    n.underlay.reset();
    vec::Scene foto;
    qc::paint_range<typename A::Msg>(foto, nodes, layout, *s.typesetter, std::nullopt, std::nullopt,
                                     e.index, e.subtree_end, vec::Affine::identity());
    n.underlay = std::move(debajo);
    s.anims.store_live_exit_en(e.key, std::move(foto), px, py, *anim, now);
  }
}

// The surface texture of a frame acquired while the frame before was still being presented, and
// the time spent waiting for it.
struct Llegada {
  std::expected<void, quorvel_hal::SurfaceError> hecho;
  double espera_us = 0;
  double present_hilo_us = 0;
};
template <class A>
Llegada completar_frame(detail::RuntimeState<A>& s, quorvel_hal::Frame& frame, bool stats) {
  Llegada out;
  const bool pendiente = frame.pendiente;
  perf::Clock::time_point t0;
  if (stats && pendiente) t0 = perf::Clock::now();
  out.hecho = s.surface->completar(frame);
  if (stats && pendiente) out.espera_us = perf::us_entre(t0, perf::Clock::now());
  out.present_hilo_us = s.surface->tomar_present_us().value_or(0);
  return out;
}

// The fast path; false when the full frame must run instead.
template <class A>
bool redibujar_retenido(detail::RuntimeState<A>& s) {
  perf::RETENIDOS.fetch_add(1);
  auto frame = s.surface->acquire();
  if (frame) {
    // The pixels are staged while the frame before may still be on its way to the screen.
    (void)s.renderer->prepare(*s.gpu, s.scene, frame->width, frame->height, NEGRO,
                              formato_de_copia(*s.surface), s.huella_retenida);
    if (auto r = s.surface->completar(*frame); !r) frame = std::unexpected(r.error());
  }
  if (!frame) {
    if (frame.error().kind == quorvel_hal::SurfaceError::Kind::DeviceLost) {
      s.needs_gpu_rebuild = true;
      return true;
    }
    return false;
  }
  (void)s.surface->tomar_present_us();
  // The fast path only runs after frames without GPU passes, so the pixels may go straight to
  // the surface texture.
  if (!s.renderer->render_direct(*s.gpu, s.scene, *frame, NEGRO, s.huella_retenida)) return false;
  timing_primer_present();
  notificar_present(*s.window);
  s.surface->present(std::move(*frame), *s.gpu);
  (void)modo_vsync_activo();
  if (perf::interval()) perf::fin_previo() = perf::Clock::now();
  return true;
}

// What one full frame builds on its way from the acquired surface texture to the render cache.
template <class Msg>
struct FullFrame {
  FullFrame(quorvel_hal::Frame f, std::uint32_t w, std::uint32_t h)
      : frame(std::move(f)), W(w), H(h) {}

  quorvel_hal::Frame frame;
  std::uint32_t W = 0, H = 0;
  double acquire_us = 0;
  // One instant moves every animation of the frame.
  qc::Instant now{};
  qc::View<Msg> view;
  std::optional<qc::View<Msg>> overlay_view;
  // The memo builders are taken out by the mount, in its walk over the tree's shape.
  std::vector<qc::MemoBuilderRecord<Msg>> memo_builders;
  bool animating = false;
  std::optional<layout_bridge::ComputedLayout> prev_layout;
  bool tree_reused = false, had_prev_mount = false, had_prev_layout = false;
  qc::Mounted<Msg> mounted;
  layout_bridge::ComputedLayout layout;
  // Made by the frame's first point query, and kept with the tree in the render cache.
  detail::LazyHitIndex hits;
  float cx = 0, cy = 0;
  std::optional<std::size_t> hovered, drop_target;
  bool ripples = false;
  std::optional<detail::OverlayCache<Msg>> overlay;
  std::vector<Blur> blurs;
  std::vector<qc::FilterPass> filtros;
  bool solo_raster = false;
  Llegada llegada;
  bool presentar = false;
  PaseOver over;
  bool trabajo = false;
};

// The surface texture for a full frame; none when the failure policy skips this frame.
template <class A>
std::optional<FullFrame<typename A::Msg>> acquire_frame(detail::RuntimeState<A>& s,
                                                        const Marcas& m) {
  auto adquirido = s.surface->acquire();
  if (!adquirido) {
    if (politica_acquire(s.acquire_failures, s.needs_gpu_rebuild, adquirido.error()) ==
        TrasAcquire::Reintentar)
      s.window->request_redraw();
    return std::nullopt;
  }
  s.acquire_failures = 0;
  const std::uint32_t W = adquirido->width, H = adquirido->height;
  FullFrame<typename A::Msg> f(std::move(*adquirido), W, H);
  f.acquire_us = m.on ? perf::us_entre(m.inicio, perf::Clock::now()) : 0;
  return f;
}

// The application's view at the frame's size with its size animations moved to the frame's
// instant, the overlay view, and, once per process while statistics are on, the view census.
template <class A>
void build_view(detail::RuntimeState<A>& s, FullFrame<typename A::Msg>& f,
                window::ActiveEventLoop& loop, bool stats) {
  quorvel_text::Typesetter& ts = *s.typesetter;
  f.view =
      resolve_layout_builders<A>(*s.model, static_cast<float>(f.W), static_cast<float>(f.H), ts);
  f.now = loop.now();
  f.animating = qc::reconcile_size_anim(f.view, s.size_anims, f.now);
  f.overlay_view = vigia::aplicar_view_overlay<A>(*s.model);
  if (stats) {
    if (!perf::CENSO_HECHO.exchange(true)) {
      std::pair<std::size_t, std::size_t> censo{0, 0};
      qc::censo_rec(f.view, censo);
      perf::set_censo(censo.first, censo.second);
    }
  }
}

// Mounts the view over the last frame's tree and layout, which it recycles: those set aside by
// the last discard, or else the render cache's.
template <class A>
void mount_view(detail::RuntimeState<A>& s, FullFrame<typename A::Msg>& f) {
  using Msg = typename A::Msg;
  std::optional<layout_bridge::ComputedLayout> prev_layout = std::move(s.prev_layout);
  std::optional<qc::Mounted<Msg>> prev_mounted = std::move(s.prev_mounted);
  s.prev_layout.reset();
  s.prev_mounted.reset();
  if (!prev_mounted && s.render_cache) {
    prev_mounted = std::move(s.render_cache->mounted);
    prev_layout = std::move(s.render_cache->layout);
    s.render_cache.reset();
  }
  f.had_prev_mount = prev_mounted.has_value();
  f.had_prev_layout = prev_layout.has_value();
  std::optional<qc::RetainedLayout> retained = std::move(s.retained);
  s.retained.reset();
  auto montado =
      qc::mount_incremental_reciclando(s.layout_tree, std::move(f.view), std::move(retained),
                                       std::move(prev_mounted), &f.memo_builders);
  s.retained = std::move(montado.retained);
  f.mounted = std::move(montado.mounted);
  f.tree_reused = montado.recycled;
  f.prev_layout = std::move(prev_layout);
}

// Lays the mounted tree out at the frame's size over the last frame's layout, then splices the
// memoised subtrees in.
template <class A>
void lay_out(detail::RuntimeState<A>& s, FullFrame<typename A::Msg>& f) {
  quorvel_text::Typesetter& ts = *s.typesetter;
  auto computed = s.layout_tree.compute_with_measure_reciclando(
      f.mounted.root, static_cast<float>(f.W), static_cast<float>(f.H),
      qc::MeasureLeaf::frame(ts, f.mounted), std::move(f.prev_layout));
  if (!computed) fatal::fatal("layout", computed.error().display());
  f.layout = std::move(*computed);
  if (!f.memo_builders.empty())
    qc::splice_memos(f.mounted.nodes, f.layout, f.memo_builders, s.memos, ts);
}

// The overlay view of the frame mounted on a tree of its own, laid out at the frame's size, with
// its hovered node.
template <class A>
detail::OverlayCache<typename A::Msg> mount_overlay(detail::RuntimeState<A>& s,
                                                    const FullFrame<typename A::Msg>& f,
                                                    qc::View<typename A::Msg>&& view) {
  quorvel_text::Typesetter& ts = *s.typesetter;
  detail::OverlayCache<typename A::Msg> oc;
  layout_bridge::LayoutTree arbol;
  oc.mounted = qc::mount(arbol, std::move(view));
  auto ol = arbol.compute_with_measure_reciclando(
      oc.mounted.root, static_cast<float>(f.W), static_cast<float>(f.H),
      qc::MeasureLeaf::frame(ts, oc.mounted), std::nullopt);
  if (!ol) fatal::fatal("layout overlay", ol.error().display());
  oc.layout = std::move(*ol);
  oc.hover = qc::hit::hit_test_hover(oc.mounted.nodes, oc.layout, oc.tree().index, f.cx, f.cy);
  return oc;
}

// Moves the frame's animations, finds the hovered node and the drop target, and paints the
// retained scene: the tree through the repaint cache, the ghosts of removed nodes, the selection,
// the ripples, the drag preview and the overlay.
template <class A>
void paint_frame(detail::RuntimeState<A>& s, FullFrame<typename A::Msg>& f) {
  using Msg = typename A::Msg;
  quorvel_text::Typesetter& ts = *s.typesetter;
  f.animating |= s.anims.reconcile(f.mounted.nodes, f.now);
  s.anims.prepare_underlays(f.mounted.nodes, f.now);
  f.animating |= s.heroes.reconcile(f.mounted.nodes, f.layout, f.now);
  f.cx = static_cast<float>(s.cursor.x);
  f.cy = static_cast<float>(s.cursor.y);
  const qc::hit::HitIndex& index = f.hits.of(f.mounted.nodes, f.layout);
  f.hovered = qc::hit::hit_test_hover(f.mounted.nodes, f.layout, index, f.cx, f.cy);
  if (s.drag && s.drag->drag_value)
    f.drop_target = qc::hit::hit_test_drop(f.mounted.nodes, f.layout, index, f.cx, f.cy);

  s.scene.reset();
  s.huella_retenida.reset();
  // The raster's threads are idle until the scene is painted: they lay its text out first.
  qc::anticipar_textos(f.mounted.nodes, f.layout, ts, s.renderer->threads());
  qc::paint_cached(s.scene, f.mounted.nodes, f.layout, ts, f.hovered, f.drop_target,
                   s.repaint_cache);
  if (s.boundary_detector) {
    std::vector<perf::Sugerencia> sugeridas;
    for (const auto& sg :
         s.boundary_detector->observar(f.mounted.nodes, f.layout, f.hovered, f.drop_target))
      sugeridas.push_back({sg.nodos, qc::describir(sg)});
    perf::reportar_boundaries(sugeridas);
  }
  guardar_salidas(s, f.mounted.nodes, f.layout, f.now);
  (void)s.anims.replay_ghosts(s.scene, f.now, static_cast<float>(f.W), static_cast<float>(f.H));
  if (s.selection) pintar_seleccion(s.scene, f.mounted.nodes, f.layout, *s.selection, ts);
  f.ripples = s.ripples.paint(s.scene, f.mounted.nodes, f.layout, f.now);
  const auto& cfg = s.surface->config();
  if (s.drag && s.drag->payload)
    pintar_fantasma<Msg>(s.scene, *s.drag->payload, f.cx, f.cy, static_cast<float>(cfg.width),
                         static_cast<float>(cfg.height), ts);
  if (f.overlay_view) f.overlay = mount_overlay(s, f, std::move(*f.overlay_view));
  if (f.overlay)
    qc::paint_range<Msg>(s.scene, f.overlay->mounted.nodes, f.overlay->layout, ts, f.overlay->hover,
                         std::nullopt, 0, f.overlay->mounted.nodes.size(), vec::Affine::identity());
}

// Rasterises the scene into the frame; with nothing to draw over the intermediate, straight into
// the surface texture.
template <class A>
void rasterise(detail::RuntimeState<A>& s, FullFrame<typename A::Msg>& f, bool stats) {
  using Msg = typename A::Msg;
  f.blurs = blurs_de_region<Msg>(f.mounted.nodes, f.layout);
  f.filtros = qc::collect_filter_passes(f.mounted.nodes, f.layout);
  auto con_pases = [](const std::vector<qc::MountedNode<Msg>>& nodes) {
    return qc::has_gpu_painter(nodes) || qc::has_over_painter(nodes);
  };
  f.solo_raster = f.blurs.empty() && f.filtros.empty() && !con_pases(f.mounted.nodes) &&
                  !(f.overlay && con_pases(f.overlay->mounted.nodes));
  // The scene is rasterised before the surface texture is needed, while the frame before may
  // still be on its way to the screen; an error is reported by the render below. A window image
  // that is free already takes the scene straight from the render below, with no copy.
  if (f.solo_raster) {
    if (f.frame.host && !f.frame.pendiente)
      s.huella_retenida = huella::huella_escena(s.scene);
    else if (auto h = s.renderer->prepare(*s.gpu, s.scene, f.W, f.H, NEGRO,
                                          formato_de_copia(*s.surface)))
      s.huella_retenida = *h;
  }
  // A frame whose surface texture does not come is an acquire failure found late: the frame is
  // finished without presenting it.
  f.llegada = completar_frame(s, f.frame, stats);
  if (!f.llegada.hecho && politica_acquire(s.acquire_failures, s.needs_gpu_rebuild,
                                           f.llegada.hecho.error()) == TrasAcquire::Reintentar)
    s.window->request_redraw();
  f.presentar = f.llegada.hecho.has_value();
  if (f.presentar || !f.solo_raster) {
    if (auto hecho = f.solo_raster ? s.renderer->render_direct(*s.gpu, s.scene, f.frame, NEGRO,
                                                               s.huella_retenida)
                                   : s.renderer->render(*s.gpu, s.scene, f.frame, NEGRO);
        !hecho)
      aviso_error("render error: " + hecho.error().display());
  }
}

// Records the frame's GPU passes on one encoder over the rasterised frame: the region blurs, the
// filter passes, the GPU painters of the tree and the overlay, and the over-layer pass.
template <class A>
void record_gpu_passes(detail::RuntimeState<A>& s, FullFrame<typename A::Msg>& f,
                       gpu::CommandEncoder& encoder) {
  const std::uint32_t W = f.W, H = f.H;
  const gpu::TextureView& target = f.frame.intermediate_a.view;
  for (const Blur& b : f.blurs) {
    s.blur->blur(s.gpu->device, s.gpu->queue, encoder, target, W, H, b.rect, b.sigma);
    f.trabajo = true;
  }
  for (const qc::FilterPass& p : f.filtros) {
    const quorvel_hal::Rect r{p.x, p.y, p.width, p.height};
    if (const auto* b = std::get_if<qc::FilterPass::Blur>(&p.op))
      s.blur->blur(s.gpu->device, s.gpu->queue, encoder, target, W, H, r, b->std_dev);
    else
      s.color_filter->apply(s.gpu->device, s.gpu->queue, encoder, target, W, H, r,
                            std::get<qc::FilterPass::ColorMatrix>(p.op).m);
    f.trabajo = true;
  }
  f.trabajo |=
      qc::paint_gpu(f.mounted.nodes, f.layout, s.gpu->device, s.gpu->queue, encoder, target, W, H);
  if (f.overlay)
    f.trabajo |= qc::paint_gpu(f.overlay->mounted.nodes, f.overlay->layout, s.gpu->device,
                               s.gpu->queue, encoder, target, W, H);
  f.over =
      pase_over(s, encoder, target, W, H, f.mounted, f.layout, f.overlay, f.hovered, f.drop_target);
  f.trabajo |= f.over.compuesto;
}

// Presents the frame, unless its surface texture never came.
template <class A>
void present_frame(detail::RuntimeState<A>& s, FullFrame<typename A::Msg>& f) {
  if (!f.presentar) return;
  timing_primer_present();
  notificar_present(*s.window);
  s.surface->present(std::move(f.frame), *s.gpu);
  (void)modo_vsync_activo();
}

// The frame's sample for the statistics: its phases from the marks, and what the frame counted.
template <class A>
void submit_statistics(detail::RuntimeState<A>& s, const FullFrame<typename A::Msg>& f, Marcas& m,
                       double entre_us) {
  m.marcar(m.fin, &m.a_fin);
  perf::FrameSample muestra;
  muestra.acquire_us = f.acquire_us;
  muestra.espera_us = f.llegada.espera_us;
  muestra.present_hilo_us = f.llegada.present_hilo_us;
  muestra.entre_us = entre_us;
  muestra.nodes = f.mounted.nodes.size();
  muestra.over_paint_us = f.over.paint_us;
  muestra.over_tex_us = f.over.tex_us;
  muestra.over_raster_us = f.over.raster_us;
  muestra.over_cache_hit = f.over.acierto;
  muestra.boundary_hits = s.repaint_cache.hits();
  muestra.boundary_misses = s.repaint_cache.misses();
  muestra.tree_reused = f.tree_reused;
  muestra.had_prev_mount = f.had_prev_mount;
  muestra.had_prev_layout = f.had_prev_layout;
  submit_sample(m, muestra);
}

// Keeps what the frame leaves: the end-of-frame flags, the geometry snapshot, the render cache
// and the accessibility tree; then the wheel movement that came while there was no tree to hit.
template <class A>
void keep_frame(detail::RuntimeState<A>& s, FullFrame<typename A::Msg>&& f) {
  using Msg = typename A::Msg;
  if (f.animating || f.ripples) s.window->request_redraw();
  s.last_frame_size = {f.W, f.H};
  s.frame_animating = f.animating;
  s.frame_ripples = f.ripples;
  s.frame_overlay = f.overlay.has_value();
  // A frame that was not presented leaves nothing on screen to repeat.
  s.frame_gpu_passes = !f.presentar ? detail::GPU_NO_FRAME
                       : f.trabajo  ? detail::GPU_USED
                                    : detail::GPU_NONE;

  geometria::publicar_de<Msg>(f.mounted.nodes, f.layout);
  s.render_cache.reset();
  s.render_cache.emplace(detail::RenderCache<Msg>{f.drop_target, std::move(f.overlay),
                                                  std::move(f.mounted), std::move(f.layout),
                                                  std::move(f.hits)});
  push_a11y_tree<A>(s);

  // Wheel movement that came while there was no tree to hit goes to this frame's.
  if (s.pending_wheel) {
    const auto [dx, dy] = *s.pending_wheel;
    s.pending_wheel.reset();
    input::process_wheel(s, dx, dy);
  }
}

// One frame of the primary window: the fast path when it may run, otherwise a full frame. The
// instant that moves the frame's animations and ages its ripples is read from the loop's clock,
// the one that dated the presses which started them.
template <class A>
void handle_redraw(detail::RuntimeState<A>& s, const Handle<typename A::Msg>& handle,
                   window::ActiveEventLoop& loop) {
  using Msg = typename A::Msg;
  (void)handle;
  // After a failed rebuild the surface has no native surface: nothing is acquired until a later
  // attempt succeeds, which this redraw leads to.
  if (s.needs_gpu_rebuild || !s.surface) return;
  const auto& cfg = s.surface->config();
  const std::pair<std::uint32_t, std::uint32_t> tam{cfg.width, cfg.height};
  if (camino_rapido(s, tam) && redibujar_retenido(s)) return;

  if (!s.model) fatal::fatal("model", "el modelo no está en el estado");
  Marcas m;
  double entre_us = 0;
  if (m.on) {
    if (auto& fin = perf::fin_previo()) entre_us = perf::us_entre(*fin, perf::Clock::now());
    m.inicio = perf::Clock::now();
  }
  std::optional<FullFrame<Msg>> cuadro = acquire_frame(s, m);
  if (!cuadro) return;
  FullFrame<Msg>& f = *cuadro;
  if (m.on) perf::set_tam_view(sizeof(qc::View<Msg>));
  m.marcar(m.view, &m.a_view);
  build_view<A>(s, f, loop, m.on);
  m.marcar(m.mount, &m.a_mount);
  mount_view(s, f);
  m.marcar(m.layout, &m.a_layout);
  lay_out(s, f);
  m.marcar(m.paint, &m.a_paint);
  paint_frame(s, f);
  m.marcar(m.raster, &m.a_raster);
  rasterise(s, f, m.on);
  m.marcar(m.gpu);
  gpu::CommandEncoder encoder = s.gpu->device.create_command_encoder("quorvel-ui-gpu-paint");
  record_gpu_passes(s, f, encoder);
  m.marcar(m.submit);
  if (f.trabajo) s.gpu->queue.submit(encoder.finish());
  m.marcar(m.present);
  present_frame(s, f);
  if (m.on) submit_statistics(s, f, m, entre_us);
  keep_frame(s, std::move(f));
}

}  // namespace quorvel_ui::eventloop
