// The test application as a child process: exit codes and notices, and a real window closed the
// way a window manager closes it (WM_DELETE_WINDOW).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// After the test headers: Xlib's macros (None, Bool, ...) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

struct Hijo {
  pid_t pid = 0;
  std::string err_path;
  int wait_code(std::chrono::milliseconds limit = 15000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string stderr_text() {
    std::ifstream f(err_path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Standard error without the renderer's line naming the adapter and without what the display
  // libraries beneath the GPU driver say about the session.
  std::string stderr_propio() {
    std::istringstream in(stderr_text());
    std::string out;
    for (std::string l; std::getline(in, l);)
      if (!l.starts_with("quorvel-raster: vector-cairo (compute) sobre ") &&
          !l.starts_with("error: XDG_RUNTIME_DIR"))
        out += l + "\n";
    return out;
  }
};

// Starts the application with `unset` removed from its environment, standard error to a file.
Hijo lanzar(const std::string& modo, std::vector<std::string> unset = {},
            std::vector<std::string> set = {}) {
  Hijo h;
  h.err_path = "/tmp/quorvel-ui-proceso-" + std::to_string(::getpid()) + "-" + modo + ".err";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool quitar = v.starts_with("QUORVEL_TIMING=");
    for (const auto& u : unset) quitar = quitar || v.starts_with(u + "=");
    if (!quitar) env.push_back(v);
  }
  for (auto& v : set) env.push_back(v);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, h.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string app = APP_PRUEBA;
  std::vector<char*> argv{app.data(), const_cast<char*>(modo.c_str()), nullptr};
  EXPECT_EQ(posix_spawn(&h.pid, app.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  return h;
}

TEST(Proceso, WithoutADisplayTheNoticeIsWrittenAndTheExitCodeIs3) {
  Hijo h = lanzar("tick", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(h.wait_code(), 3);
  // The last line is ours (the Wayland client library may complain about its socket first).
  const std::string err = h.stderr_text();
  const std::string ultima = err.substr(err.rfind('\n', err.size() - 2) + 1);
  EXPECT_TRUE(ultima.starts_with("quorvel-ui · no pude crear el event loop (no display: x11: "))
      << err;
  EXPECT_TRUE(ultima.ends_with("): no hay compositor/display accesible. Salgo sin panichear.\n"))
      << err;
}

TEST(Proceso, ASecondRunCannotCreateAnotherEventLoop) {
  Hijo h = lanzar("dos-veces");
  EXPECT_EQ(h.wait_code(), 3);
  EXPECT_EQ(h.stderr_propio(),
            "quorvel-ui · no pude crear el event loop (an event loop was already created in this "
            "process): no hay compositor/display accesible. Salgo sin panichear.\n");
}

TEST(Proceso, AFatalErrorOnTheTickThreadEndsTheProcessWith101) {
  Hijo h = lanzar("fatal-tick");
  EXPECT_EQ(h.wait_code(), 101);
  EXPECT_EQ(h.stderr_propio(), "tick: falla a propósito\n");
}

// The top-level window that process `pid` owns, once it is mapped.
Window ventana_de(Display* d, pid_t pid) {
  const Atom NET_WM_PID = XInternAtom(d, "_NET_WM_PID", False);
  for (int intento = 0; intento < 500; ++intento) {
    Window root_ret, parent;
    Window* hijos = nullptr;
    unsigned int n = 0;
    XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &hijos, &n);
    Window hallada = 0;
    for (unsigned int i = 0; i < n && !hallada; ++i) {
      Atom tipo;
      int formato;
      unsigned long cuantos, resto;
      unsigned char* dato = nullptr;
      if (XGetWindowProperty(d, hijos[i], NET_WM_PID, 0, 1, False, XA_CARDINAL, &tipo, &formato,
                             &cuantos, &resto, &dato) == Success &&
          dato && cuantos == 1 &&
          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(dato)) == pid) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, hijos[i], &a) && a.map_state == IsViewable) hallada = hijos[i];
      }
      if (dato) XFree(dato);
    }
    if (hijos) XFree(hijos);
    if (hallada) return hallada;
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

// What a window manager sends when the user closes the window.
void pedir_cierre(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

TEST(Proceso, ClosingTheWindowEndsWithCode0WhileTheTickThreadIsAlive) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "needs an X server";
  Hijo h = lanzar("tick");
  const Window w = ventana_de(d, h.pid);
  ASSERT_NE(w, 0u) << h.stderr_text();
  std::this_thread::sleep_for(200ms);  // a few ticks reach the loop first
  pedir_cierre(d, w);
  EXPECT_EQ(h.wait_code(), 0);
  EXPECT_THAT(h.stderr_text(), HasSubstr("quorvel-raster: vector-cairo (compute) sobre "));
  EXPECT_EQ(h.stderr_propio(), "");
  XCloseDisplay(d);
}

// The window's pixels, 0xRRGGBB row by row.
struct Captura {
  unsigned w = 0, h = 0;
  std::vector<std::uint32_t> px;
  std::uint32_t en(unsigned x, unsigned y) const { return px[std::size_t{y} * w + x]; }
};
Captura capturar(Display* d, Window v) {
  XSync(d, False);
  XWindowAttributes a;
  XGetWindowAttributes(d, v, &a);
  Captura c;
  XImage* img = XGetImage(d, v, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return c;
  c.w = a.width;
  c.h = a.height;
  for (unsigned y = 0; y < c.h; ++y)
    for (unsigned x = 0; x < c.w; ++x) c.px.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
  XDestroyImage(img);
  return c;
}
unsigned rojo(std::uint32_t p) { return p >> 16; }

constexpr std::uint32_t FONDO = 0x142850;

// The picture of the test application's view: background, a square whose left and top edges
// are blurred, a label, and the over layer above all of it.
void comprobar_pintura(const Captura& c) {
  ASSERT_GE(c.w, 700u);
  ASSERT_GE(c.h, 400u);
  EXPECT_EQ(c.en(10, 10), FONDO);
  EXPECT_EQ(c.en(170, 170), 0xFFFFFFu);  // the square outside the blurred node
  EXPECT_EQ(c.en(50, 120), FONDO);       // left of the blurred node
  const unsigned borde = rojo(c.en(100, 120));
  EXPECT_GT(borde, 60u) << std::hex << c.en(100, 120);  // the square's edge, blurred
  EXPECT_LT(borde, 235u) << std::hex << c.en(100, 120);
  int texto = 0;
  for (unsigned y = 100; y < 160; ++y)
    for (unsigned x = 400; x < 700; ++x) texto += rojo(c.en(x, y)) > 200;
  EXPECT_GT(texto, 100);  // the label's strokes
  EXPECT_EQ(c.en(630, 330), 0xFF0000u);
}

TEST(Proceso, ThePaintedViewReachesTheScreenAndFollowsAResize) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "needs an X server";
  Hijo h = lanzar("pintura");
  const Window w = ventana_de(d, h.pid);
  ASSERT_NE(w, 0u) << h.stderr_text();
  std::this_thread::sleep_for(700ms);
  const Captura c = capturar(d, w);
  EXPECT_EQ(c.w, 1280u);
  EXPECT_EQ(c.h, 760u);
  comprobar_pintura(c);

  XResizeWindow(d, w, 720, 420);
  XFlush(d);
  std::this_thread::sleep_for(700ms);
  const Captura r = capturar(d, w);
  EXPECT_EQ(r.w, 720u);
  EXPECT_EQ(r.h, 420u);
  comprobar_pintura(r);
  EXPECT_EQ(r.en(715, 415), FONDO);
  pedir_cierre(d, w);
  EXPECT_EQ(h.wait_code(), 0);
  XCloseDisplay(d);
}

TEST(Proceso, ASimulatedDeviceLossRebuildsTheGpuStackAndTheWindowKeepsPresenting) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "needs an X server";
  Hijo h = lanzar("pintura", {}, {"QUORVEL_SIMULATE_DEVICE_LOSS=15"});
  const Window w = ventana_de(d, h.pid);
  ASSERT_NE(w, 0u) << h.stderr_text();
  for (int i = 0; i < 100 && h.stderr_text().find("stack GPU reconstruido") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);
  comprobar_pintura(capturar(d, w));
  pedir_cierre(d, w);
  EXPECT_EQ(h.wait_code(), 0);
  const std::string err = h.stderr_text();
  EXPECT_THAT(err, HasSubstr("quorvel-ui: stack GPU reconstruido tras DeviceLost "
                             "(device+surface+renderer+compositores+0 secundaria/s).\n"));
  EXPECT_THAT(err, testing::Not(HasSubstr("falló")));
  XCloseDisplay(d);
}

}  // namespace
