#pragma once
// Publishing the primary window's accessibility tree from the frame the render cache holds.
#include "quorvel-ui/a11y.hpp"
#include "quorvel-ui/detail/state.hpp"

namespace quorvel_ui::eventloop {

// Hands the adapter the whole tree of the cached frame; the tree is built only while a client is
// active. The focused node is the first whose focus key is the runtime's focus.
template <class A>
void push_a11y_tree(detail::RuntimeState<A>& s) {
  if (!s.render_cache || !s.accesibilidad) return;
  const detail::RenderCache<typename A::Msg>& cache = *s.render_cache;
  const std::optional<std::uint64_t> foco = s.focus;
  s.accesibilidad->update_if_active([&cache, foco] {
    std::optional<std::size_t> enfocado;
    if (foco)
      for (std::size_t i = 0; i < cache.mounted.nodes.size() && !enfocado; ++i)
        if (cache.mounted.nodes[i].raro().focus_key == foco) enfocado = i;
    return a11y_arbol::build_tree(cache.mounted.nodes, cache.layout, enfocado,
                                  detail::TITULO_VENTANA, a11y::ROOT_TREE_ID);
  });
}

}  // namespace quorvel_ui::eventloop
