// The range painter: the one place where the visual properties of mounted
// nodes become drawing commands. It walks a contiguous index range of the
// mounted list, looks each node's rectangle up in the layout and appends
// fills, strokes, shadows, images, text and layers to a vector scene. The
// main pass (through the repaint-boundary cache), the over-layer pass, drag
// previews and secondary windows are all built on it.
//
// A range that starts inside a subtree does not see its ancestors' layers,
// clips or transforms: callers pick ranges whose ancestors add none.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "fatal/fatal.hpp"
#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/render/geometria.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "quorvel-compositor/render/pintado.hpp"
#include "quorvel-compositor/render/sonda_capas.hpp"
#include "quorvel-text/typesetter.hpp"
#include "vector/scene.hpp"

namespace quorvel_compositor {

// Most clip layers open at once; deeper clips (and image clips) are not opened.
inline constexpr size_t MAX_RECORTES = 3;

// One GPU post-effect for the runtime to run over a node's rectangle after
// the scene is rendered.
struct FilterPass {
  struct Blur {
    float std_dev = 0;
    friend bool operator==(const Blur&, const Blur&) = default;
  };
  struct ColorMatrix {
    std::array<float, 20> m{};  // four rows of four coefficients and a bias
    friend bool operator==(const ColorMatrix&, const ColorMatrix&) = default;
  };
  std::variant<Blur, ColorMatrix> op;
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const FilterPass&, const FilterPass&) = default;
};

// The shape a clipping node clips its descendants to.
struct FormaRecorte {
  std::variant<vec::Rect, vec::Ellipse, vec::BezPath> forma;
  vec::Fill regla = vec::Fill::NonZero;
};

// The clip shape of a node with rectangle `r`: its path, polygon, ellipse or
// (inset) rectangle, first match wins. None when the path does not parse or
// the shape is not finite.
std::optional<FormaRecorte> forma_recorte(const layout_bridge::Rect& r,
                                          const std::optional<std::array<float, 4>>& box_insets,
                                          const std::optional<ClipPath>& path,
                                          const std::optional<ClipPolygon>& polygon,
                                          const std::optional<ClipEllipse>& ellipse,
                                          const std::optional<std::array<float, 4>>& rect_insets);

// Lays the node's text out in the form its spec asks for and draws it into
// the box (x, y, w, h) under `current`.
void pintar_texto(vec::Scene& scene, quorvel_text::Typesetter& ts, const TextSpec& t,
                  const layout_bridge::Rect& r, const vec::Affine& current);

// The layout `pintar_texto` starts from for a plain text in box `r`; none for texts with spans
// or runs, which are not cached.
std::optional<quorvel_text::Encargo> encargo_de_texto(const TextSpec& t,
                                                      const layout_bridge::Rect& r);

// What the image step did, for the layer probe.
struct ImagenPintada {
  bool dibujada = false;
  bool recorte = false;  // a clip layer was opened around it
};

// Draws `image` fitted into the node's box by `fit`, clipped to `clip` when
// `con_recorte` is set.
ImagenPintada pintar_imagen(vec::Scene& scene, const vec::Image& image, uint8_t fit,
                            const layout_bridge::Rect& r, const vec::RoundedRect& clip,
                            bool con_recorte, const vec::Affine& current);

// A blurred rounded rectangle for a shadow of the box, nothing when it is
// invisible or its geometry is not finite.
void pintar_sombra(vec::Scene& scene, const layout_bridge::Rect& r, double corner_radius,
                   const Color& color, double std_dev, double offset_x, double offset_y,
                   double spread, const vec::Affine& current);

// Whether a range's first node is painted when it is an over layer: yes for
// the over pass, which paints each over layer as its own range; no for the
// main pass's ranges, which must leave every over layer to the over pass.
enum class PrimeroSobre : uint8_t { Pintar, Saltar };

namespace detail {

template <class Msg>
struct EstadoRango {
  struct Capa {
    size_t end;
    const ViewRare<Msg>* mascara;  // the node whose mask closes with the layer
    vec::Rect rect;
    vec::Affine transform;
    bool recorte;
  };
  struct Guardada {
    size_t end;
    vec::Affine transform;
  };
  struct Contenedor {
    size_t end;
    float x, y, w, h;
  };
  std::vector<Capa> capas;
  std::vector<Guardada> transforms;
  std::vector<Contenedor> contenedores;
  size_t recortes = 0;
  vec::Affine actual;

  void cerrar_capa(vec::Scene& scene) {
    const Capa& c = capas.back();
    if (c.mascara)
      paint_mask_close(scene, *c.mascara->mask_image, c.mascara->masks, c.rect, c.transform,
                       c.mascara->mask_placement);
    scene.pop_layer();
    if (c.recorte && recortes > 0) --recortes;
    capas.pop_back();
  }
  void cerrar_hasta(vec::Scene& scene, size_t j) {
    while (!capas.empty() && capas.back().end <= j) cerrar_capa(scene);
    while (!transforms.empty() && transforms.back().end <= j) {
      actual = transforms.back().transform;
      transforms.pop_back();
    }
    while (!contenedores.empty() && contenedores.back().end <= j) contenedores.pop_back();
  }
};

inline bool finito(const layout_bridge::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

// The shift that keeps a sticky node inside its container on one axis.
inline double sticky_shift(std::optional<float> near, std::optional<float> far, double pos,
                           double size, double c_pos, double c_size) {
  double d = 0;
  if (near) {
    const double v = c_pos + *near - pos;
    if (v > 0) d = v;
  }
  if (d == 0 && far) {
    const double limit = c_pos + c_size - *far;
    if (pos + size > limit) d = limit - (pos + size);
  }
  return std::isfinite(d) ? d : 0;
}

}  // namespace detail

// Paints nodes[start, end) into `scene` under `base`: `hovered` and
// `drop_target` pick the hover and drop fills. An over-layer node inside the
// range is skipped with its subtree; the first node too when `primero` says so.
template <class Msg>
void paint_range_con(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
                     const layout_bridge::ComputedLayout& layout, quorvel_text::Typesetter& ts,
                     std::optional<size_t> hovered, std::optional<size_t> drop_target, size_t start,
                     size_t end, const vec::Affine& base, PrimeroSobre primero) {
  if (end > nodes.size() && start < end) fatal::fatal("paint_range", "range past the node list");
  const size_t limite = max_capas();
  const bool sonda = sonda_capas_activa();
  uint64_t profundidad = 0, imagenes = 0, con_imagen = 0;
  detail::EstadoRango<Msg> st;
  st.actual = base;
  using Guardada = typename detail::EstadoRango<Msg>::Guardada;

  for (size_t j = start; j < end;) {
    st.cerrar_hasta(scene, j);
    const MountedNode<Msg>& n = nodes[j];
    if (n.over_layer && (j != start || primero == PrimeroSobre::Saltar)) {
      j = n.subtree_end > j ? n.subtree_end : j + 1;
      continue;
    }
    const std::optional<layout_bridge::Rect> got = layout.get(n.node_id);
    if (!got) {
      ++j;
      continue;
    }
    const layout_bridge::Rect r = *got;
    const ViewRare<Msg>& rare = n.raro();
    const size_t fin = n.subtree_end;
    const vec::Rect caja = vec::Rect::from_xywh(r.x, r.y, r.w, r.h);

    if (n.underlay) scene.append(*n.underlay, st.actual);

    if (rare.sticky) {
      float cx = 0, cy = 0, cw = FLT_MAX, ch = FLT_MAX;
      if (!st.contenedores.empty()) {
        const auto& c = st.contenedores.back();
        cx = c.x, cy = c.y, cw = c.w, ch = c.h;
      }
      const double dy =
          detail::sticky_shift(rare.sticky->top, rare.sticky->bottom, r.y, r.h, cy, ch);
      const double dx =
          detail::sticky_shift(rare.sticky->left, rare.sticky->right, r.x, r.w, cx, cw);
      if (dx != 0 || dy != 0) {
        st.transforms.push_back(Guardada{fin, st.actual});
        st.actual = st.actual * vec::Affine::translate(dx, dy);
      }
    }
    if (n.clip_children) st.contenedores.push_back({fin, r.x, r.y, r.w, r.h});
    if (auto local = resolve_node_transform(n, r)) {
      st.transforms.push_back(Guardada{fin, st.actual});
      st.actual = st.actual * *local;
    }
    if (rare.blend && st.capas.size() < limite) {
      scene.push_layer(*rare.blend, 1, st.actual, caja);
      st.capas.push_back({fin, nullptr, {}, {}, false});
    }
    // A NaN opacity opens no layer rather than an invisible one.
    if (n.opacity && !std::isnan(*n.opacity) && st.capas.size() < limite) {
      const float a = *n.opacity < 0 ? 0.0f : *n.opacity > 1 ? 1.0f : *n.opacity;
      scene.push_layer(vec::BlendMode(), a, st.actual, caja);
      st.capas.push_back({fin, nullptr, {}, {}, false});
    }
    if (rare.mask_image) {
      scene.push_layer(vec::BlendMode(), 1, st.actual, caja);
      st.capas.push_back({fin, &rare, caja, st.actual, false});
    }
    if (rare.shadow)
      pintar_sombra(scene, r, n.corner_radius, rare.shadow->color, rare.shadow->blur,
                    rare.shadow->offset_x, rare.shadow->offset_y, rare.shadow->spread, st.actual);
    for (auto f = rare.filters.rbegin(); f != rare.filters.rend(); ++f)
      if (const auto* s = std::get_if<FilterOp::DropShadow>(&f->op))
        pintar_sombra(scene, r, n.corner_radius, s->color, s->blur, s->offset_x, s->offset_y,
                      s->spread, st.actual);

    const bool necesita_rrect = n.background || n.hover_background || rare.drop_background ||
                                rare.gradient || rare.border || rare.image;
    const vec::RoundedRect rr = necesita_rrect ? node_rrect(caja.x0, caja.y0, caja.x1, caja.y1,
                                                            n.corner_radius, rare.corner_radii, 0)
                                               : vec::RoundedRect{};
    const bool rr_ok = necesita_rrect && detail::finito(r) && rrect_finito(rr);
    if (rr_ok) {
      const bool drop = drop_target && *drop_target == j;
      const bool hover = hovered && *hovered == j;
      const Color* color = nullptr;
      if (drop && rare.drop_background)
        color = &*rare.drop_background;
      else if ((drop || hover) && n.hover_background)
        color = &*n.hover_background;
      else if ((drop || hover) && n.background)
        color = &*n.background;
      if (color) {
        scene.fill(vec::Fill::NonZero, st.actual, *color, std::nullopt, rr);
      } else if (rare.gradient) {
        // Brush space maps into the box's local space; the shape's transform follows.
        std::optional<vec::Affine> brush;
        if (!rare.gradient_absolute)
          brush = vec::Affine::translate(r.x, r.y) * vec::Affine::scale(r.w, r.h);
        scene.fill(vec::Fill::NonZero, st.actual, *rare.gradient, brush, rr);
      } else if (n.background) {
        scene.fill(vec::Fill::NonZero, st.actual, *n.background, std::nullopt, rr);
      }
    }
    if (rare.border && rr_ok) {
      const Border& b = *rare.border;
      if (b.width > 0 && std::isfinite(b.width) && r.w > 0 && r.h > 0 && b.color.a > 0) {
        const vec::RoundedRect inner = node_rrect(caja.x0, caja.y0, caja.x1, caja.y1,
                                                  n.corner_radius, rare.corner_radii, b.width / 2);
        vec::Stroke s = vec::Stroke::of_width(b.width);
        s.join = vec::Join::Round;
        s.start_cap = s.end_cap = vec::Cap::Round;
        s.miter_limit = 4;
        scene.stroke(s, st.actual, b.color, std::nullopt, inner);
      }
    }
    if (rare.image) {
      if (sonda) ++con_imagen;
      if (rr_ok) {
        const bool recorte = st.recortes < MAX_RECORTES;
        if (sonda && rare.image->width && rare.image->height && r.w > 0 && r.h > 0) {
          const uint64_t d = st.capas.size() + (recorte ? 1 : 0);
          if (d > profundidad) profundidad = d;
        }
        if (pintar_imagen(scene, *rare.image, rare.image_fit, r, rr, recorte, st.actual).dibujada &&
            sonda)
          ++imagenes;
      }
    }
    if (n.painter) n.painter(scene, ts, PaintRect{r.x, r.y, r.w, r.h});
    if (n.text) pintar_texto(scene, ts, *n.text, r, st.actual);
    if (n.clip_children && st.recortes < MAX_RECORTES) {
      if (auto f = forma_recorte(r, rare.clip_box_insets, rare.clip_path, rare.clip_polygon,
                                 rare.clip_ellipse, rare.clip_rect_insets)) {
        std::visit(
            [&](const auto& shape) {
              scene.push_layer(vec::BlendMode(), 1, st.actual, shape, f->regla);
            },
            f->forma);
        st.capas.push_back({fin, nullptr, {}, {}, true});
        ++st.recortes;
      }
    }
    if (sonda && st.capas.size() > profundidad) profundidad = st.capas.size();
    ++j;
  }

  if (sonda) reportar_capas(profundidad, imagenes, con_imagen, end > start ? end - start : 0);
  while (!st.capas.empty()) st.cerrar_capa(scene);
}

// Lays out ahead, on up to `hilos` threads, the plain text of every node with a box that the
// main paint pass draws itself (over layers and repaint boundaries are left to their painters),
// so that painting finds it in the typesetter's cache.
template <class Msg>
void anticipar_textos(const std::vector<MountedNode<Msg>>& nodes,
                      const layout_bridge::ComputedLayout& layout, quorvel_text::Typesetter& ts,
                      unsigned hilos) {
  if (hilos <= 1) return;
  std::vector<quorvel_text::Encargo> encargos;
  for (size_t i = 0; i < nodes.size();) {
    const MountedNode<Msg>& n = nodes[i];
    if (n.over_layer || (n.rare && n.rare->repaint_boundary)) {
      i = n.subtree_end > i ? n.subtree_end : i + 1;
      continue;
    }
    if (n.text)
      if (const std::optional<layout_bridge::Rect> r = layout.get(n.node_id))
        if (auto e = encargo_de_texto(*n.text, *r)) encargos.push_back(*e);
    ++i;
  }
  ts.anticipar(encargos, hilos);
}

// The range painter as the over pass and other callers use it: the first
// node is painted even when it is an over layer.
template <class Msg>
void paint_range(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
                 const layout_bridge::ComputedLayout& layout, quorvel_text::Typesetter& ts,
                 std::optional<size_t> hovered, std::optional<size_t> drop_target, size_t start,
                 size_t end, const vec::Affine& base) {
  paint_range_con(scene, nodes, layout, ts, hovered, drop_target, start, end, base,
                  PrimeroSobre::Pintar);
}

// The post-effect passes of the tree: one per blur or colour-matrix entry of
// a laid-out node's filters, in list order; a filtered node's descendants
// are not looked at.
template <class Msg>
std::vector<FilterPass> collect_filter_passes(const std::vector<MountedNode<Msg>>& nodes,
                                              const layout_bridge::ComputedLayout& layout) {
  std::vector<FilterPass> out;
  for (size_t i = 0; i < nodes.size();) {
    const MountedNode<Msg>& n = nodes[i];
    const auto& filters = n.raro().filters;
    std::optional<layout_bridge::Rect> r;
    if (!filters.empty()) r = layout.get(n.node_id);
    if (!r) {
      ++i;
      continue;
    }
    for (const FilterOp& f : filters) {
      if (const auto* b = std::get_if<FilterOp::Blur>(&f.op))
        out.push_back({FilterPass::Blur{float(b->std_dev)}, r->x, r->y, r->w, r->h});
      else if (const auto* m = std::get_if<FilterOp::ColorMatrix>(&f.op))
        out.push_back({FilterPass::ColorMatrix{m->m}, r->x, r->y, r->w, r->h});
    }
    i = n.subtree_end > i ? n.subtree_end : i + 1;
  }
  return out;
}

}  // namespace quorvel_compositor
