#include "x_captura.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::vector<std::uint32_t> captura_ventana(SDL_Window* window, std::uint32_t w, std::uint32_t h) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  Display* display = info.info.x11.display;
  XSync(display, False);
  XImage* img = XGetImage(display, info.info.x11.window, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<std::uint32_t> out;
  out.reserve(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) out.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
  XDestroyImage(img);
  return out;
}
