#pragma once
// The application's view for a window size, with its layout builders expanded.
#include <cstddef>
#include <vector>

#include "fatal/fatal.hpp"
#include "layout-bridge/layout_tree.hpp"
#include "quorvel-compositor/layout_builder.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "quorvel-text/typesetter.hpp"
#include "quorvel-ui/eventloop/vigia.hpp"

namespace quorvel_ui::eventloop {

// Calls the application's view once; when it holds layout builders, lays that first view out at
// (width, height) to learn the builder nodes' sizes and expands the builders of a second view with
// them, in preorder.
template <class A>
auto resolve_layout_builders(const typename A::Model& model, float width, float height,
                             quorvel_text::Typesetter& ts) {
  namespace qc = quorvel_compositor;
  auto view = vigia::aplicar_view<A>(model);
  if (!qc::has_layout_builder(view)) return view;

  std::vector<qc::Constraints> constraints;
  {
    layout_bridge::LayoutTree tree;
    qc::Mounted<typename A::Msg> m = qc::mount(tree, std::move(view));
    auto layout = tree.compute_with_measure_reciclando(
        m.root, width, height, qc::MeasureLeaf::text_only(ts, m), std::nullopt);
    if (!layout) fatal::fatal("layout layout_builder pasada 1", layout.error().display());
    constraints = qc::collect_builder_constraints<typename A::Msg>(m.nodes, *layout);
  }
  std::size_t cursor = 0;
  return qc::expand_rec(vigia::aplicar_view<A>(model), constraints, cursor);
}

}  // namespace quorvel_ui::eventloop
