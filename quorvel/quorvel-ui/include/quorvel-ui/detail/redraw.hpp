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

#include <fatal/fatal.hpp>
#include <quorvel-compositor/render/cache.hpp>
#include <quorvel-compositor/render/capas.hpp>
#include <quorvel-compositor/render/hit.hpp>
#include <quorvel-compositor/render/medicion.hpp>
#include <quorvel-compositor/render/memo.hpp>
#include <quorvel-compositor/render/rango.hpp>
#include <quorvel-compositor/render/retenido.hpp>
#include <quorvel-compositor/sugerencia.hpp>
#include <quorvel-raster/huella.hpp>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-ui/alloc.hpp"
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
  return s.render_cache && !s.drag && !s.long_press && s.frame_gpu_passes == detail::GPU_NADA &&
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

namespace frame_stats {

// Phase marks and allocation snapshots, taken only while statistics are on.
struct Marcas {
  bool on = perf::interval().has_value();
  perf::Clock::time_point inicio, view, mount, layout, paint, raster, gpu, submit, present, fin;
  struct Asig {
    std::uint64_t n = 0, bytes = 0;
  };
  Asig a_view, a_mount, a_layout, a_paint, a_raster, a_fin;
  void marcar(perf::Clock::time_point& t, Asig* a = nullptr) {
    if (!on) return;
    t = perf::Clock::now();
    if (a) *a = {alloc::ASIGNACIONES.load(), alloc::BYTES.load()};
  }
};

inline std::uint64_t dif(std::uint64_t a, std::uint64_t b) { return b > a ? b - a : 0; }

}  // namespace frame_stats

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
  s.last_scene_fingerprint.reset();
  perf::RETENIDOS.fetch_add(1);
  auto frame = s.surface->acquire();
  if (frame) {
    // The pixels are staged while the frame before may still be on its way to the screen.
    (void)s.renderer->preparar(*s.gpu, s.scene, frame->width, frame->height, NEGRO,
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
  if (!s.renderer->render_directo(*s.gpu, s.scene, *frame, NEGRO, s.huella_retenida)) return false;
  timing_primer_present();
  notificar_present(*s.window);
  s.surface->present(std::move(*frame), *s.gpu);
  (void)modo_vsync_activo();
  if (perf::interval()) perf::fin_previo() = perf::Clock::now();
  return true;
}

// The instant that moves this frame's animations and ages its ripples is read from the loop's
// clock, the one that dated the presses which started them.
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

  // 1. model and the frame's start
  if (!s.model) fatal::fatal("model", "el modelo no está en el estado");
  frame_stats::Marcas m;
  double entre_us = 0;
  if (m.on) {
    if (auto& fin = perf::fin_previo()) entre_us = perf::us_entre(*fin, perf::Clock::now());
    m.inicio = perf::Clock::now();
  }

  // 2. acquire
  auto adquirido = s.surface->acquire();
  if (!adquirido) {
    if (politica_acquire(s.acquire_failures, s.needs_gpu_rebuild, adquirido.error()) ==
        TrasAcquire::Reintentar)
      s.window->request_redraw();
    return;
  }
  quorvel_hal::Frame frame = std::move(*adquirido);
  s.acquire_failures = 0;
  const std::uint32_t W = frame.width, H = frame.height;
  const double acquire_us = m.on ? perf::us_entre(m.inicio, perf::Clock::now()) : 0;
  if (m.on) perf::set_tam_view(sizeof(qc::View<Msg>));
  m.marcar(m.view, &m.a_view);

  // 3-7. view, size animations, overlay view, memo builders, census
  quorvel_text::Typesetter& ts = *s.typesetter;
  qc::View<Msg> view =
      resolve_layout_builders<A>(*s.model, static_cast<float>(W), static_cast<float>(H), ts);
  // One instant moves every animation of the frame.
  const qc::Instant now = loop.now();
  bool animating = qc::reconcile_size_anim(view, s.size_anims, now);
  auto overlay_view = vigia::aplicar_view_overlay<A>(*s.model);
  // The memo builders are taken out by the mount, in its walk over the tree's shape.
  std::vector<qc::MemoBuilderRecord<Msg>> memo_builders;
  if (m.on) {
    if (!perf::CENSO_HECHO.exchange(true)) {
      std::pair<std::size_t, std::size_t> censo{0, 0};
      qc::censo_rec(view, censo);
      perf::set_censo(censo.first, censo.second);
    }
  }
  m.marcar(m.mount, &m.a_mount);

  // 8-9. recycling and mount
  std::optional<layout_bridge::ComputedLayout> prev_layout = std::move(s.prev_layout);
  std::optional<qc::Mounted<Msg>> prev_mounted = std::move(s.prev_mounted);
  s.prev_layout.reset();
  s.prev_mounted.reset();
  if (!prev_mounted && s.render_cache) {
    prev_mounted = std::move(s.render_cache->mounted);
    prev_layout = std::move(s.render_cache->layout);
    s.render_cache.reset();
  }
  const bool had_prev_mount = prev_mounted.has_value();
  const bool had_prev_layout = prev_layout.has_value();
  std::optional<qc::RetainedLayout> retained = std::move(s.retained);
  s.retained.reset();
  auto montado = qc::mount_incremental_reciclando(
      s.layout_tree, std::move(view), std::move(retained), std::move(prev_mounted), &memo_builders);
  s.retained = std::move(montado.retained);
  qc::Mounted<Msg> mounted = std::move(montado.mounted);
  m.marcar(m.layout, &m.a_layout);

  // 10-12. layout and memo splicing
  auto computed = s.layout_tree.compute_with_measure_reciclando(
      mounted.root, static_cast<float>(W), static_cast<float>(H),
      qc::MeasureLeaf::frame(ts, mounted), std::move(prev_layout));
  if (!computed) fatal::fatal("layout", computed.error().display());
  layout_bridge::ComputedLayout layout = std::move(*computed);
  if (!memo_builders.empty()) qc::splice_memos(mounted.nodes, layout, memo_builders, s.memos, ts);
  m.marcar(m.paint, &m.a_paint);

  // 13-15. animations, hover and drop
  animating |= s.anims.reconcile(mounted.nodes, now);
  s.anims.prepare_underlays(mounted.nodes, now);
  animating |= s.heroes.reconcile(mounted.nodes, layout, now);
  const float cx = static_cast<float>(s.cursor.x), cy = static_cast<float>(s.cursor.y);
  const std::optional<std::size_t> hovered = qc::hit::hit_test_hover(mounted.nodes, layout, cx, cy);
  std::optional<std::size_t> drop_target;
  if (s.drag && s.drag->drag_value)
    drop_target = qc::hit::hit_test_drop(mounted.nodes, layout, cx, cy);

  // 16-23. paint
  s.scene.reset();
  s.huella_retenida.reset();
  // The raster's threads are idle until the scene is painted: they lay its text out first.
  qc::anticipar_textos(mounted.nodes, layout, ts, s.renderer->hilos());
  qc::paint_cached(s.scene, mounted.nodes, layout, ts, hovered, drop_target, s.repaint_cache);
  if (s.boundary_detector) {
    std::vector<perf::Sugerencia> sugeridas;
    for (const auto& sg :
         s.boundary_detector->observar(mounted.nodes, layout, hovered, drop_target))
      sugeridas.push_back({sg.nodos, qc::describir(sg)});
    perf::reportar_boundaries(sugeridas);
  }
  guardar_salidas(s, mounted.nodes, layout, now);
  (void)s.anims.replay_ghosts(s.scene, now, static_cast<float>(W), static_cast<float>(H));
  if (s.selection) pintar_seleccion(s.scene, mounted.nodes, layout, *s.selection, ts);
  const bool ripples = s.ripples.paint(s.scene, mounted.nodes, layout, now);
  if (s.drag && s.drag->payload)
    pintar_fantasma<Msg>(s.scene, *s.drag->payload, cx, cy, static_cast<float>(cfg.width),
                         static_cast<float>(cfg.height), ts);
  std::optional<detail::OverlayCache<Msg>> overlay;
  if (overlay_view) {
    detail::OverlayCache<Msg> oc;
    layout_bridge::LayoutTree arbol;
    oc.mounted = qc::mount(arbol, std::move(*overlay_view));
    auto ol = arbol.compute_with_measure_reciclando(
        oc.mounted.root, static_cast<float>(W), static_cast<float>(H),
        qc::MeasureLeaf::frame(ts, oc.mounted), std::nullopt);
    if (!ol) fatal::fatal("layout overlay", ol.error().display());
    oc.layout = std::move(*ol);
    oc.hover = qc::hit::hit_test_hover(oc.mounted.nodes, oc.layout, cx, cy);
    overlay = std::move(oc);
  }
  if (overlay)
    qc::paint_range<Msg>(s.scene, overlay->mounted.nodes, overlay->layout, ts, overlay->hover,
                         std::nullopt, 0, overlay->mounted.nodes.size(), vec::Affine::identity());
  m.marcar(m.raster, &m.a_raster);

  // 24-25. raster; with nothing to draw over the intermediate, straight into the surface texture
  const std::vector<Blur> blurs = blurs_de_region<Msg>(mounted.nodes, layout);
  const std::vector<qc::FilterPass> filtros = qc::collect_filter_passes(mounted.nodes, layout);
  auto con_pases = [](const std::vector<qc::MountedNode<Msg>>& nodes) {
    return qc::has_gpu_painter(nodes) || qc::has_over_painter(nodes);
  };
  const bool solo_raster = blurs.empty() && filtros.empty() && !con_pases(mounted.nodes) &&
                           !(overlay && con_pases(overlay->mounted.nodes));
  // The scene is rasterised before the surface texture is needed, while the frame before may
  // still be on its way to the screen; an error is reported by the render below.
  if (solo_raster)
    if (auto h = s.renderer->preparar(*s.gpu, s.scene, W, H, NEGRO, formato_de_copia(*s.surface)))
      s.huella_retenida = *h;
  // A frame whose surface texture does not come is an acquire failure found late: the frame is
  // finished without presenting it.
  const Llegada llegada = completar_frame(s, frame, m.on);
  if (!llegada.hecho && politica_acquire(s.acquire_failures, s.needs_gpu_rebuild,
                                         llegada.hecho.error()) == TrasAcquire::Reintentar)
    s.window->request_redraw();
  const bool presentar = llegada.hecho.has_value();
  if (presentar || !solo_raster) {
    if (auto hecho = solo_raster ? s.renderer->render_directo(*s.gpu, s.scene, frame, NEGRO,
                                                              s.huella_retenida)
                                 : s.renderer->render(*s.gpu, s.scene, frame, NEGRO);
        !hecho)
      aviso_error("render error: " + hecho.error().display());
  }
  m.marcar(m.gpu);

  // 26-27. the GPU stage on one encoder
  gpu::CommandEncoder encoder = s.gpu->device.create_command_encoder("quorvel-ui-gpu-paint");
  bool trabajo = false;
  const gpu::TextureView& target = frame.intermediate_a.view;
  for (const Blur& b : blurs) {
    s.blur->blur(s.gpu->device, s.gpu->queue, encoder, target, W, H, b.rect, b.sigma);
    trabajo = true;
  }
  for (const qc::FilterPass& p : filtros) {
    const quorvel_hal::Rect r{p.x, p.y, p.width, p.height};
    if (const auto* b = std::get_if<qc::FilterPass::Blur>(&p.op))
      s.blur->blur(s.gpu->device, s.gpu->queue, encoder, target, W, H, r, b->std_dev);
    else
      s.color_filter->apply(s.gpu->device, s.gpu->queue, encoder, target, W, H, r,
                            std::get<qc::FilterPass::ColorMatrix>(p.op).m);
    trabajo = true;
  }
  trabajo |=
      qc::paint_gpu(mounted.nodes, layout, s.gpu->device, s.gpu->queue, encoder, target, W, H);
  if (overlay)
    trabajo |= qc::paint_gpu(overlay->mounted.nodes, overlay->layout, s.gpu->device, s.gpu->queue,
                             encoder, target, W, H);
  const PaseOver over =
      pase_over(s, encoder, target, W, H, mounted, layout, overlay, hovered, drop_target);
  trabajo |= over.compuesto;
  m.marcar(m.submit);
  if (trabajo) s.gpu->queue.submit(encoder.finish());
  m.marcar(m.present);

  // 29. present
  if (presentar) {
    timing_primer_present();
    notificar_present(*s.window);
    s.surface->present(std::move(frame), *s.gpu);
    (void)modo_vsync_activo();
  }

  // 30. statistics
  if (m.on) {
    m.marcar(m.fin, &m.a_fin);
    perf::fin_previo() = m.fin;
    perf::FrameSample f;
    f.view_us = perf::us_entre(m.view, m.mount);
    f.mount_us = perf::us_entre(m.mount, m.layout);
    f.layout_us = perf::us_entre(m.layout, m.paint);
    f.paint_us = perf::us_entre(m.paint, m.raster);
    f.raster_us = perf::us_entre(m.raster, m.gpu) - llegada.espera_us;
    f.gpu_us = perf::us_entre(m.gpu, m.present);
    f.submit_us = perf::us_entre(m.submit, m.present);
    f.present_us = perf::us_entre(m.present, m.fin);
    f.acquire_us = acquire_us;
    f.espera_us = llegada.espera_us;
    f.present_hilo_us = llegada.present_hilo_us;
    f.entre_us = entre_us;
    f.otros_us = perf::tomar_otros();
    f.total_us = perf::us_entre(m.view, m.fin);
    f.nodes = mounted.nodes.size();
    f.allocs_total = frame_stats::dif(m.a_view.n, m.a_fin.n);
    f.allocs_view = frame_stats::dif(m.a_view.n, m.a_mount.n);
    f.allocs_mount = frame_stats::dif(m.a_mount.n, m.a_layout.n);
    f.allocs_layout = frame_stats::dif(m.a_layout.n, m.a_paint.n);
    f.allocs_paint = frame_stats::dif(m.a_paint.n, m.a_raster.n);
    f.bytes_total = frame_stats::dif(m.a_view.bytes, m.a_fin.bytes);
    f.bytes_view = frame_stats::dif(m.a_view.bytes, m.a_mount.bytes);
    f.bytes_mount = frame_stats::dif(m.a_mount.bytes, m.a_layout.bytes);
    f.bytes_layout = frame_stats::dif(m.a_layout.bytes, m.a_paint.bytes);
    f.bytes_paint = frame_stats::dif(m.a_paint.bytes, m.a_raster.bytes);
    f.over_paint_us = over.paint_us;
    f.over_tex_us = over.tex_us;
    f.over_raster_us = over.raster_us;
    f.over_cache_hit = over.acierto;
    f.boundary_hits = s.repaint_cache.hits();
    f.boundary_misses = s.repaint_cache.misses();
    f.tree_reused = montado.recycled;
    f.had_prev_mount = had_prev_mount;
    f.had_prev_layout = had_prev_layout;
    perf::submit(f);
  }

  // 31-32. end-of-frame flags
  if (animating || ripples) s.window->request_redraw();
  s.last_frame_size = {W, H};
  s.frame_animating = animating;
  s.frame_ripples = ripples;
  s.frame_overlay = overlay.has_value();
  // A frame that was not presented leaves nothing on screen to repeat.
  s.frame_gpu_passes = !presentar ? detail::GPU_SIN_CUADRO
                       : trabajo  ? detail::GPU_USADA
                                  : detail::GPU_NADA;

  // 33-35. geometry, render cache, accessibility
  geometria::publicar_de<Msg>(mounted.nodes, layout);
  s.render_cache.reset();
  s.render_cache.emplace(detail::RenderCache<Msg>{drop_target, std::move(overlay),
                                                  std::move(mounted), std::move(layout)});
  push_a11y_tree<A>(s);

  // Wheel movement that came while there was no tree to hit goes to this frame's.
  if (s.pending_wheel) {
    const auto [dx, dy] = *s.pending_wheel;
    s.pending_wheel.reset();
    input::process_wheel(s, dx, dy);
  }
}

}  // namespace quorvel_ui::eventloop
