#pragma once
struct SDL_Window;

namespace window::sdl {

// The file descriptor of the X connection `w` is shown on; -1 when it is not an X window.
int x11_connection_fd(SDL_Window* w);

}  // namespace window::sdl
