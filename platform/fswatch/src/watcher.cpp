#include "fswatch/watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace fswatch {
namespace {

Error errno_error(const char* what, int err) {
  return Error{std::string(what) + ": " + std::generic_category().message(err)};
}

constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE |
                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_ONLYDIR;

EventKind classify(uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return EventKind::Create;
  if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF)) return EventKind::Remove;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) return EventKind::Modify;
  if (mask & IN_ACCESS) return EventKind::Access;
  return EventKind::Other;
}

}  // namespace

struct Watcher::Impl {
  int inotify_fd = -1;
  int stop_fd = -1;
  Handler handler;
  std::mutex mutex;  // guards dirs
  std::map<int, std::filesystem::path> dirs;
  std::thread reader;
  // Large enough for many events; aligned as the kernel expects.
  alignas(inotify_event) char buf[64 * 1024];

  ~Impl() {
    if (reader.joinable()) {
      uint64_t one = 1;
      // A failed write cannot happen on a valid eventfd short of overflow.
      [[maybe_unused]] ssize_t n = ::write(stop_fd, &one, sizeof one);
      reader.join();
    }
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void dispatch(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      handler(std::unexpected(Error{"inotify: event queue overflowed, events were lost"}));
      return;
    }
    if (ev.mask & IN_IGNORED) {
      std::lock_guard lock(mutex);
      dirs.erase(ev.wd);
      return;
    }
    std::filesystem::path dir;
    {
      std::lock_guard lock(mutex);
      auto it = dirs.find(ev.wd);
      if (it == dirs.end()) return;
      dir = it->second;
    }
    Event out;
    out.kind = classify(ev.mask);
    if (ev.len > 0 && ev.name[0] != '\0') {
      out.paths.push_back(dir / std::string(ev.name, ::strnlen(ev.name, ev.len)));
    } else {
      out.paths.push_back(dir);
    }
    handler(std::move(out));
  }

  void run() {
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        handler(std::unexpected(errno_error("poll", errno)));
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        handler(std::unexpected(Error{"inotify: descriptor failed"}));
        return;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t n = ::read(inotify_fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        handler(std::unexpected(errno_error("read inotify", errno)));
        return;
      }
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        ssize_t size = static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (off + size > n) break;  // the kernel never splits an event
        dispatch(*ev);
        off += size;
      }
    }
  }
};

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Watcher::Watcher(Watcher&&) noexcept = default;
Watcher& Watcher::operator=(Watcher&&) noexcept = default;
Watcher::~Watcher() = default;

std::expected<Watcher, Error> Watcher::create(Handler handler) {
  if (!handler) return std::unexpected(Error{"no event handler"});
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return std::unexpected(errno_error("inotify_init1", errno));
  impl->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) return std::unexpected(errno_error("eventfd", errno));
  try {
    impl->reader = std::thread([p = impl.get()] { p->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(Error{std::string("reader thread: ") + e.what()});
  }
  return Watcher(std::move(impl));
}

std::expected<void, Error> Watcher::watch(const std::filesystem::path& dir) {
  // The mutex is held across the call so that the reader never sees a
  // descriptor it cannot map to its directory.
  std::lock_guard lock(impl_->mutex);
  int wd = ::inotify_add_watch(impl_->inotify_fd, dir.c_str(), kMask);
  if (wd < 0) return std::unexpected(errno_error(("watch " + dir.string()).c_str(), errno));
  impl_->dirs[wd] = dir;
  return {};
}

}  // namespace fswatch
