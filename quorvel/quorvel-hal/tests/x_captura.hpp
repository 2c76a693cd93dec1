#pragma once
// Kept apart: the X headers' macros clash with everything else.
#include <cstdint>
#include <vector>

struct SDL_Window;

// The window's pixels as the X server has them, 0xRRGGBB row by row; empty when it cannot tell.
std::vector<std::uint32_t> captura_ventana(SDL_Window* window, std::uint32_t w, std::uint32_t h);
