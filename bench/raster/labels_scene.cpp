#include "labels_scene.hpp"

#include <fmt/core.h>

#include <cstdlib>

#include "board.hpp"
#include "quorvel-compositor/render/cache.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/view.hpp"

vec::Scene labels_scene(int version) {
  namespace qc = quorvel_compositor;
  using V = qc::View<int>;
  V labels = V().style_with([](layout::Style& s) {
    s.flex_wrap = layout::FlexWrap::Wrap;
    s.size = {qc::pct(100), qc::automatic()};
  });
  for (int i = 0; i < 200; ++i)
    labels = std::move(labels).child(V().size(qc::px(120), qc::px(18))
                                         .text(fmt::format("estrella {} · {}", i, version % 7), 12,
                                               qc::Color::rgba8(230, 230, 240)));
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
