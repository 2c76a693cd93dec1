#pragma once
// What `run` does around the event loop that needs no application type.
#include "window/event_loop.hpp"

namespace quorvel_ui::detail {

// Ignores SIGPIPE (a closed pipe must be a write error for the notice writer, not the end of the
// process), writes the first timing mark and seeds the wheel direction.
void preparar_proceso();
// From here on a fatal error on any thread (and std::terminate) runs the previous fatal hook,
// then ends the process at once with exit code 101.
void instalar_hook_fatal();
[[noreturn]] void sin_event_loop(const window::EventLoopError& error);
[[noreturn]] void event_loop_fallido(const window::EventLoopError& error);

}  // namespace quorvel_ui::detail
