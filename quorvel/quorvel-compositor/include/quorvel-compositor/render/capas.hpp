// Over layers and external painters: three ways for content to leave the
// ordinary paint pass.
//
// A node with `over_layer` set is left out of the main scene: its subtree is
// painted in a separate over pass, into a scene the runtime composites on
// top of the frame, so changes inside it leave the main scene's cached
// content alone. Over painters draw into that pass's scene; GPU painters
// record their own work into the frame's encoder after the scene is
// rendered. The layer probe (sonda_capas.hpp) is part of this module too.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "quorvel-compositor/render/rango.hpp"
#include "quorvel-compositor/render/sonda_capas.hpp"

namespace quorvel_compositor {

// The region over content can reach: x0, y0, x1, y1.
struct OverBounds {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const OverBounds&, const OverBounds&) = default;
};

// Margin around over content, so that soft edges stay inside the bounds.
inline constexpr float MARGEN_SOBRE = 8;

// On when QUORVEL_DEBUG_OVER is set to valid UTF-8 (empty included); read once.
bool debug_over_enabled();

namespace detail {

// Grows `b` by the node's rectangle and its box shadow's reach.
void extender_sobre(std::optional<OverBounds>& b, const layout_bridge::Rect& r,
                    const std::optional<BoxShadow>& shadow);
// "Some(Rect { … })" or "None", as the debug lines print a rectangle.
std::string rect_debug(const std::optional<layout_bridge::Rect>& r);

}  // namespace detail

// Union of every over layer's subtree and every over-painted node, with
// shadows, grown by the margin; none when nothing is over.
template <class Msg>
std::optional<OverBounds> over_bbox(const std::vector<MountedNode<Msg>>& nodes,
                                    const layout_bridge::ComputedLayout& layout) {
  std::optional<OverBounds> b;
  auto take = [&](const MountedNode<Msg>& n) {
    if (auto r = layout.get(n.node_id)) detail::extender_sobre(b, *r, n.raro().shadow);
  };
  for (size_t i = 0; i < nodes.size();) {
    const MountedNode<Msg>& n = nodes[i];
    if (n.over_layer) {
      const size_t end = n.subtree_end < nodes.size() ? n.subtree_end : nodes.size();
      for (size_t k = i; k < end; ++k) take(nodes[k]);
      i = end > i ? end : i + 1;
      continue;
    }
    if (n.rare && n.rare->over_painter) take(n);
    ++i;
  }
  if (b)
    *b = {b->x0 - MARGEN_SOBRE, b->y0 - MARGEN_SOBRE, b->x1 + MARGEN_SOBRE, b->y1 + MARGEN_SOBRE};
  return b;
}

// Paints every over layer's subtree (nested over layers are left out) into
// `scene`, moved by minus the origin; `debug` gets one line per layer and a
// total. Whether any layer was painted.
template <class Msg>
bool paint_over_layers_con(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
                           const layout_bridge::ComputedLayout& layout,
                           quorvel_text::Typesetter& ts, std::optional<size_t> hovered,
                           std::optional<size_t> drop_target, float origin_x, float origin_y,
                           std::FILE* debug) {
  const vec::Affine t = vec::Affine::translate(-double(origin_x), -double(origin_y));
  size_t pintadas = 0;
  for (size_t i = 0; i < nodes.size();) {
    const MountedNode<Msg>& n = nodes[i];
    if (!n.over_layer) {
      ++i;
      continue;
    }
    const size_t end = n.subtree_end < nodes.size() ? n.subtree_end : nodes.size();
    if (debug)
      std::fprintf(debug, "[over] capa #%zu idx=%zu subtree_end=%zu rect=%s\n", pintadas, i,
                   n.subtree_end, detail::rect_debug(layout.get(n.node_id)).c_str());
    paint_range(scene, nodes, layout, ts, hovered, drop_target, i, end, t);
    ++pintadas;
    i = end > i ? end : i + 1;
  }
  if (debug)
    std::fprintf(debug, "[over] total capas over pintadas: %zu (nodos=%zu)\n", pintadas,
                 nodes.size());
  return pintadas > 0;
}

template <class Msg>
bool paint_over_layers_at(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
                          const layout_bridge::ComputedLayout& layout, quorvel_text::Typesetter& ts,
                          std::optional<size_t> hovered, std::optional<size_t> drop_target,
                          float origin_x, float origin_y) {
  return paint_over_layers_con(scene, nodes, layout, ts, hovered, drop_target, origin_x, origin_y,
                               debug_over_enabled() ? stderr : nullptr);
}

// Calls every over painter of a laid-out node with its rectangle moved by
// minus the origin. Whether any was called.
template <class Msg>
bool paint_over_at(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
                   const layout_bridge::ComputedLayout& layout, quorvel_text::Typesetter& ts,
                   float origin_x, float origin_y) {
  bool any = false;
  for (const MountedNode<Msg>& n : nodes) {
    if (!n.rare || !n.rare->over_painter) continue;
    const auto r = layout.get(n.node_id);
    if (!r) continue;
    n.rare->over_painter(scene, ts, PaintRect{r->x - origin_x, r->y - origin_y, r->w, r->h});
    any = true;
  }
  return any;
}

// Calls every GPU painter of a laid-out node with its window rectangle and
// the target size. Whether any was called.
template <class Msg>
bool paint_gpu(const std::vector<MountedNode<Msg>>& nodes,
               const layout_bridge::ComputedLayout& layout, gpu::Device& device, gpu::Queue& queue,
               gpu::CommandEncoder& encoder, const gpu::TextureView& target, uint32_t width,
               uint32_t height) {
  bool any = false;
  for (const MountedNode<Msg>& n : nodes) {
    if (!n.rare || !n.rare->gpu_painter) continue;
    const auto r = layout.get(n.node_id);
    if (!r) continue;
    n.rare->gpu_painter(device, queue, encoder, target, PaintRect{r->x, r->y, r->w, r->h}, width,
                        height);
    any = true;
  }
  return any;
}

template <class Msg>
bool has_gpu_painter(const std::vector<MountedNode<Msg>>& nodes) {
  for (const MountedNode<Msg>& n : nodes)
    if (n.rare && n.rare->gpu_painter) return true;
  return false;
}

template <class Msg>
bool has_over_painter(const std::vector<MountedNode<Msg>>& nodes) {
  for (const MountedNode<Msg>& n : nodes)
    if (n.over_layer || (n.rare && n.rare->over_painter)) return true;
  return false;
}

}  // namespace quorvel_compositor
