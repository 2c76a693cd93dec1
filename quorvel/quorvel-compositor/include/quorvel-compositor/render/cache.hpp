// The repaint-boundary cache. Subtrees the application marks with a
// `repaint_boundary` key are painted once into a scene of their own, with
// the boundary's top-left corner at the origin; on later frames, while their
// paint inputs hash the same, the kept scene is appended under a translation
// instead of being painted again. Everything else is painted directly.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvel-compositor/render/rango.hpp"

namespace quorvel_compositor {

// The paint inputs of a range fed into one fixed-seed 64-bit hash, so equal
// inputs hash equal within and across frames and runs. Values are packed
// into 64-bit words, each folded into the state with a 128-bit multiply;
// texts are hashed whole first.
class HashPintura {
 public:
  void u8(uint8_t v) { push(v, 8); }
  void u32(uint32_t v) { push(v, 32); }
  void u64(uint64_t v) { push(v, 64); }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
  void flag(bool v) { u8(v ? 1 : 0); }
  void text(std::string_view s);
  uint64_t fin();
  void reset() { *this = HashPintura(); }

 private:
  static uint64_t mum(uint64_t a, uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
  }
  void flush() {
    if (!fill_) return;
    h_ = mum(acc_ ^ 0xa0761d6478bd642full, h_ ^ 0xe7037ed1a0b428dbull);
    acc_ = 0, fill_ = 0, ++words_;
  }
  void push(uint64_t v, unsigned bits) {
    if (fill_ + bits > 64) flush();
    acc_ |= v << fill_;
    fill_ += bits;
    if (fill_ == 64) flush();
  }
  uint64_t h_ = 0x71756f7276656c21ull;  // fixed: the same in every run
  uint64_t acc_ = 0, words_ = 0;
  unsigned fill_ = 0;
};

// A colour as its four bit patterns.
void hash_color(HashPintura& h, const Color& c);
void hash_gradient(HashPintura& h, const vec::Gradient& g);
void hash_image(HashPintura& h, const vec::Image& im);
void hash_text(HashPintura& h, const TextSpec& t);

// Whether a node adds an effect that a range starting below it would not
// see: clips, opacity, blend, transforms, masks, sticky offsets, over layers.
template <class Msg>
bool tiene_efecto(const MountedNode<Msg>& n) {
  if (n.clip_children || n.opacity || n.over_layer) return true;
  if (!n.rare) return false;
  const ViewRare<Msg>& r = *n.rare;
  return r.blend || r.transform || r.translate_fraction || r.mask_image || r.sticky ||
         r.clip_rect_insets || r.clip_ellipse || r.clip_polygon || r.clip_path || r.clip_box_insets;
}

// Whether a node's picture can change without its hashed inputs changing:
// custom, GPU and over painters, masks, animations, heroes and ripples, and
// sticky nodes, whose shift follows where they are in the window while the
// hash sees positions relative to the boundary.
template <class Msg>
bool es_volatil(const MountedNode<Msg>& n) {
  if (n.painter) return true;
  if (!n.rare) return false;
  const ViewRare<Msg>& r = *n.rare;
  return r.gpu_painter || r.over_painter || r.mask_image || r.animation || r.hero || r.ripple ||
         r.sticky;
}

inline bool dentro(std::optional<size_t> node, size_t start, size_t end) {
  return node && *node >= start && *node < end;
}

// The hashed rare properties of a node.
template <class Msg>
void hash_rare(HashPintura& h, const ViewRare<Msg>& r) {
  h.flag(r.corner_radii.has_value());
  if (r.corner_radii)
    for (double v : *r.corner_radii) h.f64(v);
  h.flag(r.border.has_value());
  if (r.border) h.f64(r.border->width), hash_color(h, r.border->color);
  h.flag(r.shadow.has_value());
  if (r.shadow) {
    hash_color(h, r.shadow->color);
    h.f64(r.shadow->blur), h.f64(r.shadow->spread);
    h.f64(r.shadow->offset_x), h.f64(r.shadow->offset_y);
  }
  h.flag(r.transform.has_value());
  if (r.transform)
    for (double v : r.transform->coeffs()) h.f64(v);
  h.flag(r.translate_fraction.has_value());
  if (r.translate_fraction) h.f64((*r.translate_fraction)[0]), h.f64((*r.translate_fraction)[1]);
  // The origin moves what the transform does, so it counts beside it.
  h.flag(r.transform_origin.has_value());
  if (r.transform_origin) {
    h.f64(r.transform_origin->offset_x), h.f64(r.transform_origin->offset_y);
    h.f64(r.transform_origin->fraction_x), h.f64(r.transform_origin->fraction_y);
  }
  h.flag(r.gradient.has_value());
  if (r.gradient) hash_gradient(h, *r.gradient);
  h.flag(r.gradient_absolute);
  h.flag(r.image.has_value());
  if (r.image) hash_image(h, *r.image), h.u8(r.image_fit);
}

// Hash of the paint inputs of nodes[start, end), positions taken relative to
// the origin. Inputs left out (hover and drop fills, filters, clip shapes,
// sticky, blend, underlay and most text fields) do not refresh a boundary.
// `h` is scratch whose storage a caller keeps between calls.
template <class Msg>
uint64_t boundary_hash_con(HashPintura& h, const std::vector<MountedNode<Msg>>& nodes,
                           const layout_bridge::ComputedLayout& layout, size_t start, size_t end,
                           float origin_x, float origin_y) {
  h.reset();
  h.u64(end > start ? end - start : 0);
  for (size_t i = start; i < end; ++i) {
    const MountedNode<Msg>& n = nodes[i];
    if (auto r = layout.get(n.node_id)) {
      h.f32(r->x - origin_x), h.f32(r->y - origin_y), h.f32(r->w), h.f32(r->h);
    } else {
      h.u32(0xFFFFFFFFu);
    }
    h.flag(n.background.has_value());
    if (n.background) hash_color(h, *n.background);
    h.f64(n.corner_radius);
    h.flag(n.opacity.has_value());
    if (n.opacity) h.f32(*n.opacity);
    h.flag(n.clip_children);
    // An over layer leaves the boundary's scene for the over pass.
    h.flag(n.over_layer);
    // Most nodes have no rare part: its defaults are nine absent flags.
    if (n.rare) {
      hash_rare(h, *n.rare);
    } else {
      for (int k = 0; k < 9; ++k) h.flag(false);
    }
    h.flag(n.text.has_value());
    if (n.text) hash_text(h, *n.text);
  }
  return h.fin();
}

template <class Msg>
uint64_t boundary_hash(const std::vector<MountedNode<Msg>>& nodes,
                       const layout_bridge::ComputedLayout& layout, size_t start, size_t end,
                       float origin_x, float origin_y) {
  HashPintura h;
  return boundary_hash_con(h, nodes, layout, start, end, origin_x, origin_y);
}

// A boundary's scene, painted with its top-left corner at the origin, and
// the hash of the inputs it was painted for.
struct CachedBoundary {
  vec::Scene scene;
  uint64_t hash = 0;
};

class RepaintCache {
 public:
  RepaintCache() = default;

  // Forgets which boundaries were seen; the storage stays.
  void begin_frame() { seen_.clear(); }
  // Keeps only the entries seen this frame.
  void gc() {
    for (auto it = entries_.begin(); it != entries_.end();)
      it = seen_.contains(it->first) ? std::next(it) : entries_.erase(it);
  }
  // Releases every entry; the counters stay.
  void clear() {
    entries_.clear();
    seen_.clear();
  }

  uint64_t hits() const { return hits_; }
  uint64_t misses() const { return misses_; }
  size_t size() const { return entries_.size(); }
  const CachedBoundary* entry(uint64_t key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }

  // Appends the boundary nodes[start, end) to `scene` at `origin`, from the
  // kept scene when its hash still matches, else painted anew and kept.
  template <class Msg>
  void pintar_boundary(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
                       const layout_bridge::ComputedLayout& layout, quorvel_text::Typesetter& ts,
                       size_t start, size_t end, uint64_t key, float ox, float oy) {
    const uint64_t h = boundary_hash_con(hash_, nodes, layout, start, end, ox, oy);
    auto [it, fresh] = entries_.try_emplace(key);
    CachedBoundary& e = it->second;
    if (!fresh && e.hash == h) {
      ++hits_;
    } else {
      ++misses_;
      e.scene.reset();
      e.hash = h;
      paint_range_con(e.scene, nodes, layout, ts, std::nullopt, std::nullopt, start, end,
                      vec::Affine::translate(-double(ox), -double(oy)), PrimeroSobre::Pintar);
    }
    seen_.insert(key);
    scene.append(e.scene, vec::Affine::translate(ox, oy));
  }

 private:
  template <class Msg>
  friend void paint_cached(vec::Scene&, const std::vector<MountedNode<Msg>>&,
                           const layout_bridge::ComputedLayout&, quorvel_text::Typesetter&,
                           std::optional<size_t>, std::optional<size_t>, RepaintCache&);
  struct Candidato {
    size_t index, end;
    uint64_t key;
  };
  // Per-frame scratch, kept for its storage.
  std::vector<Candidato> candidatos_;
  std::vector<size_t> efectos_;
  std::vector<uint32_t> volatiles_;  // volatile nodes before each index

  std::unordered_map<uint64_t, CachedBoundary, NodeIdHash> entries_;
  std::unordered_set<uint64_t, NodeIdHash> seen_;
  HashPintura hash_;
  uint64_t hits_ = 0, misses_ = 0;
};

// The main paint pass: the whole tree into `scene`, boundaries through the
// cache. A boundary is painted directly when the hovered node or the drop
// target lies in it or any of its nodes is volatile; a boundary inside an
// effect ancestor, inside another boundary, or that is an over layer is not
// a boundary this frame.
template <class Msg>
void paint_cached(vec::Scene& scene, const std::vector<MountedNode<Msg>>& nodes,
                  const layout_bridge::ComputedLayout& layout, quorvel_text::Typesetter& ts,
                  std::optional<size_t> hovered, std::optional<size_t> drop_target,
                  RepaintCache& cache) {
  cache.begin_frame();
  const vec::Affine id;
  auto directo = [&](size_t a, size_t b) {
    paint_range_con(scene, nodes, layout, ts, hovered, drop_target, a, b, id, PrimeroSobre::Saltar);
  };
  auto& candidatos = cache.candidatos_;
  auto& efectos = cache.efectos_;
  auto& volatiles = cache.volatiles_;
  candidatos.clear(), efectos.clear();
  volatiles.assign(1, 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    while (!efectos.empty() && efectos.back() <= i) efectos.pop_back();
    const MountedNode<Msg>& n = nodes[i];
    volatiles.push_back(volatiles.back() + es_volatil(n));
    if (n.rare && n.rare->repaint_boundary && efectos.empty() && !n.over_layer)
      candidatos.push_back({i, n.subtree_end, *n.rare->repaint_boundary});
    if (tiene_efecto(n)) efectos.push_back(n.subtree_end);
  }
  size_t l = 0;
  for (const auto& c : candidatos) {
    if (c.index < l) continue;
    if (l < c.index) directo(l, c.index);
    const size_t end = c.end > c.index ? c.end : c.index + 1;
    if (dentro(hovered, c.index, end) || dentro(drop_target, c.index, end) ||
        volatiles[end < nodes.size() ? end : nodes.size()] != volatiles[c.index]) {
      // Painted as any other range; its first node is no over layer.
      directo(c.index, end);
    } else {
      float ox = 0, oy = 0;
      if (auto r = layout.get(nodes[c.index].node_id)) ox = r->x, oy = r->y;
      cache.pintar_boundary(scene, nodes, layout, ts, c.index, end, c.key, ox, oy);
    }
    l = end;
  }
  if (l < nodes.size()) directo(l, nodes.size());
  cache.gc();
}

}  // namespace quorvel_compositor
