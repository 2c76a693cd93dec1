#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fatal/fatal.hpp"
#include "quorvel-hal/aviso.hpp"
#include "quorvel-ui/detail/run_process.hpp"
#include "quorvel-ui/eventloop/timing.hpp"
#include "quorvel-ui/rueda.hpp"

namespace quorvel_ui::detail {
namespace {

// Plain atomics: a thread that fails while the process is exiting still finds them.
std::atomic<fatal::Hook> PREVIO{nullptr};

[[noreturn]] void salir_101(std::string_view label, std::string_view detail) {
  if (fatal::Hook previo = PREVIO.load()) previo(label, detail);
  // At once: no destructor runs and no other thread is waited for.
  std::_Exit(101);
}

[[noreturn]] void al_terminar() {
  std::string detalle = "std::terminate";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      detalle = x.what();
    } catch (...) {
      detalle = "excepción desconocida";
    }
  }
  salir_101("terminate", detalle);
}

[[noreturn]] void salir(int code) {
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace

void preparar_proceso() {
  aviso::ignorar_sigpipe();
  eventloop::timing_hito("run:entrada");
  rueda::sembrar_politica_rueda();
}

void instalar_hook_fatal() {
  const fatal::Hook anterior = fatal::set_hook(&salir_101);
  // A second run finds its own hook installed: the one before it stays the one to call.
  if (anterior != &salir_101) PREVIO.store(anterior);
  std::set_terminate(&al_terminar);
}

void sin_event_loop(const window::EventLoopError& error) {
  aviso::escribir(
      "quorvel-ui · no pude crear el event loop ({}): no hay compositor/display accesible. Salgo "
      "sin panichear.",
      error.display());
  salir(3);
}

void event_loop_fallido(const window::EventLoopError& error) {
  aviso::escribir("quorvel-ui · el event loop terminó con error: {}", error.display());
  salir(3);
}

}  // namespace quorvel_ui::detail
