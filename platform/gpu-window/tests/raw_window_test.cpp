// Surfaces from raw X handles on a real X server: configure, acquire, draw, present, and look.
#include "gpu-window/raw_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "gpu/gpu.hpp"
#include "test-support/x11.hpp"

// After everything else: Xlib's macros would clash with it.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

namespace {

// Each test gets a fresh display connection and a W x H window, both destroyed in TearDown; a
// missing display fails SetUp.
class RawWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    display = test_support::open_display();
    ASSERT_NE(display, nullptr) << "no X display";
    window = test_support::open_window(display, W, H);
  }
  void TearDown() override {
    if (display) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
  // The window is raised first so that no other window covers it in the capture. An empty capture
  // counts as not showing.
  bool shows(std::uint32_t rgb) {
    XRaiseWindow(display, window);
    const test_support::Image img = test_support::capture(display, window, W, H);
    return !img.rgb.empty() &&
           std::ranges::all_of(img.rgb, [&](std::uint32_t p) { return p == rgb; });
  }

  static constexpr std::uint32_t W = 64, H = 48;
  Display* display = nullptr;
  Window window = 0;

  void presents_a_cleared_frame(const gpu::RawWindow& raw);
};

TEST_F(RawWindow, XlibSurfacePresentsAClearedFrame) {
  presents_a_cleared_frame(gpu::RawXlib{display, window});
}

// The XCB connection underlies the fixture's Xlib display, so both tests drive the same kind of
// window.
TEST_F(RawWindow, XcbSurfacePresentsAClearedFrame) {
  presents_a_cleared_frame(
      gpu::RawXcb{XGetXCBConnection(display), static_cast<std::uint32_t>(window)});
}

void RawWindow::presents_a_cleared_frame(const gpu::RawWindow& raw) {
  auto handle = gpu::raw_window_handle(raw);
  // The handle must report exactly the window's W x H size.
  EXPECT_EQ(handle->pixel_size(), (gpu::PixelSize{W, H}));
  gpu::Instance inst = gpu::Instance::create({gpu::Backends::primary(), handle});
  auto surface = inst.create_surface(handle);
  ASSERT_TRUE(surface) << surface.error().display();
  // The adapter requested must be compatible with this surface.
  auto adapter = inst.request_adapter({gpu::PowerPreference::HighPerformance, false, &*surface});
  ASSERT_TRUE(adapter);
  auto dq =
      adapter->request_device({"gpu-window-test", gpu::Limits{}, gpu::MemoryHints::Performance});
  ASSERT_TRUE(dq);
  auto& [device, queue] = *dq;
  const auto caps = surface->get_capabilities(*adapter);
  ASSERT_FALSE(caps.formats.empty());
  ASSERT_FALSE(caps.present_modes.empty());
  // Fifo is the present mode configured below, so the surface must offer it.
  EXPECT_TRUE(std::find(caps.present_modes.begin(), caps.present_modes.end(),
                        gpu::PresentMode::Fifo) != caps.present_modes.end());

  gpu::SurfaceConfiguration cfg;
  cfg.format = caps.formats.front();
  cfg.width = W;
  cfg.height = H;
  cfg.present_mode = gpu::PresentMode::Fifo;
  // Validation errors from configure are caught in an error scope; none may appear for the
  // supported configuration.
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface->configure(device, cfg);
  auto err = device.pop_error_scope();
  ASSERT_FALSE(err) << err->display();

  // An unsupported configuration is a validation error, not a crash.
  gpu::SurfaceConfiguration bad = cfg;
  // A zero width must give a validation error. The good configuration is then applied again and
  // must succeed, showing that the surface stays usable after the failure.
  bad.width = 0;
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface->configure(device, bad);
  EXPECT_TRUE(device.pop_error_scope());
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface->configure(device, cfg);
  ASSERT_FALSE(device.pop_error_scope());

  // Each try acquires the current texture, clears it to opaque green, submits, presents and waits
  // for the queue, then captures the window. Tries repeat until the capture is all 0x00FF00 or
  // wait_until gives up.
  const bool shown = test_support::wait_until([&] {
    gpu::SurfaceTexture st = surface->get_current_texture();
    if (st.status != gpu::SurfaceStatus::Good && st.status != gpu::SurfaceStatus::Suboptimal) {
      ADD_FAILURE() << gpu::surface_status_name(st.status);
      return true;  // nothing will show: stop waiting
    }
    gpu::CommandEncoder enc = device.create_command_encoder("gpu-window-test");
    enc.begin_render_pass(
           {"clear",
            {{st.texture.create_view(), gpu::LoadOp::Clear, {0, 1, 0, 1}, gpu::StoreOp::Store}}})
        .end();
    queue.submit(enc.finish());
    surface->present();
    queue.wait_idle();
    return shows(0x00FF00);
  });
  EXPECT_TRUE(shown);
}

}  // namespace
