// The rasteriser on scenes built to cost the most: a million crossing
// cubics and layers nested thousands deep, each case in a process of its
// own under a 4 GiB address-space limit, timed with its peak memory.
#include "hostile_bench.hpp"

#include <fmt/core.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/timing.hpp"
#include "raster/raster.hpp"

namespace {

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when absent.
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  return 0;
}

// A child still rendering after this long is stopped.
constexpr unsigned LIMIT_S = 300;

// Renders `scene` once on `threads` threads in a child process whose
// address space is capped at 4 GiB, and prints its time and the peak
// resident memory the render added, or how it failed.
void run_capped(const std::string& name, const vec::Scene& scene, uint32_t w, uint32_t h,
                unsigned threads) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const rlimit cap{rlim_t{4} << 30, rlim_t{4} << 30};
    setrlimit(RLIMIT_AS, &cap);
    alarm(LIMIT_S);
    const long before = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    double result[3] = {0, 0,
                        0};  // ms, MiB, failed (1: thrown, 2: the render's out-of-memory error)
    try {
      std::vector<uint8_t> out(size_t{w} * h * 4);
      vec::raster::Rasterizer r(threads);
      bool refused = false;
      result[0] = bench::median_ms(1, [&] {
        const auto ok = r.render(scene, w, h, {0, 0, 0, 1}, out);
        refused = !ok && ok.error().kind == vec::raster::RasterizerError::Kind::OutOfMemory;
      });
      if (refused) result[2] = 2;
    } catch (const std::bad_alloc&) {
      result[2] = 1;
    }
    result[1] = (status_kib("VmHWM:") - before) / 1024.0;
    (void)!write(fds[1], result, sizeof result);
    _exit(0);
  }
  close(fds[1]);
  double result[3] = {0, 0, 0};
  const bool got = read(fds[0], result, sizeof result) == sizeof result;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    fmt::print("{}_threads_{}: not finished within {} s\n", name, threads, LIMIT_S);
    return;
  }
  if (!got) {
    fmt::print("{}_threads_{}: failed (child ended with status {})\n", name, threads, status);
    return;
  }
  if (result[2] == 1) {
    fmt::print("{}_threads_{}: std::bad_alloc under 4 GiB\n", name, threads);
    return;
  }
  if (result[2] == 2) {
    fmt::print("{}_threads_{}: out of memory under 4 GiB after {:.1f} ms\n", name, threads,
               result[0]);
    fmt::print("{}_threads_{}_peak_memory: {:.1f} MiB\n", name, threads, result[1]);
    return;
  }
  fmt::print("{}_threads_{}: {:.1f} ms\n", name, threads, result[0]);
  fmt::print("{}_threads_{}_peak_memory: {:.1f} MiB\n", name, threads, result[1]);
}

}  // namespace

// `n` layers each clipped to a circle a little inside its parent's, around
// the middle of a 512 x 512 target, with a fill of its own before the next
// opens: what they cost is the pixels they hold.
vec::Scene nested_layers(int n, float alpha) {
  vec::Scene s;
  for (int i = 0; i < n; ++i) {
    const double r = 256.0 * (n - i) / n;
    s.push_layer(vec::Mix::Normal, alpha, vec::Affine(), vec::Circle{{256, 256}, r});
    s.fill(vec::Fill::NonZero, vec::Affine(),
           vec::Color{static_cast<float>(i % 7) / 7, 0.4f, 0.6f, 0.5f}, std::nullopt,
           vec::Rect{256 - r, 256 - r, 256 + r, 256 + r});
  }
  for (int i = 0; i < n; ++i) s.pop_layer();
  return s;
}

// One even-odd fill of `n` cubics between random points of a 512 x 512
// target, each crossing most of the others.
vec::Scene crossing_cubics(int n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> c(0, 512);
  vec::BezPath p;
  p.move_to({c(rng), c(rng)});
  for (int i = 1; i < n; ++i) p.curve_to({c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)});
  p.close_path();
  vec::Scene s;
  s.fill(vec::Fill::EvenOdd, vec::Affine(), vec::Color{0.9f, 0.5f, 0.1f, 1}, std::nullopt, p);
  return s;
}

void hostile_bench() {
  const vec::Scene cubics = crossing_cubics(1'000'000);
  for (unsigned n : {1u, 8u}) run_capped("crossing_cubics_1e6", cubics, 512, 512, n);
  for (int depth : {8'000, 1'000'000}) {
    const vec::Scene nested = nested_layers(depth);
    for (unsigned n : {1u, 8u})
      run_capped("nested_layers_" + std::to_string(depth), nested, 512, 512, n);
  }
  const vec::Scene groups = nested_layers(8'000, 0.9f);
  for (unsigned n : {1u, 8u}) run_capped("nested_groups_8000", groups, 512, 512, n);
}
