#pragma once
// A scripted back end for tests: events are delivered at scripted instants of a clock that moves
// only when the loop waits, and everything the loop and its windows do is written to a log.
//
//   auto script = std::make_shared<window::fake::Script>();
//   script->at(10ms, 1, window::ev::CloseRequested{});
//   auto loop = window::fake::event_loop<MyEvent>(script);
//   loop.run_app(handler);    // ends when the script is used up and nothing is pending
//   script->log;              // {"create 1 \"t\" 1280x760 hidden", "poll", "wait-until 10ms", ...}
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/event_loop.hpp"

namespace window::fake {

// The instant the fake clock starts at: a century after the steady clock's zero, beyond the
// uptime of any machine. An instant taken from the real clock is then always decades before
// every scripted one, so a test that mixes the two clocks fails at once on every machine instead
// of only on those booted recently.
inline constexpr Clock::time_point EPOCH = Clock::time_point{} + std::chrono::hours(24 * 365 * 100);

struct Script {
  // Loop thread only, before and after the run, or from the handler's callbacks.
  Clock::time_point now = EPOCH;
  std::vector<std::string> log;
  double scale_factor = 1;
  std::optional<std::string> refuse_windows;  // the error text window creation fails with
  std::optional<std::string> clipboard;
  std::optional<std::string> refuse_clipboard;
  // With other threads posting: an unlimited wait with nothing scripted blocks until a post
  // wakes it, instead of ending the loop.
  bool block_when_idle = false;

  // Delivers `event` to `window` at EPOCH + offset (in scripted order among equal instants).
  void at(Clock::duration offset, WindowId window, WindowEvent event);
  void suspend_at(Clock::duration offset);
  void resume_at(Clock::duration offset);
  // Delivers at the next pass of the loop.
  void push(WindowId window, WindowEvent event) { at(now - EPOCH, window, std::move(event)); }
  // Moves the clock without waiting (time spent inside a callback).
  void advance(Clock::duration d) { now += d; }
  // Milliseconds since EPOCH, for comparisons in tests.
  double ms() const { return std::chrono::duration<double, std::milli>(now - EPOCH).count(); }

  struct Entry {
    Clock::time_point at;
    PlatformEvent event;
  };
  std::vector<Entry> entries;  // sorted by instant, stable

  // Shared with other threads.
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
};

std::unique_ptr<Backend> backend(std::shared_ptr<Script> script);

template <class T>
EventLoop<T> event_loop(std::shared_ptr<Script> script) {
  return EventLoop<T>::with_backend(backend(std::move(script)));
}

}  // namespace window::fake
