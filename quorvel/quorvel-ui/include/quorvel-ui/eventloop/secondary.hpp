#pragma once
// A secondary window: its own surface, scene, typesetter and layout tree over the primary
// window's model and GPU, and the little input it takes (keys, hover, wheel, clicks and drags).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "input-vocabulary/entrada.hpp"
#include "layout-bridge/computed_layout.hpp"
#include "layout-bridge/layout_tree.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "quorvel-hal/surface.hpp"
#include "quorvel-text/typesetter.hpp"
#include "quorvel-ui/eventloop/input.hpp"
#include "vector/scene.hpp"
#include "window/window.hpp"

namespace quorvel_ui::eventloop {

// The last render of a secondary window, for its hit tests.
template <class Msg>
struct CuadroSecundario {
  quorvel_compositor::Mounted<Msg> mounted;
  layout_bridge::ComputedLayout layout;
};

template <class Msg>
struct SecondaryState {
  std::shared_ptr<window::Window> window;
  std::uint64_t id = 0;
  window::WindowId window_id = 0;
  std::optional<quorvel_hal::WindowSurface> surface;
  vec::Scene scene;
  std::unique_ptr<quorvel_text::Typesetter> typesetter;
  std::unique_ptr<layout_bridge::LayoutTree> layout_tree;
  std::optional<CuadroSecundario<Msg>> cached;
  window::PhysicalPosition cursor;
  quorvel_entrada::Modifiers modifiers;
  std::optional<std::size_t> hover;
  std::optional<input::DragState<Msg>> drag;
};

// What a failed frame acquisition of a secondary window leads to.
enum class FalloSecundario : std::uint8_t { Parar, GpuPerdida, Reconfigurar };
FalloSecundario tras_fallo_secundario(const quorvel_hal::SurfaceError& e);

}  // namespace quorvel_ui::eventloop
