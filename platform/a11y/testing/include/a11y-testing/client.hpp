#pragma once
// A screen reader for tests: a private session bus on which the desktop's accessibility bus
// launcher and registry start by D-Bus activation, as on a desktop, and a client process that reads
// and acts through the desktop's AT-SPI client library, one command per line (see atspi_client.py).
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

extern char** environ;

namespace a11y_testing {

// While it lives, this process's session bus is a private one (DBUS_SESSION_BUS_ADDRESS), with a
// private runtime directory (XDG_RUNTIME_DIR) where the accessibility bus puts its socket, so
// parallel runs stay apart. Children started meanwhile inherit both.
class PrivateBus {
 public:
  PrivateBus() {
    char dir[] = "/tmp/a11y-bus-XXXXXX";
    if (!::mkdtemp(dir)) return;
    dir_ = dir;
    if (const char* before = std::getenv("XDG_RUNTIME_DIR")) runtime_dir_ = before;
    if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) session_ = before;
    ::setenv("XDG_RUNTIME_DIR", dir, 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    // Without a display the accessibility bus launcher, started by this daemon, does not announce
    // its address on the X server's root window, which every test under one X server shares.
    FILE* p = ::popen(
        "env -u DISPLAY -u WAYLAND_DISPLAY dbus-daemon --session --fork --print-address=1 "
        "--print-pid=1",
        "r");
    if (!p) return;
    char address[512] = {}, pid[32] = {};
    const bool read = std::fgets(address, sizeof address, p) && std::fgets(pid, sizeof pid, p);
    ::pclose(p);
    if (!read) return;
    address[std::strcspn(address, "\n")] = 0;
    address_ = address;
    daemon_ = std::atoi(pid);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  }
  ~PrivateBus() {
    // The accessibility bus and the registry end with the session bus they were started from.
    if (daemon_ > 0) ::kill(daemon_, SIGTERM);
    restore("DBUS_SESSION_BUS_ADDRESS", session_);
    restore("XDG_RUNTIME_DIR", runtime_dir_);
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool up() const { return daemon_ > 0; }
  const std::string& address() const { return address_; }
  const std::string& runtime_dir() const { return dir_; }

 private:
  static void restore(const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  std::string dir_, address_;
  std::optional<std::string> runtime_dir_, session_;
  pid_t daemon_ = 0;
};

// The client process: one command per line in, one JSON answer per line out.
class Client {
 public:
  Client() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(A11Y_CLIENT), nullptr};
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Client() { quit(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  nlohmann::json ask(const std::string& command) {
    if (!to_ || !from_) return nlohmann::json{{"error", "no client"}};
    std::fprintf(to_, "%s\n", command.c_str());
    std::fflush(to_);
    std::string line;
    for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
    return nlohmann::json::parse(line, nullptr, false);
  }

  // Ends the client as a screen reader that quits: its connection goes away.
  void quit() {
    if (to_) std::fclose(std::exchange(to_, nullptr));
    if (from_) std::fclose(std::exchange(from_, nullptr));
    if (pid_ > 0) ::waitpid(std::exchange(pid_, 0), nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace a11y_testing
