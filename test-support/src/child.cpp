/*
 * Starts a program as a child process and owns it until it is reaped. The caller can pass extra
 * arguments, environment changes, a working directory and a file that receives the child's stderr.
 * `launch` fills in a `Child`'s pid and stderr path. `wait`, `stop` and the destructor each reap
 * the process and then zero the pid, so it is reaped exactly once. A pid of 0 means there is no
 * process.
 */
#include "test-support/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace test_support {

// The moved-from object gets pid 0, so its destructor kills nothing.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), stderr_path_(std::move(other.stderr_path_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Kills and reaps this object's own child before taking over the other one, so the old process
    // is not left running.
    stop();
    pid_ = std::exchange(other.pid_, 0);
    stderr_path_ = std::move(other.stderr_path_);
  }
  return *this;
}

Child::~Child() { stop(); }

// Sending SIGKILL and then calling waitpid reaps the child, so no zombie is left. Zeroing the pid
// makes later calls do nothing.
void Child::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

// The result is the exit code, 128 plus the signal number if a signal ended the child, or -1 if
// there is no child or the limit passed. For example, a child killed by SIGTERM (15) gives 143. On
// timeout the child is killed and reaped.
int Child::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = 0;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Child::stderr_text() const {
  std::ifstream f(stderr_path_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Child::stderr_with(const std::string& text, std::chrono::milliseconds limit) const {
  std::string now;
  // Returns the last text read even if the wanted text never appears, so the caller can see what
  // the child did write.
  wait_until([&] { return (now = stderr_text()).find(text) != std::string::npos; }, limit);
  return now;
}

Child launch(const Launch& how) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    // A variable's name is the part before '='. Entries named in `set` or `unset` are dropped, and
    // `set` entries are appended afterwards.
    const std::string name = v.substr(0, v.find('='));
    if (how.set.contains(name) ||
        std::find(how.unset.begin(), how.unset.end(), name) != how.unset.end())
      continue;
    env.push_back(v);
  }
  for (const auto& [k, v] : how.set) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{how.program};
  args.insert(args.end(), how.args.begin(), how.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, how.cwd.c_str());
  // The child's stderr (fd 2) goes to this file, which is created or truncated with mode 0600.
  posix_spawn_file_actions_addopen(&fa, 2, how.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  Child c;
  c.stderr_path_ = how.stderr_path;
  // If the spawn fails, the pid stays 0, so `wait` returns -1.
  if (posix_spawn(&c.pid_, how.program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
    c.pid_ = 0;
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

int run(const std::string& program, std::vector<std::string> args) {
  Child c = launch({.program = program, .args = std::move(args)});
  return c.wait();
}

}  // namespace test_support
