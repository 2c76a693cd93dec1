#pragma once
// Presenting to a native window the toolkit did not create, given its raw handles.
#include <cstdint>
#include <memory>
#include <variant>

#include "gpu/window_handle.hpp"

namespace gpu {

// An Xlib display (Display*) and window.
struct RawXlib {
  void* display = nullptr;
  unsigned long window = 0;
};

// An XCB connection (xcb_connection_t*) and window.
struct RawXcb {
  void* connection = nullptr;
  std::uint32_t window = 0;
};

using RawWindow = std::variant<RawXlib, RawXcb>;

// The handles must stay valid as long as the returned handle and the surfaces made from it.
std::shared_ptr<WindowHandle> raw_window_handle(RawWindow handles);

}  // namespace gpu
