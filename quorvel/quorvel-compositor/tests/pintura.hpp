// A mounted tree with rectangles set by hand, painted through the range
// painter, and a rasteriser for pixel checks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "apoyo.hpp"
#include "escena.hpp"
#include "layout-bridge/layout_tree.hpp"
#include "quorvel-compositor/render/rango.hpp"
#include "raster/raster.hpp"

namespace quorvel_compositor::prueba {

// Allocated once and never deleted, so the same typesetter stays alive for every test that calls
// it.
inline quorvel_text::Typesetter& ts() {
  static quorvel_text::Typesetter* t = new quorvel_text::Typesetter();
  return *t;
}

using R = layout_bridge::Rect;

// Pairs a mounted tree with a hand-filled layout. No layout pass runs, so each node's rectangle is
// exactly the one given.
struct Arbol {
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m;
  layout_bridge::ComputedLayout layout;

  // `rects` by preorder index; a missing one leaves the node without layout.
  Arbol(V v, const std::vector<std::optional<R>>& rects) : m(mount(tree, std::move(v))) {
    // Rectangles beyond the node count are ignored, and nodes past the end of rects get none.
    for (size_t i = 0; i < rects.size() && i < m.nodes.size(); ++i)
      if (rects[i]) layout.insert(m.nodes[i].node_id, *rects[i]);
  }
  vec::Scene pintar(std::optional<size_t> hovered = {}, std::optional<size_t> drop = {},
                    std::optional<std::pair<size_t, size_t>> range = {},
                    const vec::Affine& base = {}) {
    vec::Scene s;
    // With no range given, the whole node list [0, size) is painted.
    const auto [a, b] = range.value_or(std::pair<size_t, size_t>{0, m.nodes.size()});
    paint_range(s, m.nodes, layout, ts(), hovered, drop, a, b, base);
    return s;
  }
};

// RGBA8 premultiplied pixels of a scene on white.
struct Lienzo {
  uint32_t w, h;
  std::vector<uint8_t> px;
  Lienzo(const vec::Scene& s, uint32_t w_, uint32_t h_, vec::Color base = {1, 1, 1, 1})
      : w(w_), h(h_), px(size_t(w_) * h_ * 4) {
    // A single rasteriser, built once and never deleted, is shared by every canvas.
    static vec::raster::Rasterizer* r = new vec::raster::Rasterizer(2);
    EXPECT_TRUE(r->render(s, w, h, base, px));
  }
  std::array<int, 4> at(uint32_t x, uint32_t y) const {
    // Row-major with four bytes per pixel: (x, y) starts at byte (y*w + x)*4, so x < w and y < h
    // are required.
    const uint8_t* p = &px[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Writes the same four bytes into every pixel.
inline vec::Image imagen(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> b(size_t(w) * h * 4);
  for (size_t i = 0; i < b.size(); i += 4)
    for (size_t k = 0; k < 4; ++k) b[i + k] = rgba[k];
  return vec::Image::rgba8(vec::Blob::make(std::move(b)), w, h);
}

inline constexpr Color ROJO{1, 0, 0, 1}, VERDE{0, 1, 0, 1}, AZUL{0, 0, 1, 1};

}  // namespace quorvel_compositor::prueba
