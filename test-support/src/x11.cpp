/*
 * Helpers that drive an X display for tests. They open a display, create and map windows, and find
 * the window that belongs to a process through `_NET_WM_PID`. They also read titles, detect a
 * window manager, resize windows, ask windows to close and capture pixels. Waiting is done by
 * polling through `wait_until`: for a window to become viewable, for a process's window to appear,
 * or for a captured image to satisfy a predicate. Errors are silenced once a display has been
 * opened, so queries about windows that have gone simply report failure.
 */
#include "test-support/x11.hpp"

#include <unistd.h>

#include <thread>

// After the project's header: Xlib's macros would clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_support {

using namespace std::chrono_literals;

namespace {

// Xlib's default error handler exits the process. This one lets failed requests just return.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

XDisplay* open_display() {
  XSetErrorHandler(ignore_error);
  // The code makes 50 tries 20 ms apart, which gives the server about a second to come up.
  for (int i = 0; i < 50; ++i) {
    if (Display* d = XOpenDisplay(nullptr)) return d;
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

void close_display(XDisplay* d) {
  if (d) XCloseDisplay(d);
}

XWindow open_window(XDisplay* d, std::uint32_t width, std::uint32_t height) {
  const int pid = static_cast<int>(::getpid());
  // The position is spread by pid so parallel tests do not stack their windows. For example, pid
  // 100 puts the window at (1150, 550).
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 50 + pid * 41 % 1500,
                                       50 + pid * 29 % 800, width, height, 0, 0, 0);
  XMapRaised(d, w);
  XSync(d, False);
  // The window is returned only once it is viewable, so it can be captured right away.
  wait_until([&] { return viewable(d, w); });
  return w;
}

bool viewable(XDisplay* d, XWindow w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

namespace {

// The mapped window of `pid` among the children of `top`, and one level further down, where a
// window manager puts the windows it frames.
Window client_of(Display* d, Window top, pid_t pid, Atom NET_WM_PID, int depth) {
  Window root, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  XQueryTree(d, top, &root, &parent, &children, &n);
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    Atom type;
    int format;
    unsigned long count, rest;
    unsigned char* data = nullptr;
    // Asks for one CARDINAL item. Xlib returns format-32 data as longs, which is why the data is
    // read as `unsigned long`.
    if (XGetWindowProperty(d, children[i], NET_WM_PID, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &rest, &data) == Success &&
        data && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
    }
    if (data) XFree(data);
    // With depth 1 from the root, this searches the root's children and their children. A window
    // manager's frame puts the client window at that second level.
    if (!found && depth > 0) found = client_of(d, children[i], pid, NET_WM_PID, depth - 1);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

XWindow window_of(XDisplay* d, pid_t pid, std::chrono::milliseconds limit) {
  const Atom NET_WM_PID = XInternAtom(d, "_NET_WM_PID", False);
  Window found = 0;
  // The assignment inside the lambda keeps the window that was found when the wait ends.
  wait_until([&] { return (found = client_of(d, DefaultRootWindow(d), pid, NET_WM_PID, 1)); },
             limit);
  return found;
}

bool window_manager_running(XDisplay* d) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  Window check = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &rest, &data) == Success &&
      data && count == 1)
    check = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  // A manager that ended may leave the property behind, naming a window that is gone.
  XWindowAttributes a;
  return check != 0 && XGetWindowAttributes(d, check, &a);
}

std::string title(XDisplay* d, XWindow w) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  std::string t;
  // The length is given in 32-bit units, so 256 allows up to 1024 bytes of title. `count` is the
  // number of bytes actually returned.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &rest,
                         &data) == Success &&
      data)
    t.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return t;
}

void unfocus(XDisplay* d) {
  // The sync makes sure the focus change reaches the server before the caller continues.
  XSetInputFocus(d, DefaultRootWindow(d), RevertToNone, CurrentTime);
  XSync(d, False);
}

void resize_window(XDisplay* d, XWindow w, std::uint32_t width, std::uint32_t height) {
  XResizeWindow(d, w, width, height);
  XFlush(d);
}

void request_close(XDisplay* d, XWindow w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends the event to the client that created the window. This is the
  // standard way to ask a client to close.
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

Image capture(XDisplay* d, XWindow w, std::uint32_t width, std::uint32_t height) {
  XSync(d, False);
  // Passing zero for both sizes means capturing the whole current window.
  if (width == 0 && height == 0) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return {};
    width = static_cast<std::uint32_t>(a.width);
    height = static_cast<std::uint32_t>(a.height);
  }
  XImage* img = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!img) return {};
  Image out{width, height, {}};
  out.rgb.reserve(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      out.rgb.push_back(static_cast<std::uint32_t>(
          XGetPixel(img, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF));
  XDestroyImage(img);
  return out;
}

Image capture_when(XDisplay* d, XWindow w, const std::function<bool(const Image&)>& ready,
                   std::chrono::milliseconds limit) {
  Image last;
  // The latest capture is returned even if `ready` never held, so a failing test can inspect it.
  wait_until([&] { return ready(last = capture(d, w)); }, limit);
  return last;
}

}  // namespace test_support
