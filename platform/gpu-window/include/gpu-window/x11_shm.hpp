#pragma once
// Host presentation on X11 through MIT-SHM: two shared-memory images per window, put on the
// window by a connection of the presenter's own, so that the display reads one while the next
// frame is written into the other.
#include <cstdint>
#include <memory>

#include "gpu/host_present.hpp"

namespace gpu {

// A presenter for `window` on the display named `display` (DISPLAY syntax; null: $DISPLAY). None
// when the connection fails, the server has no MIT-SHM or cannot attach this process's memory
// (another host), or the window's pixels are not 32-bit B G R X.
std::unique_ptr<HostPresenter> x11_shm_presenter(const char* display, std::uint32_t window);

}  // namespace gpu
