/*
 * Maps a secondary window's surface error to an action: stop when occluded, GPU loss on device
 * loss, reconfigure otherwise.
 */
#include "quorvel-ui/eventloop/secondary.hpp"

namespace quorvel_ui::eventloop {

FalloSecundario tras_fallo_secundario(const quorvel_hal::SurfaceError& e) {
  using K = quorvel_hal::SurfaceError::Kind;
  if (e.kind == K::Occluded) return FalloSecundario::Parar;
  if (e.kind == K::DeviceLost) return FalloSecundario::GpuPerdida;
  return FalloSecundario::Reconfigurar;
}

}  // namespace quorvel_ui::eventloop
