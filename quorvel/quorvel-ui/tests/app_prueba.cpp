// A small application for the process tests: `app_prueba <mode>`.
//   tick        a 33 ms periodic tick, like the game's; runs until the window is closed
//   dos-veces   the first run ends itself at once; then `run` is called a second time
//   fatal-tick  the tick thread fails
//   pintura     a painted view: a background, a white square half under a blurred node, a
//               label, and a red box as an over layer; ticks like `tick`
//   entrada     a 200 x 100 box at the top left that takes clicks and selectable text below it;
//               every key and every click is written to standard error
#include <cstdio>
#include <string>

#include "quorvel-ui/run.hpp"

namespace {

std::string MODO;

struct Prueba {
  using Model = int;
  using Msg = int;
  static Model init(const quorvel_ui::Handle<Msg>& handle) {
    using namespace std::chrono_literals;
    if (MODO == "tick" || MODO == "pintura") handle.spawn_periodic(33ms, [] { return 1; });
    if (MODO == "fatal-tick")
      handle.spawn_periodic(10ms, []() -> int { fatal::fatal("tick", "falla a propósito"); });
    if (MODO == "dos-veces")
      (void)handle.proxy()->send_event(
          quorvel_ui::UserEvent<Msg>{quorvel_ui::UserEvent<Msg>::Exit{}});
    return 0;
  }
  static quorvel_compositor::View<Msg> view(const Model&) {
    namespace qc = quorvel_compositor;
    using qc::px;
    using V = qc::View<Msg>;
    auto en = [](float x, float y, float w, float h) {
      return V().style_with([=](layout::Style& s) {
        s.position = layout::Position::Absolute;
        s.inset.left = px(x);
        s.inset.top = px(y);
        s.size = {px(w), px(h)};
      });
    };
    if (MODO == "entrada")
      return V()
          .background(qc::Color::rgba8(20, 40, 80))
          .child(en(0, 0, 200, 100)
                     .background(qc::Color::rgba8(255, 255, 255))
                     .on_click_at([](float x, float y, float, float) -> std::optional<Msg> {
                       std::fprintf(stderr, "click %.0f,%.0f\n", x, y);
                       return 1;
                     }))
          .child(en(0, 200, 600, 50)
                     .text("copiame esto", 32, qc::Color::rgba8(255, 255, 255))
                     .selectable(1));
    if (MODO != "pintura") return {};
    return V()
        .background(qc::Color::rgba8(20, 40, 80))
        .child(en(100, 100, 100, 100).background(qc::Color::rgba8(255, 255, 255)))
        .child(en(60, 60, 80, 80).blur(6))
        .child(en(400, 100, 300, 60).text("hola", 40, qc::Color::rgba8(255, 255, 255)))
        .child(en(600, 300, 64, 64).background(qc::Color::rgba8(255, 0, 0)).over_layer(true));
  }
  static Model update(Model m, Msg d) {
    if (MODO == "entrada") std::fprintf(stderr, "update %d\n", d);
    return m + d;
  }
  static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent& e) {
    if (MODO == "entrada" && e.state == quorvel_entrada::KeyState::Pressed)
      std::fprintf(stderr, "key %s%s\n", e.text ? e.text->c_str() : "-", e.repeat ? " repeat" : "");
    return std::nullopt;
  }
};

}  // namespace

int main(int argc, char** argv) {
  MODO = argc > 1 ? argv[1] : "tick";
  quorvel_ui::run<Prueba>();
  if (MODO == "dos-veces") quorvel_ui::run<Prueba>();
}
