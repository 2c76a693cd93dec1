#pragma once

// The one way out for a failure nobody can recover from: a broken invariant or an unrecoverable
// start-up step. The message goes to standard error as one line, then the process ends.

#include <string_view>

namespace fatal {

// Called with the failure; the default prints "<label>: <detail>" on standard error. A hook that
// returns hands over to std::abort().
using Hook = void (*)(std::string_view label, std::string_view detail);

// Installs `hook` (nullptr restores the default) and returns the one it replaces, so a new hook can
// run the previous one first. Safe from any thread.
Hook set_hook(Hook hook);

// The default hook: prints the line and returns.
void print(std::string_view label, std::string_view detail);

[[noreturn]] void fatal(std::string_view label, std::string_view detail);

}  // namespace fatal
