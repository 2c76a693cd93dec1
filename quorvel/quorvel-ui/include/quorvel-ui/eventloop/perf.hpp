#pragma once
// Frame statistics. While QUORVEL_PERF is set, every full frame leaves one sample with the time of
// each phase, allocation counts and recycling facts; every N frames one summary line goes to
// standard error. QUORVEL_BOUNDARY_HINT independently prints, every M frames, the subtrees that
// stayed unchanged and could be repaint boundaries.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_ui::eventloop::perf {

using Clock = std::chrono::steady_clock;

// One full frame. Durations in microseconds.
struct FrameSample {
  double view_us = 0;
  double mount_us = 0;
  double layout_us = 0;
  double paint_us = 0;
  double raster_us = 0;
  double gpu_us = 0;
  double over_paint_us = 0;
  double over_tex_us = 0;
  double over_raster_us = 0;
  double submit_us = 0;
  double present_us = 0;
  // Where the surface presents on a thread of its own: that thread's time for the last present
  // it finished before this frame's surface texture came (the frame before's), and the time this
  // frame waited for its surface texture after the acquire (counted in total_us, not in
  // raster_us).
  double present_hilo_us = 0;
  double espera_us = 0;
  double acquire_us = 0;
  double entre_us = 0;
  double otros_us = 0;
  double total_us = 0;
  std::uint64_t nodes = 0;
  std::uint64_t boundary_hits = 0;
  std::uint64_t boundary_misses = 0;
  std::uint64_t allocs_total = 0;
  std::uint64_t allocs_view = 0;
  std::uint64_t allocs_mount = 0;
  std::uint64_t allocs_layout = 0;
  std::uint64_t allocs_paint = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_view = 0;
  std::uint64_t bytes_mount = 0;
  std::uint64_t bytes_layout = 0;
  std::uint64_t bytes_paint = 0;
  bool over_cache_hit = false;
  bool skipped = false;
  bool tree_reused = false;
  bool had_prev_mount = false;
  bool had_prev_layout = false;
};

// Fast-path frames and occluded frames, process-wide (defined in perf.cpp).
extern std::atomic<std::uint64_t> RETENIDOS;
extern std::atomic<std::uint64_t> OCLUIDOS;
// Set by the first census of a view tree.
extern std::atomic<bool> CENSO_HECHO;

// A period switch's value: none for unset, empty or exactly "0"; the number when it is a decimal
// of 2 or more (one leading "+" allowed); `defecto` for anything else.
std::optional<std::uint64_t> leer_periodo(const std::optional<std::string>& value,
                                          std::uint64_t defecto);
// QUORVEL_PERF (default 60), read once: the report period, or none with statistics off.
std::optional<std::uint64_t> interval();
// QUORVEL_BOUNDARY_HINT (default 120), read once.
std::optional<std::uint64_t> boundary_hint();

void set_tam_view(std::uint64_t bytes);
void set_censo(std::uint64_t views, std::uint64_t rare);

// Records one full frame; every N samples the summary line is written.
void submit(const FrameSample& sample);
// The samples this thread recorded since its last report.
std::span<const FrameSample> pendientes();
// Writes the summary of the samples (nothing for none).
void report(std::span<const FrameSample> samples);

// What the summary line needs besides the samples.
struct Contexto {
  std::uint64_t tam_view = 0;
  std::uint64_t censo_views = 0;
  std::uint64_t censo_rare = 0;
  std::uint64_t retenidos = 0;  // since the previous report
  std::uint64_t ocluidos = 0;
  std::uint64_t asignaciones = 0;  // the process-wide allocation counter
};
// The summary line for the samples (n >= 1).
std::string linea_reporte(std::span<const FrameSample> samples, const Contexto& ctx);

// Mean and 95th percentile (the value at min(floor(n * 0.95), n - 1) in ascending order, values
// that are not numbers placed after every number).
struct Resumen {
  double media = 0;
  double p95 = 0;
};
Resumen resumir(std::vector<double> values);

// One repaint-boundary suggestion as the report prints it.
struct Sugerencia {
  std::uint64_t nodos = 0;
  std::string descripcion;
};
// Counts a frame for the boundary report and prints the suggestions to standard output every M
// frames.
void reportar_boundaries(std::span<const Sugerencia> suggestions);
// The report's text for a batch of suggestions.
std::string texto_boundaries(std::span<const Sugerencia> suggestions);

// The thread's end-of-previous-frame instant, and its total of other work.
std::optional<Clock::time_point>& fin_previo();
void sumar_otros(double us);
// Reads and resets the thread's total of other work.
double tomar_otros();

// Microseconds between two instants.
inline double us_entre(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// Times a callback of the loop into the thread's total of other work while statistics are on.
class CronometroOtros {
 public:
  CronometroOtros() {
    if (interval()) inicio_ = Clock::now();
  }
  ~CronometroOtros() {
    if (inicio_) sumar_otros(us_entre(*inicio_, Clock::now()));
  }
  CronometroOtros(const CronometroOtros&) = delete;
  CronometroOtros& operator=(const CronometroOtros&) = delete;

 private:
  std::optional<Clock::time_point> inicio_;
};

}  // namespace quorvel_ui::eventloop::perf
