// A real SDL2 window under X: frames drawn into the intermediate reach the screen.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <test-support/wait.hpp>

#include "apoyo.hpp"
#include "gpu-window/sdl_window.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"
#include "x_captura.hpp"

namespace {

using namespace quorvel_hal;

// Four quadrants: red, green, blue, white.
std::uint32_t expected_rgb(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  const bool right = x >= w / 2, bottom = y >= h / 2;
  if (!right && !bottom) return 0xFF0000;
  if (right && !bottom) return 0x00FF00;
  if (!right && bottom) return 0x0000FF;
  return 0xFFFFFF;
}

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t c = expected_rgb(x, y, w, h);
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF, p[3] = 0xFF;
    }
  return px;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The X server resets when its last client leaves, and refuses connections
    // while it does: try again for a while.
    int init = -1;
    for (int i = 0; i < 50 && init != 0; ++i) {
      init = SDL_Init(SDL_INIT_VIDEO);
      if (init != 0) SDL_Delay(20);
    }
    ASSERT_EQ(init, 0) << SDL_GetError();
    // Other window tests may share the X server: start away from the corner and
    // raise the window before every look at the screen.
    const int pid = static_cast<int>(::getpid());
    sdl = SDL_CreateWindow("quorvel-hal window test", 100 + pid * 37 % 1400, 100 + pid * 53 % 700,
                           160, 120, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    window = gpu::sdl_window_handle(sdl);
    pump();
  }
  void TearDown() override {
    if (sdl) SDL_DestroyWindow(sdl);
    SDL_Quit();
  }
  static void pump() {
    for (int i = 0; i < 20; ++i) {
      SDL_PumpEvents();
      SDL_Delay(5);
    }
  }
  // The window's pixels as the X server has them.
  std::vector<std::uint32_t> screen(std::uint32_t w, std::uint32_t h) {
    return captura_ventana(sdl, w, h);
  }
  bool shows_pattern(std::uint32_t w, std::uint32_t h) {
    SDL_RaiseWindow(sdl);
    pump();
    auto px = screen(w, h);
    if (px.size() != std::size_t{w} * h) return false;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (px[y * w + x] != expected_rgb(x, y, w, h)) return false;
    return true;
  }
  void draw_and_present(WindowSurface& surface, const Hal& hal) {
    auto frame = surface.acquire();
    ASSERT_TRUE(frame) << frame.error().debug();
    auto px = pattern(frame->width, frame->height);
    hal.queue.write_texture({frame->intermediate_a.texture, 0, {}}, px,
                            {0, frame->width * 4, std::nullopt}, {frame->width, frame->height, 1});
    surface.present(std::move(*frame), hal);
    hal.queue.wait_idle();
  }

  SDL_Window* sdl = nullptr;
  std::shared_ptr<gpu::WindowHandle> window;
  apoyo::Entorno backend{"QUORVEL_GPU_BACKEND", std::nullopt};
  apoyo::Entorno color{"QUORVEL_COLOR", std::nullopt};
};

TEST_F(WindowTest, PresentedFrameShowsOnScreenAndSurvivesAResize) {
  auto hal = Hal::new_con_display(window);
  ASSERT_TRUE(hal) << hal.error().display();
  auto surface = WindowSurface::create(*hal, window);
  ASSERT_TRUE(surface) << surface.error().display();
  EXPECT_EQ(surface->config().width, 160u);
  EXPECT_EQ(surface->config().height, 120u);

  // A frame dropped without presenting is handed out again.
  gpu::Texture dropped;
  {
    auto frame = surface->acquire();
    ASSERT_TRUE(frame);
    dropped = frame->surface_texture;
  }
  {
    auto again = surface->acquire();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->surface_texture.impl(), dropped.impl());
    surface->present(std::move(*again), *hal);
  }

  bool shown = test_support::wait_until([&] {
    draw_and_present(*surface, *hal);
    if (HasFatalFailure()) return true;  // nothing will show: stop waiting
    pump();
    return shows_pattern(160, 120);
  });
  EXPECT_TRUE(shown);

  SDL_SetWindowSize(sdl, 200, 90);
  pump();
  const auto size = window->pixel_size();
  surface->resize(size.width, size.height);
  EXPECT_EQ(surface->config().width, size.width);
  shown = test_support::wait_until([&] {
    draw_and_present(*surface, *hal);
    if (HasFatalFailure()) return true;  // nothing will show: stop waiting
    pump();
    return shows_pattern(size.width, size.height);
  });
  EXPECT_TRUE(shown) << size.width << "x" << size.height;
}

TEST_F(WindowTest, RebuildAfterReleasingTheNativeSurface) {
  auto hal = Hal::new_con_display(window);
  ASSERT_TRUE(hal);
  auto surface = WindowSurface::create(*hal, window);
  ASSERT_TRUE(surface);
  draw_and_present(*surface, *hal);
  surface->soltar_vk_surface();
  EXPECT_EQ(surface->acquire().error().kind, SurfaceError::Kind::DeviceLost);
  auto rebuilt = Hal::recreate_for_window(window);
  ASSERT_TRUE(rebuilt) << rebuilt.error().display();
  auto& [h2, s2] = *rebuilt;
  bool shown = test_support::wait_until([&] {
    draw_and_present(s2, h2);
    if (HasFatalFailure()) return true;  // nothing will show: stop waiting
    pump();
    return shows_pattern(160, 120);
  });
  EXPECT_TRUE(shown);
}

}  // namespace
