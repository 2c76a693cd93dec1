#pragma once
// Windows on a real X server as a user's desktop sees them. Xlib's own header stays out of here:
// its macros (None, Bool, Status, ...) break the test headers included after it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test-support/wait.hpp"

struct _XDisplay;

namespace test_support {

using XDisplay = ::_XDisplay;
using XWindow = unsigned long;

// The display of $DISPLAY. An X server resets when its last client leaves and refuses
// connections while it does, so this tries again for about a second; nullptr if it never answers.
// X errors on it are ignored (a window may go away or change size while a test looks at it): a
// call that fails gives its empty result.
XDisplay* open_display();
void close_display(XDisplay* d);

// A plain window of `width` by `height`, mapped and raised. Where it is placed depends on this
// process's id, so that tests running side by side on one server do not cover each other.
XWindow open_window(XDisplay* d, std::uint32_t width, std::uint32_t height);

// Whether the window is mapped and viewable.
bool viewable(XDisplay* d, XWindow w);

// The mapped top-level window of process `pid` (by _NET_WM_PID; inside its frame under a window
// manager), or 0 if none shows in time.
XWindow window_of(XDisplay* d, pid_t pid, std::chrono::milliseconds limit = PATIENCE);

// Whether a window manager runs on the display (one that names itself on the root window).
bool window_manager_running(XDisplay* d);

// The window's _NET_WM_NAME.
std::string title(XDisplay* d, XWindow w);

// Takes the keyboard focus away from every window, as when the user works in another program.
void unfocus(XDisplay* d);

// What a window manager does when the user drags the window's border.
void resize_window(XDisplay* d, XWindow w, std::uint32_t width, std::uint32_t height);

// What a window manager sends when the user closes the window (WM_DELETE_WINDOW).
void request_close(XDisplay* d, XWindow w);

// A window's pixels as the server has them, 0xRRGGBB row by row.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
    return rgb[std::size_t{y} * width + x];
  }
};

// The top-left `width` by `height` pixels, or the whole window when both are 0; empty when the
// server cannot give them.
Image capture(XDisplay* d, XWindow w, std::uint32_t width = 0, std::uint32_t height = 0);

// The whole window's pixels once `ready` holds for them, or the last ones read when `limit` has
// passed: what a test checks once a frame it waits for has reached the screen.
Image capture_when(XDisplay* d, XWindow w, const std::function<bool(const Image&)>& ready,
                   std::chrono::milliseconds limit = PATIENCE);

}  // namespace test_support
