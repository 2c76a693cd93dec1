// A real SDL2 window under X: frames drawn into the intermediate reach the screen, through the
// swapchain and through host presentation (lavapipe is a software adapter, Xvfb shares memory).
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "apoyo.hpp"
#include "gpu-window/sdl_window.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"
#include "test-support/wait.hpp"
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

class WindowHostTest : public ::testing::Test {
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

class WindowTest : public WindowHostTest, public ::testing::WithParamInterface<Presentation> {
 protected:
  std::expected<WindowSurface, HalError> create(const Hal& hal) {
    auto s = WindowSurface::create(hal, window, GetParam());
    if (s) {
      EXPECT_EQ(s->host(), GetParam() == Presentation::Automatic);
    }
    return s;
  }
};

TEST_P(WindowTest, PresentedFrameShowsOnScreenAndSurvivesAResize) {
  auto hal = Hal::new_con_display(window);
  ASSERT_TRUE(hal) << hal.error().display();
  auto surface = create(*hal);
  ASSERT_TRUE(surface) << surface.error().display();
  EXPECT_EQ(surface->config().width, 160u);
  EXPECT_EQ(surface->config().height, 120u);

  // A frame dropped without presenting is handed out again.
  gpu::Texture dropped;
  std::uint32_t dropped_image = 0;
  {
    auto frame = surface->acquire();
    ASSERT_TRUE(frame);
    dropped = frame->surface_texture;
    EXPECT_EQ(frame->host.has_value(), surface->host());
    if (frame->host) dropped_image = frame->host->index;
  }
  {
    auto again = surface->acquire();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->surface_texture.impl(), dropped.impl());
    if (again->host) {
      EXPECT_EQ(again->host->index, dropped_image);
    }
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

TEST_P(WindowTest, RebuildAfterReleasingTheNativeSurface) {
  auto hal = Hal::new_con_display(window);
  ASSERT_TRUE(hal);
  auto surface = create(*hal);
  ASSERT_TRUE(surface);
  draw_and_present(*surface, *hal);
  surface->soltar_vk_surface();
  EXPECT_EQ(surface->acquire().error().kind, SurfaceError::Kind::DeviceLost);
  auto rebuilt = Hal::recreate_for_window(window);
  ASSERT_TRUE(rebuilt) << rebuilt.error().display();
  auto& [h2, s2] = *rebuilt;
  // recreate_for_window chooses afresh: host presentation on this software adapter.
  EXPECT_TRUE(s2.host());
  bool shown = test_support::wait_until([&] {
    draw_and_present(s2, h2);
    if (HasFatalFailure()) return true;  // nothing will show: stop waiting
    pump();
    return shows_pattern(160, 120);
  });
  EXPECT_TRUE(shown);
}

TEST_P(WindowTest, AHiddenWindowIsOccludedUntilShownAgain) {
  auto hal = Hal::new_con_display(window);
  ASSERT_TRUE(hal);
  auto surface = create(*hal);
  ASSERT_TRUE(surface);
  draw_and_present(*surface, *hal);
  SDL_HideWindow(sdl);
  pump();
  auto hidden = surface->acquire();
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error().kind, SurfaceError::Kind::Occluded);
  SDL_ShowWindow(sdl);
  EXPECT_TRUE(test_support::wait_until([&] {
    pump();
    if (surface->acquire()) draw_and_present(*surface, *hal);
    return HasFatalFailure() || shows_pattern(160, 120);
  }));
}

INSTANTIATE_TEST_SUITE_P(Presentaciones, WindowTest,
                         ::testing::Values(Presentation::Automatic, Presentation::Swapchain),
                         [](const auto& i) {
                           return i.param == Presentation::Automatic ? "Host" : "Swapchain";
                         });

// Host presentation writes the window image itself; tags spare a present of what is on screen.
TEST_F(WindowHostTest, AFrameWrittenIntoTheWindowImageShowsAndIsNotPutAgainUntilExposed) {
  auto hal = Hal::new_con_display(window);
  ASSERT_TRUE(hal);
  auto surface = WindowSurface::create(*hal, window);
  ASSERT_TRUE(surface);
  ASSERT_TRUE(surface->host());
  auto put = [&](const std::vector<std::uint8_t>& rgba, std::uint64_t tag) {
    auto frame = surface->acquire();
    ASSERT_TRUE(frame) << frame.error().debug();
    ASSERT_TRUE(surface->completar(*frame));
    ASSERT_TRUE(frame->host);
    escribir_en_host(*frame->host, rgba.data(), std::size_t{frame->width} * 4);
    frame->directo = true;
    frame->host_written = tag;
    surface->present(std::move(*frame), *hal);
  };
  const auto px = pattern(160, 120);
  ASSERT_TRUE(test_support::wait_until([&] {
    put(px, 7);
    pump();
    return HasFatalFailure() || shows_pattern(160, 120);
  }));
  {
    auto frame = surface->acquire();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->host_shown, 7u);
  }
  // Same tag, other pixels: what the window shows stays.
  const std::vector<std::uint8_t> black(px.size(), 0);
  put(black, 7);
  pump();
  EXPECT_TRUE(shows_pattern(160, 120));

  // Unmapped and mapped again, the window lost its picture: the next frame is put.
  SDL_HideWindow(sdl);
  pump();
  SDL_ShowWindow(sdl);
  EXPECT_TRUE(test_support::wait_until([&] {
    pump();
    auto frame = surface->acquire();
    return frame && frame->host_shown == 0;
  }));
}

}  // namespace
