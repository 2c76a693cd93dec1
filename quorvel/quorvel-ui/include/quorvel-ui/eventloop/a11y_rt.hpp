#pragma once
// Publishing the primary window's accessibility tree from the frame the render cache holds.
#include "quorvel-ui/a11y.hpp"
#include "quorvel-ui/runtime.hpp"

namespace quorvel_ui::eventloop {

template <class A>
void push_a11y_tree(RuntimeState<A>& s) {
  if (!s.render_cache || !s.accesibilidad) return;
}

}  // namespace quorvel_ui::eventloop
