// SDL events built by hand, through the translation the SDL back end uses.
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "window/sdl.hpp"

namespace {

using namespace window;
using testing::ElementsAre;
using testing::IsEmpty;

// The only window the fixture registers; events for any other id are dropped.
constexpr WindowId W = 7;

// The scancode defaults to A, so a press and a release built without one pair up in the
// translator's down_ map.
SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0,
              SDL_Scancode sc = SDL_SCANCODE_A) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = W;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}
SDL_Event down(SDL_Keycode sym, Uint16 mod = 0, SDL_Scancode sc = SDL_SCANCODE_A) {
  return key(SDL_KEYDOWN, sym, mod, 0, sc);
}
SDL_Event up(SDL_Keycode sym, Uint16 mod = 0, SDL_Scancode sc = SDL_SCANCODE_A) {
  return key(SDL_KEYUP, sym, mod, 0, sc);
}
// Copies at most size - 1 bytes, so the zero-initialised last byte always ends the string.
SDL_Event text(const char* t, WindowId id = W) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = static_cast<Uint32>(id);
  std::strncpy(e.text.text, t, sizeof e.text.text - 1);
  return e;
}
SDL_Event motion(int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = W;
  e.motion.which = which;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
SDL_Event button(Uint32 type, Uint8 b, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = W;
  e.button.which = which;
  e.button.button = b;
  return e;
}
SDL_Event wheel(float x, float y, Uint32 direction, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = W;
  e.wheel.which = which;
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.direction = direction;
  return e;
}
SDL_Event finger(Uint32 type, float x, float y, SDL_TouchID touch = 3, SDL_FingerID id = 11) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.windowID = W;
  e.tfinger.touchId = touch;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}
SDL_Event window_event(Uint8 which, WindowId id = W) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = static_cast<Uint32>(id);
  e.window.event = which;
  return e;
}

struct Fixture {
  // The metrics scale equals the 2.0 given to add_window, so the first SIZE_CHANGED emits no scale
  // change.
  sdl::WindowMetrics metrics{{200, 100}, 2.0};
  // Answers only for W and gives nullopt for any other id. It reads metrics at call time, so a
  // test can change it between feeds.
  sdl::Translator tr{[this](WindowId id) -> std::optional<sdl::WindowMetrics> {
    if (id != W) return std::nullopt;
    return metrics;
  }};
  Fixture() { tr.add_window(W, 2.0); }

  // Every output event as "<window>: <event>", the batch flushed at the end.
  std::vector<std::string> feed(std::initializer_list<SDL_Event> events) {
    std::vector<PlatformEvent> out;
    for (const SDL_Event& e : events) tr.translate(e, out);
    // Flushing sends out a press still held at the end of the batch.
    tr.flush(out);
    std::vector<std::string> lines;
    for (const auto& p : out) {
      // Every event the translator emits is a WindowEventFor.
      const auto& w = std::get<WindowEventFor>(p);
      lines.push_back(std::to_string(w.window) + ": " + describe(w.event));
    }
    return lines;
  }
};

TEST(SdlTranslation, KeyPressIsJoinedWithItsTextAndItsReleaseNamesTheSameKey) {
  Fixture f;
  // Shift+a types "A"; AltGr+8 on a German layout types "[" although the key code says '8'.
  EXPECT_THAT(f.feed({down(SDLK_a, KMOD_LSHIFT), text("A"), up(SDLK_a, KMOD_LSHIFT)}),
              ElementsAre("7: ModifiersChanged(shift=true control=false alt=false logo=false)",
                          "7: Keyboard(Character(\"A\") text=\"A\" Pressed repeat=false)",
                          "7: Keyboard(Character(\"A\") text=None Released repeat=false)"));
  // ModifiersChanged appears again with every flag false, because the translator kept the shift
  // state left by the previous feed.
  EXPECT_THAT(f.feed({down(SDLK_8, 0, SDL_SCANCODE_8), text("["), up(SDLK_8, 0, SDL_SCANCODE_8)}),
              ElementsAre("7: ModifiersChanged(shift=false control=false alt=false logo=false)",
                          "7: Keyboard(Character(\"[\") text=\"[\" Pressed repeat=false)",
                          "7: Keyboard(Character(\"[\") text=None Released repeat=false)"));
}

TEST(SdlTranslation, KeyWithoutTextGoesOutBeforeTheNextEventOrAtTheEndOfTheBatch) {
  Fixture f;
  // Enter types no text, so it goes out when the motion arrives. The motion (3, 4) at scale 2
  // becomes (6, 8).
  EXPECT_THAT(f.feed({down(SDLK_RETURN), motion(3, 4)}),
              ElementsAre("7: Keyboard(Named(Enter) text=None Pressed repeat=false)",
                          "7: CursorMoved(6, 8)"));
  // No text follows the press, so flush sends it out as Character("c") with no text.
  EXPECT_THAT(f.feed({down(SDLK_c, KMOD_LCTRL)}),
              ElementsAre("7: ModifiersChanged(shift=false control=true alt=false logo=false)",
                          "7: Keyboard(Character(\"c\") text=None Pressed repeat=false)"));
  // Text meant for another window is not this key's.
  EXPECT_THAT(f.feed({down(SDLK_x, KMOD_LCTRL), text("x", 9)}),
              ElementsAre("7: Keyboard(Character(\"x\") text=None Pressed repeat=false)"));
}

TEST(SdlTranslation, LogicalKeys) {
  struct Case {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    std::string expected;
  };
  // 0xE9 is encoded to UTF-8 as "é". SDLK_UNKNOWN and the brightness key, which has the scan-code
  // bit set, both fall through to Unidentified with their scancodes.
  const Case cases[] = {
      {SDLK_SPACE, SDL_SCANCODE_SPACE, "Named(Space)"},
      {SDLK_DELETE, SDL_SCANCODE_DELETE, "Named(Delete)"},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, "Named(Enter)"},
      {SDLK_UP, SDL_SCANCODE_UP, "Named(ArrowUp)"},
      {SDLK_RGUI, SDL_SCANCODE_RGUI, "Named(Meta)"},
      {SDLK_F12, SDL_SCANCODE_F12, "Named(F12)"},
      {SDLK_F13, SDL_SCANCODE_F13, "Named(F13)"},
      {SDLK_KP_5, SDL_SCANCODE_KP_5, "Character(\"5\")"},
      {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, "Character(\"+\")"},
      {0xE9, SDL_SCANCODE_2, "Character(\"é\")"},
      {SDLK_UNKNOWN, static_cast<SDL_Scancode>(200), "Unidentified(200)"},
      {SDLK_BRIGHTNESSUP, SDL_SCANCODE_BRIGHTNESSUP,
       "Unidentified(" + std::to_string(SDL_SCANCODE_BRIGHTNESSUP) + ")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(sdl::logical_key(c.sym, c.scancode)), c.expected) << c.sym;
}

TEST(SdlTranslation, NamedKeysKeepTheirNameWhenTheyTypeTextAndRepeatsAreMarked) {
  Fixture f;
  // repeat = 1 is shown as repeat=true, and the text " " does not change Named(Space).
  EXPECT_THAT(f.feed({key(SDL_KEYDOWN, SDLK_SPACE, 0, 1, SDL_SCANCODE_SPACE), text(" ")}),
              ElementsAre("7: Keyboard(Named(Space) text=\" \" Pressed repeat=true)"));
}

TEST(SdlTranslation, PointerEventsAreScaledAndTouchEmulationIsDropped) {
  Fixture f;
  // All four inputs are emulated, from touch or from the mouse, so the output is empty.
  EXPECT_THAT(
      f.feed({motion(5, 6, SDL_TOUCH_MOUSEID), button(SDL_MOUSEBUTTONDOWN, 1, SDL_TOUCH_MOUSEID),
              wheel(0, 1, SDL_MOUSEWHEEL_NORMAL, SDL_TOUCH_MOUSEID),
              finger(SDL_FINGERDOWN, 0.5f, 0.5f, SDL_MOUSE_TOUCHID)}),
      IsEmpty());
  // Button 9 becomes Other. The flipped wheel (0, 1) becomes (-0, -1). The fingers are scaled by
  // the 200x100 pixel size: (0.25, 0.5) gives (50, 50) and (1, 1) gives (200, 100).
  EXPECT_THAT(f.feed({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT),
                      button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X1), button(SDL_MOUSEBUTTONDOWN, 9),
                      wheel(0.5f, -2, SDL_MOUSEWHEEL_NORMAL), wheel(0, 1, SDL_MOUSEWHEEL_FLIPPED),
                      finger(SDL_FINGERDOWN, 0.25f, 0.5f), finger(SDL_FINGERUP, 1, 1)}),
              ElementsAre("7: MouseInput(Left Pressed)", "7: MouseInput(Back Released)",
                          "7: MouseInput(Other Pressed)", "7: MouseWheel(lines 0.5, -2)",
                          "7: MouseWheel(lines -0, -1)", "7: Touch(finger 11 Started at 50, 50)",
                          "7: Touch(finger 11 Ended at 200, 100)"));
}

TEST(SdlTranslation, WindowEventsAndSynthesisedScaleChanges) {
  Fixture f;
  EXPECT_THAT(f.feed({window_event(SDL_WINDOWEVENT_SIZE_CHANGED)}),
              ElementsAre("7: Resized(200x100)"));
  // The scale changes from 2.0 to 1.5, so ScaleFactorChanged comes before Resized, and the motion
  // (2, 2) is then scaled by 1.5 to (3, 3).
  f.metrics = {{300, 150}, 1.5};
  EXPECT_THAT(
      f.feed({window_event(SDL_WINDOWEVENT_SIZE_CHANGED), motion(2, 2)}),
      ElementsAre("7: ScaleFactorChanged(1.5)", "7: Resized(300x150)", "7: CursorMoved(3, 3)"));
  f.metrics = {{300, 150}, 1.0};
  // A display change with a new scale emits only the scale change, never a resize.
  EXPECT_THAT(f.feed({window_event(SDL_WINDOWEVENT_DISPLAY_CHANGED)}),
              ElementsAre("7: ScaleFactorChanged(1)"));
  // CLOSE for window 99 is dropped because that window was never registered.
  EXPECT_THAT(
      f.feed({window_event(SDL_WINDOWEVENT_EXPOSED), window_event(SDL_WINDOWEVENT_CLOSE),
              window_event(SDL_WINDOWEVENT_FOCUS_LOST), window_event(SDL_WINDOWEVENT_LEAVE),
              window_event(SDL_WINDOWEVENT_CLOSE, 99)}),
      ElementsAre("7: RedrawRequested", "7: CloseRequested", "7: Focused(false)", "7: CursorLeft"));
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.windowID = W;
  // The buffer outlives feed, and the translator copies the path into its event.
  char path[] = "/tmp/a b.txt";
  drop.drop.file = path;
  EXPECT_THAT(f.feed({drop}), ElementsAre("7: DroppedFile(\"/tmp/a b.txt\")"));
}

}  // namespace
