// Host presentation through MIT-SHM on a real X server: images reach the window, alternate, follow
// the size, tell a hidden window and a lost picture, and a server without shared memory gets none.
#include "gpu-window/x11_shm.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test-support/child.hpp"
#include "test-support/wait.hpp"
#include "test-support/x11.hpp"

// After everything else: Xlib's macros would clash with it.
#include <X11/Xlib.h>

namespace {

// Writes the bytes B, G, R, then 0xFF, in the 32-bit B G R X layout the presenter requires; for
// example, 0xFF0000 becomes 00 00 FF FF.
void fill(const gpu::HostPresenter::Image& img, std::uint32_t rgb) {
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t* p = img.pixels + std::size_t{y} * img.stride + x * 4;
      p[0] = rgb & 0xFF, p[1] = (rgb >> 8) & 0xFF, p[2] = rgb >> 16, p[3] = 0xFF;
    }
}

class XShm : public ::testing::Test {
 protected:
  void SetUp() override {
    display = test_support::open_display();
    ASSERT_NE(display, nullptr) << "no X display";
    window = test_support::open_window(display, W, H);
    // The sync makes the window exist on the server before a presenter opens its own connection to
    // it.
    XSync(display, False);
  }
  void TearDown() override {
    if (display) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
  // Whether the top-left w x h pixels all become `rgb`.
  bool shows(std::uint32_t rgb, std::uint32_t w = W, std::uint32_t h = H) {
    // Retries until the capture matches, because the server shows a presented image
    // asynchronously.
    return test_support::wait_until([&] {
      XRaiseWindow(display, window);
      const test_support::Image img = test_support::capture(display, window, w, h);
      bool all = !img.rgb.empty();
      for (std::uint32_t p : img.rgb) all = all && p == rgb;
      return all;
    });
  }
  // Presents one image of the given colour and size; its index.
  std::uint32_t present(gpu::HostPresenter& p, std::uint32_t rgb, std::uint32_t w = W,
                        std::uint32_t h = H) {
    auto img = p.acquire(w, h);
    EXPECT_TRUE(img.has_value());
    // 99 is not a valid index (the images are 0 and 1), so index comparisons fail after a failed
    // acquire.
    if (!img) return 99;
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->stride, w * 4);
    // wait blocks until the server has finished with this image, before fill writes into it.
    EXPECT_TRUE(p.wait(*img));
    fill(*img, rgb);
    EXPECT_TRUE(p.present(*img));
    return img->index;
  }

  static constexpr std::uint32_t W = 64, H = 48;
  Display* display = nullptr;
  Window window = 0;
};

TEST_F(XShm, ImagesReachTheWindowAlternatingAndFollowTheSize) {
  auto p = gpu::x11_shm_presenter(nullptr, static_cast<std::uint32_t>(window));
  ASSERT_NE(p, nullptr);
  // Three presents must return the indices a, b, a, because acquire hands out the image not
  // presented last.
  const std::uint32_t first = present(*p, 0xFF0000);
  EXPECT_TRUE(shows(0xFF0000));
  EXPECT_NE(present(*p, 0x00FF00), first);
  EXPECT_TRUE(shows(0x00FF00));
  EXPECT_EQ(present(*p, 0x0000FF), first);
  EXPECT_TRUE(shows(0x0000FF));

  // Acquiring at the new 40 x 30 size makes the presenter free both images and allocate new ones.
  XResizeWindow(display, window, 40, 30);
  XSync(display, False);
  present(*p, 0xFFFFFF, 40, 30);
  EXPECT_TRUE(shows(0xFFFFFF, 40, 30));
}

TEST_F(XShm, AnUnmappedWindowIsHiddenAndItsPictureLost) {
  auto p = gpu::x11_shm_presenter(nullptr, static_cast<std::uint32_t>(window));
  ASSERT_NE(p, nullptr);
  present(*p, 0xFF0000);
  (void)p->take_damage();
  XUnmapWindow(display, window);
  XSync(display, False);
  auto img = p->acquire(W, H);
  // The unmap reaches the presenter asynchronously, so acquire is retried until it fails; that
  // failure must be Hidden, not Lost.
  test_support::wait_until([&] { return !(img = p->acquire(W, H)); });
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error(), gpu::HostPresenter::Failure::Hidden);

  XMapWindow(display, window);
  XSync(display, False);
  // Re-mapping sets damage once; the second call finds it already cleared.
  EXPECT_TRUE(test_support::wait_until([&] { return p->take_damage(); }));
  EXPECT_FALSE(p->take_damage());  // told once
  present(*p, 0x00FF00);
  EXPECT_TRUE(shows(0x00FF00));
}

TEST(XShmServer, AServerWithoutSharedMemoryGetsNoPresenter) {
  // A private server of our own, started without MIT-SHM.
  const int n = 300 + static_cast<int>(::getpid() % 600);
  const std::string name = ":" + std::to_string(n);
  const std::filesystem::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
  test_support::Child x = test_support::launch(
      {.program = "/usr/bin/Xvfb",
       .args = {name, "-nolisten", "tcp", "-extension", "MIT-SHM", "-screen", "0", "320x240x24"}});
  ASSERT_TRUE(x.started());
  Display* d = nullptr;
  test_support::wait_until(
      [&] { return std::filesystem::exists(socket) && (d = XOpenDisplay(name.c_str())); });
  ASSERT_NE(d, nullptr) << "Xvfb " << name << " did not come up";
  const Window w = test_support::open_window(d, 32, 32);
  XSync(d, False);
  EXPECT_EQ(gpu::x11_shm_presenter(name.c_str(), static_cast<std::uint32_t>(w)), nullptr);
  XCloseDisplay(d);
}

}  // namespace
