#pragma once
// The window's accessibility tree built from a frame's mounted nodes and layout, the external
// trees that views publish for content they paint themselves, and accessibility actions turned
// back into application messages.
//
// Ids: the window (root) is 1, mounted node i is i + 1000, and node k of the external tree hosted
// by mounted node i is 2^40 + i * 2^24 + k.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <a11y/tree.hpp>
#include <layout-bridge/computed_layout.hpp>
#include <quorvel-compositor/registros.hpp>
#include <quorvel-compositor/render/montaje.hpp>

namespace quorvel_ui::a11y_arbol {

inline constexpr a11y::NodeId RAIZ = 1;
inline constexpr a11y::NodeId MONTADO_BASE = 1000;
inline constexpr a11y::NodeId EXTERNO_BASE = a11y::NodeId{1} << 40;
inline constexpr std::uint64_t EXTERNO_POR_HOST = std::uint64_t{1} << 24;

// The mounted index of an id from 1000 up to 2^40 - 1.
std::optional<std::size_t> mounted_idx_for(a11y::NodeId id);
inline a11y::NodeId id_montado(std::size_t i) { return MONTADO_BASE + i; }
inline a11y::NodeId id_externo(std::size_t host, std::uint64_t k) {
  return EXTERNO_BASE + host * EXTERNO_POR_HOST + k;
}

// The accessible role of a semantic role (and of a role number, for external nodes).
a11y::Role rol_de(quorvel_compositor::SemanticRole r);
a11y::Role rol_externo(std::optional<quorvel_compositor::SemanticRole> r);
// Text input or multi-line text input.
bool es_campo(bool tiene_rol, quorvel_compositor::SemanticRole r);

void apply_semantics(a11y::Node& node, const quorvel_compositor::SemanticsSpec& s);

// Which external nodes are reachable from the root through forward child links: a child index
// must lie after its parent and inside the tree, so cycles cannot form. Trees beyond 2^24 nodes
// are cut there, so that their ids stay inside the host's range.
std::vector<bool> alcanzables(const quorvel_compositor::ArbolAccesible& tree);

// Appends the reachable nodes of the external tree hosted by mounted node `host` at (hx, hy);
// gives the id of its focused node when that is reachable.
std::optional<a11y::NodeId> injertar_externo(a11y::TreeUpdate& update, std::size_t host,
                                             const quorvel_compositor::ArbolAccesible& tree,
                                             double hx, double hy, bool con_manejador);

// The click-at point for an external node: its centre, limited to the host's box.
std::pair<float, float> centro_externo(const quorvel_compositor::NodoAccesible& n, float w,
                                       float h);

// A message for an action on a node of an external tree.
template <class Msg>
std::optional<Msg> accion_externa(std::span<const quorvel_compositor::MountedNode<Msg>> nodes,
                                  const layout_bridge::ComputedLayout& layout, a11y::NodeId id,
                                  a11y::Action action) {
  if (id < EXTERNO_BASE) return std::nullopt;
  const std::uint64_t i = (id - EXTERNO_BASE) / EXTERNO_POR_HOST;
  const std::uint64_t k = (id - EXTERNO_BASE) % EXTERNO_POR_HOST;
  if (i >= nodes.size()) return std::nullopt;
  const auto& rare = nodes[i].raro();
  if (!rare.external_tree || k >= rare.external_tree->nodos.size()) return std::nullopt;
  if (static_cast<unsigned>(action) >= 16) return std::nullopt;
  const quorvel_compositor::NodoAccesible& n = rare.external_tree->nodos[k];
  bool procede = false;
  switch (action) {
    case a11y::Action::Click:
      procede = n.pulsable;
      break;
    case a11y::Action::Focus:
      procede = n.enfocable || (n.rol && es_campo(true, *n.rol));
      break;
    case a11y::Action::Collapse:
      procede = n.pulsable && n.expandido == true;
      break;
    case a11y::Action::Expand:
      procede = n.pulsable && n.expandido == false;
      break;
    case a11y::Action::ScrollIntoView:
      if (!rare.on_external_action) return std::nullopt;
      return rare.on_external_action(static_cast<std::uint32_t>(k));
    default:
      return std::nullopt;
  }
  if (!procede || !rare.on_click_at) return std::nullopt;
  const auto box = layout.get(nodes[i].node_id);
  if (!box) return std::nullopt;
  const auto [x, y] = centro_externo(n, box->w, box->h);
  return rare.on_click_at(x, y, box->w, box->h);
}

}  // namespace quorvel_ui::a11y_arbol
