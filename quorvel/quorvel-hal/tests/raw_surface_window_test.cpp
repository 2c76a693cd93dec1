// Raw-handle surfaces on a real X window (Xlib and XCB handles): frames reach the
// screen, survive a recreation of the presentation surface and a resize.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "apoyo.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/raw_surface.hpp"
#include "test-support/x11.hpp"

// After everything else: Xlib's macros clash with it.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

namespace {

using namespace quorvel_hal;

// Left half magenta, right half cyan, bottom rows yellow: orientation shows.
std::uint32_t expected_rgb(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  // The bottom quarter is rows from h - h/4 down. For h = 64 that is rows 48 to 63, and for h = 40
  // it is rows 30 to 39. The split is at x < w/2, so x < 48 for w = 96.
  if (y >= h - h / 4) return 0xFFFF00;
  return x < w / 2 ? 0xFF00FF : 0x00FFFF;
}

// true runs on Xlib handles. false runs on XCB handles taken from the same Xlib connection, with
// the window id narrowed to 32 bits.
class RawSurfaceWindow : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    display = test_support::open_display();
    // Without a display the test stops here, and TearDown skips the X calls because display is
    // null.
    ASSERT_NE(display, nullptr) << "no X display";
    window = test_support::open_window(display, W, H);
    if (GetParam()) {
      disp = XlibDisplay{display};
      win = XlibWindow{window};
    } else {
      disp = XcbDisplay{XGetXCBConnection(display)};
      win = XcbWindow{static_cast<std::uint32_t>(window)};
    }
  }
  void TearDown() override {
    if (display) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
  // The window is raised first so the capture sees its pixels. An empty capture, or any single
  // pixel differing from the pattern, counts as not shown.
  bool shows(std::uint32_t w, std::uint32_t h) {
    XRaiseWindow(display, window);
    const test_support::Image img = test_support::capture(display, window, w, h);
    if (img.rgb.empty()) return false;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (img.at(x, y) != expected_rgb(x, y, w, h)) return false;
    return true;
  }
  // Draws the pattern into the frame's first intermediate and presents until the screen shows it.
  bool present_until_shown(RawSurface& surface, const Hal& hal) {
    bool failed = false;
    // Returning true from the lambda ends the wait. A failed acquire returns true only to stop
    // retrying, and failed then turns the result false.
    const bool shown = test_support::wait_until([&] {
      auto frame = surface.acquire();
      if (!frame) {
        ADD_FAILURE() << frame.error().debug();
        failed = true;
        return true;  // nothing will show: stop waiting
      }
      const std::uint32_t w = frame->width, h = frame->height;
      // Tightly packed RGBA8, 4 bytes per pixel in R, G, B, A order. Magenta 0xFF00FF becomes FF
      // 00 FF FF.
      std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint32_t c = expected_rgb(x, y, w, h);
          std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
          p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF, p[3] = 0xFF;
        }
      // Rows are w*4 bytes with no row count and a depth of one layer. Only intermediate_a
      // receives the pattern.
      hal.queue.write_texture({frame->intermediate_a.texture, 0, {}}, px, {0, w * 4, std::nullopt},
                              {w, h, 1});
      surface.present(std::move(*frame), hal);
      // Waiting for the queue to go idle lets the presented frame land before the screen is
      // captured.
      hal.queue.wait_idle();
      return shows(w, h);
    });
    return shown && !failed;
  }

  static constexpr std::uint32_t W = 96, H = 64;
  Display* display = nullptr;
  Window window = 0;
  RawDisplayHandle disp;
  RawWindowHandle win;
  apoyo::Entorno backend{"QUORVEL_GPU_BACKEND", std::nullopt};
  apoyo::Entorno color{"QUORVEL_COLOR", std::nullopt};
};

TEST_P(RawSurfaceWindow, PresentsRecreatesAndResizes) {
  auto handle = ventana_cruda(disp, win);
  ASSERT_TRUE(handle);
  auto hal = Hal::new_con_display(*handle);
  ASSERT_TRUE(hal) << hal.error().display();
  auto native = crear_surface_cruda(hal->instance, disp, win);
  ASSERT_TRUE(native) << native.error();
  // Capabilities are read before native is moved into the RawSurface, so the expected alpha mode
  // can be derived independently.
  const auto caps = native->get_capabilities(hal->adapter);
  auto surface = RawSurface::from_surface(*hal, std::move(*native), disp, win, W, H);
  ASSERT_TRUE(surface) << surface.error().display();
  EXPECT_EQ(surface->config().alpha_mode, alpha_preferido(caps.alpha_modes));
  EXPECT_TRUE(present_until_shown(*surface, *hal));

  auto again = surface->recreate();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(present_until_shown(*surface, *hal));

  // The X window is resized and synced before the surface is told, so the server already has the
  // new size. An empty stderr means no repair path ran.
  XResizeWindow(display, window, 120, 40);
  XSync(display, False);
  apoyo::Stderr err;
  surface->resize(120, 40);
  EXPECT_EQ(err.texto(), "");
  EXPECT_EQ(surface->config().width, 120u);
  EXPECT_TRUE(present_until_shown(*surface, *hal));
}

// Names the instances Xlib and Xcb after the parameter.
INSTANTIATE_TEST_SUITE_P(Handles, RawSurfaceWindow, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Xlib" : "Xcb"; });

}  // namespace
