/*
 * Builds the board scene and appends the labels of the given version, laid out at 1280 x 760 and
 * painted by the compositor into a scene of their own; a failed layout aborts. The typesetter is
 * static and persists across calls.
 */
#include "labels_scene.hpp"

#include <cstdlib>

#include "board.hpp"
#include "quorvel-compositor/render/cache.hpp"
#include "quorvel-compositor/render/medicion.hpp"

vec::Scene labels_scene(int version) {
  namespace qc = quorvel_compositor;
  qc::View<int> labels = labels_view<int>(version);
  static quorvel_text::Typesetter ts;
  layout_bridge::LayoutTree tree;
  qc::Mounted<int> m = qc::mount(tree, std::move(labels));
  auto l = tree.compute_with_measure_reciclando(m.root, 1280, 760, qc::MeasureLeaf::frame(ts, m),
                                                std::nullopt);
  if (!l) std::abort();
  vec::Scene scene = board_scene();
  vec::Scene text;
  qc::paint_range(text, m.nodes, *l, ts, std::nullopt, std::nullopt, 0, m.nodes.size(),
                  vec::Affine());
  scene.append(text);
  return scene;
}
