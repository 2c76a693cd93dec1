// Surfaces from raw X handles on a real X server: configure, acquire, draw, present, and look.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "gpu-window/raw_window.hpp"
#include "gpu/gpu.hpp"

// After everything else: Xlib's macros would clash with it.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class RawWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The X server resets when its last client leaves, and refuses connections
    // while it does: try again for a while.
    for (int i = 0; i < 50 && !display; ++i) {
      display = XOpenDisplay(nullptr);
      if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(display, nullptr) << "no X display";
    const int pid = static_cast<int>(::getpid());
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 50 + pid * 41 % 1500,
                                 50 + pid * 29 % 800, W, H, 0, 0, 0);
    XMapRaised(display, window);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void TearDown() override {
    if (display) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
  bool shows(std::uint32_t rgb) {
    XRaiseWindow(display, window);
    XSync(display, False);
    XImage* img = XGetImage(display, window, 0, 0, W, H, AllPlanes, ZPixmap);
    if (!img) return false;
    bool all = true;
    for (std::uint32_t y = 0; y < H && all; ++y)
      for (std::uint32_t x = 0; x < W && all; ++x) all = (XGetPixel(img, x, y) & 0xFFFFFF) == rgb;
    XDestroyImage(img);
    return all;
  }

  static constexpr std::uint32_t W = 64, H = 48;
  Display* display = nullptr;
  Window window = 0;

  void presents_a_cleared_frame(const gpu::RawWindow& raw);
};

TEST_F(RawWindow, XlibSurfacePresentsAClearedFrame) {
  presents_a_cleared_frame(gpu::RawXlib{display, window});
}

TEST_F(RawWindow, XcbSurfacePresentsAClearedFrame) {
  presents_a_cleared_frame(
      gpu::RawXcb{XGetXCBConnection(display), static_cast<std::uint32_t>(window)});
}

void RawWindow::presents_a_cleared_frame(const gpu::RawWindow& raw) {
  auto handle = gpu::raw_window_handle(raw);
  EXPECT_EQ(handle->pixel_size(), (gpu::PixelSize{W, H}));
  gpu::Instance inst = gpu::Instance::create({gpu::Backends::primary(), handle});
  auto surface = inst.create_surface(handle);
  ASSERT_TRUE(surface) << surface.error().display();
  auto adapter = inst.request_adapter({gpu::PowerPreference::HighPerformance, false, &*surface});
  ASSERT_TRUE(adapter);
  auto dq =
      adapter->request_device({"gpu-window-test", gpu::Limits{}, gpu::MemoryHints::Performance});
  ASSERT_TRUE(dq);
  auto& [device, queue] = *dq;
  const auto caps = surface->get_capabilities(*adapter);
  ASSERT_FALSE(caps.formats.empty());
  ASSERT_FALSE(caps.present_modes.empty());
  EXPECT_TRUE(std::find(caps.present_modes.begin(), caps.present_modes.end(),
                        gpu::PresentMode::Fifo) != caps.present_modes.end());

  gpu::SurfaceConfiguration cfg;
  cfg.format = caps.formats.front();
  cfg.width = W;
  cfg.height = H;
  cfg.present_mode = gpu::PresentMode::Fifo;
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface->configure(device, cfg);
  auto err = device.pop_error_scope();
  ASSERT_FALSE(err) << err->display();

  // An unsupported configuration is a validation error, not a crash.
  gpu::SurfaceConfiguration bad = cfg;
  bad.width = 0;
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface->configure(device, bad);
  EXPECT_TRUE(device.pop_error_scope());
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface->configure(device, cfg);
  ASSERT_FALSE(device.pop_error_scope());

  bool shown = false;
  for (int i = 0; i < 20 && !shown; ++i) {
    gpu::SurfaceTexture st = surface->get_current_texture();
    ASSERT_TRUE(st.status == gpu::SurfaceStatus::Good ||
                st.status == gpu::SurfaceStatus::Suboptimal)
        << gpu::surface_status_name(st.status);
    gpu::CommandEncoder enc = device.create_command_encoder("gpu-window-test");
    enc.begin_render_pass(
           {"clear",
            {{st.texture.create_view(), gpu::LoadOp::Clear, {0, 1, 0, 1}, gpu::StoreOp::Store}}})
        .end();
    queue.submit(enc.finish());
    surface->present();
    queue.wait_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shown = shows(0x00FF00);
  }
  EXPECT_TRUE(shown);
}

}  // namespace
