#include "fatal/fatal.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace fatal {
namespace {

std::atomic<Hook> HOOK{&print};

}  // namespace

Hook set_hook(Hook hook) { return HOOK.exchange(hook ? hook : &print); }

void print(std::string_view label, std::string_view detail) {
  std::string line;
  line.reserve(label.size() + detail.size() + 3);
  line.append(label).append(": ").append(detail).push_back('\n');
  // One write, so lines of threads failing together do not interleave; nothing is left to do if
  // standard error is gone.
  for (std::string_view rest = line; !rest.empty();) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void fatal(std::string_view label, std::string_view detail) {
  HOOK.load()(label, detail);
  std::abort();
}

}  // namespace fatal
