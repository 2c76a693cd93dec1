#include "fswatch/watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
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

// A watched directory: everything about its entries. It replaces what the
// directory was watched for before; as it holds every bit a guard asks for,
// a guard on the same directory loses nothing.
constexpr uint32_t MASK = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE |
                          IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                          IN_DONT_FOLLOW;
// A directory on the way to a watched path: only names coming and going.
// Added to whatever the directory is already watched for.
constexpr uint32_t GUARD_MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_MASK_ADD;

EventKind classify(uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return EventKind::Create;
  if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF)) return EventKind::Remove;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) return EventKind::Modify;
  if (mask & IN_ACCESS) return EventKind::Access;
  return EventKind::Other;
}

}  // namespace

struct Watcher::Impl {
  // A path the caller asked to watch. What it names is found again whenever
  // something on the way to it changes.
  struct Target {
    fs::path shown;     // as the caller gave it; reported paths start with it
    fs::path absolute;  // made absolute once, never resolved
    int wd = -1;        // watch of the directory it names now; -1 while it names none
  };
  // One watch descriptor (one directory: the kernel gives one per inode) and
  // what it is for.
  struct Use {
    std::vector<std::size_t> targets;  // the targets that name this directory
    std::set<std::string> names;       // entries whose change may change what a target names
  };

  int inotify_fd = -1;
  int stop_fd = -1;
  Handler handler;
  // Guards targets and watches.
  std::mutex mutex;
  std::vector<Target> targets;
  std::map<int, Use> watches;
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

  // Watches `dir` for changes of its entry `name`. A directory that cannot be
  // watched (no read access) is passed through unguarded.
  void guard(const fs::path& dir, const std::string& name, std::map<int, Use>& uses) {
    int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), GUARD_MASK);
    if (wd >= 0) uses[wd].names.insert(name);
  }

  // Looks the path up one component at a time, following symbolic links
  // here rather than in the kernel, and guards each directory before looking
  // a name up in it: whatever later changes what the path names, a move or
  // removal of an ancestor or a link retargeted, is then an event on one of
  // those guards. Returns the watch on the directory the path names, or -1
  // with `err` set when it names none.
  int walk(std::size_t index, const fs::path& path, std::map<int, Use>& uses, int& err) {
    std::deque<std::string> rest;
    for (const auto& c : path.relative_path()) rest.push_back(c.string());
    fs::path at = path.root_path();
    int links = 0;
    while (!rest.empty()) {
      std::string name = std::move(rest.front());
      rest.pop_front();
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        at = at.parent_path();
        continue;
      }
      guard(at, name, uses);
      const fs::path next = at / name;
      struct stat st {};
      if (::lstat(next.c_str(), &st) != 0) {
        err = errno;
        return -1;
      }
      if (S_ISLNK(st.st_mode)) {
        // As many links as the kernel follows in one lookup.
        if (++links > 40) {
          err = ELOOP;
          return -1;
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(next, ec);
        if (ec) {
          err = ec.value();
          return -1;
        }
        std::vector<std::string> parts;
        for (const auto& c : link.relative_path()) parts.push_back(c.string());
        rest.insert(rest.begin(), parts.begin(), parts.end());
        if (link.is_absolute()) at = link.root_path();
        continue;
      }
      if (!S_ISDIR(st.st_mode)) {
        err = ENOTDIR;
        return -1;
      }
      at = next;
    }
    int wd = ::inotify_add_watch(inotify_fd, at.c_str(), MASK);
    if (wd < 0) {
      err = errno;
      return -1;
    }
    uses[wd].targets.push_back(index);
    return wd;
  }

  // A target whose path came to name another directory, or none, or one again.
  struct Change {
    fs::path shown;
    bool lost = false;  // it named a directory before
    bool back = false;  // it names one now
  };

  // Called with the mutex held. Looks every target up again, moves the
  // watches to what the paths name now, and drops those no longer needed.
  std::vector<Change> resolve() {
    std::map<int, Use> uses;
    std::vector<Change> changes;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      int err = 0;
      const int wd = walk(i, targets[i].absolute, uses, err);
      if (wd != targets[i].wd)
        changes.push_back(Change{targets[i].shown, targets[i].wd >= 0, wd >= 0});
      targets[i].wd = wd;
    }
    for (const auto& [wd, use] : watches)
      if (!uses.contains(wd)) ::inotify_rm_watch(inotify_fd, wd);
    watches = std::move(uses);
    return changes;
  }

  // Reports what each change means to the handler: a path that stopped
  // naming its directory, and each entry of a directory newly watched, as
  // they may have appeared while nothing watched them.
  void report(const std::vector<Change>& changes) {
    for (const auto& c : changes) {
      if (c.lost && c.back) {
        deliver(std::unexpected(Error{
            "watched path " + c.shown.string() + " names another directory now; watching that one",
            ErrorKind::Removed}));
      } else if (c.lost) {
        deliver(std::unexpected(Error{
            "watched directory " + c.shown.string() + " went away; waiting for it to reappear",
            ErrorKind::Removed}));
      }
      if (!c.back) continue;
      std::error_code ec;
      for (fs::directory_iterator it(c.shown, ec), end; !ec && it != end; it.increment(ec))
        deliver(Event{EventKind::Create, {it->path()}});
    }
  }

  void dispatch(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      // Any change may have gone unseen: every path is looked up again.
      std::vector<Change> changes;
      {
        std::lock_guard lock(mutex);
        changes = resolve();
      }
      deliver(std::unexpected(
          Error{"inotify: event queue overflowed, events were lost", ErrorKind::Overflow}));
      report(changes);
      return;
    }
    std::vector<fs::path> dirs;
    std::vector<Change> changes;
    {
      std::lock_guard lock(mutex);
      auto it = watches.find(ev.wd);
      if (it == watches.end()) return;  // a watch already given up
      for (std::size_t i : it->second.targets) dirs.push_back(targets[i].shown);
      const bool self = ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT);
      const bool guarded =
          ev.len > 0 && it->second.names.contains(std::string(ev.name, ::strnlen(ev.name, ev.len)));
      if (self || guarded) changes = resolve();
    }
    if (!(ev.mask & IN_IGNORED)) {
      for (const auto& dir : dirs) {
        Event out;
        out.kind = classify(ev.mask);
        if (ev.len > 0 && ev.name[0] != '\0') {
          out.paths.push_back(dir / std::string(ev.name, ::strnlen(ev.name, ev.len)));
        } else {
          out.paths.push_back(dir);
        }
        deliver(std::move(out));
      }
    }
    report(changes);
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
  std::error_code ec;
  fs::path absolute = fs::absolute(dir, ec);
  if (ec) return std::unexpected(errno_error(("watch " + dir.string()).c_str(), ec.value()));
  // The mutex is held across the lookup so that the reader never sees a
  // descriptor it cannot map to its path.
  std::lock_guard lock(impl_->mutex);
  std::map<int, Impl::Use> uses;
  int err = 0;
  const int wd = impl_->walk(impl_->targets.size(), absolute, uses, err);
  if (wd < 0) {
    for (const auto& [w, use] : uses)
      if (!impl_->watches.contains(w)) ::inotify_rm_watch(impl_->inotify_fd, w);
    return std::unexpected(errno_error(("watch " + dir.string()).c_str(), err));
  }
  for (auto& [w, use] : uses) {
    auto& into = impl_->watches[w];
    into.targets.insert(into.targets.end(), use.targets.begin(), use.targets.end());
    into.names.merge(use.names);
  }
  impl_->targets.push_back(Impl::Target{dir, std::move(absolute), wd});
  return {};
}

}  // namespace fswatch
