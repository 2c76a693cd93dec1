#pragma once
// The published snapshot of the on-screen rectangles of the nodes that carry a measure key. The
// redraw publishes one after every full frame; any thread may read the latest one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/render/montaje.hpp"

namespace quorvel_ui::geometria {

struct Medido {
  layout_bridge::Rect rect;
  std::uint64_t clave = 0;
  std::uint64_t indice = 0;
  friend bool operator==(const Medido&, const Medido&) = default;
};

// Never changed once published.
struct Geometria {
  std::vector<Medido> medidos;  // in node order
  std::uint64_t cuadro = 0;     // the publication's generation
  // The rectangle of the first node with this key.
  std::optional<layout_bridge::Rect> rect(std::uint64_t clave) const;
};

// Publications so far (defined in geometria.cpp).
extern std::atomic<std::uint64_t> CUADRO;

void publicar_geometria(std::vector<Medido> medidos);
// The latest snapshot, or none before the first publication.
std::shared_ptr<const Geometria> geometria();

// Publishes the measured nodes of a frame; an empty list is not published before anything was.
template <class Msg>
void publicar_de(std::span<const quorvel_compositor::MountedNode<Msg>> nodes,
                 const layout_bridge::ComputedLayout& layout) {
  std::vector<Medido> medidos;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& key = nodes[i].raro().measure_key;
    if (!key) continue;
    if (auto r = layout.get(nodes[i].node_id)) medidos.push_back({*r, *key, i});
  }
  if (medidos.empty() && CUADRO.load() == 0) return;
  publicar_geometria(std::move(medidos));
}

}  // namespace quorvel_ui::geometria
