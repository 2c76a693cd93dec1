// The SDL2 back end: one SDL video subsystem per process, windows created with Vulkan support.
#include <SDL.h>
#include <SDL_vulkan.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "gpu-window/sdl_window.hpp"
#include "sdl_x11.hpp"
#include "window/event_loop.hpp"
#include "window/sdl.hpp"

namespace window {
namespace {

std::atomic<bool> CREATED{false};

// SDL's video subsystem, shut down when the back end and every window are gone.
struct SdlVideo {
  std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors{};
  ~SdlVideo() {
    for (SDL_Cursor* c : cursors)
      if (c) SDL_FreeCursor(c);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  void show(SDL_SystemCursor which) {
    SDL_Cursor*& c = cursors[which];
    if (!c) c = SDL_CreateSystemCursor(which);
    if (c) SDL_SetCursor(c);
  }
};

// SDL has twelve system cursors; the other CSS shapes take the nearest of them.
SDL_SystemCursor system_cursor(CursorIcon icon) {
  switch (icon) {
    case CursorIcon::Default:
    case CursorIcon::ContextMenu:
    case CursorIcon::Help:
    case CursorIcon::Alias:
    case CursorIcon::Copy:
      return SDL_SYSTEM_CURSOR_ARROW;
    case CursorIcon::Pointer:
    case CursorIcon::Grab:
    case CursorIcon::Grabbing:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorIcon::Progress:
      return SDL_SYSTEM_CURSOR_WAITARROW;
    case CursorIcon::Wait:
      return SDL_SYSTEM_CURSOR_WAIT;
    case CursorIcon::Cell:
    case CursorIcon::Crosshair:
    case CursorIcon::ZoomIn:
    case CursorIcon::ZoomOut:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorIcon::Text:
    case CursorIcon::VerticalText:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIcon::Move:
    case CursorIcon::AllScroll:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIcon::NoDrop:
    case CursorIcon::NotAllowed:
      return SDL_SYSTEM_CURSOR_NO;
    case CursorIcon::EResize:
    case CursorIcon::WResize:
    case CursorIcon::EwResize:
    case CursorIcon::ColResize:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIcon::NResize:
    case CursorIcon::SResize:
    case CursorIcon::NsResize:
    case CursorIcon::RowResize:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorIcon::NeResize:
    case CursorIcon::SwResize:
    case CursorIcon::NeswResize:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorIcon::NwResize:
    case CursorIcon::SeResize:
    case CursorIcon::NwseResize:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

sdl::WindowMetrics metrics_of(SDL_Window* w) {
  int lw = 0, lh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w, &lw, &lh);
  SDL_Vulkan_GetDrawableSize(w, &pw, &ph);
  const double scale = lw > 0 && pw > 0 ? double(pw) / lw : 1.0;
  return {
      {static_cast<std::uint32_t>(pw > 0 ? pw : 0), static_cast<std::uint32_t>(ph > 0 ? ph : 0)},
      scale};
}

// A logical length as SDL's integer size: at least 1, at most 16384, the default for junk.
int sdl_length(double v, int fallback) {
  if (!std::isfinite(v)) return fallback;
  if (v < 1) return 1;
  if (v > 16384) return 16384;
  return static_cast<int>(std::lround(v));
}

class SdlWindow final : public Window, public std::enable_shared_from_this<SdlWindow> {
 public:
  SdlWindow(std::shared_ptr<SdlVideo> video, SDL_Window* w, std::weak_ptr<RedrawQueue> redraws)
      : video_(std::move(video)),
        window_(w),
        id_(SDL_GetWindowID(w)),
        redraws_(std::move(redraws)) {}
  ~SdlWindow() override {
    if (auto q = redraws_.lock()) q->remove(id_);
    SDL_DestroyWindow(window_);
  }

  WindowId id() const override { return id_; }
  std::string title() const override { return SDL_GetWindowTitle(window_); }
  void set_title(std::string_view title) override {
    SDL_SetWindowTitle(window_, std::string(title).c_str());
  }
  bool is_visible() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }
  void set_visible(bool visible) override {
    visible ? SDL_ShowWindow(window_) : SDL_HideWindow(window_);
  }
  void set_minimized(bool minimized) override {
    minimized ? SDL_MinimizeWindow(window_) : SDL_RestoreWindow(window_);
  }
  void focus_window() override {
    const auto flags = SDL_GetWindowFlags(window_);
    if ((flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED) &&
        !(flags & SDL_WINDOW_INPUT_FOCUS))
      SDL_RaiseWindow(window_);
  }
  void set_fullscreen(bool borderless) override {
    SDL_SetWindowFullscreen(window_, borderless ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  Fullscreen fullscreen() const override {
    const auto flags = SDL_GetWindowFlags(window_);
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP)
      return Fullscreen::Borderless;
    if (flags & SDL_WINDOW_FULLSCREEN) return Fullscreen::Exclusive;
    return Fullscreen::None;
  }
  void request_redraw() override {
    if (auto q = redraws_.lock()) q->add(id_);
  }
  void pre_present_notify() override {}  // X11 and SDL have no frame callbacks to arm
  void set_cursor(CursorIcon icon) override { video_->show(system_cursor(icon)); }
  double scale_factor() const override { return metrics_of(window_).scale; }
  PhysicalSize inner_size() const override { return metrics_of(window_).pixels; }
  std::optional<bool> has_focus() const override {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  }
  std::optional<PhysicalPosition> inner_position() const override {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    const double s = metrics_of(window_).scale;
    return PhysicalPosition{x * s, y * s};
  }
  std::shared_ptr<const gpu::WindowHandle> gpu_handle() const override {
    return gpu::sdl_window_handle(window_, shared_from_this());
  }

 private:
  std::shared_ptr<SdlVideo> video_;
  SDL_Window* window_;
  WindowId id_;
  std::weak_ptr<RedrawQueue> redraws_;
};

// Wakes the loop from another thread. Under X the loop waits on the display connection and an
// eventfd of its own, and a post writes that eventfd; elsewhere (and before the first window
// shows which display is used) a post queues an event in SDL's queue, whose wake-up travels
// through the display server.
class SdlWaker final : public Waker {
 public:
  explicit SdlWaker(std::uint32_t type)
      : type_(type), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~SdlWaker() override {
    if (fd_ >= 0) ::close(fd_);
  }
  SdlWaker(const SdlWaker&) = delete;
  SdlWaker& operator=(const SdlWaker&) = delete;

  // One wake-up pending is enough however many posts come: a flood of posts must not fill the
  // queue that input events travel in.
  void wake() override {
    if (pending_.exchange(true)) return;
    if (use_fd_.load(std::memory_order_acquire)) {
      const std::uint64_t one = 1;
      if (::write(fd_, &one, sizeof one) == sizeof one) return;
    }
    SDL_Event e{};
    e.type = type_;
    SDL_PushEvent(&e);
  }
  // Cleared before the loop drains the user events, so a post after this wakes it again.
  void taken() {
    if (fd_ >= 0) {
      std::uint64_t n = 0;
      (void)!::read(fd_, &n, sizeof n);
    }
    pending_.store(false);
  }
  std::uint32_t type() const { return type_; }
  int fd() const { return fd_; }
  void use_fd() {
    if (fd_ >= 0) use_fd_.store(true, std::memory_order_release);
  }

 private:
  std::uint32_t type_;
  int fd_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> use_fd_{false};
};

class SdlBackend final : public Backend {
 public:
  SdlBackend(std::shared_ptr<SdlVideo> video, std::uint32_t wake_type)
      : video_(std::move(video)),
        waker_(std::make_shared<SdlWaker>(wake_type)),
        translator_([](WindowId id) -> std::optional<sdl::WindowMetrics> {
          SDL_Window* w = SDL_GetWindowFromID(static_cast<Uint32>(id));
          if (!w) return std::nullopt;
          return metrics_of(w);
        }) {}

  bool wait(std::optional<std::chrono::milliseconds> timeout,
            std::vector<PlatformEvent>& out) override {
    const int ms = !timeout                        ? -1
                   : timeout->count() <= 0         ? 0
                   : timeout->count() > 0x7FFFFFFF ? 0x7FFFFFFF
                                                   : static_cast<int>(timeout->count());
    SDL_Event e;
    if (x11_fd_ >= 0) {
      // What is queued or already readable first; then block on the display connection and the
      // waker together.
      bool any = false;
      while (SDL_PollEvent(&e)) {
        feed(e, out);
        any = true;
      }
      if (!any && ms != 0) {
        pollfd fds[2] = {{x11_fd_, POLLIN, 0}, {waker_->fd(), POLLIN, 0}};
        (void)::poll(fds, 2, ms);
        while (SDL_PollEvent(&e)) feed(e, out);
      }
      waker_->taken();
    } else {
      int got;
      if (ms < 0)
        got = SDL_WaitEvent(&e);
      else if (ms == 0)
        got = SDL_PollEvent(&e);
      else
        got = SDL_WaitEventTimeout(&e, ms);
      while (got) {
        feed(e, out);
        got = SDL_PollEvent(&e);
      }
    }
    translator_.flush(out);
    return true;
  }

  std::shared_ptr<Waker> waker() override { return waker_; }
  Clock::time_point now() override { return Clock::now(); }

  std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& a, std::weak_ptr<RedrawQueue> redraws) override {
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= a.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    const int w = a.inner_size ? sdl_length(a.inner_size->width, 800) : 800;
    const int h = a.inner_size ? sdl_length(a.inner_size->height, 600) : 600;
    SDL_Window* sdl = SDL_CreateWindow(a.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                       SDL_WINDOWPOS_UNDEFINED, w, h, flags);
    if (!sdl) return std::unexpected(std::string(SDL_GetError()));
    auto window = std::make_shared<SdlWindow>(video_, sdl, std::move(redraws));
    translator_.add_window(window->id(), metrics_of(sdl).scale);
    if (x11_fd_ < 0) watch_display(sdl);
    return window;
  }

  std::expected<void, std::string> set_clipboard_text(std::string_view text) override {
    if (SDL_SetClipboardText(std::string(text).c_str()) != 0)
      return std::unexpected(std::string(SDL_GetError()));
    return {};
  }
  std::optional<std::string> clipboard_text() override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s(t);
    SDL_free(t);
    return s;
  }

 private:
  void feed(SDL_Event& e, std::vector<PlatformEvent>& out) {
    if (e.type == waker_->type()) {
      // Cleared before the loop drains the user events, so a post after this wakes it again.
      waker_->taken();
      return;
    }
    translator_.translate(e, out);
    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
  }

  // Under X the loop waits on the display's connection itself (see SdlWaker).
  void watch_display(SDL_Window* w) {
    if (waker_->fd() < 0) return;
    x11_fd_ = sdl::x11_connection_fd(w);
    if (x11_fd_ >= 0) waker_->use_fd();
  }

  std::shared_ptr<SdlVideo> video_;
  std::shared_ptr<SdlWaker> waker_;
  sdl::Translator translator_;
  int x11_fd_ = -1;
};

std::expected<void, std::string> init_video() {
  // SDL would otherwise fall back to an off-screen driver without saying so; a run with no
  // display must fail here instead. SDL_VIDEODRIVER set by the user still wins.
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen && *chosen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
    return {};
  }
  std::string errors;
  for (const char* driver : {"x11", "wayland"}) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return {};
    if (!errors.empty()) errors += "; ";
    errors += std::string(driver) + ": " + SDL_GetError();
  }
  return std::unexpected(errors);
}

}  // namespace

namespace detail {

std::expected<std::unique_ptr<Backend>, EventLoopError> create_platform_backend() {
  if (CREATED.exchange(true))
    return std::unexpected(EventLoopError{EventLoopError::Kind::AlreadyCreated, {}});
  // The process keeps its own signal dispositions (SDL would turn SIGINT into a quit event).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SDL drops a button press that comes within a few milliseconds of the window gaining focus:
  // the click that focuses the window, or one made while the loop was busy, would be lost.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (auto ok = init_video(); !ok)
    return std::unexpected(EventLoopError{EventLoopError::Kind::NoDisplay, ok.error()});
  auto video = std::make_shared<SdlVideo>();
  const Uint32 wake = SDL_RegisterEvents(1);
  if (wake == static_cast<Uint32>(-1))
    return std::unexpected(EventLoopError{EventLoopError::Kind::Os, SDL_GetError()});
  return std::make_unique<SdlBackend>(std::move(video), wake);
}

}  // namespace detail
}  // namespace window
