// The X display under an SDL window, apart from the rest of the back end: Xlib's names (Window,
// None, ...) would clash with ours.
#include "sdl_x11.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace window::sdl {

int x11_connection_fd(SDL_Window* w) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  return XConnectionNumber(info.info.x11.display);
#else
  (void)w;
  return -1;
#endif
}

}  // namespace window::sdl
