// The loop's callbacks in order, its waits, and posting from other threads, on the scripted back
// end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "window/event_loop.hpp"
#include "window/fake.hpp"

namespace {

using namespace window;
using namespace std::chrono_literals;
using testing::ElementsAre;

// thread says which poster sent the event, and seq is that poster's own counter; the ordering
// check uses both.
struct Post {
  int thread = 0;
  int seq = 0;
};

// Writes every callback it gets; what it does in them is up to each test.
struct Recorder : ApplicationHandler<Post> {
  // Each hook defaults to a no-op, so a test sets only the ones it needs.
  std::vector<std::string> calls;
  std::shared_ptr<Window> win;
  std::function<void(ActiveEventLoop&)> on_resumed = [](ActiveEventLoop&) {};
  std::function<void(ActiveEventLoop&, const WindowEvent&)> on_event = [](auto&, const auto&) {};
  std::function<void(ActiveEventLoop&)> on_wait = [](ActiveEventLoop&) {};

  void resumed(ActiveEventLoop& loop) override {
    calls.push_back("resumed");
    on_resumed(loop);
  }
  void suspended(ActiveEventLoop&) override { calls.push_back("suspended"); }
  void window_event(ActiveEventLoop& loop, WindowId id, WindowEvent e) override {
    // Records "<window> <description>", the form the expectations match against.
    calls.push_back(std::to_string(id) + " " + describe(e));
    on_event(loop, e);
  }
  void user_event(ActiveEventLoop&, Post p) override {
    calls.push_back("user " + std::to_string(p.seq));
  }
  void about_to_wait(ActiveEventLoop& loop) override {
    calls.push_back("about_to_wait");
    on_wait(loop);
  }
  void exiting(ActiveEventLoop&) override { calls.push_back("exiting"); }
};

// Three redraw requests collapse into one RedrawRequested twice over: the two made in resumed, and
// at 5ms the scripted exposure plus the request made on CursorMoved. The post sent in resumed is
// delivered before that first redraw.
TEST(Loop, CallbacksComeInOrderAndRedrawRequestsCoalesce) {
  auto script = std::make_shared<fake::Script>();
  // Both events are scripted for window 1 at the same 5ms.
  script->at(5ms, 1, ev::CursorMoved{0, {1, 2}});
  script->at(5ms, 1, ev::RedrawRequested{});  // exposure, joined with the application's request
  script->at(20ms, 1, ev::CloseRequested{});
  auto loop = fake::event_loop<Post>(script);
  Recorder r;
  r.on_resumed = [&](ActiveEventLoop& l) {
    r.win = *l.create_window({"t", LogicalSize{1280, 760}, false});
    r.win->set_visible(true);
    r.win->request_redraw();
    r.win->request_redraw();
    ASSERT_TRUE(loop.create_proxy().send_event(Post{0, 1}));
  };
  r.on_event = [&](ActiveEventLoop& l, const WindowEvent& e) {
    if (std::holds_alternative<ev::CursorMoved>(e)) r.win->request_redraw();
    if (std::holds_alternative<ev::CloseRequested>(e)) l.exit();
  };
  ASSERT_TRUE(loop.run_app(r));
  // The second about-to-wait: the post's wake-up is still queued after its event was handled.
  EXPECT_THAT(r.calls, ElementsAre("resumed", "user 1", "1 RedrawRequested", "about_to_wait",
                                   "about_to_wait", "1 CursorMoved(1, 2)", "1 RedrawRequested",
                                   "about_to_wait", "1 CloseRequested", "exiting"));
  // Both redraw-request calls reach the back end, so the joining of requests happens in the loop.
  // After CloseRequested there is no wait, because exit was called.
  EXPECT_THAT(script->log,
              ElementsAre("create 1 \"t\" 1280x760 hidden", "show 1", "redraw-request 1",
                          "redraw-request 1", "wait", "wait", "redraw-request 1", "wait"));
  // The fake clock stops at the time of the last scripted event.
  EXPECT_EQ(script->ms(), 20);
}

TEST(Loop, ControlFlowDecidesTheWait) {
  auto script = std::make_shared<fake::Script>();
  script->at(40ms, 1, ev::CloseRequested{});
  auto loop = fake::event_loop<Post>(script);
  Recorder r;
  int pass = 0;
  r.on_resumed = [&](ActiveEventLoop& l) { r.win = *l.create_window({"t", {}, true}); };
  r.on_wait = [&](ActiveEventLoop& l) {
    ++pass;
    // 10.3ms is rounded up, so the log shows "wait-until 11ms".
    if (pass == 1) l.set_control_flow(ControlFlow::wait_until(l.now() + 10'300us));
    if (pass == 2) l.set_control_flow(ControlFlow::poll());
    // A deadline already passed is treated as a poll.
    if (pass == 3) l.set_control_flow(ControlFlow::wait_until(l.now() - 1ms));
    if (pass == 4) {
      // A pending redraw never lets the loop sleep.
      l.set_control_flow(ControlFlow::wait());
      r.win->request_redraw();
    }
    // The close scheduled at 40ms arrives during this 100ms wait, so the clock ends at 40.
    if (pass == 5) l.set_control_flow(ControlFlow::wait_until(l.now() + 100ms));
  };
  r.on_event = [&](ActiveEventLoop& l, const WindowEvent& e) {
    if (std::holds_alternative<ev::CloseRequested>(e)) l.exit();
  };
  ASSERT_TRUE(loop.run_app(r));
  EXPECT_THAT(script->log, ElementsAre("create 1 \"t\" 800x600", "wait-until 11ms", "poll", "poll",
                                       "redraw-request 1", "poll", "wait-until 100ms"));
  EXPECT_EQ(script->ms(), 40);
}

// nullopt means block with no timeout and 0ms means do not block. Deadlines are rounded up to
// whole milliseconds: 1us gives 1ms, and 40ms + 1ns gives 41ms. A past deadline gives 0. A pending
// redraw forces 0 whatever the flow.
TEST(Loop, WaitTimeoutRoundsUpAndNeverBlocksWithARedrawPending) {
  const Clock::time_point now = fake::EPOCH;
  struct Case {
    ControlFlow flow;
    bool redraw;
    std::optional<std::chrono::milliseconds> expected;
  };
  const Case cases[] = {
      {ControlFlow::wait(), false, std::nullopt},
      {ControlFlow::wait(), true, 0ms},
      {ControlFlow::poll(), false, 0ms},
      {ControlFlow::wait_until(now + 1us), false, 1ms},
      {ControlFlow::wait_until(now + 40ms), false, 40ms},
      {ControlFlow::wait_until(now + 40ms + 1ns), false, 41ms},
      {ControlFlow::wait_until(now), false, 0ms},
      {ControlFlow::wait_until(now - 5s), false, 0ms},
      {ControlFlow::wait_until(now + 40ms), true, 0ms},
  };
  for (const Case& c : cases) EXPECT_EQ(wait_timeout(c.flow, now, c.redraw), c.expected);
}

// Each suspend and resume is followed by its own about_to_wait.
TEST(Loop, SuspensionAndResumeAreDelivered) {
  auto script = std::make_shared<fake::Script>();
  script->suspend_at(10ms);
  script->resume_at(20ms);
  auto loop = fake::event_loop<Post>(script);
  Recorder r;
  ASSERT_TRUE(loop.run_app(r));  // ends when the script is used up
  EXPECT_THAT(r.calls, ElementsAre("resumed", "about_to_wait", "suspended", "about_to_wait",
                                   "resumed", "about_to_wait", "exiting"));
}

// Each of 4 threads sends 2000 posts. Order is checked per thread only, since posts from different
// threads may interleave.
TEST(Loop, PostsFromOtherThreadsArriveInPosterOrderAndFailOnceTheLoopIsReleased) {
  constexpr int THREADS = 4, EACH = 2000;
  auto script = std::make_shared<fake::Script>();
  // Keeps the empty script from ending the run; Counter ends it with exit after the last post.
  script->block_when_idle = true;
  std::optional<EventLoopProxy<Post>> proxy;
  std::vector<std::thread> posters;
  std::vector<int> next(THREADS, 0);
  bool in_order = true;
  {
    // The loop lives only inside this block, so proxy outlives it for the final send.
    auto loop = fake::event_loop<Post>(script);
    proxy = loop.create_proxy();
    struct Counter : ApplicationHandler<Post> {
      std::vector<int>& next;
      bool& in_order;
      int received = 0;
      Counter(std::vector<int>& n, bool& o) : next(n), in_order(o) {}
      void resumed(ActiveEventLoop&) override {}
      void window_event(ActiveEventLoop&, WindowId, WindowEvent) override {}
      void user_event(ActiveEventLoop& l, Post p) override {
        // next[p.thread]++ both checks the expected seq and advances it; once in_order turns
        // false, it stays false.
        in_order = in_order && p.seq == next[p.thread]++;
        if (++received == THREADS * EACH) l.exit();
      }
    } counter(next, in_order);
    for (int t = 0; t < THREADS; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < EACH; ++i) ASSERT_TRUE(proxy->send_event(Post{t, i}));
      });
    ASSERT_TRUE(loop.run_app(counter));
    for (auto& p : posters) p.join();
  }
  EXPECT_TRUE(in_order);
  EXPECT_THAT(next, ElementsAre(EACH, EACH, EACH, EACH));
  // The loop was destroyed at the end of the block, so this send fails and hands the event back in
  // its error.
  auto late = proxy->send_event(Post{9, 42});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().event.seq, 42);  // handed back, not lost inside the closed channel
}

}  // namespace
