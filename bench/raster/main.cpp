// bench_raster: milliseconds per frame of the banded rasteriser on a
// board-like scene and on a scene of many small draws, for 1, 2 and every
// hardware thread, and the cost of encoding the board and of fingerprinting it.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/redrawn.hpp"
#include "bench/timing.hpp"
#include "board.hpp"
#include "brush_bench.hpp"
#include "hostile_bench.hpp"
#include "quorvel-raster/huella.hpp"
#include "quorvel-raster/renderer.hpp"
#include "raster/raster.hpp"
#include "reference_bench.hpp"

namespace {

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median processor time of the whole process, in milliseconds, of `reps` runs.
template <class Run>
double median_cpu_ms(int reps, Run&& run) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    const double a = process_cpu_ms();
    run();
    t.push_back(process_cpu_ms() - a);
  }
  return bench::median(std::move(t));
}

}  // namespace

int main(int argc, char** argv) {
  // `bench_raster profile <reference|board|board6000|dots|labels|labels_changing|labels_paint|
  // crossing|crossing_1e5|cubics_1e5|nested_N|groups_N> <frames> <threads>` only renders that
  // scene, drawn whole every frame (labels_changing: the labels' texts change from frame to
  // frame, the board stays; labels_paint only lays out and paints the labels, a new text each
  // frame; crossing_1e5 is the crossing fill with 10^5 segments, cubics_1e5 the hostile bench's
  // crossing cubics with 10^5 of them, nested_N its N nested circle layers on 512 x 512,
  // groups_N the same layers as groups at alpha 0.9), for a profiler or an instruction counter;
  // from five frames on it also prints the median and fastest frame past the first three.
  if (argc == 5 && std::string_view(argv[1]) == "profile")
    return profile_scene(argv[2], std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4])));
  // `bench_raster reference` measures the reference scene alone, `bench_raster
  // brushes` the scene of image and gradient brushes.
  if (argc == 2 && std::string_view(argv[1]) == "reference") {
    reference_bench(true);
    return 0;
  }
  // `bench_raster labels` the frame benchmark's scene of the board and 200 labels.
  if (argc == 2 && std::string_view(argv[1]) == "labels") {
    labels_bench();
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "brushes") {
    brush_bench();
    return 0;
  }
  // `bench_raster crossing` measures the crossing fill alone.
  if (argc == 2 && std::string_view(argv[1]) == "crossing") {
    crossing_bench();
    return 0;
  }
  // `bench_raster hostile` runs the scenes built to cost the most (by hand:
  // they take minutes).
  if (argc == 2 && std::string_view(argv[1]) == "hostile") {
    hostile_bench();
    return 0;
  }
  reference_bench();
  brush_bench();
  constexpr uint32_t W = 1280, H = 760;
  const vec::Scene scene = board_scene();
  std::vector<uint8_t> out(size_t{W} * H * 4);

  std::vector<unsigned> counts{1, 2};
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  if (hw > 2) counts.push_back(hw);
  for (unsigned n : counts) {
    vec::raster::Rasterizer r(n);
    bench::Redrawn again(scene);
    for (int i = 0; i < 3; ++i) (void)r.render(again.next(), W, H, vec::Color{0, 0, 0, 1}, out);
    const double ms = bench::median_ms(21, [&] {
      (void)r.render(again.next(), W, H, vec::Color{0, 0, 0, 1}, out);
    });
    fmt::print("raster_board_threads_{}: {:.2f} ms\n", n, ms);
  }
  // Many small draws: what a band costs beyond its own pixels is the walk
  // over the draw list.
  const vec::Scene dots = dots_scene();
  for (unsigned n : counts) {
    vec::raster::Rasterizer r(n);
    bench::Redrawn again(dots);
    auto frame = [&] { (void)r.render(again.next(), W, H, vec::Color{0, 0, 0, 1}, out); };
    for (int i = 0; i < 3; ++i) frame();
    fmt::print("raster_dots_threads_{}: {:.2f} ms\n", n, bench::median_ms(21, frame));
    // Processor time of all threads together: the work, however busy the machine.
    fmt::print("raster_dots_cpu_threads_{}: {:.2f} ms\n", n, median_cpu_ms(21, frame));
  }
  fmt::print("board_segments: {} count\n", scene.encoding().n_path_segments);
  fmt::print("encode_board: {:.3f} ms\n", bench::median_ms(21, [] { (void)board_scene(); }));
  fmt::print("huella_board: {:.3f} ms\n",
             bench::median_ms(101, [&] { (void)huella::huella_escena(scene); }));

  // Through the scene renderer into a texture (lavapipe without a GPU): a
  // changed scene is rasterised and uploaded, an unchanged one only uploaded.
  auto hal = quorvel_hal::Hal::new_generico(quorvel_hal::instancia);
  if (!hal) {
    fmt::print(stderr, "bench_raster: no GPU device: {}\n", hal.error().display());
    return 0;
  }
  auto renderer = quorvel_raster::Renderer::create(*hal);
  if (!renderer) return 0;
  const auto target = quorvel_hal::create_intermediate(hal->device, W, H);
  const vec::Scene other = board_scene(7);
  int flip = 0;
  const double changed = bench::median_ms(11, [&] {
    (void)renderer->render_to_view(*hal, (flip++ % 2) ? other : scene, target.view, W, H,
                                   {0, 0, 0, 1});
    hal->queue.wait_idle();
  });
  const double unchanged = bench::median_ms(11, [&] {
    (void)renderer->render_to_view(*hal, scene, target.view, W, H, {0, 0, 0, 1});
    hal->queue.wait_idle();
  });
  fmt::print("renderer_board_changed: {:.2f} ms\n", changed);
  fmt::print("renderer_board_unchanged: {:.2f} ms\n", unchanged);
}
