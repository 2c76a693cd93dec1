/*
 * Frame timing statistics. Each thread buffers its own samples and, once QUORVEL_PERF's period
 * fills (60 by default), writes one summary line of means and 95th percentiles, then clears the
 * buffer. Counters set elsewhere (view size, census, retained and occluded counts) are read at
 * report time; the last two are reported as their change since the previous report. A separate
 * per-thread countdown, QUORVEL_BOUNDARY_HINT (120 by default), prints repaint-boundary
 * suggestions to standard output.
 */
#include "quorvel-ui/eventloop/perf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/entorno.hpp"
#include "quorvel-ui/alloc.hpp"

namespace quorvel_ui::eventloop::perf {

std::atomic<std::uint64_t> RETENIDOS{0};
std::atomic<std::uint64_t> OCLUIDOS{0};
std::atomic<bool> CENSO_HECHO{false};

namespace {

// Per-thread state: the samples, the previous frame's end, time accumulated through sumar_otros,
// and the boundary-hint countdown. Threads never see each other's state.
struct EstadoHilo {
  std::vector<FrameSample> buf;
  std::optional<Clock::time_point> fin_previo;
  double otros = 0;
  std::uint64_t cuadros_hint = 0;
};
thread_local EstadoHilo HILO;

std::atomic<std::uint64_t> TAM_VIEW{0};
std::atomic<std::uint64_t> CENSO_VIEWS{0};
std::atomic<std::uint64_t> CENSO_RARE{0};

namespace previo {
// The values seen at the last report, so each report gives only the growth since then.
std::atomic<std::uint64_t> RETENIDOS{0};
std::atomic<std::uint64_t> OCLUIDOS{0};
}  // namespace previo

template <class F>
Resumen campo(std::span<const FrameSample> s, F&& f) {
  std::vector<double> v;
  v.reserve(s.size());
  for (const FrameSample& x : s) v.push_back(f(x));
  return resumir(std::move(v));
}

// Saturating subtraction: a counter that went down gives 0 rather than wrapping.
std::uint64_t restar(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

std::optional<std::uint64_t> leer_periodo(const std::optional<std::string>& value,
                                          std::uint64_t defecto) {
  // Unset, empty or exactly "0" means off; everything else yields a period.
  if (!value || value->empty() || *value == "0") return std::nullopt;
  std::string_view t = *value;
  if (t.starts_with('+')) t.remove_prefix(1);
  const bool digitos =
      !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::uint64_t n = 0;
  if (digitos) {
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc{} || p != t.data() + t.size()) return defecto;
    // A digit string of 2 or more is used as given, and "+30" gives 30. "1", "00", "abc" or a
    // number too big for 64 bits fall back to defecto.
    if (n >= 2) return n;
  }
  return defecto;
}

std::optional<std::uint64_t> interval() {
  static const std::optional<std::uint64_t> N =
      leer_periodo(quorvel_hal::entorno::leer("QUORVEL_PERF"), 60);
  return N;
}

std::optional<std::uint64_t> boundary_hint() {
  static const std::optional<std::uint64_t> M =
      leer_periodo(quorvel_hal::entorno::leer("QUORVEL_BOUNDARY_HINT"), 120);
  return M;
}

void set_tam_view(std::uint64_t bytes) { TAM_VIEW.store(bytes, std::memory_order_relaxed); }

void set_censo(std::uint64_t views, std::uint64_t rare) {
  CENSO_VIEWS.store(views, std::memory_order_relaxed);
  CENSO_RARE.store(rare, std::memory_order_relaxed);
}

Resumen resumir(std::vector<double> values) {
  if (values.empty()) return {};
  double suma = 0;
  // The mean includes every value, so a single non-number makes the mean a non-number too.
  for (double v : values) suma += v;
  // Numbers in ascending order, then every value that is not one: a sort comparing those equal to
  // everything would not be an ordering at all.
  auto numeros =
      std::stable_partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
  std::stable_sort(values.begin(), numeros);
  const std::size_t n = values.size();
  // The p95 index is floor(0.95 n) capped at n - 1: 10 values give index 9, and 100 give 95.
  // Non-numbers sit at the end, so enough of them make p95 a non-number.
  const auto idx =
      std::min(static_cast<std::size_t>(std::floor(static_cast<double>(n) * 0.95)), n - 1);
  return {suma / static_cast<double>(n), values[idx]};
}

std::string linea_reporte(std::span<const FrameSample> s, const Contexto& ctx) {
  const std::size_t n = s.size();
  const Resumen total = campo(s, [](const FrameSample& x) { return x.total_us; });
  const Resumen view = campo(s, [](const FrameSample& x) { return x.view_us; });
  const Resumen mount = campo(s, [](const FrameSample& x) { return x.mount_us; });
  const Resumen layout = campo(s, [](const FrameSample& x) { return x.layout_us; });
  const Resumen paint = campo(s, [](const FrameSample& x) { return x.paint_us; });
  const Resumen raster = campo(s, [](const FrameSample& x) { return x.raster_us; });
  const Resumen gpu = campo(s, [](const FrameSample& x) { return x.gpu_us; });
  const Resumen present = campo(s, [](const FrameSample& x) { return x.present_us; });
  const Resumen entre = campo(s, [](const FrameSample& x) { return x.entre_us; });
  const Resumen otros = campo(s, [](const FrameSample& x) { return x.otros_us; });
  const Resumen acquire = campo(s, [](const FrameSample& x) { return x.acquire_us; });
  const Resumen over_paint = campo(s, [](const FrameSample& x) { return x.over_paint_us; });
  const Resumen over_tex = campo(s, [](const FrameSample& x) { return x.over_tex_us; });
  const Resumen over_raster = campo(s, [](const FrameSample& x) { return x.over_raster_us; });
  const Resumen submit = campo(s, [](const FrameSample& x) { return x.submit_us; });

  std::uint64_t nodes = 0;
  std::size_t reusados = 0, mount_rec = 0, layout_rec = 0, salteados = 0, over_hits = 0;
  for (const FrameSample& x : s) {
    // nodes is the largest count over the batch; the other fields count the frames whose flag was
    // set.
    nodes = std::max(nodes, x.nodes);
    reusados += x.tree_reused;
    mount_rec += x.had_prev_mount;
    layout_rec += x.had_prev_layout;
    salteados += x.skipped;
    over_hits += x.over_cache_hit;
  }

  // Time between frames not spent on events, floored at 0.
  const double ocio = std::max(entre.media - otros.media, 0.0);
  const double pared = entre.media + acquire.media + total.media;
  // pared is the mean wall time per frame in microseconds: entre 10000 + acquire 1000 + total 5667
  // gives 16667, shown as 60.0 fps.
  const double fps = pared > 0 ? 1e6 / pared : 0;

  std::string censo;
  if (ctx.censo_views != 0)
    censo = fmt::format(
        " rare={}/{}({:.0f}%)", ctx.censo_rare, ctx.censo_views,
        static_cast<double>(ctx.censo_rare) * 100 / static_cast<double>(ctx.censo_views));
  std::string salteo;
  if (salteados > 0 || ctx.retenidos > 0 || ctx.ocluidos > 0)
    salteo = fmt::format(" | salteados {}/{} retenidos {} tapados {}", salteados, n, ctx.retenidos,
                         ctx.ocluidos);
  std::string boundary;
  // Boundary counters are read as running totals, so the batch's share is the last sample's value
  // minus the first's.
  const std::uint64_t hits = restar(s.back().boundary_hits, s.front().boundary_hits);
  const std::uint64_t misses = restar(s.back().boundary_misses, s.front().boundary_misses);
  if (hits + misses != 0) boundary = fmt::format(" | boundary {} hits / {} miss", hits, misses);
  std::string over;
  if (over_paint.media + over_tex.media + over_raster.media + submit.media > 0)
    over = fmt::format(
        " | over-paint {:.0f} over-tex {:.0f} over-raster {:.0f} over-cache {}/{} submit {:.0f}",
        over_paint.media, over_tex.media, over_raster.media, over_hits, n, submit.media);
  std::string asignaciones;
  // The allocation section appears only once the global allocation counter has moved.
  if (ctx.asignaciones != 0) {
    const Resumen at = campo(s, [](const FrameSample& x) { return double(x.allocs_total); });
    auto media = [&](auto f) { return campo(s, f).media; };
    const double bt = media([](const FrameSample& x) { return double(x.bytes_total); });
    const double av = media([](const FrameSample& x) { return double(x.allocs_view); });
    const double bv = media([](const FrameSample& x) { return double(x.bytes_view); });
    const double am = media([](const FrameSample& x) { return double(x.allocs_mount); });
    const double bm = media([](const FrameSample& x) { return double(x.bytes_mount); });
    const double al = media([](const FrameSample& x) { return double(x.allocs_layout); });
    const double bl = media([](const FrameSample& x) { return double(x.bytes_layout); });
    const double ap = media([](const FrameSample& x) { return double(x.allocs_paint); });
    const double bp = media([](const FrameSample& x) { return double(x.bytes_paint); });
    // resto is what the four measured phases leave of the frame's total, floored at 0 in both
    // count and kilobytes.
    asignaciones = fmt::format(
        " | alloc {:.0f}/{:.0f} ({:.0f} KB) [view {:.0f}·{:.0f}K mount {:.0f}·{:.0f}K layout "
        "{:.0f}·{:.0f}K paint {:.0f}·{:.0f}K resto {:.0f}·{:.0f}K]",
        at.media, at.p95, bt / 1024, av, bv / 1024, am, bm / 1024, al, bl / 1024, ap, bp / 1024,
        std::max(at.media - av - am - al - ap, 0.0), std::max(bt - bv - bm - bl - bp, 0.0) / 1024);
  } else {
    asignaciones = " | alloc n/a (--features quorvel-ui/perf-alloc)";
  }

  // Positional arguments are reused: {0} is the frame count in every ratio, and {4} is the total
  // mean again in the wall-time sum.
  return fmt::format(
      "[quorvel-perf] n={0} nodes={1} View={2}B{3} | total {4:.0f}/{5:.0f} | view {6:.0f}/{7:.0f} "
      "mount {8:.0f}/{9:.0f} layout {10:.0f}/{11:.0f} paint {12:.0f}/{13:.0f} raster "
      "{14:.0f}/{15:.0f} gpu {16:.0f}/{17:.0f} present {18:.0f}/{19:.0f} µs (media/p95) | pared "
      "{20:.0f} = entre {21:.0f}/{22:.0f} (eventos {23:.0f} + ocio {24:.0f}) + acquire "
      "{25:.0f}/{26:.0f} + total {4:.0f} ⇒ {27:.1f} fps | layout-reuso {28}/{0} mount-reciclo "
      "{29}/{0} layout-reciclo {30}/{0}{31}{32}{33}{34}",
      n, nodes, ctx.tam_view, censo, total.media, total.p95, view.media, view.p95, mount.media,
      mount.p95, layout.media, layout.p95, paint.media, paint.p95, raster.media, raster.p95,
      gpu.media, gpu.p95, present.media, present.p95, pared, entre.media, entre.p95, otros.media,
      ocio, acquire.media, acquire.p95, fps, reusados, mount_rec, layout_rec, salteo, boundary,
      over, asignaciones);
}

void report(std::span<const FrameSample> samples) {
  if (samples.empty()) return;
  const std::uint64_t ret = RETENIDOS.load();
  const std::uint64_t ocl = OCLUIDOS.load();
  Contexto ctx;
  ctx.tam_view = TAM_VIEW.load(std::memory_order_relaxed);
  ctx.censo_views = CENSO_VIEWS.load(std::memory_order_relaxed);
  ctx.censo_rare = CENSO_RARE.load(std::memory_order_relaxed);
  // Exchanging the remembered values makes the next report count from this one.
  ctx.retenidos = restar(ret, previo::RETENIDOS.exchange(ret));
  ctx.ocluidos = restar(ocl, previo::OCLUIDOS.exchange(ocl));
  ctx.asignaciones = alloc::ASIGNACIONES.load();
  aviso::escribir("{}", linea_reporte(samples, ctx));
}

void submit(const FrameSample& sample) {
  const auto n = interval();
  if (!n) return;
  HILO.buf.push_back(sample);
  // Does nothing while reporting is off; the batch is reported and emptied once it holds the
  // period's count.
  if (HILO.buf.size() >= *n) {
    report(HILO.buf);
    HILO.buf.clear();
  }
}

// Samples this thread has not reported yet.
std::span<const FrameSample> pendientes() { return HILO.buf; }

std::string texto_boundaries(std::span<const Sugerencia> suggestions) {
  std::uint64_t nodos = 0;
  for (const Sugerencia& s : suggestions) nodos += s.nodos;
  // The header gives the number of suggestions and their summed nodes; each description follows on
  // its own line.
  std::string out = fmt::format(
      "\n[quorvel] {} subárbol(es) quieto(s), {} nodos que se repintan de gusto — poneles "
      ".repaint_boundary(clave):\n",
      suggestions.size(), nodos);
  for (const Sugerencia& s : suggestions) {
    out += s.descripcion;
    out += '\n';
  }
  return out;
}

void reportar_boundaries(std::span<const Sugerencia> suggestions) {
  const auto m = boundary_hint();
  if (!m) return;
  // The countdown advances on every call, even when there is nothing to suggest. With M at 120,
  // the 120th call resets it and prints if the list is not empty.
  if (++HILO.cuadros_hint < *m) return;
  HILO.cuadros_hint = 0;
  if (suggestions.empty()) return;
  // A failed write to standard output is left alone: the report must not disturb the frame.
  const std::string t = texto_boundaries(suggestions);
  std::fwrite(t.data(), 1, t.size(), stdout);
  std::fflush(stdout);
}

// A reference into this thread's state, so the caller both reads and sets the previous frame's
// end.
std::optional<Clock::time_point>& fin_previo() { return HILO.fin_previo; }
void sumar_otros(double us) { HILO.otros += us; }
// Hands over the time accumulated since the last take and restarts it at 0.
double tomar_otros() { return std::exchange(HILO.otros, 0.0); }

}  // namespace quorvel_ui::eventloop::perf
