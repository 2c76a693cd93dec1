/*
 * Captures an SDL window's pixels through the X11 display and window handles that SDL reports for
 * it.
 */
#include "x_captura.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include "test-support/x11.hpp"

std::vector<std::uint32_t> captura_ventana(SDL_Window* window, std::uint32_t w, std::uint32_t h) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Without window-manager info, or under a windowing system other than X11, the capture is empty.
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  return test_support::capture(info.info.x11.display, info.info.x11.window, w, h).rgb;
}
