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
#include <string_view>
#include <vector>

#include "a11y/tree.hpp"
#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/accesible.hpp"
#include "quorvel-compositor/registros.hpp"
#include "quorvel-compositor/render/montaje.hpp"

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

// The whole tree of a frame: the window as its root, every mounted node outside hidden subtrees,
// and the external trees their hosts publish. The focus goes to the runtime's focused node, else
// to the first node that asks for it, else to the first focused external node, else to the root;
// a host whose external tree has the focus hands it on to that node. A focused node left out of
// the tree (hidden) does not take the focus.
template <class Msg>
a11y::TreeUpdate build_tree(const std::vector<quorvel_compositor::MountedNode<Msg>>& nodes,
                            const layout_bridge::ComputedLayout& layout,
                            std::optional<std::size_t> focused, std::string_view root_name,
                            a11y::TreeId tree_id) {
  namespace acc = quorvel_compositor::accesible;
  auto oculto = [&](std::size_t i) { return nodes[i].semantics && nodes[i].semantics->hidden; };
  a11y::TreeUpdate u;
  u.root = RAIZ;
  u.tree_id = tree_id;
  a11y::Node raiz;
  raiz.id = RAIZ;
  raiz.role = a11y::Role::Window;
  raiz.name = std::string(root_name);
  if (!nodes.empty() && !oculto(0)) raiz.children.push_back(id_montado(0));
  u.nodes.push_back(std::move(raiz));

  std::optional<std::size_t> pide_foco;
  std::optional<std::pair<std::size_t, a11y::NodeId>> foco_externo;
  bool focused_incluido = false;
  for (std::size_t i = 0; i < nodes.size();) {
    const quorvel_compositor::MountedNode<Msg>& n = nodes[i];
    if (oculto(i)) {
      i = std::max(n.subtree_end, i + 1);
      continue;
    }
    if (focused == i) focused_incluido = true;
    a11y::Node node;
    node.id = id_montado(i);
    node.role = n.semantics ? rol_de(n.semantics->role) : a11y::Role::GenericContainer;
    const auto box = layout.get(n.node_id);
    if (box)
      node.bounds = a11y::Rect{box->x, box->y, double(box->x) + box->w, double(box->y) + box->h};
    if (n.semantics) apply_semantics(node, *n.semantics);
    if (auto nombre = acc::etiqueta(n)) node.name = std::string(*nombre);
    const quorvel_compositor::ViewRare<Msg>& rare = n.raro();
    if (rare.focus_key) node.actions.add(a11y::Action::Focus);
    if (acc::click_target(nodes, i)) {
      node.actions.add(a11y::Action::Click);
      if (n.semantics && n.semantics->expanded)
        node.actions.add(*n.semantics->expanded ? a11y::Action::Collapse : a11y::Action::Expand);
    }
    for (std::size_t c : acc::direct_children(nodes, i)) node.children.push_back(id_montado(c));
    if (!pide_foco && n.semantics && n.semantics->focused) pide_foco = i;
    const std::size_t pos = u.nodes.size();
    u.nodes.push_back(std::move(node));
    if (rare.external_tree && !rare.external_tree->nodos.empty()) {
      const double hx = box ? box->x : 0, hy = box ? box->y : 0;
      const auto ext = injertar_externo(u, i, *rare.external_tree, hx, hy,
                                        static_cast<bool>(rare.on_external_action));
      u.nodes[pos].children.push_back(id_externo(i, 0));
      if (ext && !foco_externo) foco_externo = {i, *ext};
    }
    ++i;
  }

  std::optional<std::size_t> candidato = focused_incluido ? focused : pide_foco;
  if (candidato)
    u.focus = foco_externo && foco_externo->first == *candidato ? foco_externo->second
                                                                : id_montado(*candidato);
  else
    u.focus = foco_externo ? foco_externo->second : RAIZ;
  return u;
}

// A message for an accessible click, collapse or expand on mounted node `i`: collapse and expand
// act as a click where the node's expanded state allows them. The click goes to the node itself
// when it is clickable, else to the single plain clickable node inside a node with a role of its
// own. An accessible click has no point: the target's click message answers it when the target
// has one (a view that also takes pointer clicks at a point says there what a click without one
// means); a click-at handler alone is asked at the centre of its box.
template <class Msg>
std::optional<Msg> accion_propia(const std::vector<quorvel_compositor::MountedNode<Msg>>& nodes,
                                 const layout_bridge::ComputedLayout& layout, std::size_t i,
                                 a11y::Action action) {
  namespace acc = quorvel_compositor::accesible;
  if (i >= nodes.size()) return std::nullopt;
  if (action != a11y::Action::Click) {
    const auto& sem = nodes[i].semantics;
    if (!sem) return std::nullopt;
    if (action == a11y::Action::Collapse) {
      if (sem->expanded != true) return std::nullopt;
    } else if (action == a11y::Action::Expand) {
      if (sem->expanded != false) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  std::optional<std::size_t> objetivo;
  if (acc::clickable(nodes[i])) {
    objetivo = i;
  } else if (!acc::plain(nodes[i]) && acc::click_target(nodes, i)) {
    const std::size_t fin = std::min(nodes[i].subtree_end, nodes.size());
    for (std::size_t j = i + 1; j < fin && !objetivo; ++j)
      if (acc::plain(nodes[j]) && acc::clickable(nodes[j])) objetivo = j;
  }
  if (!objetivo) return std::nullopt;
  const quorvel_compositor::MountedNode<Msg>& t = nodes[*objetivo];
  if (t.on_click) return t.on_click;
  const auto& h = t.raro().on_click_at;
  const auto box = layout.get(t.node_id);
  if (!h || !box) return std::nullopt;
  return h(box->w / 2, box->h / 2, box->w, box->h);
}

}  // namespace quorvel_ui::a11y_arbol
