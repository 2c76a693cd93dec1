// Layout engine speed: a flex tree of measured text-like leaves, built, laid
// out in full and again after one leaf changes. Prints `<figure>: <number>
// <unit>`, medians over repeated runs. The 10k tree is also built and laid
// out with yoga (tools/layout-bench, `npm install --prefix tools/layout-bench`)
// in the same run, and each of its figures is printed as yoga's time over
// ours.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "layout-bridge/layout_tree.hpp"
#include "layout/tree.hpp"

namespace {

using layout::AvailableSpace;
using layout::Length;
using layout::NodeId;
using layout::Size;
using layout::Style;

// Words of 8 by 14 pixels that wrap to the width they are given.
Size<float> measure_words(int words, const layout::MeasureFunction::Known& known,
                          const layout::MeasureFunction::Available& space) {
  const float w = 8, h = 14;
  float max_content = float(words) * w;
  float width;
  if (known.width)
    width = *known.width;
  else if (space.width.kind == AvailableSpace::Kind::MinContent)
    width = w;
  else if (space.width.kind == AvailableSpace::Kind::MaxContent)
    width = max_content;
  else
    width = max_content <= space.width.value ? max_content : std::max(w, space.width.value);
  int per_row = std::max(1, int(width / w));
  float height = known.height.value_or(float((words + per_row - 1) / per_row) * h);
  return {width, height};
}

struct Bench {
  layout_bridge::LayoutTree tree;
  NodeId root = 0;
  std::vector<NodeId> leaves;
  uint64_t first_leaf = 0;

  // root → sections → rows → leaves.
  void build(int sections, int rows, int leaves_per_row) {
    tree.clear();
    leaves.clear();
    Style leaf;
    leaf.padding = layout::Edges<Length>::all(Length::px(2));
    Style row;
    row.flex_wrap = layout::FlexWrap::Wrap;
    row.gap = {Length::px(4), Length::px(2)};
    Style section;
    section.flex_direction = layout::FlexDirection::Column;
    section.padding = layout::Edges<Length>::all(Length::px(3));
    Style top;
    top.flex_direction = layout::FlexDirection::Column;
    top.size = {Length::percent(100), Length::percent(100)};
    std::vector<NodeId> section_ids;
    for (int s = 0; s < sections; ++s) {
      std::vector<NodeId> row_ids;
      for (int r = 0; r < rows; ++r) {
        std::vector<NodeId> leaf_ids;
        for (int l = 0; l < leaves_per_row; ++l) {
          NodeId id = *tree.leaf(leaf);
          leaf_ids.push_back(id);
          leaves.push_back(id);
        }
        row_ids.push_back(*tree.node(row, leaf_ids));
      }
      section_ids.push_back(*tree.node(section, row_ids));
    }
    root = *tree.node(top, section_ids);
    first_leaf = leaves.front();
  }

  int words(NodeId n) const { return int((n - first_leaf) % 7) + 1; }

  auto measure() {
    return
        [this](const layout::MeasureFunction::Known& k, const layout::MeasureFunction::Available& a,
               NodeId n) { return measure_words(words(n), k, a); };
  }

  void engine_compute(float width = 1280) {
    auto m = measure();
    auto r = tree.engine().compute_layout(
        root, {AvailableSpace::definite(width), AvailableSpace::definite(760)},
        layout::MeasureFunction(m));
    if (!r) std::abort();
  }
};

// yoga's figures for the same tree, from its own process; empty when node or
// the package is missing.
std::map<std::string, double> yoga_figures(int sections, int rows, int per_row) {
  std::map<std::string, double> out;
  std::string cmd = "node " LAYOUT_BENCH_DIR "/yoga_bench.mjs " + std::to_string(sections) + " " +
                    std::to_string(rows) + " " + std::to_string(per_row) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char name[64];
  double ms;
  while (std::fscanf(p, " %63[^:]: %lf ms", name, &ms) == 2) out[name] = ms;
  pclose(p);
  return out;
}

}  // namespace

int main() {
  Bench b;
  for (auto [name, sections, rows, per_row] :
       {std::tuple{"1k", 3, 10, 32}, std::tuple{"10k", 10, 10, 99}}) {
    b.build(sections, rows, per_row);
    size_t nodes = b.tree.engine().node_count();
    double build = bench::median_ms(
        31, [&] { b.tree.clear(); }, [&] { b.build(sections, rows, per_row); });
    std::printf("build_%s: %.3f ms\n", name, build);
    double full = bench::median_ms(
        31, [&] { b.build(sections, rows, per_row); }, [&] { b.engine_compute(); });
    std::printf("full_layout_%s: %.3f ms\n", name, full);
    std::printf("build_and_first_layout_%s: %.3f ms\n", name, build + full);

    // Every node laid out again: the width changes each time.
    float width = 1280;
    b.engine_compute(width);
    double relayout = bench::median_ms(
        31, [&] { width = width == 1280 ? 1279 : 1280; }, [&] { b.engine_compute(width); });
    std::printf("full_relayout_%s: %.3f ms\n", name, relayout);

    b.engine_compute();
    double cached = bench::median_ms(
        201, [] {}, [&] { b.engine_compute(); });
    std::printf("cached_recompute_%s: %.3f ms\n", name, cached);

    size_t k = 0;
    double dirty = bench::median_ms(
        201, [&] { (void)b.tree.engine().mark_dirty(b.leaves[(k++ * 7919) % b.leaves.size()]); },
        [&] { b.engine_compute(); });
    std::printf("relayout_one_dirty_leaf_%s: %.3f ms\n", name, dirty);

    // What a frame of the toolkit pays: one changed leaf, layout and flattening
    // into the recycled map.
    std::optional<layout_bridge::ComputedLayout> map;
    auto m = b.measure();
    double frame = bench::median_ms(
        201, [&] { (void)b.tree.engine().mark_dirty(b.leaves[(k++ * 7919) % b.leaves.size()]); },
        [&] {
          auto r = b.tree.compute_with_measure_reciclando(b.root, 1280, 760, m, std::move(map));
          if (!r) std::abort();
          map = std::move(*r);
        });
    std::printf("frame_one_dirty_leaf_with_flatten_%s: %.3f ms\n", name, frame);
    std::printf("nodes_%s: %zu nodes\n", name, nodes);

    if (std::string(name) != "10k") continue;
    std::map<std::string, double> yoga = yoga_figures(sections, rows, per_row);
    if (yoga.empty()) {
      std::printf("yoga_%s: not measured (node tools/layout-bench/yoga_bench.mjs failed)\n", name);
      continue;
    }
    auto ratio = [&](const char* figure, const char* key, double ours) {
      if (!yoga.count(key)) return;
      std::printf("yoga_%s_%s: %.3f ms\n", key, name, yoga[key]);
      std::printf("yoga_over_ours_%s_%s: %.2f x\n", figure, name, yoga[key] / ours);
    };
    ratio("build", "build", build);
    ratio("first_layout", "first_layout", full);
    if (yoga.count("build") && yoga.count("first_layout"))
      std::printf("yoga_over_ours_build_and_first_layout_%s: %.2f x\n", name,
                  (yoga["build"] + yoga["first_layout"]) / (build + full));
    ratio("full_relayout", "full_relayout", relayout);
    ratio("one_dirty_leaf", "one_dirty_leaf", dirty);
  }
}
