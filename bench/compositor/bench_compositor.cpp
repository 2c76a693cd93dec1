// Mounting and layout of a generic application tree of about 10,000 views at
// 1280 x 760: a column of 1,000 rows, each a label and eight boxes with
// backgrounds. Figures: a full mount and layout from nothing; a frame of the
// same shape with one label changed; an unchanged frame; a frame whose 2,000
// nodes sit in a memoised subtree that is reused, with the number of nodes
// the layout engine had to lay out in that frame.
//
// `bench_compositor <name>` runs only the figure of that name (for a
// profiler); memo_reuse stands for the memo figures. Under
// `valgrind --tool=callgrind --collect-atstart=no` only the timed runs (41
// per figure) are counted: instruction counts that the machine's load does
// not move.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/callgrind.hpp"
#include "bench/filas.hpp"
#include "bench/timing.hpp"
#include "quorvel-compositor/render/medicion.hpp"
#include "quorvel-compositor/render/memo.hpp"
#include "quorvel-compositor/render/retenido.hpp"

using namespace quorvel_compositor;

namespace {

using namespace bench::filas;

V arbol(int cambiada = -1, int version = 0) {
  return V()
      .flex_direction(layout::FlexDirection::Column)
      .child(columna(1000, 0, cambiada, version));
}

// 800 plain rows and 200 rows (2,000 nodes) inside one memo.
V arbol_con_memo() {
  return V()
      .flex_direction(layout::FlexDirection::Column)
      .child(columna(800, 0, -1, 0))
      .child(V().size(pct(100), px(4000)).memo(1, 42, [] { return columna(200, 800, -1, 0); }));
}

std::string_view ONLY;

bool wanted(std::string_view figure) { return ONLY.empty() || figure == ONLY; }

size_t count(const V& v) {
  std::pair<size_t, size_t> c{0, 0};
  censo_rec(v, c);
  return c.first;
}

// The window's measurement cache, as the runtime keeps it between frames.
MeasureCache& shared_cache() {
  static MeasureCache cache;
  return cache;
}

struct Frame {
  layout_bridge::LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted<Msg>> mounted;
  std::optional<layout_bridge::ComputedLayout> layout;
  MemoRegistry<Msg> memos;
  MeasureCache* cache = &shared_cache();
  double mount_ms = 0, layout_ms = 0;

  void run(quorvel_text::Typesetter& ts, V v) {
    std::vector<MemoBuilderRecord<Msg>> records;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = mount_incremental_reciclando(tree, std::move(v), std::move(retained),
                                          std::move(mounted), &records);
    retained = std::move(r.retained);
    mounted = std::move(r.mounted);
    const auto t1 = std::chrono::steady_clock::now();
    auto l = tree.compute_with_measure_reciclando(
        mounted->root, W, H, MeasureLeaf::frame(ts, *mounted).with_cache(*cache),
        std::move(layout));
    if (!l) std::abort();
    const auto t2 = std::chrono::steady_clock::now();
    mount_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    layout_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
    layout = std::move(*l);
    if (!records.empty()) splice_memos(mounted->nodes, *layout, records, memos, ts);
  }
  size_t count_dirty() const {
    size_t n = 0;
    for (NodeId id : retained->ids) n += tree.engine().dirty(id).value_or(false);
    return n;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) ONLY = argv[1];
  quorvel_text::Typesetter ts;
  std::printf("views: %zu\n", count(arbol()));
  constexpr int REPS = 41;

  // Warm the typesetter's cache as a running program's would be.
  {
    Frame f;
    f.run(ts, arbol());
  }

  if (wanted("view_build_10k"))
    std::printf("view_build_10k: %.3f ms\n", bench::median_ms(REPS, [] {
                  V v = arbol();
                  (void)v;
                }));

  if (wanted("full_mount_layout")) {
    std::optional<V> v;
    std::optional<Frame> f;
    const double ms = bench::median_ms(
        REPS,
        [&] {
          v = arbol();
          f.emplace();
        },
        [&] { bench::counted([&] { f->run(ts, std::move(*v)); }); });
    std::printf("full_mount_layout: %.3f ms (target <= 8)\n", ms);
    std::printf("full_mount_part: %.3f ms, layout part %.3f ms (last run)\n", f->mount_ms,
                f->layout_ms);
  }
  if (wanted("full_mount_layout_unmeasured_text")) {
    // The same with nothing measured before: every label is shaped anew.
    std::optional<V> v;
    std::optional<Frame> f;
    std::optional<MeasureCache> cold;
    const double ms = bench::median_ms(
        9,
        [&] {
          v = arbol();
          f.emplace();
          cold.emplace();
          f->cache = &*cold;
        },
        [&] { f->run(ts, std::move(*v)); });
    std::printf("full_mount_layout_unmeasured_text: %.3f ms\n", ms);
  }

  Frame f;
  f.run(ts, arbol());
  if (wanted("same_shape_one_label_changed")) {
    int version = 0;
    std::optional<V> v;
    const double ms = bench::median_ms(
        REPS, [&] { v = arbol(500, ++version); },
        [&] { bench::counted([&] { f.run(ts, std::move(*v)); }); });
    std::printf("same_shape_one_label_changed: %.3f ms (target <= 1.5)\n", ms);
  }
  if (wanted("unchanged_frame")) {
    std::optional<V> v;
    f.run(ts, arbol());
    const double ms = bench::median_ms(
        REPS, [&] { v = arbol(); }, [&] { bench::counted([&] { f.run(ts, std::move(*v)); }); });
    std::printf("unchanged_frame: %.3f ms (target <= 1)\n", ms);
    std::printf("unchanged_mount_part: %.3f ms, layout part %.3f ms (last run)\n", f.mount_ms,
                f.layout_ms);
  }
  if (wanted("memo_reuse")) {
    Frame m;
    m.run(ts, arbol_con_memo());
    std::optional<V> v;
    int builds = 0;
    const double ms = bench::median_ms(
        REPS, [&] { v = arbol_con_memo(); },
        [&] { bench::counted([&] { m.run(ts, std::move(*v)); }); });
    // Which nodes the engine must lay out: the dirty ones of the main tree,
    // plus every node of a memo that had to be rebuilt.
    V probe = arbol_con_memo();
    std::vector<MemoBuilderRecord<Msg>> records;
    take_memo_builders(probe, records);
    auto r = mount_incremental_reciclando(m.tree, std::move(probe), std::move(m.retained),
                                          std::move(m.mounted));
    m.retained = std::move(r.retained);
    m.mounted = std::move(r.mounted);
    const size_t dirty = m.count_dirty();
    auto l = m.tree.compute_with_measure_reciclando(
        m.mounted->root, W, H, MeasureLeaf::frame(ts, *m.mounted), std::move(m.layout));
    m.layout = std::move(*l);
    records[0].builder = MemoBuilder<Msg>([&builds] {
      ++builds;
      return columna(200, 800, -1, 0);
    });
    splice_memos(m.mounted->nodes, *m.layout, records, m.memos, ts);
    std::printf("memo_reuse_frame: %.3f ms\n", ms);
    std::printf("memo_reuse_nodes: %zu\n", m.memos.entries.at(1).nodes.size() - 1);
    std::printf("memo_reuse_nodes_laid_out: %zu nodes (target 0)\n",
                dirty + builds * (m.memos.entries.at(1).nodes.size()));
  }
  return 0;
}
