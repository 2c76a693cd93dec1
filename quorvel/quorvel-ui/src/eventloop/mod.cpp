/*
 * Builds the system GPU factory: one callback makes a HAL with a display for a window, the other
 * recreates it for a window.
 */
#include "quorvel-ui/detail/gpu_factory.hpp"

namespace quorvel_ui::detail {

GpuFactory system_gpu() {
  return GpuFactory{
      [](quorvel_hal::SharedWindow v) { return quorvel_hal::Hal::new_con_display(std::move(v)); },
      [](quorvel_hal::SharedWindow v) {
        return quorvel_hal::Hal::recreate_for_window(std::move(v));
      },
      true,
  };
}

}  // namespace quorvel_ui::detail
