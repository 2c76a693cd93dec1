#pragma once
// A program started as a child process, its standard error in a file, waited for with a limit.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test-support/wait.hpp"

namespace test_support {

struct Launch {
  std::string program;
  std::vector<std::string> args = {};
  std::filesystem::path cwd = ".";
  std::filesystem::path stderr_path = "/dev/null";
  // Inherited variables left out; every name in `set` is left out as well and then set.
  std::vector<std::string> unset = {};
  std::map<std::string, std::string> set = {};
};

class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();  // kills a child still running

  // The exit code, 128 + the signal that ended it, or -1 after killing a child that outlived
  // `limit`.
  int wait(std::chrono::milliseconds limit = PATIENCE);
  std::string stderr_text() const;
  // Standard error once it holds `text`, or as it stands when `limit` has passed.
  std::string stderr_with(const std::string& text,
                          std::chrono::milliseconds limit = PATIENCE) const;
  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

 private:
  void stop();
  friend Child launch(const Launch& how);
  pid_t pid_ = 0;
  std::filesystem::path stderr_path_;
};

// A child that could not be started has started() false.
Child launch(const Launch& how);

// Runs `program` to its end (standard error discarded) and gives its exit code as wait() does.
int run(const std::string& program, std::vector<std::string> args);

}  // namespace test_support
