// Small helpers shared by the compositor's tests.
#pragma once

#include <optional>
#include <vector>

#include "quorvel-compositor/render/montaje.hpp"

namespace quorvel_compositor::prueba {

struct Msg {
  int n = 0;
  friend bool operator==(const Msg&, const Msg&) = default;
};
using V = View<Msg>;

inline constexpr Color NEGRO{0, 0, 0, 1};

inline V caja(float w, float h) { return V().size(px(w), px(h)); }

inline std::vector<size_t> subtree_ends(const Mounted<Msg>& m) {
  std::vector<size_t> out;
  for (const auto& n : m.nodes) out.push_back(n.subtree_end);
  return out;
}

// The layout ids whose cached layout is gone.
inline std::vector<NodeId> dirty_ids(const layout_bridge::LayoutTree& tree, const Mounted<Msg>& m) {
  std::vector<NodeId> out;
  for (const auto& n : m.nodes)
    if (tree.engine().dirty(n.node_id).value_or(false)) out.push_back(n.node_id);
  return out;
}

}  // namespace quorvel_compositor::prueba
