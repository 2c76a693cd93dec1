// The test application as a child process: exit codes and notices, a real window closed the way a
// window manager closes it (WM_DELETE_WINDOW), and real clicks and keys through xdotool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test-support/child.hpp"
#include "test-support/wait.hpp"
#include "test-support/x11.hpp"
#include "window/event_loop.hpp"

namespace {

using test_support::Child;
using test_support::XWindow;
using testing::HasSubstr;

// The timing mark written right before the first frame is presented: from then on the window
// shows a frame and its nodes answer hit tests.
constexpr const char* PRIMER_PRESENT = "[quorvel-timing] primer-present";

// Standard error without the timing marks and the renderer's line naming the adapter.
std::string stderr_propio(const Child& h) {
  std::istringstream in(h.stderr_text());
  std::string out;
  for (std::string l; std::getline(in, l);)
    if (!l.starts_with("quorvel-raster: vector-cairo (compute) sobre ") &&
        !l.starts_with("[quorvel-timing] "))
      out += l + "\n";
  return out;
}

// Starts the application with `unset` removed from its environment, standard error to a file,
// and its timing marks on so that a test can tell when the first frame went out.
Child lanzar(const std::string& modo, std::vector<std::string> unset = {},
             std::map<std::string, std::string> set = {}) {
  set.emplace("QUORVEL_TIMING", "");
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
  EXPECT_EQ(h.wait(), 3);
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
  EXPECT_EQ(h.wait(), 3);
  EXPECT_EQ(stderr_propio(h),
            "quorvel-ui · no pude crear el event loop (an event loop was already created in this "
            "process): no hay compositor/display accesible. Salgo sin panichear.\n");
}

TEST(Proceso, AFatalErrorOnTheTickThreadEndsTheProcessWith101) {
  Child h = lanzar("fatal-tick");
  EXPECT_EQ(h.wait(), 101);
  EXPECT_EQ(stderr_propio(h), "tick: falla a propósito\n");
}

TEST(Proceso, ClosingTheWindowEndsWithCode0WhileTheTickThreadIsAlive) {
  test_support::XDisplay* d = test_support::open_display();
  ASSERT_NE(d, nullptr) << "needs an X server";
  Child h = lanzar("tick");
  const XWindow w = test_support::window_of(d, h.pid());
  ASSERT_NE(w, 0u) << h.stderr_text();
  // The first frame comes after `init`, which started the tick thread.
  ASSERT_THAT(h.stderr_with(PRIMER_PRESENT), HasSubstr(PRIMER_PRESENT));
  test_support::request_close(d, w);
  EXPECT_EQ(h.wait(), 0);
  EXPECT_THAT(h.stderr_text(), HasSubstr("quorvel-raster: vector-cairo (compute) sobre "));
  EXPECT_EQ(stderr_propio(h), "");
  test_support::close_display(d);
}

unsigned rojo(std::uint32_t p) { return p >> 16; }

constexpr std::uint32_t FONDO = 0x142850;

std::string fmt_pixel(const char* que, unsigned x, unsigned y, std::uint32_t p) {
  char linea[128];
  std::snprintf(linea, sizeof linea, "%s at (%u,%u): %06x\n", que, x, y, p);
  return linea;
}

// What differs from the picture of the test application's view at `width` by `height`
// (background, a square whose left and top edges are blurred, a label, and the over layer above
// all of it); empty when it is that picture.
std::string fallos_de_pintura(const test_support::Image& c, std::uint32_t width,
                              std::uint32_t height) {
  if (c.width != width || c.height != height)
    return "size " + std::to_string(c.width) + "x" + std::to_string(c.height);
  std::string fallos;
  auto pixel = [&](unsigned x, unsigned y, std::uint32_t esperado, const char* que) {
    if (c.at(x, y) != esperado) fallos += fmt_pixel(que, x, y, c.at(x, y));
  };
  pixel(10, 10, FONDO, "background");
  pixel(170, 170, 0xFFFFFF, "square outside the blurred node");
  pixel(50, 120, FONDO, "left of the blurred node");
  pixel(630, 330, 0xFF0000, "over layer");
  pixel(width - 5, height - 5, FONDO, "bottom right corner");
  const unsigned borde = rojo(c.at(100, 120));
  if (borde <= 60 || borde >= 235) fallos += fmt_pixel("blurred edge", 100, 120, c.at(100, 120));
  int texto = 0;
  for (unsigned y = 100; y < 160; ++y)
    for (unsigned x = 400; x < 700; ++x) texto += rojo(c.at(x, y)) > 200;
  if (texto <= 100) fallos += "label: " + std::to_string(texto) + " bright pixels\n";
  return fallos;
}

// The window's picture once it is the test application's view at `width` by `height`.
test_support::Image pintura_en(test_support::XDisplay* d, XWindow w, std::uint32_t width,
                               std::uint32_t height) {
  return test_support::capture_when(d, w, [&](const test_support::Image& c) {
    return fallos_de_pintura(c, width, height).empty();
  });
}

TEST(Proceso, ThePaintedViewReachesTheScreenAndFollowsAResize) {
  test_support::XDisplay* d = test_support::open_display();
  ASSERT_NE(d, nullptr) << "needs an X server";
  Child h = lanzar("pintura");
  const XWindow w = test_support::window_of(d, h.pid());
  ASSERT_NE(w, 0u) << h.stderr_text();
  EXPECT_EQ(fallos_de_pintura(pintura_en(d, w, 1280, 760), 1280, 760), "");

  test_support::resize_window(d, w, 720, 420);
  EXPECT_EQ(fallos_de_pintura(pintura_en(d, w, 720, 420), 720, 420), "");
  test_support::request_close(d, w);
  EXPECT_EQ(h.wait(), 0);
  test_support::close_display(d);
}

TEST(Proceso, ASimulatedDeviceLossRebuildsTheGpuStackAndTheWindowKeepsPresenting) {
  test_support::XDisplay* d = test_support::open_display();
  ASSERT_NE(d, nullptr) << "needs an X server";
  Child h = lanzar("pintura", {}, {{"QUORVEL_SIMULATE_DEVICE_LOSS", "15"}});
  const XWindow w = test_support::window_of(d, h.pid());
  ASSERT_NE(w, 0u) << h.stderr_text();
  ASSERT_THAT(h.stderr_with("stack GPU reconstruido"), HasSubstr("stack GPU reconstruido"));
  EXPECT_EQ(fallos_de_pintura(pintura_en(d, w, 1280, 760), 1280, 760), "");
  test_support::request_close(d, w);
  EXPECT_EQ(h.wait(), 0);
  const std::string err = h.stderr_text();
  EXPECT_THAT(err, HasSubstr("quorvel-ui: stack GPU reconstruido tras DeviceLost "
                             "(device+surface+renderer+compositores+0 secundaria/s).\n"));
  EXPECT_THAT(err, testing::Not(HasSubstr("falló")));
  test_support::close_display(d);
}

std::size_t veces(const std::string& en, const std::string& que) {
  std::size_t n = 0;
  for (auto i = en.find(que); i != std::string::npos; i = en.find(que, i + que.size())) ++n;
  return n;
}

// A minimised window is occluded: its ticks raster and present nothing until it is restored, and
// then the view is back on screen. Minimising needs a window manager, as on a desktop.
TEST(Proceso, AMinimisedWindowDrawsNothingUntilRestored) {
  test_support::XDisplay* d = test_support::open_display();
  ASSERT_NE(d, nullptr) << "needs an X server";
  Child wm = test_support::launch({.program = "/usr/bin/openbox", .args = {"--replace"}});
  ASSERT_TRUE(wm.started());
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::window_manager_running(d); }));

  // A report every two full frames; the window ticks every 33 ms, each tick a full frame.
  Child h = lanzar("pintura", {}, {{"QUORVEL_PERF", "2"}});
  const XWindow w = test_support::window_of(d, h.pid());
  ASSERT_NE(w, 0u) << h.stderr_text();
  const std::string id = std::to_string(w);
  const std::string REPORTE = "[quorvel-perf] ";
  ASSERT_THAT(h.stderr_with(REPORTE), HasSubstr(REPORTE));
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"windowminimize", "--sync", id}), 0);
  // The frames on their way when the window went end; then no report comes for 600 ms, twenty
  // ticks that would each have drawn a frame.
  std::size_t antes = veces(h.stderr_text(), REPORTE);
  auto quieto = std::chrono::steady_clock::now();
  const bool callado = test_support::wait_until([&] {
    const std::size_t ahora = veces(h.stderr_text(), REPORTE);
    if (ahora != antes) {
      antes = ahora;
      quieto = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - quieto > std::chrono::milliseconds(600);
  });
  EXPECT_TRUE(callado) << "frames went on while minimised";

  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"windowactivate", "--sync", id}), 0);
  std::string err;
  ASSERT_TRUE(test_support::wait_until([&] {
    return veces(err = h.stderr_text(), REPORTE) > antes;
  })) << "no frame after restoring";
  std::size_t nuevo = err.find(REPORTE);
  for (std::size_t i = 0; i < antes; ++i) nuevo = err.find(REPORTE, nuevo + 1);
  // The report after restoring counts the ticks the covered window skipped.
  EXPECT_THAT(err.substr(nuevo, err.find('\n', nuevo) - nuevo), HasSubstr(" tapados "));
  EXPECT_EQ(fallos_de_pintura(pintura_en(d, w, 1280, 760), 1280, 760), "");

  test_support::request_close(d, w);
  EXPECT_EQ(h.wait(), 0);
  ::kill(wm.pid(), SIGTERM);
  EXPECT_EQ(wm.wait(), 0);
  test_support::close_display(d);
}

// The input application's window, shown, focused and showing its first frame.
struct Entrada {
  test_support::XDisplay* d = test_support::open_display();
  Child h;
  XWindow w = 0;
  std::string id;
  explicit Entrada(std::map<std::string, std::string> set = {}) {
    if (!d) return;
    h = lanzar("entrada", {}, std::move(set));
    w = test_support::window_of(d, h.pid());
    id = std::to_string(w);
    if (!w) return;
    test_support::run("/usr/bin/xdotool", {"windowfocus", "--sync", id});
    if (h.stderr_with(PRIMER_PRESENT).find(PRIMER_PRESENT) == std::string::npos) w = 0;
  }
  ~Entrada() {
    if (w) test_support::request_close(d, w);
    if (h.started()) {
      EXPECT_EQ(h.wait(), 0);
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
  const std::string err = e.h.stderr_with("update 1\n");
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
  const std::string despues = e.h.stderr_with("cursor=(400,30) sin hit");
  EXPECT_THAT(despues, HasSubstr("[click-diag] cursor=(400,30) sin hit\n"));
  // Events arrive in order: a second update for the first click would stand before this line.
  EXPECT_EQ(veces(despues, "update 1\n"), 1u);
}

// A window manager that focuses on click hands the window its focus and the press together.
TEST(Entrada, TheClickThatFocusesTheWindowReachesTheApplicationOnce) {
  Entrada e(std::map<std::string, std::string>{{"MEDIA_CLICK_DIAG", ""}});
  ASSERT_NE(e.d, nullptr) << "needs an X server";
  ASSERT_NE(e.w, 0u) << e.h.stderr_text();
  test_support::unfocus(e.d);
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"windowfocus", e.id, "mousemove", "--window",
                                                   e.id, "50", "30", "click", "1"}),
            0);
  EXPECT_THAT(e.h.stderr_with("update 1\n"), HasSubstr("click 50,30\nupdate 1\n"));
  ASSERT_EQ(test_support::run("/usr/bin/xdotool",
                              {"mousemove", "--window", e.id, "400", "30", "click", "1"}),
            0);
  const std::string err = e.h.stderr_with("cursor=(400,30) sin hit");
  EXPECT_EQ(veces(err, "handle_left_press"), 2u) << err;
  EXPECT_EQ(veces(err, "update 1\n"), 1u) << err;
}

TEST(Entrada, AHeldKeyRepeatsAndALayoutsOwnKeysTypeTheirText) {
  Entrada e;
  ASSERT_NE(e.d, nullptr) << "needs an X server";
  ASSERT_NE(e.w, 0u) << e.h.stderr_text();
  // The key is held until the application has seen it repeat three times.
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"keydown", "a"}), 0);
  std::string err = e.h.stderr_with("key a repeat\nkey a repeat\nkey a repeat\n");
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"keyup", "a"}), 0);
  EXPECT_THAT(err, HasSubstr("key a\nkey a repeat\nkey a repeat\nkey a repeat\n"));

  // On a German layout "[" and "]" are AltGr+8 and AltGr+9.
  struct Distribucion {
    Distribucion() { EXPECT_EQ(test_support::run("/usr/bin/setxkbmap", {"de"}), 0); }
    ~Distribucion() { test_support::run("/usr/bin/setxkbmap", {"us"}); }
  } de;
  ASSERT_EQ(test_support::run("/usr/bin/xdotool", {"type", "--delay", "80", "[]"}), 0);
  err = e.h.stderr_with("key ]\n");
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
  // Read back through the window layer, while the application still owns the selection.
  auto loop = window::EventLoop<int>::create();
  ASSERT_TRUE(loop) << loop.error().display();
  std::optional<std::string> texto;
  test_support::wait_until(
      [&] { return (texto = loop->backend().clipboard_text()) == "copiame esto"; });
  EXPECT_EQ(texto, std::optional<std::string>("copiame esto"));
  // The copy is the runtime's: the application never sees the key (it would have by now).
  EXPECT_THAT(e.h.stderr_text(), testing::Not(HasSubstr("key c")));
}

}  // namespace
