// Layout builders: a view whose children are chosen from the size layout
// gives it. Resolving them takes two passes over the application's view: the
// first is mounted and laid out to learn the builder nodes' sizes, then each
// builder of a second, fresh view is replaced by what it returns for its size.
// Builders are matched by position: the k-th builder in preorder gets the
// k-th size collected from the first pass.
#pragma once

#include <span>
#include <vector>

#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/render/montaje.hpp"

namespace quorvel_compositor {

// Whether the view or a descendant has a layout builder (stops at the first).
template <class Msg>
bool has_layout_builder(const View<Msg>& v) {
  std::vector<const View<Msg>*> stack{&v};
  while (!stack.empty()) {
    const View<Msg>* at = stack.back();
    stack.pop_back();
    if (at->rare() && at->rare()->layout_builder) return true;
    for (const View<Msg>& c : at->children()) stack.push_back(&c);
  }
  return false;
}

// The laid-out size of every node that had a builder, in preorder; (0, 0)
// for one without a layout.
template <class Msg>
std::vector<Constraints> collect_builder_constraints(std::span<const MountedNode<Msg>> nodes,
                                                     const layout_bridge::ComputedLayout& layout) {
  std::vector<Constraints> out;
  for (const MountedNode<Msg>& n : nodes) {
    if (!n.has_layout_builder) continue;
    auto r = layout.get(n.node_id);
    out.push_back(r ? Constraints{r->w, r->h} : Constraints{});
  }
  return out;
}

// Replaces each builder node's children by the one view its builder returns
// for the next entry of `constraints` ((0, 0) past the end). What a builder
// returns is not expanded again, and a builder among another builder's
// children is never called (its entry still counts in the first pass).
template <class Msg>
View<Msg> expand_rec(View<Msg>&& v, std::span<const Constraints> constraints, size_t& cursor) {
  // Preorder, with a stack of its own so that deep trees do not reach the call stack.
  std::vector<View<Msg>*> stack{&v};
  while (!stack.empty()) {
    View<Msg>& at = *stack.back();
    stack.pop_back();
    if (at.rare() && at.rare()->layout_builder) {
      LayoutBuilder<Msg> builder = std::move(at.rare()->layout_builder);
      at.rare()->layout_builder.reset();
      const size_t k = cursor++;
      View<Msg> content = builder(k < constraints.size() ? constraints[k] : Constraints{});
      at.children().clear();
      at.children().push_back(std::move(content));
      continue;
    }
    std::vector<View<Msg>>& children = at.children();
    for (size_t k = children.size(); k-- > 0;) stack.push_back(&children[k]);
  }
  return std::move(v);
}

}  // namespace quorvel_compositor
