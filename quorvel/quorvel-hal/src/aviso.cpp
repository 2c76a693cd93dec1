#include "quorvel-hal/aviso.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace aviso {
namespace {

// Set by the first notice that fails with a broken pipe; never cleared. Only this file writes it.
std::atomic<bool> ENMUDECIDO{false};

}  // namespace

bool enmudecido() { return ENMUDECIDO.load(); }

void ignorar_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

namespace detail {

void volcar(int fd, fmt::string_view format, fmt::format_args args) {
  ignorar_sigpipe();
  // stdio's lock on stderr is the one every writer of the process takes (and it
  // is recursive), so holding it for the whole line keeps the line together.
  flockfile(stderr);
  int error = 0;
  try {
    fmt::memory_buffer line;
    fmt::vformat_to(std::back_inserter(line), format, args);
    line.push_back('\n');
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  } catch (...) {
    // A formatting failure loses this notice only.
  }
  funlockfile(stderr);
  if (error == EPIPE) ENMUDECIDO.exchange(true);
}

}  // namespace detail
}  // namespace aviso
