// Painting the compositor benchmark's tree of about 10,000 views at
// 1280 x 760 (a column of 1,000 rows, each a label and eight boxes with
// backgrounds), laid out once. Figures: the whole tree through the range
// painter; the main pass through the repaint-boundary cache with the rows
// in 20 boundaries, every one a hit; the same with one boundary's label
// changed in every frame; and the painted scene's encoded size.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/filas.hpp"
#include "bench/timing.hpp"
#include "quorvel-compositor/render/cache.hpp"
#include "quorvel-compositor/render/medicion.hpp"

using namespace quorvel_compositor;

namespace {

using namespace bench::filas;

constexpr int FILAS = 1000, BOUNDARIES = 20;

V columna_vacia() {
  return V().flex_direction(layout::FlexDirection::Column).size(pct(100), automatic());
}

// The rows straight in the column, or in groups that are repaint boundaries.
V arbol(bool grupos, int cambiada = -1, int version = 0) {
  V col = columna_vacia();
  if (!grupos) {
    col = columna(FILAS, 0, cambiada, version);
  } else {
    const int per = FILAS / BOUNDARIES;
    for (int g = 0; g < BOUNDARIES; ++g)
      col = std::move(col).child(
          columna(per, g * per, cambiada, version).repaint_boundary(uint64_t(g) + 1));
  }
  return V().flex_direction(layout::FlexDirection::Column).child(std::move(col));
}

struct Montado {
  layout_bridge::LayoutTree tree;
  Mounted<Msg> m;
  layout_bridge::ComputedLayout layout;
  Montado(quorvel_text::Typesetter& ts, V v) : m(mount(tree, std::move(v))) {
    auto l =
        tree.compute_with_measure_reciclando(m.root, W, H, MeasureLeaf::frame(ts, m), std::nullopt);
    if (!l) std::abort();
    layout = std::move(*l);
  }
};

size_t encoded_bytes(const vec::Encoding& e) {
  const auto& r = e.resources;
  return e.path_tags.size() + 4 * (e.path_data.size() + e.draw_tags.size() + e.draw_data.size()) +
         sizeof(vec::Transform) * e.transforms.size() + sizeof(vec::Style) * e.styles.size() +
         sizeof(vec::ResourcePatch) * r.patches.size() +
         sizeof(vec::ColorStop) * r.color_stops.size() + sizeof(vec::Glyph) * r.glyphs.size() +
         sizeof(vec::GlyphRun) * r.glyph_runs.size() + 2 * r.normalized_coords.size();
}

}  // namespace

int main() {
  quorvel_text::Typesetter ts;
  constexpr int REPS = 41;
  vec::Scene scene;

  {
    Montado t(ts, arbol(false));
    std::printf("nodes: %zu\n", t.m.nodes.size());
    auto paint = [&] {
      scene.reset();
      paint_range(scene, t.m.nodes, t.layout, ts, std::nullopt, std::nullopt, 0, t.m.nodes.size(),
                  vec::Affine());
    };
    paint();  // the typesetter's cache warm, as in a running program
    std::printf("uncached_paint_10k: %.3f ms (target <= 4)\n", bench::median_ms(REPS, paint));
    std::printf("scene_encoded_size: %zu bytes\n", encoded_bytes(scene.encoding()));
  }
  {
    Montado t(ts, arbol(true));
    RepaintCache cache;
    auto frame = [&](Montado& m) {
      scene.reset();
      paint_cached(scene, m.m.nodes, m.layout, ts, std::nullopt, std::nullopt, cache);
    };
    frame(t);
    const uint64_t h0 = cache.hits();
    const double all_hit = bench::median_ms(REPS, [&] { frame(t); });
    std::printf("cached_paint_20_boundaries_all_hit: %.3f ms (target <= 0.6)\n", all_hit);
    std::printf("cached_paint_hits_per_frame: %.1f\n", double(cache.hits() - h0) / REPS);
    {
      HashPintura h;
      std::printf("boundary_hash_20_boundaries: %.3f ms\n", bench::median_ms(REPS, [&] {
                    uint64_t x = 0;
                    for (size_t i = 0; i < t.m.nodes.size();) {
                      if (t.m.nodes[i].rare && t.m.nodes[i].rare->repaint_boundary) {
                        x ^= boundary_hash_con(h, t.m.nodes, t.layout, i, t.m.nodes[i].subtree_end,
                                               0, 0);
                        i = t.m.nodes[i].subtree_end;
                      } else
                        ++i;
                    }
                    if (x == 42) std::puts("");
                  }));
      vec::Scene one;
      paint_range(one, t.m.nodes, t.layout, ts, std::nullopt, std::nullopt, 0, t.m.nodes.size(),
                  vec::Affine());
      std::printf("scene_append_whole_tree: %.3f ms\n", bench::median_ms(REPS, [&] {
                    scene.reset();
                    scene.append(one, vec::Affine::translate(1, 1));
                  }));
    }
    std::printf("scene_encoded_size_cached_frame: %zu bytes\n", encoded_bytes(scene.encoding()));

    // Two trees that differ in one label of boundary 8: each frame repaints it.
    Montado a(ts, arbol(true, 375, 1)), b(ts, arbol(true, 375, 2));
    frame(a);
    const uint64_t m0 = cache.misses();
    int k = 0;
    const double one = bench::median_ms(REPS, [&] { frame(++k % 2 ? b : a); });
    std::printf("cached_paint_one_boundary_changed: %.3f ms (target <= 1)\n", one);
    std::printf("cached_paint_misses_per_frame: %.1f\n", double(cache.misses() - m0) / REPS);
  }
  return 0;
}
