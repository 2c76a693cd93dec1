// Repaint-boundary suggestions: a diagnostic that watches each full frame's
// mounted tree for large subtrees that are not repaint boundaries but whose
// paint inputs have stayed the same for many frames, and names them as
// candidates for one. Absent unless the hint is switched on; it never
// changes what is painted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvel-compositor/render/cache.hpp"

namespace quorvel_compositor {

struct SugerenciaBoundary {
  std::optional<std::string> label;           // the subtree's first text
  uint64_t nodo = 0;                          // index of the subtree's root
  uint64_t nodos = 0;                         // nodes in the subtree
  float x = 0, y = 0, width = 0, height = 0;  // the root's rectangle; zeros without layout
  uint32_t cuadros_quieto = 0;
  friend bool operator==(const SugerenciaBoundary&, const SugerenciaBoundary&) = default;
};

// "  nodo 4 · 20 nodos · (10,21 300×40) · 30 cuadros quieto «label»", the
// label cut to its first 28 characters.
std::string describir(const SugerenciaBoundary& s);

class DetectorBoundaries {
 public:
  DetectorBoundaries() : DetectorBoundaries(16, 30) {}
  DetectorBoundaries(uint64_t min_nodos, uint32_t min_cuadros)
      : min_nodos_(min_nodos), min_cuadros_(min_cuadros) {}
  static DetectorBoundaries con(uint64_t min_nodos, uint32_t min_cuadros) {
    return DetectorBoundaries(min_nodos, min_cuadros);
  }

  void clear() {
    previo_.clear();
    actual_.clear();
  }

  // This frame's suggestions. A subtree counts still frames while it keeps
  // its start, end and hash from one observed frame to the next.
  template <class Msg>
  std::vector<SugerenciaBoundary> observar(const std::vector<MountedNode<Msg>>& nodes,
                                           const layout_bridge::ComputedLayout& layout,
                                           std::optional<size_t> hovered,
                                           std::optional<size_t> drop_target);

 private:
  struct Clave {
    size_t inicio, fin;
    friend bool operator==(const Clave&, const Clave&) = default;
  };
  struct ClaveHash {
    uint64_t seed;
    ClaveHash();
    size_t operator()(const Clave& k) const noexcept;
  };
  struct Visto {
    uint64_t hash;
    uint32_t cuadros;
  };
  using Mapa = std::unordered_map<Clave, Visto, ClaveHash>;

  Mapa previo_, actual_;
  uint64_t min_nodos_;
  uint32_t min_cuadros_;
  HashPintura hash_;
  std::vector<uint32_t> volatiles_;  // prefix counts of volatile nodes
};

template <class Msg>
std::vector<SugerenciaBoundary> DetectorBoundaries::observar(
    const std::vector<MountedNode<Msg>>& nodes, const layout_bridge::ComputedLayout& layout,
    std::optional<size_t> hovered, std::optional<size_t> drop_target) {
  actual_.clear();
  std::vector<SugerenciaBoundary> out;
  volatiles_.assign(1, 0);
  for (const MountedNode<Msg>& n : nodes) volatiles_.push_back(volatiles_.back() + es_volatil(n));
  std::vector<size_t> efectos, cubiertos;
  for (size_t i = 0; i < nodes.size(); ++i) {
    while (!efectos.empty() && efectos.back() <= i) efectos.pop_back();
    while (!cubiertos.empty() && cubiertos.back() <= i) cubiertos.pop_back();
    const MountedNode<Msg>& node = nodes[i];
    const size_t n = node.subtree_end < nodes.size() ? node.subtree_end : nodes.size();
    const bool boundary = node.rare && node.rare->repaint_boundary;
    if (!cubiertos.empty()) {
      if (boundary) cubiertos.push_back(n);
    } else if (boundary) {
      cubiertos.push_back(n);
    } else if (efectos.empty() && n > i && n - i >= min_nodos_ && !dentro(hovered, i, n) &&
               !dentro(drop_target, i, n) && volatiles_[n] == volatiles_[i]) {
      const auto r = layout.get(node.node_id);
      const uint64_t h =
          boundary_hash_con(hash_, nodes, layout, i, n, r ? r->x : 0.0f, r ? r->y : 0.0f);
      uint32_t cuadros = 1;
      if (auto p = previo_.find(Clave{i, n}); p != previo_.end() && p->second.hash == h)
        cuadros = p->second.cuadros + 1;
      actual_.insert_or_assign(Clave{i, n}, Visto{h, cuadros});
      if (cuadros >= min_cuadros_) {
        SugerenciaBoundary s;
        for (size_t k = i; k < n; ++k)
          if (nodes[k].text) {
            s.label = nodes[k].text->text;
            break;
          }
        s.nodo = i;
        s.nodos = n - i;
        if (r) s.x = r->x, s.y = r->y, s.width = r->w, s.height = r->h;
        s.cuadros_quieto = cuadros;
        out.push_back(std::move(s));
        cubiertos.push_back(n);
      }
    }
    if (tiene_efecto(node)) efectos.push_back(n);
  }
  std::swap(previo_, actual_);
  return out;
}

}  // namespace quorvel_compositor
