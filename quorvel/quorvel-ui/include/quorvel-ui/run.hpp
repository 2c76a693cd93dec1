#pragma once
// The program's entry into the runtime:
//
//   int main() { quorvel_ui::run<Juego>(); }
//
// `run` prepares what must exist before any window (timing mark, wheel direction, fatal-error
// hook), creates the event loop on the calling thread (the process's main thread) and hands it
// the runtime until the loop ends. It returns only after a normal end; every other ending of the
// process happens inside it: exit code 3 when the loop cannot be created or ends with an error,
// 101 after a fatal error on any thread.
#include <optional>
#include <utility>

#include "quorvel-ui/app.hpp"
#include "quorvel-ui/detail/run_process.hpp"
#include "quorvel-ui/detail/runtime_impl.hpp"
#include "quorvel-ui/handle.hpp"
#include "window/event_loop.hpp"

namespace quorvel_ui {
template <App A>
void run() {
  using Event = UserEvent<typename A::Msg>;
  detail::preparar_proceso();
  detail::instalar_hook_fatal();
  auto creado = window::EventLoop<Event>::create();
  if (!creado) detail::sin_event_loop(creado.error());
  std::optional<window::EventLoop<Event>> loop(std::move(*creado));

  std::optional<detail::Runtime<A>> runtime;
  runtime.emplace(
      Handle<typename A::Msg>(typename Handle<typename A::Msg>::ConProxy{loop->create_proxy()}));
  const auto fin = loop->run_app(*runtime);
  // The loop goes first: its user-event channel closes, so every later post from another thread
  // fails and the periodic threads stop.
  loop.reset();
  if (!fin) detail::event_loop_fallido(fin.error());
  runtime.reset();
}

}  // namespace quorvel_ui
