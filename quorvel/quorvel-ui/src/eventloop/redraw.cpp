/*
 * Supports the redraw path: it picks what to do after a failed surface acquire, timestamps each
 * frame phase, turns those timestamps into a perf sample, reads the over-layer switches from the
 * environment, and derives the over layer's redraw rectangle on a 32-pixel grid. Marcas::marcar
 * runs at each phase boundary. submit_sample then takes each phase time as the gap between two
 * consecutive marks, and each allocation figure as the growth of the counters over the same span.
 * The debug helpers format which sections and coordinates changed between frames.
 */
#include <fmt/format.h>

#include <cmath>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/entorno.hpp"
#include "quorvel-ui/alloc.hpp"
#include "quorvel-ui/detail/redraw_parts.hpp"
#include "quorvel-ui/eventloop/perf.hpp"

namespace quorvel_ui::eventloop {

// Occlusion skips the frame and only bumps a perf counter. A lost device asks for a GPU rebuild at
// once without touching the failure counter. Any other error increments acquire_failures and warns
// only for its first three values (n < 4). It retries below ACQUIRE_REINTENTOS, and at that count
// it resets the counter and rebuilds.
TrasAcquire politica_acquire(std::uint32_t& acquire_failures, bool& needs_gpu_rebuild,
                             const quorvel_hal::SurfaceError& e) {
  using Kind = quorvel_hal::SurfaceError::Kind;
  if (e.kind == Kind::Occluded) {
    perf::OCLUIDOS.fetch_add(1);
    return TrasAcquire::Saltar;
  }
  if (e.kind == Kind::DeviceLost) {
    needs_gpu_rebuild = true;
    return TrasAcquire::Rehacer;
  }
  const std::uint32_t n = ++acquire_failures;
  if (n < 4)
    aviso::escribir("quorvel-ui: acquire falló ({}), salteo el frame ({}/{})", e.debug(), n,
                    ACQUIRE_REINTENTOS);
  if (n < ACQUIRE_REINTENTOS) return TrasAcquire::Reintentar;
  aviso::escribir("quorvel-ui: {} acquire fallidos seguidos (último: {}) → rehago el stack GPU",
                  ACQUIRE_REINTENTOS, e.debug());
  // Cleared before the rebuild so that the next failures count again from one.
  acquire_failures = 0;
  needs_gpu_rebuild = true;
  return TrasAcquire::Rehacer;
}

// When marks are off, nothing is written and the fields keep their previous values. When `a` is
// given, it also takes the global allocation count and byte total at the same moment.
void Marcas::marcar(perf::Clock::time_point& t, Asig* a) {
  if (!on) return;
  t = perf::Clock::now();
  if (a) *a = {alloc::ASIGNACIONES.load(), alloc::BYTES.load()};
}

namespace {
// Difference that floors at zero, so counters that did not grow give 0 rather than wrapping; for
// example dif(10, 7) is 0.
std::uint64_t dif(std::uint64_t a, std::uint64_t b) { return b > a ? b - a : 0; }
}  // namespace

// Stores this frame's end as the previous frame's end, then fills the phase durations and
// allocation deltas. The total spans view to fin. The allocation split covers view through raster
// only, so the per-phase figures need not add up to the total.
void submit_sample(const Marcas& m, perf::FrameSample f) {
  perf::fin_previo() = m.fin;
  f.view_us = perf::us_entre(m.view, m.mount);
  f.mount_us = perf::us_entre(m.mount, m.layout);
  f.layout_us = perf::us_entre(m.layout, m.paint);
  f.paint_us = perf::us_entre(m.paint, m.raster);
  // The raster span runs up to the gpu mark, so the wait already recorded in espera_us is taken
  // out of it.
  f.raster_us = perf::us_entre(m.raster, m.gpu) - f.espera_us;
  f.gpu_us = perf::us_entre(m.gpu, m.present);
  // Measured from the submit mark to present, so it overlaps the gpu span rather than following
  // it.
  f.submit_us = perf::us_entre(m.submit, m.present);
  f.present_us = perf::us_entre(m.present, m.fin);
  f.otros_us = perf::tomar_otros();
  f.total_us = perf::us_entre(m.view, m.fin);
  f.allocs_total = dif(m.a_view.n, m.a_fin.n);
  f.allocs_view = dif(m.a_view.n, m.a_mount.n);
  f.allocs_mount = dif(m.a_mount.n, m.a_layout.n);
  f.allocs_layout = dif(m.a_layout.n, m.a_paint.n);
  f.allocs_paint = dif(m.a_paint.n, m.a_raster.n);
  f.bytes_total = dif(m.a_view.bytes, m.a_fin.bytes);
  f.bytes_view = dif(m.a_view.bytes, m.a_mount.bytes);
  f.bytes_mount = dif(m.a_mount.bytes, m.a_layout.bytes);
  f.bytes_layout = dif(m.a_layout.bytes, m.a_paint.bytes);
  f.bytes_paint = dif(m.a_paint.bytes, m.a_raster.bytes);
  perf::submit(f);
}

// A host surface gets no copy format; any other surface uses its configured format.
std::optional<gpu::TextureFormat> formato_de_copia(const quorvel_hal::WindowSurface& w) {
  if (w.host()) return std::nullopt;
  return w.config().format;
}

namespace {

bool puesta(const char* nombre) { return quorvel_hal::entorno::leer(nombre).has_value(); }

// A min and max that ignore a NaN side: menor(NaN, 3) is 3. If both sides are NaN, the result is
// b, which is NaN.
float menor(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}
float mayor(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

// A grid line in pixels as a whole number within 0..limit; NaN ends at 0.
std::uint32_t linea(double v, std::uint32_t limit) {
  if (!(v > 0)) return 0;
  // Clamped to the frame edge. Below it, callers pass whole multiples of 32, so the truncating
  // cast loses nothing.
  if (v >= limit) return limit;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Each switch reads its variable once, on first call, and keeps it for the process. Only presence
// counts, so an empty value or "0" also turns it on.
bool over_off() {
  static const bool ON = puesta("QUORVEL_OVER_OFF");
  return ON;
}
bool over_fullframe() {
  static const bool ON = puesta("QUORVEL_OVER_FULLFRAME");
  return ON;
}
bool over_nocache() {
  static const bool ON = puesta("QUORVEL_OVER_NOCACHE");
  return ON;
}
bool over_debug() {
  static const bool ON = puesta("QUORVEL_DEBUG_OVER");
  return ON;
}

// Boxes are [x0, y0, x1, y1], and the union takes the outer edge on each side. For example,
// {0,0,10,10} joined with {5,5,20,8} gives {0,0,20,10}.
Caja unir_cajas(const Caja& a, const Caja& b) {
  return {menor(a[0], b[0]), menor(a[1], b[1]), mayor(a[2], b[2]), mayor(a[3], b[3])};
}

std::optional<Caja> unir_cajas(const std::optional<Caja>& a, const std::optional<Caja>& b) {
  if (a && b) return unir_cajas(*a, *b);
  // With only one box present, that box is returned; with none, the result is empty.
  return a ? a : b;
}

// Snaps the box outward to the 32-pixel grid and clamps it to the frame. For example,
// {40,10,70,50} in an 800x600 frame gives x 32..96 and y 0..64, that is {32,0,64,64,true}. With no
// box, or when the caller disables clipping, the result is the whole frame with the flag false.
Recorte recorte_over(const std::optional<Caja>& box, std::uint32_t w, std::uint32_t h,
                     bool sin_recorte) {
  const Recorte entero{0, 0, w, h, false};
  if (sin_recorte || !box) return entero;
  const auto& [x0, y0, x1, y1] = *box;
  const std::uint32_t cx0 = linea(std::floor(double(x0) / 32) * 32, w);
  const std::uint32_t cy0 = linea(std::floor(double(y0) / 32) * 32, h);
  const std::uint32_t cx1 = linea(std::ceil(double(x1) / 32) * 32, w);
  const std::uint32_t cy1 = linea(std::ceil(double(y1) / 32) * 32, h);
  // A box lying wholly outside the frame clamps both of its edges to the same line, leaving zero
  // width, so the whole frame is used instead.
  if (cx1 <= cx0 || cy1 <= cy0) return entero;
  return {cx0, cy0, cx1 - cx0, cy1 - cy0, true};
}

std::string linea_recorte(const Recorte& r, std::uint32_t w, std::uint32_t h) {
  const double parte = double(r.width) * double(r.height) / (double(w) * double(h)) * 100;
  return fmt::format("[over] recorte {}x{} en ({},{}) — {:.1f}% del frame {}x{}", r.width, r.height,
                     r.x, r.y, parte, w, h);
}

// Compares section counters by position, up to the shorter of the two inputs (at most six). It
// returns the names whose counts differ, joined by commas, or "nada" when none differ.
std::string tramos_cambiados(std::span<const std::pair<std::string_view, std::uint64_t>> nuevos,
                             const std::array<std::uint64_t, 6>& previos) {
  std::string out;
  for (std::size_t i = 0; i < nuevos.size() && i < previos.size(); ++i) {
    if (nuevos[i].second == previos[i]) continue;
    if (!out.empty()) out += ',';
    out += nuevos[i].first;
  }
  return out.empty() ? "nada" : out;
}

// Lists at most six changed indexes as "[i] new→previous", separated by spaces. It returns an
// empty string when nothing changed.
std::string coords_cambiadas(std::span<const float> nuevas, std::span<const float> previas) {
  std::string out;
  int n = 0;
  for (std::size_t i = 0; i < nuevas.size() && i < previas.size() && n < 6; ++i) {
    if (nuevas[i] == previas[i]) continue;  // false also when either is not a number
    if (n++ > 0) out += ' ';
    out += fmt::format("[{}] {}→{}", i, nuevas[i], previas[i]);
  }
  return out;
}

}  // namespace quorvel_ui::eventloop
