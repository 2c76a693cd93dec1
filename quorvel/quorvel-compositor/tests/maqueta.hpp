// Test fixtures for the queries over a mounted list: a view tree mounted for
// real, with rectangles placed by hand instead of computed, and synthetic
// clock instants.
#pragma once

#include <chrono>
#include <vector>

#include "apoyo.hpp"
#include "layout-bridge/computed_layout.hpp"
#include "vector/scene.hpp"

namespace quorvel_compositor::prueba {

struct Maqueta {
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m;
  layout_bridge::ComputedLayout layout;

  explicit Maqueta(V v) : m(mount(tree, std::move(v))) {}
  // Places node `i` (preorder) at (x, y) with size (w, h).
  Maqueta& rect(size_t i, float x, float y, float w, float h) {
    layout.insert(m.nodes[i].node_id, {x, y, w, h});
    return *this;
  }
  std::vector<MountedNode<Msg>>& nodes() { return m.nodes; }
};

// A scripted instant and instants after it: a century after the steady clock's zero, so that
// one mixed up with the real clock's is decades off on every machine.
inline std::chrono::steady_clock::time_point instante(int ms = 0) {
  return std::chrono::steady_clock::time_point(std::chrono::hours(24 * 365 * 100)) +
         std::chrono::milliseconds(ms);
}

inline float lineal(float t) { return t; }

// Whether two scenes hold the same drawing commands.
inline bool misma_escena(const vec::Scene& a, const vec::Scene& b) {
  const vec::Encoding &x = a.encoding(), &y = b.encoding();
  return x.path_tags == y.path_tags && x.path_data == y.path_data && x.draw_tags == y.draw_tags &&
         x.draw_data == y.draw_data && x.transforms == y.transforms;
}

// A scene with one square of colour `c`, told apart from others by it.
inline vec::Scene muestra(Color c) {
  vec::Scene s;
  s.fill(vec::Fill::NonZero, vec::Affine::identity(), c, std::nullopt, vec::Rect{0, 0, 10, 10});
  return s;
}

}  // namespace quorvel_compositor::prueba
