// Pointer and focus queries and the implicit-animation pass over the shared
// 10,000-view tree, laid out at 1280 x 760, with its 1,000 rows made
// clickable, focusable and animated as a list in an application would be.
// Figures: the hit index made once per layout; one click lookup at a random
// point of the window with it and without it; the same walk
// with a predicate every node matches (every node's rectangle looked up);
// the focus order; one reconcile of the 1,000 animated rows, settled and
// with every row retargeted in the frame. Under
// `valgrind --tool=callgrind --collect-atstart=no` only the click lookups
// with the index (4,001) are counted.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/callgrind.hpp"
#include "bench/filas.hpp"
#include "bench/timing.hpp"
#include "quorvel-compositor/anim.hpp"
#include "quorvel-compositor/render/hit.hpp"
#include "quorvel-compositor/render/medicion.hpp"

using namespace quorvel_compositor;

namespace {

using bench::filas::Msg;

float lineal(float t) { return t; }

// The rows: the direct children of the column (node 1).
std::vector<size_t> filas(const std::vector<MountedNode<Msg>>& nodes) {
  std::vector<size_t> out;
  for (size_t c = 2; c < nodes[1].subtree_end; c = nodes[c].subtree_end) out.push_back(c);
  return out;
}

}  // namespace

int main() {
  quorvel_text::Typesetter ts;
  layout_bridge::LayoutTree tree;
  // The tree of the compositor benchmark: a column of 1,000 rows.
  Mounted<Msg> m = mount(tree, View<Msg>()
                                   .flex_direction(layout::FlexDirection::Column)
                                   .child(bench::filas::columna(1000, 0, -1, 0)));
  auto laid = tree.compute_with_measure_reciclando(m.root, bench::filas::W, bench::filas::H,
                                                   MeasureLeaf::frame(ts, m), std::nullopt);
  if (!laid) return 1;
  const layout_bridge::ComputedLayout layout = std::move(*laid);
  std::vector<MountedNode<Msg>>& nodes = m.nodes;
  const std::vector<size_t> rows = filas(nodes);
  auto token = std::make_shared<int>(0);
  for (size_t k = 0; k < rows.size(); ++k) {
    MountedNode<Msg>& n = nodes[rows[k]];
    n.on_click = Msg{static_cast<int>(k)};
    n.opacity = 1;
    ViewRare<Msg>& r = *(n.rare = std::make_unique<ViewRare<Msg>>());
    r.focus_key = k + 1;
    AnimSpec a;
    a.key = k + 1;
    a.duration = std::chrono::milliseconds(200);
    a.easing = lineal;
    a.crossfade = true;
    a.content_token = token;
    r.animation = a;
  }
  std::printf("nodes: %zu, rows: %zu\n", nodes.size(), rows.size());

  constexpr int QUERIES = 4001;
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> ux(0, bench::filas::W), uy(0, bench::filas::H);
  float x = 0, y = 0;
  size_t found = 0;
  auto next_point = [&] {
    x = ux(rng);
    y = uy(rng);
  };
  // The index is made once per layout, as the frame that lays the tree out would.
  hit::HitIndex index;
  const double index_ms = bench::median_ms(101, [&] { index = hit::hit_index(nodes, layout); });
  std::printf("hit_index_per_layout: %.3f ms\n", index_ms);
  const double click_ms = bench::median_ms(QUERIES, next_point, [&] {
    bench::counted([&] { found += hit::hit_test_click(nodes, layout, index, x, y).has_value(); });
  });
  std::printf("hit_test_click_random_point: %.2f us (target <= 20)\n", click_ms * 1000);
  std::printf("hit_test_click_points_on_a_row: %.1f %%\n", 100.0 * found / QUERIES);
  size_t same = 0;
  std::mt19937 check(777);
  for (int k = 0; k < 2001; ++k) {
    const float cx = ux(check), cy = uy(check);
    same += hit::hit_test_click(nodes, layout, index, cx, cy) ==
            hit::hit_test_click(nodes, layout, cx, cy);
  }
  found = 0;
  const double plain_ms = bench::median_ms(
      QUERIES, next_point, [&] { found += hit::hit_test_click(nodes, layout, x, y).has_value(); });
  std::printf("hit_test_click_random_point_without_index: %.2f us\n", plain_ms * 1000);
  std::printf("hit_test_click_index_agrees: %zu of 2001\n", same);
  if (same != 2001) return 1;
  const double every_ms = bench::median_ms(QUERIES, next_point, [&] {
    found += hit::hit_test_pred(nodes, layout, x, y, [](const MountedNode<Msg>&) {
               return true;
             }).has_value();
  });
  std::printf("hit_test_pred_every_node_matches: %.2f us\n", every_ms * 1000);

  size_t keys = 0;
  const double focus_ms =
      bench::median_ms(401, [&] { keys += hit::focus_order(nodes, layout).size(); });
  std::printf("focus_order_1000_keys: %.3f ms (target <= 0.3)\n", focus_ms);

  AnimRegistry anims;
  auto now = std::chrono::steady_clock::now();
  anims.reconcile(nodes, now);
  const double settled_ms = bench::median_ms(
      401, [&] { now += std::chrono::milliseconds(16); }, [&] { anims.reconcile(nodes, now); });
  std::printf("anim_reconcile_1000_nodes: %.3f ms (target <= 0.3)\n", settled_ms);
  // Every row declares a new opacity, as a tree rebuilt with new values would.
  float target = 1;
  const double moving_ms = bench::median_ms(
      401,
      [&] {
        now += std::chrono::milliseconds(16);
        target = target == 1 ? 0.5f : 1;
        for (size_t r : rows) nodes[r].opacity = target;
      },
      [&] { anims.reconcile(nodes, now); });
  std::printf("anim_reconcile_1000_nodes_all_retargeted: %.3f ms\n", moving_ms);
  return keys == 0;
}
