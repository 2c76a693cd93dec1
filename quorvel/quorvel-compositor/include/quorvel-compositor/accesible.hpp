// What the accessibility bridge asks of each mounted node: its accessible
// name, its accessible children, and whether an accessible click on it can
// be carried out. Pure queries over the preorder node list.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "fatal/fatal.hpp"
#include "quorvel-compositor/render/montaje.hpp"

namespace quorvel_compositor::accesible {

// No semantics, or the generic container role.
template <class Msg>
bool plain(const MountedNode<Msg>& n) {
  return !n.semantics || n.semantics->role == SemanticRole::GenericContainer;
}

template <class Msg>
bool clickable(const MountedNode<Msg>& n) {
  return n.on_click || (n.rare && n.rare->on_click_at);
}

// The accessible name, borrowed from the node. A node without semantics is
// named by its text alone; one with semantics by its label, else by its text,
// else by its alternative text.
template <class Msg>
std::optional<std::string_view> etiqueta(const MountedNode<Msg>& n) {
  if (!n.semantics) {
    if (n.text) return std::string_view(n.text->text);
    return std::nullopt;
  }
  if (n.semantics->label) return std::string_view(*n.semantics->label);
  if (n.text) return std::string_view(n.text->text);
  if (n.rare && n.rare->alt_text) return std::string_view(*n.rare->alt_text);
  return std::nullopt;
}

// The direct children of node `i` in order, leaving out hidden ones with
// their subtrees.
template <class Msg>
std::vector<size_t> direct_children(const std::vector<MountedNode<Msg>>& nodes, size_t i) {
  if (i >= nodes.size()) fatal::fatal("accesible", "direct_children of a node not in the list");
  std::vector<size_t> out;
  const size_t end = nodes[i].subtree_end < nodes.size() ? nodes[i].subtree_end : nodes.size();
  for (size_t c = i + 1; c < end;) {
    const MountedNode<Msg>& n = nodes[c];
    if (!(n.semantics && n.semantics->hidden)) out.push_back(c);
    // A malformed end would loop for ever; mounted lists never have one.
    c = n.subtree_end > c ? n.subtree_end : c + 1;
  }
  return out;
}

// Whether an accessible click on node `i` reaches a click: the node's own,
// or, for a node with its own role, that of its single plain clickable
// descendant.
template <class Msg>
bool click_target(const std::vector<MountedNode<Msg>>& nodes, size_t i) {
  if (i >= nodes.size()) return false;
  if (clickable(nodes[i])) return true;
  if (plain(nodes[i])) return false;
  const size_t end = nodes[i].subtree_end < nodes.size() ? nodes[i].subtree_end : nodes.size();
  size_t found = 0;
  for (size_t j = i + 1; j < end; ++j)
    if (plain(nodes[j]) && clickable(nodes[j]) && ++found > 1) return false;
  return found == 1;
}

}  // namespace quorvel_compositor::accesible
