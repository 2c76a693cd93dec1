#include "reference_bench.hpp"

#include <fmt/core.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/redrawn.hpp"
#include "bench/timing.hpp"
#include "board.hpp"
#include "hostile_bench.hpp"
#include "labels_scene.hpp"
#include "partida.hpp"
#include "raster/raster.hpp"
#include "reference_scene.hpp"

namespace {

constexpr uint32_t W = reference::WIDTH, H = reference::HEIGHT;

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when absent.
long resident_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  return 0;
}

double render_ms(vec::raster::Rasterizer& r, const vec::Scene& scene, const vec::Color& base,
                 std::vector<uint8_t>& out, int reps) {
  bench::Redrawn again(scene);
  for (int i = 0; i < 3; ++i) (void)r.render(again.next(), W, H, base, out);
  return bench::median_ms(reps, [&] { (void)r.render(again.next(), W, H, base, out); });
}

void print_difference(const std::vector<uint8_t>& out, const std::vector<uint8_t>& cairo) {
  double sum = 0;
  size_t far = 0;
  for (size_t p = 0; p < size_t{W} * H; ++p) {
    int worst = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = std::abs(int{out[p * 4 + k]} - int{cairo[p * 4 + k]});
      sum += d;
      worst = std::max(worst, d);
    }
    far += worst > 8;
  }
  fmt::print("reference_vs_cairo_mean_abs_diff: {:.3f} /255\n", sum / (double{W} * H * 4));
  fmt::print("reference_vs_cairo_pixels_off_by_more_than_8: {:.3f} %\n",
             100.0 * far / (double{W} * H));
}

}  // namespace

void reference_bench(bool scene_only) {
  const reference::Scene ref = reference::generate();
  fmt::print("reference_checksum: {:.6f}\n", ref.checksum);
  const vec::Scene scene = reference::encode(ref);
  std::vector<uint8_t> out(size_t{W} * H * 4), cairo(size_t{W} * H * 4);

  const double cairo_ms = bench::median_ms(11, [&] { reference::render_cairo(ref, cairo); });
  fmt::print("reference_cairo_threads_1: {:.2f} ms\n", cairo_ms);
  for (unsigned n : {1u, 2u, 8u}) {
    vec::raster::Rasterizer r(n);
    bench::Redrawn again(scene);
    for (int i = 0; i < 3; ++i) (void)r.render(again.next(), W, H, reference::BACKGROUND, out);
    std::vector<double> t;
    for (int i = 0; i < 31; ++i) {
      const auto a = std::chrono::steady_clock::now();
      (void)r.render(again.next(), W, H, reference::BACKGROUND, out);
      t.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    const double ms = bench::median(t);
    fmt::print("reference_threads_{}: {:.2f} ms\n", n, ms);
    fmt::print("reference_cairo_over_threads_{}: {:.2f} x\n", n, cairo_ms / ms);
    // On a busy machine the median waits for descheduled workers; the
    // fastest frame is what the rasteriser does when it has its threads.
    fmt::print("reference_threads_{}_fastest: {:.2f} ms\n", n,
               *std::min_element(t.begin(), t.end()));
  }

  // The same pixels as Cairo's, within anti-aliasing noise.
  vec::raster::Rasterizer one(1);
  (void)one.render(scene, W, H, reference::BACKGROUND, out);
  print_difference(out, cairo);
  if (scene_only) return;

  // The board-like scene at 6,000 lines: denser than the game's own (every
  // segment drawn, at one width and alpha, with the bends next to each wrap
  // round the period left in).
  const vec::Scene board = board_scene(0, 6000);
  for (unsigned n : {8u, 2u}) {
    vec::raster::Rasterizer r(n);
    fmt::print("board_6000_lines_threads_{}: {:.2f} ms\n", n,
               render_ms(r, board, {0, 0, 0, 1}, out, 11));
  }
  // The game's own frame at its densest setting, as its painter makes it.
  {
    tessaro::Modelo m = partida::tablero(6000);
    partida::Cuadro c;
    for (int i = 0; i < 3; ++i) c.tic(m);
    const vec::Color fondo = tessaro::PALETA[0];
    for (unsigned n : {8u, 2u}) {
      vec::raster::Rasterizer r(n);
      fmt::print("game_board_6000_lines_threads_{}: {:.2f} ms\n", n,
                 render_ms(r, c.escena, fondo, out, 11));
    }
  }

  crossing_bench();
}

namespace {

// One fill of n segments between random points of the target: each
// crosses most of the others.
vec::Scene crossing_scene(int n) {
  vec::BezPath crossing;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> x(0, W), y(0, H);
  crossing.move_to({x(rng), y(rng)});
  for (int i = 1; i < n; ++i) crossing.line_to({x(rng), y(rng)});
  crossing.close_path();
  vec::Scene scene;
  scene.fill(vec::Fill::NonZero, vec::Affine(), vec::Color{0.2f, 0.6f, 0.9f, 1}, std::nullopt,
             crossing);
  return scene;
}

}  // namespace

void crossing_bench() {
  std::vector<uint8_t> out(size_t{W} * H * 4);
  const vec::Scene big = crossing_scene(1'000'000);
  // Each thread count in a process of its own, whose peak resident memory
  // past what it started with is the render's.
  for (unsigned n : {1u, 8u}) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const long before = resident_kib("VmRSS:");
      std::ofstream("/proc/self/clear_refs") << "5";
      double ms = 0;
      {
        vec::raster::Rasterizer r(n);
        ms = bench::median_ms(3, [&] { (void)r.render(big, W, H, {0, 0, 0, 1}, out); });
      }
      const double result[2] = {ms, (resident_kib("VmHWM:") - before) / 1024.0};
      (void)!write(fds[1], result, sizeof result);
      _exit(0);
    }
    close(fds[1]);
    double result[2] = {0, 0};
    const bool got = read(fds[0], result, sizeof result) == sizeof result;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (!got) break;
    fmt::print("crossing_fill_1e6_segments_threads_{}: {:.1f} ms\n", n, result[0]);
    fmt::print("crossing_fill_1e6_segments_threads_{}_peak_memory: {:.1f} MiB\n", n, result[1]);
  }
}

int profile_scene(const char* name, int frames, unsigned threads) {
  const std::string_view which(name);
  vec::Scene scene;
  vec::Color base{0, 0, 0, 1};
  uint32_t w = W, h = H;
  if (which == "reference") {
    scene = reference::encode(reference::generate());
    base = reference::BACKGROUND;
  } else if (which == "board") {
    scene = board_scene();
  } else if (which == "board6000") {
    scene = board_scene(0, 6000);
  } else if (which == "dots") {
    scene = dots_scene();
  } else if (which == "labels_paint") {
    // Only the labels' layout and paint, a new text in every frame.
    for (int v = 0; v < frames; ++v) scene = labels_scene(v);
    return 0;
  } else if (which == "labels" || which == "labels_changing") {
    scene = labels_scene();
  } else if (which == "crossing") {
    scene = crossing_scene(1'000'000);
  } else if (which == "crossing_1e5") {
    scene = crossing_scene(100'000);
  } else if (which == "cubics_1e5") {
    scene = crossing_cubics(100'000);
  } else if (which.starts_with("nested_")) {
    scene = nested_layers(std::atoi(name + 7));
    w = h = 512;
  } else if (which.starts_with("groups_")) {
    scene = nested_layers(std::atoi(name + 7), 0.9f);
    w = h = 512;
  } else {
    return 2;
  }
  std::vector<uint8_t> out(size_t{w} * h * 4);
  vec::raster::Rasterizer r(threads);
  std::vector<double> t;
  bench::Redrawn again(scene);
  // labels_changing is what the frame benchmark's raster sees: the board, and labels whose
  // texts change from frame to frame.
  std::vector<vec::Scene> versions;
  if (which == "labels_changing")
    for (int v = 0; v < 7; ++v) versions.push_back(labels_scene(v));
  for (int i = 0; i < frames; ++i) {
    const vec::Scene& next = versions.empty() ? again.next() : versions[size_t(i) % 7];
    const auto a = std::chrono::steady_clock::now();
    (void)r.render(next, w, h, base, out);
    t.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  // Past the first frames, which fill the caches and the pool's buffers.
  if (frames > 4) {
    t.erase(t.begin(), t.begin() + 3);
    fmt::print("profile_{}_threads_{}: {:.3f} ms\n", which, r.threads(), bench::median(t));
    fmt::print("profile_{}_threads_{}_fastest: {:.3f} ms\n", which, r.threads(),
               *std::min_element(t.begin(), t.end()));
  }
  uint64_t sum = 0;
  for (uint8_t v : out) sum = sum * 31 + v;
  fmt::print("profile_{}_pixel_hash: {:016x}\n", which, sum);
  if (which == "reference") {
    std::vector<uint8_t> cairo(out.size());
    reference::render_cairo(reference::generate(), cairo);
    print_difference(out, cairo);
  }
  return 0;
}

void labels_bench() {
  const vec::Scene scene = labels_scene();
  std::vector<uint8_t> out(size_t{W} * H * 4);
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  for (const unsigned n : {1u, 2u, hw}) {
    vec::raster::Rasterizer r(n);
    const double ms = render_ms(r, scene, vec::Color{0, 0, 0, 1}, out, 21);
    fmt::print("labels_threads_{}: {:.2f} ms\n", n == hw ? std::string("all") : std::to_string(n),
               ms);
  }
}
