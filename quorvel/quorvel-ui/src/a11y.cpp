/*
 * Turns compositor semantics into accessibility nodes. Mounted nodes get ids in one range. An
 * accessible tree supplied from outside is grafted under a host, keeping only the nodes reachable
 * from its root and offsetting their rectangles by the host's position.
 */
#include "quorvel-ui/a11y.hpp"

#include <algorithm>

namespace quorvel_ui::a11y_arbol {

namespace qc = quorvel_compositor;

std::optional<std::size_t> mounted_idx_for(a11y::NodeId id) {
  // Ids from MONTADO_BASE up to EXTERNO_BASE map back to a mounted index: MONTADO_BASE + 5 gives
  // 5.
  if (id < MONTADO_BASE || id >= EXTERNO_BASE) return std::nullopt;
  return static_cast<std::size_t>(id - MONTADO_BASE);
}

a11y::Role rol_de(qc::SemanticRole r) {
  const auto n = static_cast<unsigned>(r);
  // Values 0 to 31 carry over unchanged; any higher value becomes GenericContainer.
  return n <= 31 ? static_cast<a11y::Role>(n) : a11y::Role::GenericContainer;
}

a11y::Role rol_externo(std::optional<qc::SemanticRole> r) {
  return r ? rol_de(*r) : a11y::Role::GenericContainer;
}

bool es_campo(bool tiene_rol, qc::SemanticRole r) {
  return tiene_rol &&
         (r == qc::SemanticRole::TextInput || r == qc::SemanticRole::MultilineTextInput);
}

void apply_semantics(a11y::Node& node, const qc::SemanticsSpec& s) {
  if (s.label) node.name = *s.label;
  if (s.description) node.description = *s.description;
  if (s.value) node.value = *s.value;
  // Checked wins over pressed. The optional fields keep the node's earlier values when unset,
  // while the last three flags are always overwritten.
  if (s.checked)
    node.toggled = *s.checked;
  else if (s.pressed)
    node.toggled = *s.pressed;
  if (s.expanded) node.expanded = *s.expanded;
  node.disabled = s.disabled;
  node.read_only = s.read_only;
  node.required = s.required;
}

std::vector<bool> alcanzables(const qc::ArbolAccesible& tree) {
  const std::size_t n = std::min<std::size_t>(tree.nodos.size(), EXTERNO_POR_HOST);
  std::vector<bool> r(n, false);
  if (n == 0) return r;
  r[0] = true;
  // Children always lie after their parent, so one pass in index order settles every node.
  for (std::size_t k = 0; k < n; ++k) {
    if (!r[k]) continue;
    // Only forward links inside the cap count, so a back link or an index past EXTERNO_POR_HOST
    // cannot mark a node or loop.
    for (std::uint32_t c : tree.nodos[k].hijos)
      if (c < n && c > k) r[c] = true;
  }
  return r;
}

std::optional<a11y::NodeId> injertar_externo(a11y::TreeUpdate& update, std::size_t host,
                                             const qc::ArbolAccesible& tree, double hx, double hy,
                                             bool con_manejador) {
  const std::vector<bool> r = alcanzables(tree);
  const std::size_t n = r.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (!r[k]) continue;
    const qc::NodoAccesible& e = tree.nodos[k];
    a11y::Node node;
    node.id = id_externo(host, k);
    node.role = rol_externo(e.rol);
    // Rects are x, y, width, height from the host: a host at (10, 20) and a rect {5, 5, 30, 12}
    // give bounds (15, 25) to (45, 37).
    node.bounds = a11y::Rect{hx + e.rect[0], hy + e.rect[1], hx + e.rect[0] + e.rect[2],
                             hy + e.rect[1] + e.rect[3]};
    node.name = e.nombre;
    node.description = e.descripcion;
    node.value = e.valor;
    node.toggled = e.marcado;
    node.expanded = e.expandido;
    node.disabled = e.deshabilitado;
    node.read_only = e.solo_lectura;
    node.required = e.requerido;
    if (e.pulsable) node.actions.add(a11y::Action::Click);
    if (e.enfocable || (e.rol && es_campo(true, *e.rol))) node.actions.add(a11y::Action::Focus);
    // Offered only for a pressable node with a known expanded state, as the opposite of that
    // state.
    if (e.expandido && e.pulsable)
      node.actions.add(*e.expandido ? a11y::Action::Collapse : a11y::Action::Expand);
    if (con_manejador) node.actions.add(a11y::Action::ScrollIntoView);
    for (std::uint32_t c : e.hijos)
      if (c < n && c > k) node.children.push_back(id_externo(host, c));
    update.nodes.push_back(std::move(node));
  }
  // Focus is reported only when it names a reachable node.
  if (tree.foco && *tree.foco < n && r[*tree.foco]) return id_externo(host, *tree.foco);
  return std::nullopt;
}

std::pair<float, float> centro_externo(const qc::NodoAccesible& n, float w, float h) {
  auto limitar = [](float v, float hi) {
    // Explicit comparisons: a value that is not a number ends at 0.
    if (!(v > 0)) return 0.0f;
    return v > hi ? hi : v;
  };
  // A rect {90, 0, 40, 10} in a 100-wide host has centre x 110, which is clamped to 100.
  return {limitar(n.rect[0] + n.rect[2] / 2, w), limitar(n.rect[1] + n.rect[3] / 2, h)};
}

}  // namespace quorvel_ui::a11y_arbol
