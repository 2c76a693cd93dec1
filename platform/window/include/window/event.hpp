#pragma once
// What the event loop reports about a window. Positions and sizes are physical pixels of the
// window's client area; the scale factor turns logical pixels into physical ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace window {

using WindowId = std::uint64_t;
using DeviceId = std::uint64_t;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

enum class ElementState : std::uint8_t { Pressed, Released };

// Keys with a W3C key name that the back ends can tell apart.
enum class Named : std::uint8_t {
  Enter,
  Escape,
  Backspace,
  Tab,
  Space,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Shift,
  Control,
  Alt,
  Meta,
  CapsLock,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  F21,
  F22,
  F23,
  F24,
  AltGraph,
  NumLock,
  ScrollLock,
  PrintScreen,
  Pause,
  ContextMenu,
  Help,
  Clear,
  Select,
  Execute,
  Undo,
  Again,
  Cut,
  Copy,
  Paste,
  Find,
  AudioVolumeMute,
  AudioVolumeUp,
  AudioVolumeDown,
  MediaPlayPause,
  MediaStop,
  MediaTrackNext,
  MediaTrackPrevious,
  BrowserBack,
  BrowserForward,
  BrowserHome,
  BrowserRefresh,
  BrowserSearch,
  Power,
};

// The W3C key name ("ArrowUp", "F13", ...).
std::string_view name(Named key);

// A key the platform could not name; `code` is its platform scan code.
struct Unidentified {
  std::uint32_t code = 0;
  friend bool operator==(const Unidentified&, const Unidentified&) = default;
};

// A dead key, with the character it will combine with when known.
struct Dead {
  std::optional<std::string> character;
  friend bool operator==(const Dead&, const Dead&) = default;
};

// The logical key: what the key means in the current layout.
using LogicalKey = std::variant<Named, std::string, Unidentified, Dead>;

// A key press or release, with the text it produced (presses only) already joined to it.
struct KeyboardInput {
  LogicalKey logical_key;
  std::optional<std::string> text;
  ElementState state = ElementState::Pressed;
  bool repeat = false;
  friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};

// The modifier keys held, as the platform reports them.
struct ModifiersState {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool logo = false;
  friend bool operator==(const ModifiersState&, const ModifiersState&) = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

// Wheel movement: line steps (mouse wheels) or pixels (touchpads). Positive y moves up / away.
struct LineDelta {
  float x = 0;
  float y = 0;
  friend bool operator==(const LineDelta&, const LineDelta&) = default;
};
struct PixelDelta {
  double x = 0;
  double y = 0;
  friend bool operator==(const PixelDelta&, const PixelDelta&) = default;
};
using ScrollDelta = std::variant<LineDelta, PixelDelta>;

enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

namespace ev {

struct Resized {
  PhysicalSize size;
  friend bool operator==(const Resized&, const Resized&) = default;
};
struct Moved {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Moved&, const Moved&) = default;
};
struct CloseRequested {
  friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};
struct Destroyed {
  friend bool operator==(const Destroyed&, const Destroyed&) = default;
};
struct DroppedFile {
  std::string path;
  friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};
struct Focused {
  bool focused = false;
  friend bool operator==(const Focused&, const Focused&) = default;
};
struct Keyboard {
  DeviceId device = 0;
  KeyboardInput event;
  friend bool operator==(const Keyboard&, const Keyboard&) = default;
};
struct ModifiersChanged {
  ModifiersState state;
  friend bool operator==(const ModifiersChanged&, const ModifiersChanged&) = default;
};
struct CursorMoved {
  DeviceId device = 0;
  PhysicalPosition position;
  friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
};
struct CursorEntered {
  DeviceId device = 0;
  friend bool operator==(const CursorEntered&, const CursorEntered&) = default;
};
struct CursorLeft {
  DeviceId device = 0;
  friend bool operator==(const CursorLeft&, const CursorLeft&) = default;
};
struct MouseWheel {
  DeviceId device = 0;
  ScrollDelta delta;
  friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
};
struct MouseInput {
  DeviceId device = 0;
  ElementState state = ElementState::Pressed;
  MouseButton button = MouseButton::Left;
  friend bool operator==(const MouseInput&, const MouseInput&) = default;
};
// Touchpad gestures: `delta` is the change of scale (pinch) or of angle in degrees (rotation).
struct PinchGesture {
  DeviceId device = 0;
  double delta = 0;
  TouchPhase phase = TouchPhase::Started;
  friend bool operator==(const PinchGesture&, const PinchGesture&) = default;
};
struct RotationGesture {
  DeviceId device = 0;
  float delta = 0;
  TouchPhase phase = TouchPhase::Started;
  friend bool operator==(const RotationGesture&, const RotationGesture&) = default;
};
struct Touch {
  DeviceId device = 0;
  TouchPhase phase = TouchPhase::Started;
  PhysicalPosition location;
  std::uint64_t id = 0;  // the finger
  friend bool operator==(const Touch&, const Touch&) = default;
};
struct ScaleFactorChanged {
  double scale_factor = 1;
  friend bool operator==(const ScaleFactorChanged&, const ScaleFactorChanged&) = default;
};
struct Occluded {
  bool occluded = false;
  friend bool operator==(const Occluded&, const Occluded&) = default;
};
struct RedrawRequested {
  friend bool operator==(const RedrawRequested&, const RedrawRequested&) = default;
};

}  // namespace ev

using WindowEvent = std::variant<ev::Resized, ev::Moved, ev::CloseRequested, ev::Destroyed,
                                 ev::DroppedFile, ev::Focused, ev::Keyboard, ev::ModifiersChanged,
                                 ev::CursorMoved, ev::CursorEntered, ev::CursorLeft, ev::MouseWheel,
                                 ev::MouseInput, ev::PinchGesture, ev::RotationGesture, ev::Touch,
                                 ev::ScaleFactorChanged, ev::Occluded, ev::RedrawRequested>;

// A readable one-line form, for diagnostics and test failure messages.
std::string describe(const LogicalKey& key);
std::string describe(const WindowEvent& event);

}  // namespace window
