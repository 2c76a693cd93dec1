// The SDL event loop under X (run under Xvfb): a user event's round trip from another thread to
// the handler, and what an idle loop costs.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/timing.hpp"
#include "window/event_loop.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Ping {
  Clock::time_point sent;
  bool last = false;
};

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Handler : window::ApplicationHandler<Ping> {
  std::shared_ptr<window::Window> win;
  std::vector<double> round_trips;
  std::atomic<int> handled{0};
  void resumed(window::ActiveEventLoop& loop) override {
    win = *loop.create_window({"bench_runtime", window::LogicalSize{320, 200}, true});
  }
  void window_event(window::ActiveEventLoop&, window::WindowId, window::WindowEvent) override {}
  void user_event(window::ActiveEventLoop& loop, Ping p) override {
    round_trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - p.sent).count());
    handled.fetch_add(1, std::memory_order_release);
    if (p.last) loop.exit();
  }
};

}  // namespace

int main() {
  auto created = window::EventLoop<Ping>::create();
  if (!created) {
    std::fprintf(stderr, "bench_runtime: %s\n", created.error().display().c_str());
    return 1;
  }
  auto& loop = *created;
  auto proxy = loop.create_proxy();
  Handler h;
  constexpr int ROUNDS = 3000;
  double idle_cpu = 0;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window is up and idle
    for (int i = 0; i < ROUNDS; ++i) {
      const int before = h.handled.load(std::memory_order_acquire);
      (void)proxy.send_event(Ping{Clock::now(), false});
      while (h.handled.load(std::memory_order_acquire) == before) std::this_thread::yield();
      // The loop goes back to sleep before the next post, as it would between ticks.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Idle: nothing posted, nothing to draw. The poster sleeps too, so the process's CPU time is
    // the loop's.
    const double a = cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    idle_cpu = cpu_ms() - a;
    (void)proxy.send_event(Ping{Clock::now(), true});
  });
  (void)loop.run_app(h);
  poster.join();
  h.round_trips.pop_back();
  std::vector<double> sorted = h.round_trips;
  std::sort(sorted.begin(), sorted.end());
  std::printf("user_event_round_trip_median: %.1f us\n", bench::median(h.round_trips));
  std::printf("user_event_round_trip_p99: %.1f us\n", sorted[sorted.size() * 99 / 100]);
  std::printf("idle_loop_cpu_2s: %.2f ms\n", idle_cpu);
  std::printf("idle_loop_cpu_share: %.3f %%\n", idle_cpu / 2000.0 * 100.0);
}
