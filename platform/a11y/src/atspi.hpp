#pragma once
// The Linux desktop's accessibility interface: AT-SPI2, spoken over D-Bus directly.
#include <memory>

#include "a11y/adapter.hpp"

namespace a11y::atspi {

// An adapter connected to the desktop's accessibility bus, or null when that bus cannot be reached
// within a short bounded try (no session bus, no accessibility bus launcher, a refused connection).
// The handlers are taken only when an adapter is made.
std::unique_ptr<Adapter> connect(const window::Window& window, Handlers& handlers);

}  // namespace a11y::atspi
