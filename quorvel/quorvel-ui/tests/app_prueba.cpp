// A small application for the process tests: `app_prueba <mode>`.
//   tick        a 33 ms periodic tick, like the game's; runs until the window is closed
//   dos-veces   the first run ends itself at once; then `run` is called a second time
//   fatal-tick  the tick thread fails
#include <quorvel-ui/run.hpp>

#include <string>

namespace {

std::string MODO;

struct Prueba {
  using Model = int;
  using Msg = int;
  static Model init(const quorvel_ui::Handle<Msg>& handle) {
    using namespace std::chrono_literals;
    if (MODO == "tick") handle.spawn_periodic(33ms, [] { return 1; });
    if (MODO == "fatal-tick")
      handle.spawn_periodic(10ms, []() -> int { fatal::fatal("tick", "falla a propósito"); });
    if (MODO == "dos-veces")
      (void)handle.proxy()->send_event(
          quorvel_ui::UserEvent<Msg>{quorvel_ui::UserEvent<Msg>::Exit{}});
    return 0;
  }
  static quorvel_compositor::View<Msg> view(const Model&) { return {}; }
  static Model update(Model m, Msg d) { return m + d; }
  static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent&) {
    return std::nullopt;
  }
};

}  // namespace

int main(int argc, char** argv) {
  MODO = argc > 1 ? argv[1] : "tick";
  quorvel_ui::run<Prueba>();
  if (MODO == "dos-veces") quorvel_ui::run<Prueba>();
}
