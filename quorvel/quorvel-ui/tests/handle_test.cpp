/*
 * Exercises the application handle in four cases. Periodic tasks post messages to a running loop
 * through its proxy and stop once the loop is gone. A handle with no loop starts nothing. A lifted
 * handle calls its host function. The one-shot reply channel is tried with either end dropped.
 */
#include "quorvel-ui/handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test-support/wait.hpp"
#include "window/fake.hpp"

namespace {

using namespace quorvel_ui;
using namespace std::chrono_literals;
using Ev = UserEvent<int>;

TEST(Handle, PeriodicMessagesReachTheLoopAndStopOnceItIsReleased) {
  // Shared so the periodic thread, which outlives the loop, can still count into it.
  auto made = std::make_shared<std::atomic<int>>(0);
  std::vector<int> received;
  {
    auto script = std::make_shared<window::fake::Script>();
    // The loop waits for events instead of returning when idle.
    script->block_when_idle = true;
    auto loop = window::fake::event_loop<Ev>(script);
    struct H : window::ApplicationHandler<Ev> {
      std::vector<int>& received;
      explicit H(std::vector<int>& r) : received(r) {}
      void resumed(window::ActiveEventLoop&) override {}
      void window_event(window::ActiveEventLoop&, window::WindowId, window::WindowEvent) override {}
      void user_event(window::ActiveEventLoop& l, Ev e) override {
        received.push_back(std::get<Ev::Msg>(e.caso).msg);
        if (received.size() == 3) l.exit();
      }
    } h(received);
    Handle<int> handle(Handle<int>::ConProxy{loop.create_proxy()});
    // Each tick makes the next number and posts it as a message.
    handle.spawn_periodic(5ms, [made] { return ++*made; });
    ASSERT_TRUE(loop.run_app(h));
  }
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
  // The thread's next post fails and it ends: no message is made after that one.
  ASSERT_TRUE(test_support::wait_until([&] { return made->load() > 3; }));
  // Two equal reads 40 ms apart show the thread has stopped, and at most five numbers were made in
  // all.
  std::this_thread::sleep_for(40ms);
  const int settled = made->load();
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(made->load(), settled);
  EXPECT_LE(settled, 5);
}

TEST(Handle, WithoutALoopNothingStartsAndALiftedHandleFeedsItsHost) {
  std::atomic<int> made = 0;
  // A handle without a loop drops the task, so the counter stays 0.
  Handle<int>(Handle<int>::SinLoop{}).spawn_periodic(1ms, [&] { return ++made; });
  auto got = std::make_shared<std::atomic<int>>(0);
  Handle<int> lifted(Handle<int>::Lifteado{
      std::make_shared<const std::function<void(int)>>([got](int v) { got->store(v); })});
  // A lifted handle has no proxy; its messages go to the host function instead.
  EXPECT_EQ(lifted.proxy(), nullptr);
  lifted.spawn_periodic(1ms, [] { return 7; });
  EXPECT_TRUE(test_support::wait_until([&] { return got->load() == 7; }));
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(made.load(), 0);
}

TEST(Handle, OneShotReplyToleratesAGoneReceiver) {
  auto [tx, rx] = Respuesta<int>::canal();
  EXPECT_TRUE(tx.enviar(4));
  EXPECT_EQ(rx.recibir(), 4);
  auto [tx2, rx2] = Respuesta<int>::canal();
  { auto gone = std::move(rx2); }
  // With the receiver gone, sending reports failure.
  EXPECT_FALSE(tx2.enviar(1));
  auto [tx3, rx3] = Respuesta<int>::canal();
  { auto gone = std::move(tx3); }
  // With the sender dropped unsent, the receiver gets nothing.
  EXPECT_EQ(rx3.recibir(), std::nullopt);
}

}  // namespace
