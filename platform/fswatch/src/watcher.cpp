#include "fswatch/watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace fswatch {
namespace {

namespace fs = std::filesystem;

Error errno_error(const char* what, int err) {
  return Error{std::string(what) + ": " + std::generic_category().message(err)};
}

constexpr uint32_t MASK = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE |
                          IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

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
  // Guards the three sets of watches below.
  std::mutex mutex;
  // Directories being watched, by watch descriptor.
  std::map<int, fs::path> dirs;
  // Watched directories that went away, waiting for their path to reappear.
  std::vector<fs::path> missing;
  // Watches on the nearest existing ancestor of each missing directory; their
  // events are not reported, they only trigger another attempt.
  std::set<int> ancestors;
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

  // The handler belongs to the caller: whatever it throws stays on this
  // thread, reported to it once as an error.
  void deliver(std::expected<Event, Error> r) {
    std::string what;
    try {
      handler(std::move(r));
      return;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown exception";
    }
    try {
      handler(std::unexpected(Error{"event handler threw: " + what}));
    } catch (...) {}
  }

  // Called with the mutex held. Watches again each missing directory that
  // exists now, and keeps one ancestor watch per directory still missing.
  // Returns the directories watched again.
  std::vector<fs::path> rearm() {
    std::vector<fs::path> back;
    // A level may be created while the level above it is being watched; until
    // the missing directories and their nearest ancestors stop changing, such
    // a creation could have gone unseen, so look again.
    do watch_existing(back);
    while (watch_ancestors());
    return back;
  }

  void watch_existing(std::vector<fs::path>& back) {
    for (auto it = missing.begin(); it != missing.end();) {
      int wd = ::inotify_add_watch(inotify_fd, it->c_str(), MASK);
      if (wd >= 0) {
        dirs[wd] = *it;
        back.push_back(*it);
        it = missing.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Returns whether the set of ancestor watches changed.
  bool watch_ancestors() {
    std::set<int> needed;
    for (const auto& dir : missing) {
      for (fs::path a = dir.parent_path(); !a.empty(); a = a.parent_path()) {
        int wd = ::inotify_add_watch(inotify_fd, a.c_str(), MASK);
        if (wd >= 0) {
          needed.insert(wd);
          break;
        }
        if (a == a.parent_path()) break;
      }
    }
    for (int wd : ancestors)
      if (!needed.contains(wd) && !dirs.contains(wd)) ::inotify_rm_watch(inotify_fd, wd);
    const bool changed = needed != ancestors;
    ancestors = std::move(needed);
    return changed;
  }

  // After an overflow any removal may have gone unseen: each watched path is
  // looked up again, and a directory replaced meanwhile is watched anew.
  std::vector<fs::path> resync() {
    std::map<int, fs::path> now;
    for (const auto& [wd, dir] : dirs) {
      int fresh = ::inotify_add_watch(inotify_fd, dir.c_str(), MASK);
      if (fresh < 0) {
        missing.push_back(dir);
        continue;
      }
      if (fresh != wd) ::inotify_rm_watch(inotify_fd, wd);
      now[fresh] = dir;
    }
    dirs = std::move(now);
    return rearm();
  }

  // Reports each entry of a directory watched again: they may have appeared
  // while nothing watched it.
  void report_entries(const std::vector<fs::path>& back) {
    for (const auto& dir : back) {
      std::error_code ec;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        deliver(Event{EventKind::Create, {it->path()}});
    }
  }

  void dispatch(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      std::vector<fs::path> back;
      {
        std::lock_guard lock(mutex);
        back = resync();
      }
      deliver(std::unexpected(
          Error{"inotify: event queue overflowed, events were lost", ErrorKind::Overflow}));
      report_entries(back);
      return;
    }
    std::filesystem::path dir;
    std::vector<fs::path> back;
    bool removed = false;
    {
      std::lock_guard lock(mutex);
      const bool ancestor = ancestors.contains(ev.wd);
      auto it = dirs.find(ev.wd);
      if (ev.mask & IN_IGNORED) {
        if (ancestor) ancestors.erase(ev.wd);
        if (it != dirs.end()) {
          dir = it->second;
          dirs.erase(it);
          missing.push_back(dir);
          removed = true;
        }
        if (ancestor || removed) back = rearm();
      } else {
        if (ancestor && (ev.mask & (IN_CREATE | IN_MOVED_TO))) back = rearm();
        if (it == dirs.end()) {
          if (back.empty()) return;
        } else {
          dir = it->second;
          // A directory moved away keeps its watch under the old path; drop
          // it so that the path is followed instead.
          if (ev.mask & IN_MOVE_SELF) ::inotify_rm_watch(inotify_fd, ev.wd);
        }
      }
    }
    if (removed) {
      deliver(std::unexpected(
          Error{"watched directory " + dir.string() + " went away; waiting for it to reappear",
                ErrorKind::Removed}));
    } else if (!dir.empty() && !(ev.mask & IN_IGNORED)) {
      Event out;
      out.kind = classify(ev.mask);
      if (ev.len > 0 && ev.name[0] != '\0') {
        out.paths.push_back(dir / std::string(ev.name, ::strnlen(ev.name, ev.len)));
      } else {
        out.paths.push_back(dir);
      }
      deliver(std::move(out));
    }
    report_entries(back);
  }

  void run() {
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        deliver(std::unexpected(errno_error("poll", errno)));
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        deliver(std::unexpected(Error{"inotify: descriptor failed"}));
        return;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t n = ::read(inotify_fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        deliver(std::unexpected(errno_error("read inotify", errno)));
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
  int wd = ::inotify_add_watch(impl_->inotify_fd, dir.c_str(), MASK);
  if (wd < 0) return std::unexpected(errno_error(("watch " + dir.string()).c_str(), errno));
  impl_->dirs[wd] = dir;
  return {};
}

}  // namespace fswatch
