#pragma once
// Presenting to an SDL2 window (created with SDL_WINDOW_VULKAN).
#include <memory>

#include "gpu/window_handle.hpp"

struct SDL_Window;

namespace gpu {

// The handle refers to `window` without owning it; `owner`, when given, is kept
// alive as long as the handle (pass whatever owns the SDL window).
std::shared_ptr<WindowHandle> sdl_window_handle(SDL_Window* window,
                                                std::shared_ptr<const void> owner = {});

}  // namespace gpu
