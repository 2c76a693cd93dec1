// The test application as a child process: exit codes and notices, a real window closed the way a
// window manager closes it (WM_DELETE_WINDOW), and real clicks and keys through xdotool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <test-support/child.hpp>
#include <test-support/x11.hpp>
#include <window/event_loop.hpp>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test_support::Child;
using test_support::XWindow;
using testing::HasSubstr;

// Standard error without the renderer's line naming the adapter and without what the display
// libraries beneath the GPU driver say about the session.
std::string stderr_propio(const Child& h) {
  std::istringstream in(h.stderr_text());
  std::string out;
  for (std::string l; std::getline(in, l);)
    if (!l.starts_with("quorvel-raster: vector-cairo (compute) sobre ") &&
        !l.starts_with("error: XDG_RUNTIME_DIR"))
      out += l + "\n";
  return out;
}

// Starts the application with `unset` removed from its environment, standard error to a file.
Child lanzar(const std::string& modo, std::vector<std::string> unset = {},
             std::map<std::string, std::string> set = {}) {
  unset.push_back("QUORVEL_TIMING");
  Child h = test_support::launch(
      {.program = APP_PRUEBA,
       .args = {modo},
       .stderr_path = "/tmp/quorvel-ui-proceso-" + std::to_string(::getpid()) + "-" + modo + ".err",
       .unset = std::move(unset),
       .set = std::move(set)});
  EXPECT_TRUE(h.started());
  return h;
}

TEST(Proceso, WithoutADisplayTheNoticeIsWrittenAndTheExitCodeIs3) {
  Child h = lanzar("tick", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(h.wait(15s), 3);
  // The last line is ours (the Wayland client library may complain about its socket first).
  const std::string err = h.stderr_text();
  const std::string ultima = err.substr(err.rfind('\n', err.size() - 2) + 1);
  EXPECT_TRUE(ultima.starts_with("quorvel-ui · no pude crear el event loop (no display: x11: "))
      << err;
  EXPECT_TRUE(ultima.ends_with("): no hay compositor/display accesible. Salgo sin panichear.\n"))
      << err;
}

TEST(Proceso, ASecondRunCannotCreateAnotherEventLoop) {
  Child h = lanzar("dos-veces");
  EXPECT_EQ(h.wait(15s), 3);
  EXPECT_EQ(stderr_propio(h),
            "quorvel-ui · no pude crear el event loop (an event loop was already created in this "
            "process): no hay compositor/display accesible. Salgo sin panichear.\n");
}

TEST(Proceso, AFatalErrorOnTheTickThreadEndsTheProcessWith101) {
  Child h = lanzar("fatal-tick");
  EXPECT_EQ(h.wait(15s), 101);
  EXPECT_EQ(stderr_propio(h), "tick: falla a propósito\n");
}

TEST(Proceso, ClosingTheWindowEndsWithCode0WhileTheTickThreadIsAlive) {
  test_support::XDisplay* d = test_support::open_display();
  ASSERT_NE(d, nullptr) << "needs an X server";
  Child h = lanzar("tick");
  const XWindow w = test_support::window_of(d, h.pid(), 10s);
  ASSERT_NE(w, 0u) << h.stderr_text();
  std::this_thread::sleep_for(200ms);  // a few ticks reach the loop first
  test_support::request_close(d, w);
  EXPECT_EQ(h.wait(15s), 0);
  EXPECT_THAT(h.stderr_text(), HasSubstr("quorvel-raster: vector-cairo (compute) sobre "));
  EXPECT_EQ(stderr_propio(h), "");
  test_support::close_display(d);
}

unsigned rojo(std::uint32_t p) { return p >> 16; }

constexpr std::uint32_t FONDO = 0x142850;

// The picture of the test application's view: background, a square whose left and top edges
// are blurred, a label, and the over layer above all of it.
void comprobar_pintura(const test_support::Image& c) {
  ASSERT_GE(c.width, 700u);
  ASSERT_GE(c.height, 400u);
  EXPECT_EQ(c.at(10, 10), FONDO);
  EXPECT_EQ(c.at(170, 170), 0xFFFFFFu);  // the square outside the blurred node
  EXPECT_EQ(c.at(50, 120), FONDO);       // left of the blurred node
  const unsigned borde = rojo(c.at(100, 120));
  EXPECT_GT(borde, 60u) << std::hex << c.at(100, 120);  // the square's edge, blurred
  EXPECT_LT(borde, 235u) << std::hex << c.at(100, 120);
  int texto = 0;
  for (unsigned y = 100; y < 160; ++y)
    for (unsigned x = 400; x < 700; ++x) texto += rojo(c.at(x, y)) > 200;
  EXPECT_GT(texto, 100);  // the label's strokes
  EXPECT_EQ(c.at(630, 330), 0xFF0000u);
}

TEST(Proceso, ThePaintedViewReachesTheScreenAndFollowsAResize) {
  test_support::XDisplay* d = test_support::open_display();
  ASSERT_NE(d, nullptr) << "needs an X server";
  Child h = lanzar("pintura");
  const XWindow w = test_support::window_of(d, h.pid(), 10s);
  ASSERT_NE(w, 0u) << h.stderr_text();
  std::this_thread::sleep_for(700ms);
  const test_support::Image c = test_support::capture(d, w);
  EXPECT_EQ(c.width, 1280u);
  EXPECT_EQ(c.height, 760u);
  comprobar_pintura(c);

  test_support::resize_window(d, w, 720, 420);
  std::this_thread::sleep_for(700ms);
  const test_support::Image r = test_support::capture(d, w);
  EXPECT_EQ(r.width, 720u);
  EXPECT_EQ(r.height, 420u);
  comprobar_pintura(r);
  EXPECT_EQ(r.at(715, 415), FONDO);
  test_support::request_close(d, w);
  EXPECT_EQ(h.wait(15s), 0);
  test_support::close_display(d);
}

TEST(Proceso, ASimulatedDeviceLossRebuildsTheGpuStackAndTheWindowKeepsPresenting) {
  test_support::XDisplay* d = test_support::open_display();
  ASSERT_NE(d, nullptr) << "needs an X server";
  Child h = lanzar("pintura", {}, {{"QUORVEL_SIMULATE_DEVICE_LOSS", "15"}});
  const XWindow w = test_support::window_of(d, h.pid(), 10s);
  ASSERT_NE(w, 0u) << h.stderr_text();
  for (int i = 0; i < 100 && h.stderr_text().find("stack GPU reconstruido") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);
  comprobar_pintura(test_support::capture(d, w));
  test_support::request_close(d, w);
  EXPECT_EQ(h.wait(15s), 0);
  const std::string err = h.stderr_text();
  EXPECT_THAT(err, HasSubstr("quorvel-ui: stack GPU reconstruido tras DeviceLost "
                             "(device+surface+renderer+compositores+0 secundaria/s).\n"));
  EXPECT_THAT(err, testing::Not(HasSubstr("falló")));
  test_support::close_display(d);
}

// Waits until the child's standard error holds `texto`; its whole text then (or at the limit).
std::string esperar_texto(const Child& h, const std::string& texto,
                          std::chrono::milliseconds limite = 5000ms) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  std::string err = h.stderr_text();
  while (err.find(texto) == std::string::npos && std::chrono::steady_clock::now() < fin) {
    std::this_thread::sleep_for(20ms);
    err = h.stderr_text();
  }
  return err;
}

std::size_t veces(const std::string& en, const std::string& que) {
  std::size_t n = 0;
  for (auto i = en.find(que); i != std::string::npos; i = en.find(que, i + que.size())) ++n;
  return n;
}

// The input application's window, shown and focused.
struct Entrada {
  test_support::XDisplay* d = test_support::open_display();
  Child h;
  XWindow w = 0;
  std::string id;
  explicit Entrada(std::map<std::string, std::string> set = {}) {
    if (!d) return;
    h = lanzar("entrada", {}, std::move(set));
    w = test_support::window_of(d, h.pid(), 10s);
    id = std::to_string(w);
    if (w) test_support::run("/usr/bin/xdotool", {"windowfocus", "--sync", id});
    std::this_thread::sleep_for(300ms);  // the first frame
  }
  ~Entrada() {
    if (w) test_support::request_close(d, w);
    if (h.started()) {
      EXPECT_EQ(h.wait(15s), 0);
    }
    if (d) test_support::close_display(d);
  }
};

TEST(Entrada, ARealClickReachesTheApplication) {
  Entrada e(std::map<std::string, std::string>{{"MEDIA_CLICK_DIAG", ""}});
  ASSERT_NE(e.d, nullptr) << "needs an X server";
  ASSERT_NE(e.w, 0u) << e.h.stderr_text();
  ASSERT_EQ(test_support::run("/usr/bin/xdotool",
                              {"mousemove", "--window", e.id, "50", "30", "click", "1"}),
            0);
  const std::string err = esperar_texto(e.h, "update 1\n");
  EXPECT_THAT(err, HasSubstr("click 50,30\nupdate 1\n"));
  // The diagnostics of the press, before the click lands.
  EXPECT_THAT(err, HasSubstr("[click-diag] handle_left_press cursor=(50,30) cache=vigente\n"
                             "[click-diag] cursor=(50,30) GANA idx=1 rect=Some(Rect { x: 0, y: "
                             "0, w: 200, h: 100 }) on_click=false on_click_screen=false "
                             "over_layer=false\n"));
  // Outside the box a click reaches nothing.
  ASSERT_EQ(test_support::run("/usr/bin/xdotool",
                              {"mousemove", "--window", e.id, "400", "30", "click", "1"}),
            0);
  EXPECT_THAT(esperar_texto(e.h, "cursor=(400,30) sin hit"),
              HasSubstr("[click-diag] cursor=(400,30) sin hit\n"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(veces(e.h.stderr_text(), "update 1\n"), 1u);
}

TEST(Entrada, AHeldKeyRepeatsAndALayoutsOwnKeysTypeTheirText) {
  Entrada e;
  ASSERT_NE(e.d, nullptr) << "needs an X server";
  ASSERT_NE(e.w, 0u) << e.h.stderr_text();
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"keydown", "a"}), 0);
  std::this_thread::sleep_for(1200ms);
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"keyup", "a"}), 0);
  std::string err = esperar_texto(e.h, "key a repeat\nkey a repeat\nkey a repeat\n");
  EXPECT_THAT(err, HasSubstr("key a\nkey a repeat\nkey a repeat\nkey a repeat\n"));

  // On a German layout "[" and "]" are AltGr+8 and AltGr+9.
  struct Distribucion {
    Distribucion() { EXPECT_EQ(test_support::run("/usr/bin/setxkbmap", {"de"}), 0); }
    ~Distribucion() { test_support::run("/usr/bin/setxkbmap", {"us"}); }
  } de;
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"type", "--delay", "80", "[]"}), 0);
  err = esperar_texto(e.h, "key ]\n");
  EXPECT_THAT(err, HasSubstr("key [\n"));
  EXPECT_THAT(err, HasSubstr("key ]\n"));
}

TEST(Entrada, CtrlCPutsTheSelectedTextOnTheClipboard) {
  Entrada e;
  ASSERT_NE(e.d, nullptr) << "needs an X server";
  ASSERT_NE(e.w, 0u) << e.h.stderr_text();
  ASSERT_EQ(test_support::run("/usr/bin/xdotool",
                              {"mousemove", "--window", e.id, "1", "225", "mousedown", "1"}),
            0);
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"mousemove", "--window", e.id, "300", "225"}),
            0);
  ASSERT_EQ(test_support::run("/usr/bin/xdotool",
                              {"mousemove", "--window", e.id, "590", "225", "mouseup", "1"}),
            0);
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"key", "ctrl+c"}), 0);
  std::this_thread::sleep_for(300ms);
  // The copy is the runtime's: the application never sees the key.
  EXPECT_THAT(e.h.stderr_text(), testing::Not(HasSubstr("key c")));
  // Read back through the window layer, while the application still owns the selection.
  auto loop = window::EventLoop<int>::create();
  ASSERT_TRUE(loop) << loop.error().display();
  std::optional<std::string> texto;
  for (int i = 0; i < 50 && texto != "copiame esto"; ++i) {
    texto = loop->backend().clipboard_text();
    if (texto != "copiame esto") std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(texto, std::optional<std::string>("copiame esto"));
}

}  // namespace
