#pragma once
// A top-level window of the event loop. Windows are created through the running loop
// (ActiveEventLoop::create_window) and used on the loop's thread only; they close when the last
// shared handle goes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/window_handle.hpp"
#include "window/event.hpp"

namespace window {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct WindowAttributes {
  std::string title;
  std::optional<LogicalSize> inner_size;  // the platform's default size when absent
  bool visible = true;
  bool resizable = true;
};

enum class Fullscreen : std::uint8_t { None, Exclusive, Borderless };

// Pointer shapes by their CSS cursor names. A back end without an exact shape shows the nearest
// one it has (see the README).
enum class CursorIcon : std::uint8_t {
  Default,
  ContextMenu,
  Help,
  Pointer,
  Progress,
  Wait,
  Cell,
  Crosshair,
  Text,
  VerticalText,
  Alias,
  Copy,
  Move,
  NoDrop,
  NotAllowed,
  Grab,
  Grabbing,
  EResize,
  NResize,
  NeResize,
  NwResize,
  SResize,
  SeResize,
  SwResize,
  WResize,
  EwResize,
  NsResize,
  NeswResize,
  NwseResize,
  ColResize,
  RowResize,
  AllScroll,
  ZoomIn,
  ZoomOut,
};

// The CSS name ("pointer", "ew-resize", ...).
std::string_view css_name(CursorIcon icon);

class Window {
 public:
  virtual ~Window() = default;

  virtual WindowId id() const = 0;
  virtual std::string title() const = 0;
  virtual void set_title(std::string_view title) = 0;

  virtual bool is_visible() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void set_minimized(bool minimized) = 0;
  // Raises the window and gives it the keyboard focus, where the window system allows it.
  virtual void focus_window() = 0;
  // Borderless fullscreen on the monitor that holds the window, or back to windowed.
  virtual void set_fullscreen(bool borderless) = 0;
  virtual Fullscreen fullscreen() const = 0;

  // Asks for one RedrawRequested event; several requests before it arrives give one event.
  virtual void request_redraw() = 0;
  // Called right before a frame for this window is presented.
  virtual void pre_present_notify() = 0;
  virtual void set_cursor(CursorIcon icon) = 0;

  virtual double scale_factor() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  // Where the client area's top-left corner is on the screen, in physical pixels; none where the
  // window system does not tell.
  virtual std::optional<PhysicalPosition> inner_position() const { return std::nullopt; }
  // Whether the window has the keyboard focus; none where the window system does not tell.
  virtual std::optional<bool> has_focus() const { return std::nullopt; }

  // The window as the GPU layer sees it, for creating surfaces; keeps the window open while held.
  virtual std::shared_ptr<const gpu::WindowHandle> gpu_handle() const = 0;
};

}  // namespace window
