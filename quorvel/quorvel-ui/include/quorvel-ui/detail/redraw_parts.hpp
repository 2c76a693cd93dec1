#pragma once
// The frame's parts that need no application type: the acquire failure policy and the over-layer
// pass's switches, boxes and diagnostics lines.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel-hal/surface.hpp"
#include "quorvel-ui/eventloop/perf.hpp"

namespace quorvel_ui::eventloop {

inline constexpr std::uint32_t ACQUIRE_REINTENTOS = 8;

// What a failed full-frame acquire leads to.
enum class TrasAcquire : std::uint8_t { Saltar, Reintentar, Rehacer };

// The failure policy: an occluded window skips the frame; a lost device, and the 8th failure in a
// row, rebuild the GPU stack; other failures ask for another redraw, with a notice for the first
// three.
TrasAcquire politica_acquire(std::uint32_t& acquire_failures, bool& needs_gpu_rebuild,
                             const quorvel_hal::SurfaceError& e);

// A full frame's phase marks and allocation snapshots, taken only while statistics are on.
struct Marcas {
  bool on = perf::interval().has_value();
  perf::Clock::time_point inicio, view, mount, layout, paint, raster, gpu, submit, present, fin;
  struct Asig {
    std::uint64_t n = 0, bytes = 0;
  };
  Asig a_view, a_mount, a_layout, a_paint, a_raster, a_fin;
  void marcar(perf::Clock::time_point& t, Asig* a = nullptr);
};

// Completes the frame's sample with its phases and allocations from the marks, and records it.
void submit_sample(const Marcas& m, perf::FrameSample f);

// The order the pixels are staged in for the surface texture; none for host frames, which take
// them from the rasteriser's own.
std::optional<gpu::TextureFormat> formato_de_copia(const quorvel_hal::WindowSurface& w);

// ---- the over-layer pass

// Its switches, each on while the variable is set to any valid text (even empty or "0"); read once.
bool over_off();
bool over_fullframe();
bool over_nocache();
bool over_debug();

// A box by its corners x0, y0, x1, y1.
using Caja = std::array<float, 4>;
// The smallest box holding both; a value that is not a number gives way to the other's.
Caja unir_cajas(const Caja& a, const Caja& b);
std::optional<Caja> unir_cajas(const std::optional<Caja>& a, const std::optional<Caja>& b);

// Where the over scene is drawn: origin and size in frame pixels.
struct Recorte {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool recortado = false;
  friend bool operator==(const Recorte&, const Recorte&) = default;
};
// The box snapped outward to the 32-pixel grid and cut to the frame; the whole frame when there is
// no box, the snapped box is empty, or cropping is off.
Recorte recorte_over(const std::optional<Caja>& box, std::uint32_t w, std::uint32_t h,
                     bool sin_recorte);

// "[over] recorte …" for a cropped pass.
std::string linea_recorte(const Recorte& r, std::uint32_t w, std::uint32_t h);
// The names of the streams whose fingerprint changed, joined with ","; "nada" for none.
std::string tramos_cambiados(std::span<const std::pair<std::string_view, std::uint64_t>> nuevos,
                             const std::array<std::uint64_t, 6>& previos);
// The first six positions whose coordinates differ, "[i] new→old", joined with spaces.
std::string coords_cambiadas(std::span<const float> nuevas, std::span<const float> previas);

// What the over-layer pass reports to the frame's statistics.
struct PaseOver {
  bool compuesto = false;
  double paint_us = 0, tex_us = 0, raster_us = 0;
  bool acierto = false;
};

}  // namespace quorvel_ui::eventloop
