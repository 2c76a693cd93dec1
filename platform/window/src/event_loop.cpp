#include "window/event_loop.hpp"

#include <algorithm>

namespace window {

std::optional<std::chrono::milliseconds> wait_timeout(ControlFlow flow, Clock::time_point now,
                                                      bool redraw_pending) {
  using std::chrono::milliseconds;
  if (redraw_pending || flow.mode == ControlFlow::Mode::Poll) return milliseconds{0};
  if (flow.mode == ControlFlow::Mode::Wait) return std::nullopt;
  if (flow.until <= now) return milliseconds{0};
  return std::chrono::ceil<milliseconds>(flow.until - now);
}

std::string EventLoopError::display() const {
  switch (kind) {
    case Kind::AlreadyCreated:
      return "an event loop was already created in this process";
    case Kind::NoDisplay:
      return "no display: " + message;
    case Kind::Os:
      break;
  }
  return message;
}

void RedrawQueue::add(WindowId id) {
  if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
}

void RedrawQueue::remove(WindowId id) { std::erase(ids_, id); }

namespace detail {

void run(Backend& backend, Driver& driver) {
  auto redraws = std::make_shared<RedrawQueue>();
  ActiveEventLoop loop(backend, redraws);
  std::vector<PlatformEvent> events;
  // A pass: the platform's events (the start counts as a resume), the user events posted so far,
  // the redraws asked for, about-to-wait; then the wait for the next pass.
  driver.resumed(loop);
  for (;;) {
    if (loop.exiting()) break;
    driver.user_events(loop);
    for (WindowId id : redraws->take()) {
      if (loop.exiting()) break;
      driver.window_event(loop, id, ev::RedrawRequested{});
    }
    if (loop.exiting()) break;
    driver.about_to_wait(loop);
    if (loop.exiting()) break;

    events.clear();
    const auto timeout = wait_timeout(loop.control_flow(), backend.now(), !redraws->empty());
    if (!backend.wait(timeout, events) && events.empty()) break;
    for (PlatformEvent& event : events) {
      if (loop.exiting()) break;
      if (auto* w = std::get_if<WindowEventFor>(&event)) {
        // The platform's own redraw requests (exposure) join the application's: one per pass.
        if (std::holds_alternative<ev::RedrawRequested>(w->event))
          redraws->add(w->window);
        else
          driver.window_event(loop, w->window, std::move(w->event));
      } else if (std::holds_alternative<Suspended>(event)) {
        driver.suspended(loop);
      } else {
        driver.resumed(loop);
      }
    }
  }
  driver.exiting(loop);
}

}  // namespace detail
}  // namespace window
