/*
 * Maps key, cursor and window event values to text, for key names, CSS cursor names and readable
 * descriptions of events. The name tables are indexed by each enum's numeric value, so their order
 * must follow the enum declarations. The static_asserts check only that each table has one entry
 * per value up to the last enumerator. describe runs std::visit with an Overloaded set of lambdas
 * over the LogicalKey and WindowEvent variants, giving strings such as "Named(Escape)" or
 * "Resized(800x600)".
 */
#include <fmt/format.h>

#include <array>

#include "window/event.hpp"
#include "window/window.hpp"

namespace window {
namespace {

// Listed in the same order as Named's enumerators, because name() indexes this array by the enum
// value. Two swapped entries would give wrong names without any error.
constexpr std::array NAMED_NAMES = {
    "Enter",
    "Escape",
    "Backspace",
    "Tab",
    "Space",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "Shift",
    "Control",
    "Alt",
    "Meta",
    "CapsLock",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "AltGraph",
    "NumLock",
    "ScrollLock",
    "PrintScreen",
    "Pause",
    "ContextMenu",
    "Help",
    "Clear",
    "Select",
    "Execute",
    "Undo",
    "Again",
    "Cut",
    "Copy",
    "Paste",
    "Find",
    "AudioVolumeMute",
    "AudioVolumeUp",
    "AudioVolumeDown",
    "MediaPlayPause",
    "MediaStop",
    "MediaTrackNext",
    "MediaTrackPrevious",
    "BrowserBack",
    "BrowserForward",
    "BrowserHome",
    "BrowserRefresh",
    "BrowserSearch",
    "Power",
};
static_assert(NAMED_NAMES.size() == static_cast<std::size_t>(Named::Power) + 1);

// Listed in the same order as CursorIcon's enumerators, for css_name's indexing.
constexpr std::array CURSOR_NAMES = {
    "default",    "context-menu", "help",        "pointer",       "progress",    "wait",
    "cell",       "crosshair",    "text",        "vertical-text", "alias",       "copy",
    "move",       "no-drop",      "not-allowed", "grab",          "grabbing",    "e-resize",
    "n-resize",   "ne-resize",    "nw-resize",   "s-resize",      "se-resize",   "sw-resize",
    "w-resize",   "ew-resize",    "ns-resize",   "nesw-resize",   "nwse-resize", "col-resize",
    "row-resize", "all-scroll",   "zoom-in",     "zoom-out",
};
static_assert(CURSOR_NAMES.size() == static_cast<std::size_t>(CursorIcon::ZoomOut) + 1);

const char* state_name(ElementState s) {
  return s == ElementState::Pressed ? "Pressed" : "Released";
}

// Cancelled leaves the switch and meets the shared return below, so every path returns a name; a
// value outside the enumerators also gives "Cancelled".
const char* phase_name(TouchPhase p) {
  switch (p) {
    case TouchPhase::Started:
      return "Started";
    case TouchPhase::Moved:
      return "Moved";
    case TouchPhase::Ended:
      return "Ended";
    case TouchPhase::Cancelled:
      break;
  }
  return "Cancelled";
}

const char* button_name(MouseButton b) {
  // Indexed by MouseButton's value, so this order must follow that enum's.
  constexpr std::array names = {"Left", "Right", "Middle", "Back", "Forward", "Other"};
  return names[static_cast<std::size_t>(b)];
}

// Merges the lambdas into one callable, and std::visit calls the one whose parameter matches the
// held alternative. std::visit needs a callable for every alternative, so a new key or event type
// needs its own lambda here.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string_view name(Named key) { return NAMED_NAMES[static_cast<std::size_t>(key)]; }

std::string_view css_name(CursorIcon icon) { return CURSOR_NAMES[static_cast<std::size_t>(icon)]; }

std::string describe(const LogicalKey& key) {
  // Character text goes through fmt's "{:?}" debug format, which quotes and escapes it: "a" prints
  // as Character("a"). A Dead key without a character prints as Dead(None).
  return std::visit(Overloaded{
                        [](Named n) { return fmt::format("Named({})", name(n)); },
                        [](const std::string& s) { return fmt::format("Character({:?})", s); },
                        [](Unidentified u) { return fmt::format("Unidentified({})", u.code); },
                        [](const Dead& d) {
                          return d.character ? fmt::format("Dead({:?})", *d.character)
                                             : std::string("Dead(None)");
                        },
                    },
                    key);
}

std::string describe(const WindowEvent& event) {
  return std::visit(
      Overloaded{
          [](const ev::Resized& e) {
            return fmt::format("Resized({}x{})", e.size.width, e.size.height);
          },
          [](const ev::Moved& e) { return fmt::format("Moved({}, {})", e.x, e.y); },
          [](const ev::CloseRequested&) { return std::string("CloseRequested"); },
          [](const ev::Destroyed&) { return std::string("Destroyed"); },
          [](const ev::DroppedFile& e) { return fmt::format("DroppedFile({:?})", e.path); },
          [](const ev::Focused& e) { return fmt::format("Focused({})", e.focused); },
          [](const ev::Keyboard& e) {
            // The key's text is quoted when present and None when absent. repeat prints as true or
            // false.
            return fmt::format("Keyboard({} text={} {} repeat={})", describe(e.event.logical_key),
                               e.event.text ? fmt::format("{:?}", *e.event.text) : "None",
                               state_name(e.event.state), e.event.repeat);
          },
          [](const ev::ModifiersChanged& e) {
            return fmt::format("ModifiersChanged(shift={} control={} alt={} logo={})",
                               e.state.shift, e.state.control, e.state.alt, e.state.logo);
          },
          [](const ev::CursorMoved& e) {
            return fmt::format("CursorMoved({}, {})", e.position.x, e.position.y);
          },
          [](const ev::CursorEntered&) { return std::string("CursorEntered"); },
          [](const ev::CursorLeft&) { return std::string("CursorLeft"); },
          [](const ev::MouseWheel& e) {
            if (auto* l = std::get_if<LineDelta>(&e.delta))
              return fmt::format("MouseWheel(lines {}, {})", l->x, l->y);
            // Any delta that is not a LineDelta is read as a PixelDelta.
            const auto& p = std::get<PixelDelta>(e.delta);
            return fmt::format("MouseWheel(pixels {}, {})", p.x, p.y);
          },
          [](const ev::MouseInput& e) {
            return fmt::format("MouseInput({} {})", button_name(e.button), state_name(e.state));
          },
          [](const ev::PinchGesture& e) {
            return fmt::format("PinchGesture({} {})", e.delta, phase_name(e.phase));
          },
          [](const ev::RotationGesture& e) {
            return fmt::format("RotationGesture({} {})", e.delta, phase_name(e.phase));
          },
          [](const ev::Touch& e) {
            return fmt::format("Touch(finger {} {} at {}, {})", e.id, phase_name(e.phase),
                               e.location.x, e.location.y);
          },
          [](const ev::ScaleFactorChanged& e) {
            return fmt::format("ScaleFactorChanged({})", e.scale_factor);
          },
          [](const ev::Occluded& e) { return fmt::format("Occluded({})", e.occluded); },
          [](const ev::RedrawRequested&) { return std::string("RedrawRequested"); },
      },
      event);
}

}  // namespace window
