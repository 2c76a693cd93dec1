// The SDL2 back end against a real X server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "window/event_loop.hpp"

namespace {

using namespace window;

// EXPECT_EXIT runs the body in a child process, so unsetting the variables does not affect other
// tests. _Exit gives code 3 only when create failed with NoDisplay.
TEST(SdlDeathTest, NoDisplayFailsTheLoopInsteadOfFallingBackOffScreen) {
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        auto loop = EventLoop<int>::create();
        std::_Exit(!loop && loop.error().kind == EventLoopError::Kind::NoDisplay ? 3 : 0);
      },
      testing::ExitedWithCode(3), "");
}

struct Handler : ApplicationHandler<int> {
  std::shared_ptr<Window> win;
  EventLoopProxy<int>* proxy = nullptr;
  std::thread poster;
  int redraws = 0;
  std::atomic<int> received{0}, handled{0};
  bool visible_before_show = true, visible_after_show = false;
  PhysicalSize size;
  std::optional<std::string> clipboard;

  void resumed(ActiveEventLoop& loop) override {
    // The non-ASCII title checks that UTF-8 survives the title() round trip. The window starts
    // hidden.
    auto w = loop.create_window({"prueba · ventana", LogicalSize{320, 200}, false});
    ASSERT_TRUE(w) << w.error();
    win = *w;
    visible_before_show = win->is_visible();
    win->set_visible(true);
    visible_after_show = win->is_visible();
    size = win->inner_size();
    win->request_redraw();
    ASSERT_TRUE(loop.set_clipboard_text("tessaro · qerl ✓"));
    clipboard = loop.clipboard_text();
  }
  void window_event(ActiveEventLoop&, WindowId id, WindowEvent e) override {
    // Only the first redraw of this window starts the poster, so only one thread is ever created.
    if (std::holds_alternative<ev::RedrawRequested>(e) && id == win->id() && ++redraws == 1)
      // Bursts of ten, each posted once the loop has handled the last one and gone back to
      // sleep: every post after a drained wake-up must wake it again.
      poster = std::thread([this, p = *proxy] {
        for (int i = 1; i <= 100; ++i) {
          (void)p.send_event(i);
          if (i % 10 == 0) {
            while (handled.load() < i) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }
      });
  }
  void user_event(ActiveEventLoop& loop, int v) override {
    // The sum 1 + 2 + ... + 100 = 5050 is checked afterwards.
    received += v;
    handled.fetch_add(1);
    if (v == 100) loop.exit();
  }
};

TEST(Sdl, WindowRedrawClipboardAndPostsFromAnotherThread) {
  auto created = EventLoop<int>::create();
  ASSERT_TRUE(created) << created.error().display();
  std::optional<EventLoop<int>> loop(std::move(*created));
  auto proxy = loop->create_proxy();
  Handler h;
  h.proxy = &proxy;
  ASSERT_TRUE(loop->run_app(h));
  h.poster.join();
  EXPECT_FALSE(h.visible_before_show);
  EXPECT_TRUE(h.visible_after_show);
  EXPECT_EQ(h.size, (PhysicalSize{320, 200}));
  EXPECT_EQ(h.win->title(), "prueba · ventana");
  EXPECT_GE(h.redraws, 1);
  EXPECT_EQ(h.received.load(), 5050);
  EXPECT_EQ(h.clipboard, "tessaro · qerl ✓");

  // One loop per process, also after the first has ended.
  loop.reset();
  EXPECT_FALSE(proxy.send_event(1));
  auto again = EventLoop<int>::create();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, EventLoopError::Kind::AlreadyCreated);
  h.win.reset();
}

}  // namespace
