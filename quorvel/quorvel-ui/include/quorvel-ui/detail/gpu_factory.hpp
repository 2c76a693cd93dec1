#pragma once
// How the primary window's GPU stack is made: the real GPU, or a scripted one in tests.
#include <expected>
#include <functional>
#include <utility>

#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"

namespace quorvel_ui::detail {

struct GpuFactory {
  std::function<std::expected<quorvel_hal::Hal, quorvel_hal::HalError>(quorvel_hal::SharedWindow)>
      hal;
  std::function<std::expected<std::pair<quorvel_hal::Hal, quorvel_hal::WindowSurface>,
                              quorvel_hal::HalError>(quorvel_hal::SharedWindow)>
      recreate;
  // Whether the primary window presents on a thread of its surface's own (real windows do; the
  // scripted GPU of the logic tests presents in line).
  bool own_present_thread = false;
};
GpuFactory system_gpu();

}  // namespace quorvel_ui::detail
