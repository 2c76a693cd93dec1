/*
 * A scripted back end for the event loop, run on a virtual clock instead of a display. A shared
 * Script holds a time-ordered list of platform events, the current virtual time, a log of text
 * lines, and settings that make window creation or clipboard writes fail. FakeBackend::wait writes
 * a log line, moves the clock forward to the next scripted event or to the end of the timeout
 * rather than sleeping, and hands over every event that has come due. FakeWindow keeps its title,
 * visibility and fullscreen state in memory and logs each call. Its redraw requests go to the
 * loop's RedrawQueue through a weak pointer, and FakeWaker counts wakes under the Script's mutex.
 */
#include "window/fake.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace window::fake {
namespace {

// Truncates to whole milliseconds, so 1.9ms prints as "1ms".
std::string ms_text(Clock::duration d) {
  return fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::uint32_t pixels(double logical, double scale) {
  const double v = logical * scale;
  if (!std::isfinite(v) || v < 0) return 0;
  if (v > 1e6) return 1'000'000;
  return static_cast<std::uint32_t>(std::lround(v));
}

// Reads the window's size again on each call, so a surface user sees later scale changes. The
// shared pointer keeps the window open while the handle is held, and surface creation always
// fails.
class FakeHandle final : public gpu::WindowHandle {
 public:
  FakeHandle(std::shared_ptr<const Window> window) : window_(std::move(window)) {}
  gpu::PixelSize pixel_size() const override {
    const auto s = window_->inner_size();
    return {s.width, s.height};
  }
  std::vector<std::string> vulkan_instance_extensions() const override { return {}; }
  std::expected<std::uint64_t, std::string> create_vulkan_surface(std::uintptr_t) const override {
    return std::unexpected(std::string("a scripted window has no native surface"));
  }

 private:
  std::shared_ptr<const Window> window_;
};

class FakeWindow final : public Window, public std::enable_shared_from_this<FakeWindow> {
 public:
  // The 800x600 default matches the size that FakeBackend::create_window writes to the log.
  FakeWindow(std::shared_ptr<Script> script, WindowId id, const WindowAttributes& a,
             std::weak_ptr<RedrawQueue> redraws)
      : script_(std::move(script)),
        id_(id),
        title_(a.title),
        visible_(a.visible),
        logical_(a.inner_size.value_or(LogicalSize{800, 600})),
        redraws_(std::move(redraws)) {}
  // Drops any pending redraw for this id so the loop sends no RedrawRequested to a closed window.
  // Once the loop's queue is gone, the lock yields null and the removal is skipped.
  ~FakeWindow() override {
    if (auto q = redraws_.lock()) q->remove(id_);
    log("close {}", id_);
  }

  WindowId id() const override { return id_; }
  std::string title() const override { return title_; }
  void set_title(std::string_view t) override {
    title_ = t;
    log("title {} {:?}", id_, title_);
  }
  bool is_visible() const override { return visible_; }
  void set_visible(bool v) override {
    visible_ = v;
    log("{} {}", v ? "show" : "hide", id_);
  }
  void set_minimized(bool m) override { log("{} {}", m ? "minimize" : "restore", id_); }
  void focus_window() override { log("focus {}", id_); }
  void set_fullscreen(bool b) override {
    fullscreen_ = b ? Fullscreen::Borderless : Fullscreen::None;
    log("fullscreen {} {}", id_, b ? "borderless" : "none");
  }
  Fullscreen fullscreen() const override { return fullscreen_; }
  // RedrawQueue::add ignores an id it already holds, so several requests before the next pass give
  // one event. The request is logged even when the queue is gone.
  void request_redraw() override {
    if (auto q = redraws_.lock()) q->add(id_);
    log("redraw-request {}", id_);
  }
  void pre_present_notify() override { log("pre-present {}", id_); }
  void set_cursor(CursorIcon icon) override { log("cursor {} {}", id_, css_name(icon)); }
  // Read from the Script on every call, so a test that changes scale_factor changes inner_size and
  // the GPU handle's size at once.
  double scale_factor() const override { return script_->scale_factor; }
  PhysicalSize inner_size() const override {
    return {pixels(logical_.width, script_->scale_factor),
            pixels(logical_.height, script_->scale_factor)};
  }
  // shared_from_this needs the window to be owned by a shared_ptr, which create_window's
  // make_shared provides.
  std::shared_ptr<const gpu::WindowHandle> gpu_handle() const override {
    return std::make_shared<FakeHandle>(shared_from_this());
  }

 private:
  // Appends to the Script's log without taking its mutex.
  template <class... A>
  void log(fmt::format_string<A...> f, A&&... a) const {
    script_->log.push_back(fmt::format(f, std::forward<A>(a)...));
  }

  std::shared_ptr<Script> script_;
  WindowId id_;
  std::string title_;
  bool visible_;
  LogicalSize logical_;
  Fullscreen fullscreen_ = Fullscreen::None;
  std::weak_ptr<RedrawQueue> redraws_;
};

class FakeWaker final : public Waker {
 public:
  explicit FakeWaker(std::shared_ptr<Script> s) : script_(std::move(s)) {}
  // The count is raised under the mutex that wait holds while it checks and clears the count, so a
  // wake between that check and the blocking wait is not lost.
  void wake() override {
    {
      std::lock_guard lock(script_->mutex);
      ++script_->wakes;
    }
    script_->woken.notify_all();
  }

 private:
  std::shared_ptr<Script> script_;
};

class FakeBackend final : public Backend {
 public:
  explicit FakeBackend(std::shared_ptr<Script> s)
      : script_(std::move(s)), waker_(std::make_shared<FakeWaker>(script_)) {}

  // Each call logs "wait" when there is no timeout, "poll" when the timeout is zero, and otherwise
  // "wait-until" with the timeout in milliseconds.
  bool wait(std::optional<std::chrono::milliseconds> timeout,
            std::vector<PlatformEvent>& out) override {
    Script& s = *script_;
    if (!timeout)
      s.log.push_back("wait");
    else if (timeout->count() == 0)
      s.log.push_back("poll");
    else
      s.log.push_back("wait-until " + ms_text(*timeout));

    std::unique_lock lock(s.mutex);
    // Any number of wakes since the last call count as one and are used up here.
    const bool woken = s.wakes > 0;
    s.wakes = 0;
    // A loop that polls on and on while nothing happens and no time passes is spinning: the run
    // ends there, with a note in the log, rather than never.
    if (timeout && timeout->count() == 0 && !woken && !due() && s.now == last_poll_) {
      // SPIN_LIMIT consecutive idle polls end the run: returning false with no events makes the
      // loop stop. Any wait with a wake, a due event, a nonzero timeout or a moved clock resets
      // the count.
      if (++idle_polls_ == SPIN_LIMIT) {
        s.log.push_back("spinning");
        return false;
      }
    } else {
      idle_polls_ = 0;
    }
    last_poll_ = s.now;
    if (!woken && !due()) {
      const std::optional<Clock::time_point> limit =
          timeout ? std::optional(s.now + *timeout) : std::nullopt;
      // Advances virtual time instead of sleeping. From 0ms with the next event at 50ms, a 16ms
      // timeout moves the clock to 16ms and returns no events, while a 100ms timeout moves it to
      // 50ms and hands over the event. With no timeout, the clock jumps to the next event however
      // far away it is.
      if (!s.entries.empty() && (!limit || s.entries.front().at <= *limit)) {
        s.now = s.entries.front().at;
      } else if (limit) {
        s.now = *limit;
      } else if (s.block_when_idle) {
        // With nothing scripted and no timeout, the call either blocks until a wake arrives or
        // returns false, which ends the run.
        s.woken.wait(lock, [&] { return s.wakes > 0; });
        s.wakes = 0;
      } else {
        return false;
      }
    }
    // Entries are kept sorted, so the due ones are all at the front.
    while (due()) {
      out.push_back(std::move(s.entries.front().event));
      s.entries.erase(s.entries.begin());
    }
    return true;
  }

  std::shared_ptr<Waker> waker() override { return waker_; }
  Clock::time_point now() override { return script_->now; }

  std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& a, std::weak_ptr<RedrawQueue> redraws) override {
    if (script_->refuse_windows) {
      script_->log.push_back("create refused");
      return std::unexpected(*script_->refuse_windows);
    }
    // Ids start at 1 and are never reused by this back end.
    const WindowId id = ++next_id_;
    const LogicalSize size = a.inner_size.value_or(LogicalSize{800, 600});
    script_->log.push_back(fmt::format("create {} {:?} {}x{}{}", id, a.title, size.width,
                                       size.height, a.visible ? "" : " hidden"));
    return std::make_shared<FakeWindow>(script_, id, a, std::move(redraws));
  }

  std::expected<void, std::string> set_clipboard_text(std::string_view text) override {
    if (script_->refuse_clipboard) return std::unexpected(*script_->refuse_clipboard);
    script_->clipboard = std::string(text);
    script_->log.push_back(fmt::format("clipboard {:?}", text));
    return {};
  }
  std::optional<std::string> clipboard_text() override { return script_->clipboard; }

 private:
  bool due() const {
    return !script_->entries.empty() && script_->entries.front().at <= script_->now;
  }

  static constexpr int SPIN_LIMIT = 1000;

  std::shared_ptr<Script> script_;
  std::shared_ptr<FakeWaker> waker_;
  WindowId next_id_ = 0;
  Clock::time_point last_poll_{};
  int idle_polls_ = 0;
};

// upper_bound puts a new entry after every entry with the same time, so events scheduled for the
// same moment come out in the order they were added.
void insert(Script& s, Clock::time_point at, PlatformEvent event) {
  auto pos = std::upper_bound(s.entries.begin(), s.entries.end(), at,
                              [](Clock::time_point t, const Script::Entry& e) { return t < e.at; });
  s.entries.insert(pos, Script::Entry{at, std::move(event)});
}

}  // namespace

// Offsets count from EPOCH, not from the current virtual time. The lock lets other threads add
// events while the loop runs.
void Script::at(Clock::duration offset, WindowId window, WindowEvent event) {
  std::lock_guard lock(mutex);
  insert(*this, EPOCH + offset, WindowEventFor{window, std::move(event)});
}

void Script::suspend_at(Clock::duration offset) {
  std::lock_guard lock(mutex);
  insert(*this, EPOCH + offset, Suspended{});
}

void Script::resume_at(Clock::duration offset) {
  std::lock_guard lock(mutex);
  insert(*this, EPOCH + offset, Resumed{});
}

std::unique_ptr<Backend> backend(std::shared_ptr<Script> script) {
  return std::make_unique<FakeBackend>(std::move(script));
}

}  // namespace window::fake
