#include "quorvel-ui/eventloop/redraw.hpp"

#include "quorvel-hal/aviso.hpp"

namespace quorvel_ui::eventloop {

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
  acquire_failures = 0;
  needs_gpu_rebuild = true;
  return TrasAcquire::Rehacer;
}

}  // namespace quorvel_ui::eventloop
