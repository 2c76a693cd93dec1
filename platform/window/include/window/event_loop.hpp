#pragma once
// The event loop in the application-handler model: the loop owns the thread that runs it and calls
// the handler for every happening (resume, window events, user events, about-to-wait, exit).
// Other threads reach it only through a proxy that posts typed user events and wakes the loop.
//
//   auto loop = window::EventLoop<MyEvent>::create();   // one per process
//   auto proxy = loop->create_proxy();                   // copy it to any thread
//   loop->run_app(handler);                              // returns when the handler exits it
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "window/event.hpp"
#include "window/window.hpp"

namespace window {

using Clock = std::chrono::steady_clock;

struct ControlFlow {
  enum class Mode : std::uint8_t { Poll, Wait, WaitUntil };
  Mode mode = Mode::Wait;
  Clock::time_point until{};  // WaitUntil only

  static ControlFlow poll() { return {Mode::Poll, {}}; }
  static ControlFlow wait() { return {Mode::Wait, {}}; }
  static ControlFlow wait_until(Clock::time_point t) { return {Mode::WaitUntil, t}; }
  friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

// How long the loop may block before its next pass: none means until an event arrives. A pending
// redraw never blocks; an instant is rounded up to whole milliseconds, so the wake-up is never
// early and an unexpired deadline cannot turn the wait into a spin.
std::optional<std::chrono::milliseconds> wait_timeout(ControlFlow flow, Clock::time_point now,
                                                      bool redraw_pending);

struct EventLoopError {
  enum class Kind : std::uint8_t { AlreadyCreated, NoDisplay, Os };
  Kind kind = Kind::Os;
  std::string message;  // the platform's text
  std::string display() const;
  friend bool operator==(const EventLoopError&, const EventLoopError&) = default;
};

// What a back end delivers to the loop.
struct WindowEventFor {
  WindowId window = 0;
  WindowEvent event;
};
struct Suspended {};
struct Resumed {};
using PlatformEvent = std::variant<WindowEventFor, Suspended, Resumed>;

// Wakes a loop blocked in Backend::wait. Any thread.
class Waker {
 public:
  virtual ~Waker() = default;
  virtual void wake() = 0;
};

// Windows that asked for a redraw, in the order they asked. Loop thread only.
class RedrawQueue {
 public:
  void add(WindowId id);
  void remove(WindowId id);
  bool empty() const { return ids_.empty(); }
  std::vector<WindowId> take() { return std::exchange(ids_, {}); }

 private:
  std::vector<WindowId> ids_;
};

// A platform under the loop. Only the loop calls it, on the loop's thread.
class Backend {
 public:
  virtual ~Backend() = default;
  // Blocks until platform events arrive, the waker fires or `timeout` passes (none: no limit,
  // zero: only what is already there) and appends what arrived. False when the platform will
  // never deliver anything again.
  virtual bool wait(std::optional<std::chrono::milliseconds> timeout,
                    std::vector<PlatformEvent>& out) = 0;
  virtual std::shared_ptr<Waker> waker() = 0;
  virtual Clock::time_point now() = 0;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes, std::weak_ptr<RedrawQueue> redraws) = 0;
  virtual std::expected<void, std::string> set_clipboard_text(std::string_view text) = 0;
  virtual std::optional<std::string> clipboard_text() = 0;
};

// The loop as the handler sees it while it runs.
class ActiveEventLoop {
 public:
  ActiveEventLoop(Backend& backend, std::shared_ptr<RedrawQueue> redraws)
      : backend_(backend), redraws_(std::move(redraws)) {}

  std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) {
    return backend_.create_window(attributes, redraws_);
  }
  void set_control_flow(ControlFlow flow) { flow_ = flow; }
  ControlFlow control_flow() const { return flow_; }
  // Ends the loop once the current callback returns.
  void exit() { exiting_ = true; }
  bool exiting() const { return exiting_; }
  // The loop's monotonic clock (scripted in tests).
  Clock::time_point now() { return backend_.now(); }
  std::expected<void, std::string> set_clipboard_text(std::string_view text) {
    return backend_.set_clipboard_text(text);
  }
  std::optional<std::string> clipboard_text() { return backend_.clipboard_text(); }

  Backend& backend() { return backend_; }
  RedrawQueue& redraws() { return *redraws_; }

 private:
  Backend& backend_;
  std::shared_ptr<RedrawQueue> redraws_;
  ControlFlow flow_ = ControlFlow::wait();
  bool exiting_ = false;
};

template <class T>
class ApplicationHandler {
 public:
  virtual ~ApplicationHandler() = default;
  // The application may create windows now: once at start, again after every suspension.
  virtual void resumed(ActiveEventLoop& loop) = 0;
  virtual void suspended(ActiveEventLoop&) {}
  virtual void window_event(ActiveEventLoop& loop, WindowId window, WindowEvent event) = 0;
  virtual void user_event(ActiveEventLoop&, T) {}
  // The loop has handled what it had and is about to block.
  virtual void about_to_wait(ActiveEventLoop&) {}
  virtual void exiting(ActiveEventLoop&) {}
};

namespace detail {

// The non-generic part of the loop: which callback runs when.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual void resumed(ActiveEventLoop& loop) = 0;
  virtual void suspended(ActiveEventLoop& loop) = 0;
  virtual void window_event(ActiveEventLoop& loop, WindowId window, WindowEvent event) = 0;
  // Hands over the user events posted so far; later posts wait for the next pass.
  virtual void user_events(ActiveEventLoop& loop) = 0;
  virtual void about_to_wait(ActiveEventLoop& loop) = 0;
  virtual void exiting(ActiveEventLoop& loop) = 0;
};

void run(Backend& backend, Driver& driver);

template <class T>
struct Channel {
  std::mutex mutex;
  std::deque<T> queue;
  bool closed = false;
  std::shared_ptr<Waker> waker;
};

// The once-per-process real loop; fails after the first success.
std::expected<std::unique_ptr<Backend>, EventLoopError> create_platform_backend();

}  // namespace detail

// The event handed back when the loop has ended.
template <class T>
struct EventLoopClosed {
  T event;
};

template <class T>
class EventLoopProxy {
 public:
  // Queues the event and wakes the loop; fails once the loop has been released.
  std::expected<void, EventLoopClosed<T>> send_event(T event) const {
    std::lock_guard lock(channel_->mutex);
    if (channel_->closed) return std::unexpected(EventLoopClosed<T>{std::move(event)});
    channel_->queue.push_back(std::move(event));
    // Woken under the lock, so the loop cannot be released between the check and the wake-up.
    channel_->waker->wake();
    return {};
  }

 private:
  template <class>
  friend class EventLoop;
  explicit EventLoopProxy(std::shared_ptr<detail::Channel<T>> channel)
      : channel_(std::move(channel)) {}
  std::shared_ptr<detail::Channel<T>> channel_;
};

template <class T>
class EventLoop {
 public:
  // The platform's loop on the calling thread (the process's main thread). At most one per
  // process: a second creation fails, also after the first has ended.
  static std::expected<EventLoop, EventLoopError> create() {
    auto backend = detail::create_platform_backend();
    if (!backend) return std::unexpected(backend.error());
    return EventLoop(std::move(*backend));
  }
  // A loop over a given back end (the scripted fake); not counted against the process's one.
  static EventLoop with_backend(std::unique_ptr<Backend> backend) {
    return EventLoop(std::move(backend));
  }

  EventLoop(EventLoop&&) noexcept = default;
  EventLoop& operator=(EventLoop&&) = delete;
  // Releasing the loop closes the user-event channel: every later post fails.
  ~EventLoop() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->closed = true;
    channel_->queue.clear();
  }

  EventLoopProxy<T> create_proxy() const { return EventLoopProxy<T>(channel_); }

  // Runs until the handler asks the loop to exit (or the platform has nothing more to deliver).
  std::expected<void, EventLoopError> run_app(ApplicationHandler<T>& handler) {
    Adapter adapter{handler, *channel_};
    detail::run(*backend_, adapter);
    return {};
  }

  Backend& backend() { return *backend_; }

 private:
  explicit EventLoop(std::unique_ptr<Backend> backend)
      : backend_(std::move(backend)), channel_(std::make_shared<detail::Channel<T>>()) {
    channel_->waker = backend_->waker();
  }

  struct Adapter final : detail::Driver {
    Adapter(ApplicationHandler<T>& h, detail::Channel<T>& c) : handler(h), channel(c) {}
    void resumed(ActiveEventLoop& loop) override { handler.resumed(loop); }
    void suspended(ActiveEventLoop& loop) override { handler.suspended(loop); }
    void window_event(ActiveEventLoop& loop, WindowId id, WindowEvent event) override {
      handler.window_event(loop, id, std::move(event));
    }
    void user_events(ActiveEventLoop& loop) override {
      std::deque<T> batch;
      {
        std::lock_guard lock(channel.mutex);
        batch.swap(channel.queue);
      }
      for (T& event : batch) {
        if (loop.exiting()) return;
        handler.user_event(loop, std::move(event));
      }
    }
    void about_to_wait(ActiveEventLoop& loop) override { handler.about_to_wait(loop); }
    void exiting(ActiveEventLoop& loop) override { handler.exiting(loop); }
    ApplicationHandler<T>& handler;
    detail::Channel<T>& channel;
  };

  std::unique_ptr<Backend> backend_;
  std::shared_ptr<detail::Channel<T>> channel_;
};

}  // namespace window
