// A thin directory watcher over inotify: one inotify instance and one reader
// thread per watcher; the handler runs on that thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fswatch {

enum class EventKind {
  Create,  // a name appeared, including a rename onto it
  Modify,  // contents or metadata changed
  Remove,  // a name went away, including a rename away from it
  Access,
  Other,
};

struct Event {
  EventKind kind = EventKind::Other;
  // The watched directory joined with the entry's name, or the directory
  // itself for events about the directory.
  std::vector<std::filesystem::path> paths;
};

enum class ErrorKind {
  Failed,    // the watcher could not do what was asked, or stopped
  Overflow,  // the kernel dropped events: anything may have changed
  Removed,   // a watched path stopped naming its directory; what it names next is watched
};

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::Failed;
  const std::string& display() const { return text; }
};

// Called once per event, or once per error the watcher hits while running.
// An exception leaving the handler is caught on the reader thread and handed
// back to the handler as an error.
using Handler = std::function<void(std::expected<Event, Error>)>;

class Watcher {
 public:
  // Opens the inotify instance and starts the reader thread.
  static std::expected<Watcher, Error> create(Handler handler);

  // Adds a non-recursive watch on the directory a path names. The path is
  // what is watched, not the directory: whenever the path stops naming it
  // (the directory or an ancestor removed or moved away, a symbolic link on
  // the way removed or retargeted) the watcher reports it, and as soon as the
  // path names a directory again it watches that one, reporting each entry
  // already in it as created.
  std::expected<void, Error> watch(const std::filesystem::path& dir);

  Watcher(Watcher&&) noexcept;
  Watcher& operator=(Watcher&&) noexcept;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  // Stops and joins the reader thread, then releases the handler. Must not be
  // called from inside the handler.
  ~Watcher();

  struct Impl;

 private:
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace fswatch
