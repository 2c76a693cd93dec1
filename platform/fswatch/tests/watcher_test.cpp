/*
 * Exercises fswatch::Watcher against real temporary directories. The handler runs on the reader
 * thread, so each test records into a shared Log and waits on its condition variable with a
 * timeout. The watcher is always declared after the Log it reports to, so it is destroyed first
 * and its reader thread is joined before the Log's handler target goes away.
 */
#include "fswatch/watcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the X's in place, so the template lives in a mutable string.
    std::string tmpl = (fs::temp_directory_path() / "fswatch-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing in a destructor.
    fs::remove_all(path, ec);
  }
};

// What the handler saw, shared with the reader thread.
struct Log {
  std::mutex m;
  std::condition_variable cv;
  std::vector<fswatch::Event> events;
  std::vector<std::string> errors;
  std::vector<fswatch::ErrorKind> error_kinds;

  fswatch::Handler handler() {
    // Captures this, so the Log must outlive the watcher. Each call appends under m and then wakes
    // every waiter.
    return [this](std::expected<fswatch::Event, fswatch::Error> r) {
      std::lock_guard lock(m);
      if (r) {
        events.push_back(std::move(*r));
      } else {
        errors.push_back(r.error().text);
        error_kinds.push_back(r.error().kind);
      }
      cv.notify_all();
    };
  }
  // Waits until an event of the kind about the path arrives.
  bool wait_for(fswatch::EventKind kind, const fs::path& p) {
    std::unique_lock lock(m);
    // Records that arrived before the call also count. After five seconds the wait returns false,
    // so a missed event fails the test instead of hanging it.
    return cv.wait_for(lock, 5s, [&] {
      for (auto& e : events)
        for (auto& q : e.paths)
          if (e.kind == kind && q == p) return true;
      return false;
    });
  }
  bool wait_for_error(fswatch::ErrorKind kind) {
    std::unique_lock lock(m);
    // Matches any error of that kind recorded since the last clear().
    return cv.wait_for(lock, 10s, [&] {
      return std::find(error_kinds.begin(), error_kinds.end(), kind) != error_kinds.end();
    });
  }
  // Clears between rounds so a later wait cannot be satisfied by an earlier round's records.
  void clear() {
    std::lock_guard lock(m);
    events.clear();
    errors.clear();
    error_kinds.clear();
  }
};

void write_file(const fs::path& p, const std::string& text) {
  // The temporary stream closes at the end of the statement, so each call also produces a
  // close-after-write.
  std::ofstream(p, std::ios::binary) << text;
}

TEST(Watcher, ReportsCreateModifyRenameAndRemoveInTheWatchedDirectory) {
  TempDir dir;
  auto log = std::make_shared<Log>();
  auto w = fswatch::Watcher::create(log->handler());
  ASSERT_TRUE(w) << w.error().text;
  ASSERT_TRUE(w->watch(dir.path));

  const fs::path target = dir.path / "config.json";
  const fs::path tmp = dir.path / "config.json.tmp";
  write_file(target, "{}");
  EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, target));
  // The Modify comes from the write or the close after it.
  EXPECT_TRUE(log->wait_for(fswatch::EventKind::Modify, target));

  // A save through a temporary file: the rename shows up as a creation of the
  // target and a removal of the temporary name.
  write_file(tmp, "{\"a\":1}");
  // The rename reports the moved-from name as Remove and the moved-to name as Create.
  fs::rename(tmp, target);
  EXPECT_TRUE(log->wait_for(fswatch::EventKind::Remove, tmp));
  {
    std::lock_guard lock(log->m);
    log->events.clear();
  }
  // Wait for the creation after the clear: inotify kept the order.
  write_file(tmp, "{\"a\":2}");
  fs::rename(tmp, target);
  EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, target));

  fs::remove(target);
  EXPECT_TRUE(log->wait_for(fswatch::EventKind::Remove, target));
  // Held to the end of the test, so the check of errors sees a settled list.
  std::lock_guard lock(log->m);
  EXPECT_TRUE(log->errors.empty());
}

TEST(Watcher, IsNotRecursive) {
  TempDir dir;
  fs::create_directory(dir.path / "sub");
  auto log = std::make_shared<Log>();
  auto w = fswatch::Watcher::create(log->handler());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->watch(dir.path));
  write_file(dir.path / "sub" / "inner", "x");
  // Written after inner, so once marker's creation arrives, anything inner could have caused has
  // already been handled in order.
  write_file(dir.path / "marker", "x");
  ASSERT_TRUE(log->wait_for(fswatch::EventKind::Create, dir.path / "marker"));
  std::lock_guard lock(log->m);
  for (auto& e : log->events)
    for (auto& p : e.paths) EXPECT_NE(p, dir.path / "sub" / "inner");
}

TEST(Watcher, RefusesMissingDirectoriesAndPlainFiles) {
  TempDir dir;
  write_file(dir.path / "file", "x");
  auto log = std::make_shared<Log>();
  auto w = fswatch::Watcher::create(log->handler());
  ASSERT_TRUE(w);
  // The walk fails on the missing name with lstat, and on the file with ENOTDIR, so neither is
  // added.
  EXPECT_FALSE(w->watch(dir.path / "missing"));
  EXPECT_FALSE(w->watch(dir.path / "file"));
}

TEST(Watcher, ReleasingTheWatcherEndsTheThreadAndReleasesTheHandler) {
  TempDir dir;
  auto log = std::make_shared<Log>();
  {
    auto w = fswatch::Watcher::create(log->handler());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->watch(dir.path));
    // The state lives behind a pointer, so the reader thread's pointer stays valid after the move.
    auto moved = std::move(*w);  // the watch survives a move
    write_file(dir.path / "a", "x");
    EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, dir.path / "a"));
  }
  std::weak_ptr<int> alive;
  {
    auto token = std::make_shared<int>(0);
    alive = token;
    // The handler holds the only other owner of token. Destroying the watcher must release it,
    // which expires the weak_ptr.
    auto w = fswatch::Watcher::create([token](auto) {});
    ASSERT_TRUE(w);
  }
  EXPECT_TRUE(alive.expired());
}

TEST(Watcher, FollowsADirectoryThatIsRemovedAndCreatedAgain) {
  TempDir root;
  const fs::path dir = root.path / "outer" / "config";
  fs::create_directories(dir);
  auto log = std::make_shared<Log>();
  auto w = fswatch::Watcher::create(log->handler());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->watch(dir));

  // Once with only the directory gone, once with its parent gone as well.
  for (const fs::path& removed : {dir, dir.parent_path()}) {
    log->clear();
    fs::remove_all(removed);
    // The watcher reports the loss as a Removed error and keeps waiting on the path.
    ASSERT_TRUE(log->wait_for_error(fswatch::ErrorKind::Removed)) << removed;
    fs::create_directories(dir);
    // Written at once: it may land before the watch is back, and is reported
    // either way.
    write_file(dir / "early", "x");
    EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, dir / "early")) << removed;
    write_file(dir / "late", "x");
    EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, dir / "late")) << removed;
    std::lock_guard lock(log->m);
    // Every event must be about the watched path or one of its direct entries, never outer or
    // other directories.
    for (auto& e : log->events)
      for (auto& p : e.paths) EXPECT_TRUE(p == dir || p.parent_path() == dir) << p;
  }

  // Moved away: the path is followed, not the moved directory.
  log->clear();
  // After the rename, the path is what counts. Creating it again must give events under dir, not
  // under elsewhere.
  fs::rename(dir, root.path / "elsewhere");
  ASSERT_TRUE(log->wait_for_error(fswatch::ErrorKind::Removed));
  fs::create_directory(dir);
  write_file(dir / "again", "x");
  EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, dir / "again"));
}

// The watch follows the path: whatever comes to stand at it, through a moved
// ancestor or a symbolic link removed or retargeted, is what gets watched.
TEST(Watcher, FollowsThePathWhenWhatItNamesChanges) {
  struct Case {
    const char* name;
    // Builds the tree under the root; returns where the directory the path
    // names lives once the change is made.
    std::function<fs::path(const fs::path&)> build;
    // Makes the path name a directory holding "config.json"; the old one lives on.
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Case> cases = {
      {"ancestor moved away and made again",
       [](const fs::path& r) {
         fs::create_directories(r / "home/.config/druv");
         // Returns where the original druv ends up after .config is renamed to .config.bak.
         return r / "home/.config.bak/druv";
       },
       [](const fs::path& r) {
         fs::rename(r / "home/.config", r / "home/.config.bak");
         fs::create_directories(r / "home/.config/druv");
         write_file(r / "home/.config/druv/config.json", "{}");
       }},
      {"relative link removed, a directory made in its place",
       [](const fs::path& r) {
         fs::create_directories(r / "real/druv");
         fs::create_directories(r / "home/.config");
         // The link is relative to home/.config, and the walk splices its parts into the rest of
         // the path.
         fs::create_directory_symlink("../../real/druv", r / "home/.config/druv");
         return r / "real/druv";
       },
       [](const fs::path& r) {
         fs::remove(r / "home/.config/druv");
         fs::create_directory(r / "home/.config/druv");
         write_file(r / "home/.config/druv/config.json", "{}");
       }},
      {"link retargeted by a rename over it",
       [](const fs::path& r) {
         fs::create_directories(r / "a/druv");
         fs::create_directories(r / "b/druv");
         write_file(r / "b/druv/config.json", "{}");
         fs::create_directories(r / "home/.config");
         fs::create_directory_symlink(r / "a/druv", r / "home/.config/druv");
         return r / "a/druv";
       },
       [](const fs::path& r) {
         fs::create_directory_symlink(r / "b/druv", r / "home/.config/druv.new");
         // The rename over the old link is a moved-to event on the guarded name druv, which makes
         // the watcher look the path up again.
         fs::rename(r / "home/.config/druv.new", r / "home/.config/druv");
       }},
      {"linked ancestor retargeted",
       [](const fs::path& r) {
         fs::create_directories(r / "a/druv");
         fs::create_directories(r / "b/druv");
         write_file(r / "b/druv/config.json", "{}");
         fs::create_directories(r / "home");
         // Here .config itself is the link, so the guard that notices the change is the one on
         // home.
         fs::create_directory_symlink("../a", r / "home/.config");
         return r / "a/druv";
       },
       [](const fs::path& r) {
         fs::remove(r / "home/.config");
         fs::create_directory_symlink("../b", r / "home/.config");
       }},
  };
  // Each case gets a fresh root and watcher, both destroyed at the end of the iteration.
  for (const auto& c : cases) {
    TempDir root;
    const fs::path old_dir = c.build(root.path);
    const fs::path watched = root.path / "home/.config/druv";
    auto log = std::make_shared<Log>();
    auto w = fswatch::Watcher::create(log->handler());
    ASSERT_TRUE(w) << c.name;
    ASSERT_TRUE(w->watch(watched)) << c.name;
    c.change(root.path);
    // What the old directory sees is no longer about the path.
    write_file(old_dir / "stray", "x");
    write_file(watched / "late", "x");
    EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, watched / "late")) << c.name;
    // In the link cases, config.json already existed before the new directory was watched. It is
    // expected through the created-entry listing the watcher sends for a newly watched directory.
    EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, watched / "config.json")) << c.name;
    std::lock_guard lock(log->m);
    EXPECT_NE(
        std::find(log->error_kinds.begin(), log->error_kinds.end(), fswatch::ErrorKind::Removed),
        log->error_kinds.end())
        << c.name;
    for (auto& e : log->events)
      for (auto& p : e.paths) EXPECT_NE(p.filename(), "stray") << c.name;
  }
}

TEST(Watcher, ReportsAnOverflowOfTheEventQueue) {
  TempDir dir;
  std::mutex gate;
  // The test holds the gate, so the handler blocks on its first event and the reader stops
  // draining the kernel queue.
  std::unique_lock closed(gate);
  auto log = std::make_shared<Log>();
  auto inner = log->handler();
  // The first event holds the reader thread until the queue has overflowed.
  auto w =
      fswatch::Watcher::create([&gate, inner](std::expected<fswatch::Event, fswatch::Error> r) {
        std::lock_guard wait(gate);
        inner(std::move(r));
      });
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->watch(dir.path));
  // Falls back to 16384 if the limit cannot be read.
  long limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  // Each file gives a creation and a close after writing.
  for (long i = 0; i < limit / 2 + 1000; ++i) write_file(dir.path / std::to_string(i), "");
  // Releasing the gate lets the reader drain the queue and reach the overflow marker.
  closed.unlock();
  EXPECT_TRUE(log->wait_for_error(fswatch::ErrorKind::Overflow));
}

TEST(Watcher, AThrowingHandlerIsToldAndKeepsReceiving) {
  TempDir dir;
  auto log = std::make_shared<Log>();
  auto inner = log->handler();
  auto w = fswatch::Watcher::create([inner](std::expected<fswatch::Event, fswatch::Error> r) {
    // Throws for every event about boom. Each throw is caught by the watcher and handed back as an
    // error, which takes the else branch in inner.
    if (r && r->paths.front().filename() == "boom") throw std::runtime_error("handler failed");
    inner(std::move(r));
  });
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->watch(dir.path));
  write_file(dir.path / "boom", "x");
  write_file(dir.path / "after", "x");
  // The later event still arriving shows the reader thread survived the throw.
  EXPECT_TRUE(log->wait_for(fswatch::EventKind::Create, dir.path / "after"));
  std::lock_guard lock(log->m);
  ASSERT_FALSE(log->errors.empty());
  EXPECT_NE(log->errors.front().find("handler failed"), std::string::npos);
}

}  // namespace
