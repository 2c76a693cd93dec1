/*
 * Turns raw SDL2 events into the library's per-window PlatformEvents and appends them to a
 * caller's vector. A key press is held back in held_ for one event, so that a following
 * SDL_TEXTINPUT for the same window can attach its typed text and, for character keys, replace the
 * logical key. Any other event, or flush, sends the held press out first. The logical key fixed at
 * press time is kept in down_ by scancode, so the matching release reports the same key. Windows
 * must be registered with add_window: events for unknown ids are dropped, and scales_ caches each
 * window's scale so that metrics_ changes become ScaleFactorChanged events and mouse positions can
 * be multiplied by it.
 */
#include <SDL.h>

#include <string>

#include "window/sdl.hpp"

namespace window::sdl {
namespace {

// Maps SDL key codes that have a fixed meaning to Named values, folding variants onto one name:
// left and right modifiers, keypad Enter and RETURN2. Function keys are found after the switch by
// offset. Every other code gives nullopt, so the caller can try the keypad and code point mappings
// next.
std::optional<Named> named_key(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      return Named::Enter;
    case SDLK_ESCAPE:
      return Named::Escape;
    case SDLK_BACKSPACE:
      return Named::Backspace;
    case SDLK_TAB:
      return Named::Tab;
    case SDLK_SPACE:
      return Named::Space;
    case SDLK_DELETE:
      return Named::Delete;
    case SDLK_INSERT:
      return Named::Insert;
    case SDLK_HOME:
      return Named::Home;
    case SDLK_END:
      return Named::End;
    case SDLK_PAGEUP:
      return Named::PageUp;
    case SDLK_PAGEDOWN:
      return Named::PageDown;
    case SDLK_UP:
      return Named::ArrowUp;
    case SDLK_DOWN:
      return Named::ArrowDown;
    case SDLK_LEFT:
      return Named::ArrowLeft;
    case SDLK_RIGHT:
      return Named::ArrowRight;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return Named::Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return Named::Control;
    case SDLK_LALT:
    case SDLK_RALT:
      return Named::Alt;
    case SDLK_LGUI:
    case SDLK_RGUI:
      return Named::Meta;
    case SDLK_CAPSLOCK:
      return Named::CapsLock;
    case SDLK_MODE:
      return Named::AltGraph;
    case SDLK_NUMLOCKCLEAR:
      return Named::NumLock;
    case SDLK_SCROLLLOCK:
      return Named::ScrollLock;
    case SDLK_PRINTSCREEN:
      return Named::PrintScreen;
    case SDLK_PAUSE:
      return Named::Pause;
    case SDLK_APPLICATION:
    case SDLK_MENU:
      return Named::ContextMenu;
    case SDLK_HELP:
      return Named::Help;
    case SDLK_CLEAR:
      return Named::Clear;
    case SDLK_SELECT:
      return Named::Select;
    case SDLK_EXECUTE:
      return Named::Execute;
    case SDLK_UNDO:
      return Named::Undo;
    case SDLK_AGAIN:
      return Named::Again;
    case SDLK_CUT:
      return Named::Cut;
    case SDLK_COPY:
      return Named::Copy;
    case SDLK_PASTE:
      return Named::Paste;
    case SDLK_FIND:
      return Named::Find;
    case SDLK_MUTE:
    case SDLK_AUDIOMUTE:
      return Named::AudioVolumeMute;
    case SDLK_VOLUMEUP:
      return Named::AudioVolumeUp;
    case SDLK_VOLUMEDOWN:
      return Named::AudioVolumeDown;
    case SDLK_AUDIOPLAY:
      return Named::MediaPlayPause;
    case SDLK_AUDIOSTOP:
      return Named::MediaStop;
    case SDLK_AUDIONEXT:
      return Named::MediaTrackNext;
    case SDLK_AUDIOPREV:
      return Named::MediaTrackPrevious;
    case SDLK_AC_BACK:
      return Named::BrowserBack;
    case SDLK_AC_FORWARD:
      return Named::BrowserForward;
    case SDLK_AC_HOME:
      return Named::BrowserHome;
    case SDLK_AC_REFRESH:
      return Named::BrowserRefresh;
    case SDLK_AC_SEARCH:
      return Named::BrowserSearch;
    case SDLK_POWER:
      return Named::Power;
    default:
      break;
  }
  // SDLK_F5 lies 4 past SDLK_F1, so it gives Named::F1 + 4. This assumes Named lists F1 to F12 and
  // F13 to F24 in order. The two ranges are checked apart because SDL's F13 does not follow F12.
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Named>(int(Named::F1) + (k - SDLK_F1));
  if (k >= SDLK_F13 && k <= SDLK_F24) return static_cast<Named>(int(Named::F13) + (k - SDLK_F13));
  return std::nullopt;
}

// Keypad keys have their own SDL codes rather than ASCII ones, so they are turned back into the
// character they type. KP_1 to KP_9 are consecutive: SDLK_KP_5 gives '1' + 4 = '5'. KP_0 follows
// KP_9 in SDL's order, so it has its own case.
std::optional<char> keypad_character(SDL_Keycode k) {
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<char>('1' + (k - SDLK_KP_1));
  switch (k) {
    case SDLK_KP_0:
      return '0';
    case SDLK_KP_PERIOD:
      return '.';
    case SDLK_KP_DIVIDE:
      return '/';
    case SDLK_KP_MULTIPLY:
      return '*';
    case SDLK_KP_MINUS:
      return '-';
    case SDLK_KP_PLUS:
      return '+';
    case SDLK_KP_EQUALS:
      return '=';
    case SDLK_KP_COMMA:
      return ',';
    default:
      return std::nullopt;
  }
}

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its range. For example, 0xE9 is below
// 0x800 and becomes 0xC0|0x03 = 0xC3 followed by 0x80|0x29 = 0xA9. Nothing here rejects surrogates
// or values above 0x10FFFF, so the caller must filter them.
void append_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// KMOD_SHIFT, KMOD_CTRL, KMOD_ALT and KMOD_GUI each cover both the left and right bits, so either
// side sets the flag. Lock bits such as caps lock are ignored, so toggling them never changes the
// result.
ModifiersState modifiers_of(std::uint16_t mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
          (mod & KMOD_GUI) != 0};
}

// SDL's X1 and X2 become Back and Forward. Any other number, such as 9, is reported as Other
// rather than dropped.
MouseButton button_of(std::uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return MouseButton::Left;
    case SDL_BUTTON_RIGHT:
      return MouseButton::Right;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::Middle;
    case SDL_BUTTON_X1:
      return MouseButton::Back;
    case SDL_BUTTON_X2:
      return MouseButton::Forward;
    default:
      return MouseButton::Other;
  }
}

}  // namespace

// The order matters: SDLK_SPACE is 0x20 and would pass the code point test, so named keys are
// tried first to give Named(Space). Keypad codes are tried second because their values carry the
// scan-code bit and would otherwise end as Unidentified.
LogicalKey logical_key(std::int32_t keycode, std::uint32_t scancode) {
  if (auto n = named_key(keycode)) return *n;
  if (auto c = keypad_character(keycode)) return std::string(1, *c);
  // Key codes without the scan-code bit are the Unicode code point the key stands for.
  if (keycode >= 0x20 && keycode != 0x7F && (keycode & SDLK_SCANCODE_MASK) == 0 &&
      keycode <= 0x10FFFF && !(keycode >= 0xD800 && keycode <= 0xDFFF)) {
    // The condition above lets through only encodable code points: no control characters below
    // 0x20, no DEL, no scan-code-based codes, nothing past 0x10FFFF and no UTF-16 surrogates.
    std::string s;
    append_utf8(s, static_cast<char32_t>(keycode));
    return s;
  }
  // Reached by SDLK_UNKNOWN (0) and by scan-code-based keys such as SDLK_BRIGHTNESSUP. The
  // scancode keeps different unknown keys apart.
  return Unidentified{scancode};
}

// translate drops every event for an id missing from scales_, so this must run before the window's
// events arrive. Calling it again for the same id overwrites the scale.
void Translator::add_window(WindowId id, double scale) { scales_[id] = scale; }

// An unregistered id gives 1.0, which leaves pointer coordinates unchanged.
double Translator::scale_of(WindowId id) const {
  auto it = scales_.find(id);
  return it == scales_.end() ? 1.0 : it->second;
}

// Does nothing when no press is held. It records the press's final logical key under its scancode
// before moving the event out, because text may have rewritten that key since the press.
// insert_or_assign lets a repeat press overwrite the entry.
void Translator::emit_held(std::vector<PlatformEvent>& out) {
  if (!held_) return;
  auto& key = std::get<ev::Keyboard>(held_->event).event;
  down_.insert_or_assign(held_scancode_, key.logical_key);
  out.emplace_back(std::move(*held_));
  held_.reset();
}

// Must end every batch: a last press with no text or later event would otherwise stay in held_ and
// never be delivered.
void Translator::flush(std::vector<PlatformEvent>& out) { emit_held(out); }

void Translator::translate(const SDL_Event& e, std::vector<PlatformEvent>& out) {
  if (e.type == SDL_TEXTINPUT && held_ && held_->window == e.text.windowID) {
    auto& key = std::get<ev::Keyboard>(held_->event).event;
    // The text is stored even for named keys. Only keys holding a string get their logical key
    // replaced, so Space typing " " stays Named(Space), and empty text leaves the key as it was.
    key.text = std::string(e.text.text);
    // The text is what the key means in the current layout (a shifted letter, an AltGr symbol).
    if (std::holds_alternative<std::string>(key.logical_key) && !key.text->empty())
      key.logical_key = *key.text;
    emit_held(out);
    return;
  }
  // Any other event, including text for another window, first sends the held press out, so order
  // is kept: a press then motion gives Keyboard then CursorMoved. Text that is not joined reaches
  // the switch's default and is dropped.
  emit_held(out);

  auto push = [&](WindowId id, WindowEvent event) {
    out.emplace_back(WindowEventFor{id, std::move(event)});
  };
  auto known = [&](WindowId id) { return scales_.contains(id); };

  switch (e.type) {
    case SDL_WINDOWEVENT: {
      const WindowId id = e.window.windowID;
      // For example, CLOSE for an unregistered id 99 produces nothing.
      if (!known(id)) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
          push(id, ev::RedrawRequested{});
          break;
        case SDL_WINDOWEVENT_MOVED:
          push(id, ev::Moved{e.window.data1, e.window.data2});
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
          // Reads the metrics again through the callback; nullopt produces nothing. The scale
          // change goes out before Resized and only when it differs from the cached value. With
          // 2.0 cached and metrics of 300x150 at 1.5, this gives ScaleFactorChanged(1.5), caches
          // 1.5, then Resized(300x150). DISPLAY_CHANGED never emits Resized.
          const auto m = metrics_(id);
          if (!m) break;
          if (m->scale != scale_of(id)) {
            scales_[id] = m->scale;
            push(id, ev::ScaleFactorChanged{m->scale});
          }
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) push(id, ev::Resized{m->pixels});
          break;
        }
        case SDL_WINDOWEVENT_ENTER:
          push(id, ev::CursorEntered{});
          break;
        case SDL_WINDOWEVENT_LEAVE:
          push(id, ev::CursorLeft{});
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          push(id, ev::Focused{true});
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          push(id, ev::Focused{false});
          break;
        case SDL_WINDOWEVENT_CLOSE:
          push(id, ev::CloseRequested{});
          break;
        default:
          break;
      }
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const WindowId id = e.key.windowID;
      if (!known(id)) return;
      const auto mods = modifiers_of(e.key.keysym.mod);
      // Reported only when the flags differ from the last seen state, and before the key event.
      // Both presses and releases update it.
      if (mods != modifiers_) {
        modifiers_ = mods;
        push(id, ev::ModifiersChanged{mods});
      }
      const auto scancode = static_cast<std::uint32_t>(e.key.keysym.scancode);
      if (e.type == SDL_KEYUP) {
        // The key code's own meaning is the fallback for a release with no recorded press. A
        // recorded key wins, so releasing a while Shift is still held reports "A", and AltGr+8
        // reports "[".
        KeyboardInput key{logical_key(e.key.keysym.sym, scancode), std::nullopt,
                          ElementState::Released, false};
        if (auto it = down_.find(scancode); it != down_.end()) {
          key.logical_key = std::move(it->second);
          down_.erase(it);
        }
        push(id, ev::Keyboard{0, std::move(key)});
        return;
      }
      // held_ is always empty here because emit_held ran above. The press waits in held_ for a
      // possible SDL_TEXTINPUT.
      held_scancode_ = scancode;
      held_ = WindowEventFor{
          id, ev::Keyboard{0, KeyboardInput{logical_key(e.key.keysym.sym, scancode), std::nullopt,
                                            ElementState::Pressed, e.key.repeat != 0}}};
      return;
    }
    case SDL_MOUSEMOTION: {
      const WindowId id = e.motion.windowID;
      // Mouse events that SDL synthesises from touch are dropped, because touches arrive as finger
      // events. Positions are scaled: (3, 4) at scale 2 gives (6, 8).
      if (!known(id) || e.motion.which == SDL_TOUCH_MOUSEID) return;
      const double s = scale_of(id);
      push(id, ev::CursorMoved{e.motion.which, {e.motion.x * s, e.motion.y * s}});
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const WindowId id = e.button.windowID;
      if (!known(id) || e.button.which == SDL_TOUCH_MOUSEID) return;
      push(id, ev::MouseInput{
                   e.button.which,
                   e.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released,
                   button_of(e.button.button)});
      return;
    }
    case SDL_MOUSEWHEEL: {
      const WindowId id = e.wheel.windowID;
      if (!known(id) || e.wheel.which == SDL_TOUCH_MOUSEID) return;
      // FLIPPED means SDL reports inverted values, so the sign undoes that: y = 1 becomes -1 and x
      // = 0 becomes -0. Deltas are in lines and are not scaled.
      const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      push(id, ev::MouseWheel{e.wheel.which,
                              LineDelta{sign * e.wheel.preciseX, sign * e.wheel.preciseY}});
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const WindowId id = e.tfinger.windowID;
      // The reverse filter: finger events SDL synthesises from the mouse are dropped.
      if (!known(id) || e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
      const auto m = metrics_(id);
      if (!m) return;
      // SDL finger coordinates are normalised to 0 to 1, so they are multiplied by the window's
      // pixel size: (0.25, 0.5) on 200x100 gives (50, 50). With no metrics the event is dropped.
      const TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Started
                               : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                        : TouchPhase::Moved;
      push(id, ev::Touch{
                   static_cast<DeviceId>(e.tfinger.touchId),
                   phase,
                   {double{e.tfinger.x} * m->pixels.width, double{e.tfinger.y} * m->pixels.height},
                   static_cast<std::uint64_t>(e.tfinger.fingerId)});
      return;
    }
    case SDL_DROPFILE: {
      const WindowId id = e.drop.windowID;
      // A null path is dropped. Otherwise the path is copied into a std::string.
      if (!known(id) || e.drop.file == nullptr) return;
      push(id, ev::DroppedFile{std::string(e.drop.file)});
      return;
    }
    default:
      return;
  }
}

}  // namespace window::sdl
