#pragma once
// The SDL2 back end's translation of SDL events into the loop's events. It calls no SDL function:
// what it needs to know about a window comes from the metrics lookup, so it runs on events built
// by hand as well as on real ones.
//
// - A key press is held until the next event: when that is the text input it produced, the two
//   go out as one keyboard event carrying the text (and the text, not the layout-free key code,
//   names the character).
// - Space and Delete are named keys, as are the keypad's Enter; keypad digits and operators are
//   characters.
// - Modifier changes, read from the key events, come out as ModifiersChanged before the key.
// - A change of the window's scale factor comes out as ScaleFactorChanged before its resize.
// - Mouse events that SDL made up from touches, and touches it made up from the mouse, are dropped.
// - Window exposure asks for a redraw.
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "window/event_loop.hpp"

union SDL_Event;

namespace window::sdl {

struct WindowMetrics {
  PhysicalSize pixels;  // the drawable size
  double scale = 1;     // physical pixels per logical pixel
};
using MetricsLookup = std::function<std::optional<WindowMetrics>(WindowId)>;

// The logical key of an SDL key code and scan code, before any text is joined to it.
LogicalKey logical_key(std::int32_t keycode, std::uint32_t scancode);

class Translator {
 public:
  explicit Translator(MetricsLookup metrics) : metrics_(std::move(metrics)) {}

  // Windows must be known before their events arrive; `scale` is their scale at creation.
  void add_window(WindowId id, double scale);

  void translate(const SDL_Event& event, std::vector<PlatformEvent>& out);
  // Ends a batch: a key press still waiting for its text goes out without it.
  void flush(std::vector<PlatformEvent>& out);

 private:
  void emit_held(std::vector<PlatformEvent>& out);
  double scale_of(WindowId id) const;

  MetricsLookup metrics_;
  std::unordered_map<WindowId, double> scales_;
  std::optional<WindowEventFor> held_;
  std::uint32_t held_scancode_ = 0;
  ModifiersState modifiers_;
  // The logical key each held-down scan code was pressed as, so its release names the same key.
  std::unordered_map<std::uint32_t, LogicalKey> down_;
};

}  // namespace window::sdl
