// Input between frames: the thresholds and conversions as tables, then keys, touches and the
// pointer through the runtime over the scripted event loop and its clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "banco.hpp"
#include "captura.hpp"
#include "gpu_falsa.hpp"
#include "quorvel-ui/detail/runtime_impl.hpp"
#include "window/fake.hpp"

namespace {

using namespace quorvel_ui;
using namespace quorvel_ui::detail;
using namespace quorvel_ui::eventloop::input;
using namespace std::chrono_literals;
using quorvel_entrada::KeyEvent;
using quorvel_entrada::Modifiers;
using quorvel_entrada::NamedKey;
using testing::ElementsAre;
using window::Named;
namespace ev = window::ev;

// Every scripted time is an offset from the fake loop's epoch.
constexpr auto T0 = window::fake::EPOCH;

TEST(Pointer, DoubleTapNeedsBothTheWindowAndTheDistance) {
  // The previous tap, at the epoch and at (100, 100).
  const UltimoToque tap{T0, {100, 100}};
  struct Caso {
    Clock::duration despues;
    double x, y;
    bool vale;
  } casos[] = {
      {350ms, 110, 100, true}, {400ms, 100, 100, true},  {401ms, 100, 100, false},
      {0ms, 116, 100, true},   {0ms, 116.1, 100, false}, {0ms, 111.3, 111.3, true},
      {-5s, 100, 100, true},  // a clock that went back counts as no time
  };
  // A tap qualifies up to 400 ms after the last one (401 ms fails) and within 16 px of it in
  // straight-line distance. (111.3, 111.3) is about 15.98 px away and passes, although its two
  // offsets add up to more than 16; 116.1 px on one axis fails.
  for (const Caso& c : casos)
    EXPECT_EQ(double_tap_qualifies(tap, T0 + c.despues, c.x, c.y), c.vale)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.despues).count() << "ms " << c.x
        << "," << c.y;
  // With no previous tap, nothing qualifies.
  EXPECT_FALSE(double_tap_qualifies(std::nullopt, T0, 100, 100));
}

TEST(Pointer, DragVelocityComesFromTheLast100Ms) {
  const auto now = T0 + 1s;
  std::deque<MuestraArrastre> m;
  // No samples give zero velocity.
  EXPECT_EQ(compute_drag_velocity(m, now), (std::pair<float, float>{0, 0}));
  // Each sample is a movement delta with its time. The one 300 ms old is outside the 100 ms window
  // and is ignored.
  m = {{now - 300ms, 500, 500}, {now - 50ms, 10, -4}, {now - 20ms, 10, -6}};
  // The two kept deltas sum to (20, -10) over the 50 ms from the oldest kept sample to now: 20 /
  // 0.05 = 400 and -10 / 0.05 = -200 px per second.
  auto [vx, vy] = compute_drag_velocity(m, now);
  EXPECT_FLOAT_EQ(vx, 400);  // 20 px over the 50 ms since the oldest kept sample
  EXPECT_FLOAT_EQ(vy, -200);
  // Released 150 ms after the last movement.
  EXPECT_EQ(compute_drag_velocity({{now - 150ms, 30, 30}}, now), (std::pair<float, float>{0, 0}));
  // Samples spanning less than a millisecond.
  EXPECT_EQ(compute_drag_velocity({{now - 500us, 30, 30}}, now), (std::pair<float, float>{0, 0}));
  // At the clock's lowest instant the window starts at now.
  const auto bajo = Clock::time_point(Clock::duration::min());
  EXPECT_EQ(compute_drag_velocity({{bajo, 1, 1}}, bajo), (std::pair<float, float>{0, 0}));
}

TEST(Wheel, DeltasByPolicyAndSource) {
  using quorvel_entrada::PoliticaRueda;
  using quorvel_entrada::SentidoRueda;
  // Classic scrolling for both sources, the default.
  const PoliticaRueda clasica{};
  // The first field governs line deltas and the second pixel deltas, as the cases show: here line
  // deltas stay classic while pixel deltas turn natural.
  const PoliticaRueda natural_touchpad{SentidoRueda::Clasico, SentidoRueda::Natural};
  const PoliticaRueda natural{SentidoRueda::Natural, SentidoRueda::Natural};
  struct Caso {
    window::ScrollDelta delta;
    PoliticaRueda politica;
    std::pair<float, float> lineas;
  } casos[] = {
      {window::LineDelta{0, 1}, clasica, {0, -1}},
      {window::LineDelta{0, 1}, natural, {0, 1}},
      {window::LineDelta{2, -3}, natural_touchpad, {2, 3}},
      {window::PixelDelta{40, -60}, clasica, {2, 3}},
      {window::PixelDelta{40, -60}, natural_touchpad, {-2, -3}},
  };
  // Classic negates the vertical line count: (0, 1) becomes (0, -1) and (2, -3) becomes (2, 3).
  // Pixel deltas count 20 px a line, so (40, -60) is 2 and 3 lines, signed by the policy.
  for (const Caso& c : casos)
    EXPECT_EQ(normalizar_rueda(c.delta, c.politica), c.lineas)
        << window::describe(window::WindowEvent{ev::MouseWheel{0, c.delta}});
}

TEST(Wheel, ZoomFactorsAndGesturePhases) {
  using quorvel_compositor::GesturePhase;
  // The factor is 1.1 per line, inverted by the sign: -1 line gives 1.1, and 2 lines give 1.1^-2 ≈
  // 0.826.
  EXPECT_FLOAT_EQ(factor_zoom(-1), 1.1f);
  EXPECT_NEAR(factor_zoom(2), 0.826f, 0.001f);
  const double inf = INFINITY;
  // A pinch delta adds to 1, so 0.25 gives 1.25. A non-finite delta leaves the scale at 1, and a
  // cancelled gesture ends with 1.
  EXPECT_EQ(fase_pinch(0.25, window::TouchPhase::Moved), (std::pair{GesturePhase::Moved, 1.25f}));
  EXPECT_EQ(fase_pinch(inf, window::TouchPhase::Moved), (std::pair{GesturePhase::Moved, 1.0f}));
  EXPECT_EQ(fase_pinch(NAN, window::TouchPhase::Moved), (std::pair{GesturePhase::Moved, 1.0f}));
  EXPECT_EQ(fase_pinch(0.5, window::TouchPhase::Cancelled), (std::pair{GesturePhase::Ended, 1.0f}));
  // Rotation arrives in degrees and leaves in radians; NaN becomes 0 and a starting gesture
  // carries no angle.
  EXPECT_EQ(fase_rotacion(90, window::TouchPhase::Moved).second, 90 * 0.017453292f);
  EXPECT_EQ(fase_rotacion(NAN, window::TouchPhase::Moved).second, 0.0f);
  EXPECT_EQ(fase_rotacion(30, window::TouchPhase::Started),
            (std::pair{GesturePhase::Started, 0.0f}));
}

TEST(Pointer, CursorCodesMapToTheirCssNames) {
  std::vector<std::string> nombres;
  // Codes 0 to 20 each map to a cursor; 21, past the table, falls back to the default cursor.
  for (std::uint8_t c = 0; c <= 21; ++c)
    nombres.emplace_back(window::css_name(cursor_de_codigo(c)));
  EXPECT_THAT(nombres, ElementsAre("default", "pointer", "text", "crosshair", "move", "grab",
                                   "grabbing", "not-allowed", "copy", "no-drop", "wait", "progress",
                                   "help", "col-resize", "row-resize", "ew-resize", "ns-resize",
                                   "nesw-resize", "nwse-resize", "zoom-in", "zoom-out", "default"));
}

TEST(Keys, ConversionAndCharacterTest) {
  using quorvel_entrada::Key;
  struct Caso {
    window::LogicalKey tecla;
    Key key;
  } casos[] = {
      {Named::ArrowUp, Key::named(NamedKey::ArrowUp)},
      {Named::F12, Key::named(NamedKey::F12)},
      {Named::F13, Key::named(NamedKey::Other)},
      {Named::AltGraph, Key::named(NamedKey::Other)},
      {std::string("["), Key::character("[")},
      {window::Unidentified{77}, Key::named(NamedKey::Other)},
      {window::Dead{"^"}, Key::named(NamedKey::Other)},
  };
  // Named keys the conversion knows keep their name. F13, AltGraph, unidentified and dead keys all
  // become Other, and a plain string becomes a character key.
  for (const Caso& c : casos)
    EXPECT_EQ(eventloop::tecla_de_ventana(c.tecla), c.key) << window::describe(c.tecla);

  // The first character is compared case-insensitively, so "C" and "cx" match 'c'. An empty
  // string, a non-ASCII character and a named key do not.
  EXPECT_TRUE(eventloop::key_is_char(Key::character("c"), 'c'));
  EXPECT_TRUE(eventloop::key_is_char(Key::character("C"), 'c'));
  EXPECT_TRUE(eventloop::key_is_char(Key::character("cx"), 'c'));
  EXPECT_FALSE(eventloop::key_is_char(Key::character(""), 'c'));
  EXPECT_FALSE(eventloop::key_is_char(Key::character("\xC3\xA7"), 'c'));  // ç
  EXPECT_FALSE(eventloop::key_is_char(Key::named(NamedKey::Other), 'c'));
}

TEST(Keys, WhichPressesTheRuntimeRepeats) {
  // Modifiers fields are positional: shift, ctrl, alt, meta, as the probe line below prints them.
  const Modifiers nada{}, shift{true}, ctrl{false, true}, alt{false, false, true},
      meta{false, false, false, true};
  // Builds a key event with just its logical key and text.
  auto k = [](window::LogicalKey l, std::optional<std::string> t) {
    return window::KeyboardInput{std::move(l), std::move(t)};
  };
  struct Caso {
    window::KeyboardInput key;
    Modifiers mods;
    bool repite;
  } casos[] = {
      {k(Named::ArrowUp, {}), nada, true},     {k(Named::Delete, {}), ctrl, true},
      {k(Named::Backspace, {}), alt, true},    {k(std::string("a"), "a"), nada, true},
      {k(std::string("A"), "A"), shift, true}, {k(std::string("a"), "a"), ctrl, false},
      {k(std::string("a"), "a"), meta, false}, {k(Named::Space, " "), nada, true},
      {k(Named::Enter, {}), nada, false},      {k(Named::Home, {}), nada, false},
  };
  // Arrows, Delete and Backspace repeat under any modifier. Character keys repeat bare or with
  // Shift but not with Ctrl or Meta. Space repeats, while Enter and Home never do.
  for (const Caso& c : casos)
    EXPECT_EQ(eventloop::se_repite(c.key, c.mods), c.repite)
        << window::describe(c.key.logical_key) << " " << quorvel_entrada::debug(c.mods);
}

TEST(Keys, TheProbeLineNamesEveryField) {
  // A repeated press of "[" with text, so every field of the probe line has a value.
  const window::KeyboardInput k{std::string("["), "[", window::ElementState::Pressed, true};
  EXPECT_EQ(
      eventloop::linea_depurar_tecla(k, Modifiers{false, true}, 1234),
      "quorvel-key: t=1234 state=Pressed repeat=true logical=" + window::describe(k.logical_key) +
          " text=Some(\"[\") text_all_mods=None mods=Some(Modifiers { shift: false, ctrl: "
          "true, alt: false, meta: false })");
  EXPECT_FALSE(eventloop::depurar_tecla_activo());  // never on by default
}

TEST(Selection, CutsOnCharacterBoundariesInEitherDirection) {
  const std::string texto = "a\xC3\xB1o \xF0\x9F\x98\x80!";  // "año 😀!"
  auto sel = [](std::uint64_t a, std::uint64_t f) { return Seleccion{{a}, {f}, 1, false}; };
  // Offsets are bytes: a is byte 0, ñ bytes 1–2, o byte 3, the space 4, the emoji 5–8 and "!" 9,
  // ten bytes in all. Either order of the two ends gives the same cut.
  EXPECT_EQ(cortar_seleccion(texto, sel(0, 4)), "a\xC3\xB1o");
  EXPECT_EQ(cortar_seleccion(texto, sel(4, 0)), "a\xC3\xB1o");
  EXPECT_EQ(cortar_seleccion(texto, sel(5, 9)), "\xF0\x9F\x98\x80");
  // An empty cut is accepted at any boundary, including the end at 10.
  EXPECT_EQ(cortar_seleccion(texto, sel(3, 3)), "");
  EXPECT_EQ(cortar_seleccion(texto, sel(10, 10)), "");
  EXPECT_EQ(cortar_seleccion(texto, sel(0, 2)), std::nullopt);  // inside ñ
  EXPECT_EQ(cortar_seleccion(texto, sel(7, 1)), std::nullopt);  // inside 😀
  // 11 lies past the ten bytes, so the cut fails.
  EXPECT_EQ(cortar_seleccion(texto, sel(0, 11)), std::nullopt);

  // Publishing an empty string leaves no selection, the same as publishing none.
  publicar_seleccion(std::string());
  EXPECT_EQ(texto_seleccionado(), std::nullopt);
  publicar_seleccion("a\xC3\xB1o");
  EXPECT_EQ(texto_seleccionado(), "a\xC3\xB1o");
  publicar_seleccion(std::nullopt);
  EXPECT_EQ(texto_seleccionado(), std::nullopt);
}

TEST(Selection, TheLookupTakesTheFirstNodeWithTheIdOrNothing) {
  using quorvel_compositor::MountedNode;
  // Three nodes with ids 1 to 3, each with text and the same selectable id 7, laid out side by
  // side.
  std::vector<MountedNode<int>> nodes(3);
  layout_bridge::ComputedLayout layout;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].node_id = i + 1;
    nodes[i].text.emplace().text = "nodo " + std::to_string(i);
    nodes[i].rare = std::make_unique<quorvel_compositor::ViewRare<int>>();
    nodes[i].rare->selectable = 7;
    layout.insert(i + 1, {float(i), 0, 10, 10});
  }
  ASSERT_TRUE(selectable_node_in(nodes, layout, 7));
  // Several nodes share the id, and the lookup returns the first in tree order.
  EXPECT_EQ(selectable_node_in(nodes, layout, 7)->text.text, "nodo 0");
  EXPECT_FALSE(selectable_node_in(nodes, layout, 8));
  nodes[0].text->runs.emplace();  // a coloured text is not selectable, and hides the later ones
  EXPECT_FALSE(selectable_node_in(nodes, layout, 7));
}

// ---- the runtime over the scripted loop

std::vector<std::string> VISTO;
// VISTO holds the log lines written by the test application and the tests. GUION points at the
// running bench's script so `ver` can stamp the scripted time; between benches it is null and the
// stamp is 0.
window::fake::Script* GUION = nullptr;
void ver(std::string s) { VISTO.push_back(fmt::format("{:g}ms {}", GUION ? GUION->ms() : 0.0, s)); }

// Renders a key event as + or - for press or release, then the key's characters or its name,
// "repeat", the text or "-", and the ctrl and shift flags.
std::string forma(const KeyEvent& e) {
  std::string k = e.key.caracteres() ? *e.key.caracteres()
                                     : std::string(quorvel_entrada::nombre(
                                           std::get<quorvel_entrada::Key::Named>(e.key.caso).key));
  return fmt::format("{}{}{} text={}{}{}",
                     e.state == quorvel_entrada::KeyState::Pressed ? "+" : "-", k,
                     e.repeat ? " repeat" : "", e.text ? *e.text : "-",
                     e.modifiers.ctrl ? " ctrl" : "", e.modifiers.shift ? " shift" : "");
}

struct Prueba {
  struct Model {
    int total = 0;
  };
  using Msg = int;
  using View = quorvel_compositor::View<Msg>;
  // Tests swap the view in; the default is an empty view.
  static inline std::function<View(const Model&)> VISTA = [](const Model&) { return View(); };
  static Model init(const Handle<Msg>&) { return {}; }
  static View view(const Model& m) { return VISTA(m); }
  // Each message adds to the total and logs "update n".
  static Model update(Model m, Msg d) {
    m.total += d;
    ver("update " + std::to_string(d));
    return m;
  }
  // "m" asks for a message, so that a key can discard the frame's cache.
  static std::optional<Msg> on_key(const Model&, const KeyEvent& e) {
    ver("key " + forma(e));
    // A press of m sends 100.
    if (e.state == quorvel_entrada::KeyState::Pressed && key_is_char_m(e)) return 100;
    return std::nullopt;
  }
  static bool key_is_char_m(const KeyEvent& e) { return eventloop::key_is_char(e.key, 'm'); }
  // Each dropped file is logged and sends 5.
  static std::optional<Msg> on_file_drop(const Model&, std::filesystem::path p) {
    ver("drop " + p.string());
    return 5;
  }
};
using Ev = UserEvent<int>;

// The shared runtime bench with this file's log and key helpers.
struct Banco : prueba::Banco<Prueba> {
  // Clears the shared log and points GUION at this bench's script.
  Banco() {
    VISTO.clear();
    GUION = script.get();
  }
  // Restores the empty view, so a view lambda that captured a finished test's locals is never
  // called again.
  ~Banco() override {
    GUION = nullptr;
    Prueba::VISTA = [](const Prueba::Model&) { return Prueba::View(); };
  }
  // Queues a key on the primary window at time t; it is a press unless told otherwise.
  void tecla(Clock::duration t, window::LogicalKey k, std::optional<std::string> texto,
             window::ElementState st = window::ElementState::Pressed, bool repeat = false) {
    en(t, ev::Keyboard{0, {std::move(k), std::move(texto), st, repeat}});
  }
  // A release with no text.
  void suelta(Clock::duration t, window::LogicalKey k) {
    tecla(t, std::move(k), std::nullopt, window::ElementState::Released);
  }
};

TEST(Keys, HeldArrowRepeatsAfter600MsThenAbout40MsUntilReleased) {
  Banco b;
  // Held from 0 ms to 700 ms. The first repeat comes 600 ms after the press, then one every 40 ms
  // at 640 and 680; the next would be 720, after the release.
  b.tecla(0ms, Named::ArrowUp, std::nullopt);
  b.suelta(700ms, Named::ArrowUp);
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms key +ArrowUp text=-", "600ms key +ArrowUp repeat text=-",
                                 "640ms key +ArrowUp repeat text=-",
                                 "680ms key +ArrowUp repeat text=-", "700ms key -ArrowUp text=-"));
}

TEST(Keys, RepeatRulesForModifiersOtherKeysAndThePlatform) {
  Banco b;
  // Ctrl is down before the first key.
  b.en(0ms, ev::ModifiersChanged{{false, true}});
  b.tecla(0ms, std::string("a"), "a");  // Ctrl+A: no repeat
  // The modifiers are replaced, not added: only Shift is held from here on, as the log shows on
  // every later key.
  b.en(10ms, ev::ModifiersChanged{{true}});
  b.tecla(10ms, std::string("A"), "A");  // Shift+A repeats ...
  b.tecla(300ms, Named::Enter, std::nullopt);
  b.suelta(350ms, std::string("A"));  // ... but Enter, which does not, cancelled it
  // Space repeats from 1000 ms, 600 ms after its press, every 40 ms until the release at 1100.
  b.tecla(400ms, Named::Space, " ");
  b.suelta(1100ms, Named::Space);
  b.tecla(1200ms, Named::ArrowDown, std::nullopt);
  // The platform's own repeat event is passed through and logged as a repeat.
  b.tecla(1250ms, Named::ArrowDown, std::nullopt, window::ElementState::Pressed, true);
  b.suelta(1300ms, Named::ArrowDown);
  b.tecla(1400ms, Named::ArrowDown, std::nullopt);  // the platform repeats: never armed again
  b.suelta(2500ms, Named::ArrowDown);
  b.correr();
  EXPECT_THAT(
      VISTO,
      ElementsAre("0ms key +a text=a ctrl", "10ms key +A text=A shift",
                  "300ms key +Enter text=- shift", "350ms key -A text=- shift",
                  "400ms key +Space text=  shift", "1000ms key +Space repeat text=  shift",
                  "1040ms key +Space repeat text=  shift", "1080ms key +Space repeat text=  shift",
                  "1100ms key -Space text=- shift", "1200ms key +ArrowDown text=- shift",
                  "1250ms key +ArrowDown repeat text=- shift", "1300ms key -ArrowDown text=- shift",
                  "1400ms key +ArrowDown text=- shift", "2500ms key -ArrowDown text=- shift"));
}

TEST(Keys, ReleaseDuringThePollPassStopsTheRepeat) {
  Banco b;
  b.tecla(0ms, std::string("x"), "x");
  // Arrives while the loop polls once after the deadline.
  b.suelta(600ms, std::string("x"));
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms key +x text=x", "600ms key -x text=-"));
}

TEST(Keys, KeysBeforeTheWindowOrWhileSuspendedAreDropped) {
  Banco b;
  b.tecla(0ms, std::string("x"), "x");
  // Between the suspend at 10 ms and the resume at 30 ms, the key and the dropped file are
  // discarded.
  b.script->suspend_at(10ms);
  b.tecla(20ms, std::string("y"), "y");
  b.en(25ms, ev::DroppedFile{"/tmp/f"});
  b.script->resume_at(30ms);
  b.tecla(40ms, std::string("z"), "z");
  b.suelta(50ms, std::string("z"));
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms key +x text=x", "40ms key +z text=z", "50ms key -z text=-"));
}

TEST(Dispatch, TheSmallEventsOfThePrimaryWindow) {
  Banco b;
  // Of these events only the dropped file reaches the application, as message 5. The middle
  // release without a press and a touch move without a start send nothing.
  b.en(10ms, ev::Resized{{640, 480}});
  b.en(20ms, ev::ScaleFactorChanged{2});
  b.en(30ms, ev::DroppedFile{"/tmp/x.txt"});
  b.en(40ms, ev::MouseInput{0, window::ElementState::Released, window::MouseButton::Middle});
  b.en(45ms, ev::Touch{0, window::TouchPhase::Moved, {1, 1}, 3});
  b.en(50ms, ev::CloseRequested{});
  // Arrives after the close request and is never seen.
  b.en(60ms, ev::DroppedFile{"/tmp/no-llega"});
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("30ms drop /tmp/x.txt", "30ms update 5"));
  auto pedidos = std::count(b.script->log.begin(), b.script->log.end(), "redraw-request 1");
  EXPECT_EQ(pedidos, 4);  // bring-up, resize, scale, the dropped file's message
}

// ---- the pointer over the scripted loop

using View = Prueba::View;
using quorvel_compositor::px;
using window::ElementState;
using window::MouseButton;

// A 200 x 100 box at the top left of the window, built by `f`, under an empty root.
View con_caja(std::function<View(View)> f) {
  return View().child(f(View().size(px(200), px(100))));
}

void cursor(Banco& b, Clock::duration t, double x, double y) {
  b.en(t, ev::CursorMoved{0, {x, y}});
}
void boton(Banco& b, Clock::duration t, ElementState st, MouseButton m = MouseButton::Left) {
  b.en(t, ev::MouseInput{0, st, m});
}
// A press at (x, y) at time t, and its release `hasta` later, 10 ms by default.
void click(Banco& b, Clock::duration t, double x, double y, Clock::duration hasta = 10ms) {
  cursor(b, t, x, y);
  boton(b, t, ElementState::Pressed);
  boton(b, t + hasta, ElementState::Released);
}

TEST(Pointer, ClicksTapsAndLongPresses) {
  // Logs the click point relative to the box and the box's width at the press, and sends 1.
  auto click_at = [](View v) {
    return std::move(v).on_click_at([](float x, float, float w, float) -> std::optional<int> {
      ver(fmt::format("click_at {:g} de {:g}", x, w));
      return 1;
    });
  };
  // With a double-tap handler and deferred single taps, a tap waits before it becomes a click.
  auto diferido = [](View v) {
    return std::move(v).on_click(1).on_double_tap(2).defer_single_tap(true);
  };
  // Click 1 and long-press 3; the long press fires once the button has been held 500 ms in place.
  auto largo = [](View v) { return std::move(v).on_click(1).on_long_press(3); };
  struct Caso {
    const char* nombre;
    std::function<View(View)> caja;
    std::function<void(Banco&)> guion;
    std::vector<std::string> visto;
  } casos[] = {
      {"one message, on the release",
       click_at,
       [](Banco& b) { click(b, 10ms, 30, 40, 50ms); },
       {"10ms click_at 30 de 200", "60ms update 1"}},
      {"a 7 px move drops the click",
       click_at,
       [](Banco& b) {
         cursor(b, 10ms, 30, 40);
         boton(b, 10ms, ElementState::Pressed);
         // 7 px of movement after the press drops the click's message; the press was already
         // logged.
         cursor(b, 20ms, 37, 40);
         boton(b, 30ms, ElementState::Released);
       },
       {"10ms click_at 30 de 200"}},
      {"outside the box nothing", click_at, [](Banco& b) { click(b, 10ms, 300, 40); }, {}},
      {"a double tap cancels the deferred click",
       diferido,
       [](Banco& b) {
         click(b, 10ms, 30, 40);
         // 350 ms after the first tap, within the double-tap window and 10 px away, so only the
         // double-tap message comes.
         click(b, 360ms, 40, 40);
       },
       {"360ms update 2"}},
      {"taps 450 ms apart are two clicks",
       diferido,
       [](Banco& b) {
         click(b, 10ms, 30, 40);
         // 450 ms apart is outside the window, so each tap becomes its click 400 ms after its own
         // press, at 410 and 860 ms.
         click(b, 460ms, 30, 40);
       },
       {"410ms update 1", "860ms update 1"}},
      {"a lone deferred tap lands 400 ms after its press",
       diferido,
       [](Banco& b) { click(b, 10ms, 30, 40, 100ms); },
       {"410ms update 1"}},
      {"a long press fires once at 500 ms, and the release clicks no more",
       largo,
       [](Banco& b) { click(b, 10ms, 30, 40, 700ms); },
       {"510ms update 3", "710ms update 1"}},
      {"moving 9 px cancels the long press",
       largo,
       [](Banco& b) {
         cursor(b, 10ms, 30, 40);
         boton(b, 10ms, ElementState::Pressed);
         // 9 px of movement cancels the long press and the click, so nothing is sent.
         cursor(b, 100ms, 39, 40);
         boton(b, 700ms, ElementState::Released);
       },
       {}},
      {"a touch is the mouse, with one finger",
       click_at,
       [](Banco& b) {
         b.en(10ms, ev::Touch{0, window::TouchPhase::Started, {30, 40}, 1});
         // The second finger is ignored; the first finger's end, 1 px away, still clicks.
         b.en(20ms, ev::Touch{0, window::TouchPhase::Started, {50, 50}, 2});
         b.en(30ms, ev::Touch{0, window::TouchPhase::Ended, {50, 50}, 2});
         b.en(40ms, ev::Touch{0, window::TouchPhase::Ended, {31, 40}, 1});
       },
       {"10ms click_at 30 de 200", "40ms update 1"}},
      {"right and middle buttons",
       [](View v) { return std::move(v).on_right_click(4).on_middle_click(5); },
       [](Banco& b) {
         cursor(b, 10ms, 30, 40);
         // The right button sends its message at the release (20 ms); the middle one at the press
         // (30 ms).
         boton(b, 10ms, ElementState::Pressed, MouseButton::Right);
         boton(b, 20ms, ElementState::Released, MouseButton::Right);
         boton(b, 30ms, ElementState::Pressed, MouseButton::Middle);
         boton(b, 40ms, ElementState::Released, MouseButton::Middle);
       },
       {"20ms update 4", "30ms update 5"}},
  };
  // A fresh bench per case. The view lambda holds the case by reference, which lives through the
  // iteration, and the bench's destructor drops the lambda.
  for (const Caso& c : casos) {
    Banco b;
    Prueba::VISTA = [&](const Prueba::Model&) { return con_caja(c.caja); };
    c.guion(b);
    b.correr();
    EXPECT_EQ(VISTO, c.visto) << c.nombre;
  }
}

TEST(Pointer, APressAfterAMessageRebuildsTheTreeAndTheNextFrameIsFull) {
  Banco b;
  int vistas = 0;
  Prueba::VISTA = [&](const Prueba::Model&) {
    ++vistas;
    return con_caja([](View v) { return std::move(v).on_click(1); });
  };
  // The key's message discards the frame; the press comes before the redraw it asked for.
  b.tecla(10ms, std::string("m"), "m");
  b.suelta(10ms, std::string("m"));
  // At x 250 the press misses the 200-wide box, while the tree is still discarded by the key's
  // message.
  cursor(b, 10ms, 250, 40);
  boton(b, 10ms, ElementState::Pressed);
  // The later click lands in the box and sends 1 at its release.
  click(b, 50ms, 30, 40);
  const auto retenidos = eventloop::perf::RETENIDOS.load();
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("10ms key +m text=m", "10ms update 100", "10ms key -m text=-",
                                 "60ms update 1"));
  // Bring-up, the press's rebuild, the frame after it (not the retained one), and the click's.
  EXPECT_EQ(vistas, 4);
  // No frame in the whole run repeated a retained scene.
  EXPECT_EQ(eventloop::perf::RETENIDOS.load(), retenidos);
}

TEST(Pointer, DragsDropsAndTheDwell) {
  Banco b;
  Prueba::VISTA = [&](const Prueba::Model&) {
    // The dragged node is a 100 x 100 square at the left and the target is the next square, so x
    // 150 lies over the target.
    View arrastre = View()
                        .size(px(100), px(100))
                        .drag_value(42)
                        .on_drag([](quorvel_compositor::DragPhase f, float dx, float dy) {
                          ver(fmt::format("drag {} {:g},{:g}", int(f), dx, dy));
                          return std::optional<int>{};
                        });
    View destino = View()
                       .size(px(100), px(100))
                       .on_drop([](std::uint64_t v) { return std::optional<int>(int(v)); })
                       .on_drag_dwell(9);
    return View().child(std::move(arrastre)).child(std::move(destino));
  };
  cursor(b, 10ms, 50, 50);
  boton(b, 10ms, ElementState::Pressed);
  cursor(b, 20ms, 150, 50);   // onto the target: the dwell starts
  cursor(b, 569ms, 151, 50);  // 549 ms later
  cursor(b, 570ms, 152, 50);  // 550 ms: the dwell's message, once
  cursor(b, 900ms, 153, 50);
  // Released over the target: the target turns drag value 42 into the message, and the drag then
  // ends (phase 1).
  boton(b, 910ms, ElementState::Released);
  b.correr();
  // Each drag call gets the movement since the previous one: 100 px for the first move, then 1 px
  // each.
  EXPECT_THAT(VISTO, ElementsAre("20ms drag 0 100,0", "569ms drag 0 1,0", "570ms drag 0 1,0",
                                 "570ms update 9", "900ms drag 0 1,0", "910ms update 42",
                                 "910ms drag 1 0,0"));
  auto& log = b.script->log;
  // While a drag value is carried, the window shows the grabbing cursor.
  EXPECT_NE(std::find(log.begin(), log.end(), "cursor 1 grabbing"), log.end());
}

TEST(Pointer, AVelocityDragEndsWithTheSpeedOfItsLastMoves) {
  Banco b;
  Prueba::VISTA = [&](const Prueba::Model&) {
    return con_caja([](View v) {
      return std::move(v).on_drag_velocity(
          [](quorvel_compositor::DragPhase f, float, float, float vx, float vy) {
            if (f == quorvel_compositor::DragPhase::End) ver(fmt::format("fin {:g},{:g}", vx, vy));
            return std::optional<int>{};
          });
    });
  };
  cursor(b, 10ms, 10, 10);
  boton(b, 10ms, ElementState::Pressed);
  // Movement deltas are 10 px at 20 ms and 20 px at 60 ms; at the release both lie within the last
  // 100 ms.
  cursor(b, 20ms, 20, 10);
  cursor(b, 60ms, 40, 10);
  boton(b, 70ms, ElementState::Released);  // 30 px over the 50 ms since the first kept sample
  cursor(b, 100ms, 10, 10);
  boton(b, 100ms, ElementState::Pressed);
  cursor(b, 110ms, 20, 10);
  boton(b, 260ms, ElementState::Released);  // 150 ms after the last move
  b.correr();
  // 30 px / 0.05 s = 600 px per second. The second drag's only move is 150 ms old at its release,
  // outside the window, so its speed is 0.
  EXPECT_THAT(VISTO, ElementsAre("70ms fin 600,0", "260ms fin 0,0"));
}

TEST(Pointer, OffsetDragsFocusLossAndTheHandOutOfFiles) {
  Banco b;
  // A payload with text and two files, handed out when the drag leaves the window.
  auto carga = std::make_shared<quorvel_compositor::CargaArrastre>();
  carga->texto = "dos";
  carga->archivos = {"/tmp/a", "/tmp/b"};
  Prueba::VISTA = [&](const Prueba::Model&) {
    return con_caja([&](View v) {
      return std::move(v)
          .on_click_at([](float, float, float, float) { return std::optional<int>(1); })
          .on_drag_at([](quorvel_compositor::DragPhase f, float dx, float, float gx, float gy) {
            ver(fmt::format("drag {} {:g} desde {:g},{:g}", int(f), dx, gx, gy));
            return std::optional<int>{};
          })
          .drag_payload(carga);
    });
  };
  // The click of a node that drags without a drag value lands at the press.
  cursor(b, 10ms, 30, 40);
  boton(b, 10ms, ElementState::Pressed);
  cursor(b, 20ms, 35, 40);
  b.en(30ms, ev::Focused{false});  // ends the drag
  cursor(b, 40ms, 40, 40);
  // The release after the drag ended sends nothing.
  boton(b, 50ms, ElementState::Released);
  // Out of the window and back and out again: one hand-out.
  cursor(b, 60ms, 30, 40);
  boton(b, 60ms, ElementState::Pressed);
  // dx goes -35, +35, -35 from the press at x 30 as the pointer leaves, returns and leaves again.
  cursor(b, 70ms, -5, 40);
  cursor(b, 80ms, 30, 40);
  cursor(b, 90ms, -5, 40);
  boton(b, 100ms, ElementState::Released);
  // Created after the script is queued but before the run, so it catches everything the loop
  // writes.
  CapturaStderr err;
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("10ms update 1", "20ms drag 0 5 desde 30,40",
                                 "30ms drag 1 0 desde 30,40", "60ms update 1",
                                 "70ms drag 0 -35 desde 30,40", "80ms drag 0 35 desde 30,40",
                                 "90ms drag 0 -35 desde 30,40", "100ms drag 1 0 desde 30,40"));
  const std::string texto = err.texto();
  // Counts the occurrences of a line in the captured text.
  auto veces = [&](const std::string& que) {
    std::size_t n = 0;
    for (auto i = texto.find(que); i != std::string::npos; i = texto.find(que, i + 1)) ++n;
    return n;
  };
  // Leaving the window twice in the same drag hands the two files out once, and the line after it
  // is also printed once.
  EXPECT_EQ(veces("quorvel: arrastre entregado al compositor — 2 archivo(s)\n"), 1u);
  EXPECT_EQ(veces("quorvel: …pero no hay puente (¿X11?), se queda adentro\n"), 1u);
}

TEST(Pointer, PinchRotationAndTheRightClickAtItsPoint) {
  Banco b;
  Prueba::VISTA = [&](const Prueba::Model&) {
    return con_caja([](View v) {
      return std::move(v)
          .on_scale([](quorvel_compositor::GesturePhase f, float k, float x, float y) {
            ver(fmt::format("scale {} {:g} en {:g},{:g}", int(f), k, x, y));
            return std::optional<int>{};
          })
          .on_rotate([](quorvel_compositor::GesturePhase f, float a, float, float) {
            ver(fmt::format("rotate {} {:.4f}", int(f), a));
            return std::optional<int>{};
          })
          .on_right_click_at([](float x, float y, float w, float h) {
            ver(fmt::format("right {:g},{:g} {:g}x{:g}", x, y, w, h));
            return std::optional<int>(4);
          });
    });
  };
  cursor(b, 10ms, 30, 40);
  // Scale phases are Started 0, Moved 1 and Ended 2. The factor comes from the pinch delta, as in
  // the table test, and the point is the cursor.
  b.en(10ms, ev::PinchGesture{0, 0, window::TouchPhase::Started});
  b.en(10ms, ev::PinchGesture{0, 0.25, window::TouchPhase::Moved});
  b.en(10ms, ev::PinchGesture{0, std::nan(""), window::TouchPhase::Moved});
  b.en(10ms, ev::PinchGesture{0, 0, window::TouchPhase::Cancelled});
  // 90 degrees arrive as about 1.5708 radians.
  b.en(20ms, ev::RotationGesture{0, 90, window::TouchPhase::Moved});
  // The right press logs its callback with the point in the box and the box's size. The 7 px move
  // then drops message 4, so no update follows.
  boton(b, 30ms, ElementState::Pressed, MouseButton::Right);
  cursor(b, 40ms, 37, 40);  // 7 px: the right click is dropped
  boton(b, 50ms, ElementState::Released, MouseButton::Right);
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("10ms scale 0 1 en 30,40", "10ms scale 1 1.25 en 30,40",
                                 "10ms scale 1 1 en 30,40", "10ms scale 2 1 en 30,40",
                                 "20ms rotate 1 1.5708", "30ms right 30,40 200x100"));
}

TEST(Pointer, APressStartsARippleThatFramesAgeOnTheLoopsClock) {
  Banco b;
  Prueba::VISTA = [&](const Prueba::Model&) {
    return con_caja([](View v) {
      return std::move(v).ripple(quorvel_compositor::RippleSpec{
          quorvel_compositor::Color{1, 1, 1, 1}, 4, std::chrono::milliseconds(300)});
    });
  };
  click(b, 10ms, 30, 40);
  std::vector<quorvel_compositor::Splash> vistas;
  // Keeps the first non-empty list of splashes seen after an event: the one the click's press
  // started.
  b.tras_evento = [&](Runtime<Prueba>& rt) {
    if (vistas.empty()) vistas = rt.state->ripples.splashes();
  };
  // After the first, each frame takes 50 ms of the scripted clock; the splash keeps frames coming
  // while it lasts.
  std::vector<std::string> frames;
  b.tras_redraw = [&](Runtime<Prueba>& rt) {
    frames.push_back(fmt::format("{:g}ms {}", b.script->ms(), rt.state->frame_ripples));
    // Advancing the scripted clock inside the redraw makes the next frame come 50 ms later.
    if (b.redraws > 1) b.script->advance(50ms);
  };
  b.correr();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].key, 4u);
  EXPECT_EQ(std::pair(vistas[0].x, vistas[0].y), std::pair(30.0f, 40.0f));
  EXPECT_EQ(vistas[0].start, T0 + 10ms);
  // The press at 10 ms starts a 300 ms splash. Frames from 10 to 260 ms still see it; at 310 ms it
  // has ended, so no more frames are asked for.
  EXPECT_THAT(frames, ElementsAre("0ms false", "10ms true", "60ms true", "110ms true", "160ms true",
                                  "210ms true", "260ms true", "310ms false"));
}

TEST(Pointer, HoverEntersAndLeavesAndSetsTheCursor) {
  Banco b;
  Prueba::VISTA = [&](const Prueba::Model&) {
    return con_caja([](View v) {
      return std::move(v)
          .hover_background(quorvel_compositor::Color{1, 0, 0, 1})
          .on_pointer_enter(1)
          .on_pointer_leave(2)
          .cursor(1);
    });
  };
  cursor(b, 10ms, 30, 40);
  // Moving inside the box sends nothing more.
  cursor(b, 20ms, 35, 40);
  // Leaving the box sends 2 and restores the default cursor.
  cursor(b, 30ms, 300, 40);
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("10ms update 1", "30ms update 2"));
  auto& log = b.script->log;
  EXPECT_NE(std::find(log.begin(), log.end(), "cursor 1 pointer"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "cursor 1 default"), log.end());
}

TEST(Pointer, TabWalksTheFocusableNodesAndOtherwiseReachesTheApplication) {
  // Runs once with three focusable children keyed 10, 20 and 30, and once with plain children.
  for (const bool focusables : {true, false}) {
    Banco b;
    Prueba::VISTA = [&](const Prueba::Model&) {
      View v;
      for (std::uint64_t k = 1; k <= 3; ++k) {
        View hijo = View().size(px(50), px(50));
        if (focusables) hijo = std::move(hijo).focus_key(k * 10);
        v = std::move(v).child(std::move(hijo));
      }
      return v;
    };
    std::vector<std::optional<std::uint64_t>> focos;
    b.tras_resume = [&](Runtime<Prueba>&, window::ActiveEventLoop&) {};
    b.tecla(10ms, Named::Tab, std::nullopt);
    b.tecla(20ms, Named::Tab, std::nullopt);
    // Shift is held for the last two Tabs, which walk backwards and wrap.
    b.en(30ms, ev::ModifiersChanged{{true}});
    b.tecla(40ms, Named::Tab, std::nullopt);
    b.tecla(50ms, Named::Tab, std::nullopt);
    b.correr();
    if (focusables) {
      // With focusable nodes the runtime consumes every Tab, so the application sees none.
      EXPECT_THAT(VISTO, ElementsAre());
      EXPECT_EQ(b.rt.state->focus, std::optional<std::uint64_t>(30));  // 10, 20, back to 10, 30
    } else {
      // Without them, all four Tab presses reach on_key.
      EXPECT_EQ(VISTO.size(), 4u);
      EXPECT_FALSE(b.rt.state->focus);
    }
  }
}

TEST(Pointer, AClickOnAFocusableNodeMovesTheFocusAndRedraws) {
  Banco b;
  Prueba::VISTA = [&](const Prueba::Model&) {
    return con_caja([](View v) { return std::move(v).focus_key(5); });
  };
  click(b, 10ms, 30, 40);
  b.correr();
  EXPECT_EQ(b.rt.state->focus, std::optional<std::uint64_t>(5));
  auto& log = b.script->log;
  EXPECT_EQ(std::count(log.begin(), log.end(), "redraw-request 1"), 2);  // bring-up, the focus
}

TEST(Selection, DraggingOverTextPublishesItAndCtrlCCopiesIt) {
  // Spread over several passes with frames between them, or all in one pass, as a busy loop
  // receives a quick drag: the press's redraw has not come before the moves and the copy.
  for (const auto paso : {10ms, 0ms}) {
    Banco b;
    Prueba::VISTA = [&](const Prueba::Model&) {
      return View().child(View()
                              .size(px(400), px(40))
                              .text("ñandú y más", 20, quorvel_compositor::Color{1, 1, 1, 1})
                              .selectable(3));
    };
    cursor(b, 10ms, 1, 10);
    boton(b, 10ms, ElementState::Pressed);
    // The move reaches x 399 of the 400-wide text, so the whole text is selected.
    cursor(b, 10ms + paso, 399, 10);
    boton(b, 10ms + 2 * paso, ElementState::Released);
    // Ctrl and Shift are held.
    b.en(10ms + 3 * paso, ev::ModifiersChanged{{true, true}});
    b.tecla(10ms + 4 * paso, std::string("C"), "C");  // Ctrl+Shift+C copies too
    b.suelta(60ms, std::string("C"));
    b.correr();
    EXPECT_EQ(texto_seleccionado(), std::optional<std::string>("ñandú y más")) << paso.count();
    EXPECT_EQ(b.script->clipboard, std::optional<std::string>("ñandú y más")) << paso.count();
    // The copy never reached the application; its release does.
    EXPECT_THAT(VISTO, ElementsAre("60ms key -C text=- ctrl shift")) << paso.count();
  }
}

TEST(Wheel, TheChainTheZoomAndTheDeferredSum) {
  Banco b;
  Prueba::VISTA = [&](const Prueba::Model&) {
    // Each scroller logs what it received, passes half the vertical amount on, and sends its id as
    // the message.
    auto desplaza = [](int id) {
      return [id](float dx, float dy) {
        ver(fmt::format("scroll {} {:g},{:g}", id, dx, dy));
        return quorvel_compositor::ScrollRest<int>{id, dx, dy / 2};
      };
    };
    // The inner node covers the top left and the scaling node sits beside it, both inside the
    // outer scroller.
    View interior = View().size(px(100), px(50)).on_scroll_rest(desplaza(2));
    View zoom = View()
                    .size(px(100), px(50))
                    .on_scale([](quorvel_compositor::GesturePhase, float f, float, float) {
                      ver(fmt::format("zoom {:.3f}", f));
                      return std::optional<int>{};
                    });
    return View()
        .size(px(200), px(200))
        .on_scroll_rest(desplaza(1))
        .child(std::move(interior))
        .child(std::move(zoom));
  };
  cursor(b, 10ms, 20, 20);
  // One classic line is -1: the inner node takes (0, -1) and passes -0.5 to the outer one.
  // Messages go innermost first.
  b.en(10ms, ev::MouseWheel{0, window::LineDelta{0, 1}});
  // A message discards the tree: the next three wait for the frame and arrive as their sum.
  b.tecla(20ms, std::string("m"), "m");
  b.suelta(20ms, std::string("m"));
  b.en(20ms, ev::MouseWheel{0, window::LineDelta{0, 1}});
  b.en(20ms, ev::MouseWheel{0, window::LineDelta{0, 1}});
  // The three are summed: -1, -1 and 20 px as one more line, -3 in all; the outer node gets half
  // of that, -1.5.
  b.en(20ms, ev::MouseWheel{0, window::PixelDelta{0, 20}});
  b.en(30ms, ev::ModifiersChanged{{false, true}});
  cursor(b, 30ms, 150, 20);
  // With Ctrl held over the scaling node the wheel zooms: -1 line gives 1.1 and +2 lines give
  // 0.826.
  b.en(30ms, ev::MouseWheel{0, window::LineDelta{0, 1}});
  b.en(30ms, ev::MouseWheel{0, window::LineDelta{0, -2}});
  cursor(b, 40ms, 20, 20);
  b.en(40ms, ev::MouseWheel{0, window::LineDelta{0, 1}});  // Ctrl with no scaling node scrolls
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("10ms scroll 2 0,-1", "10ms scroll 1 0,-0.5", "10ms update 2",
                                 "10ms update 1", "20ms key +m text=m", "20ms update 100",
                                 "20ms key -m text=-", "20ms scroll 2 0,-3", "20ms scroll 1 0,-1.5",
                                 "20ms update 2", "20ms update 1", "30ms zoom 1.100",
                                 "30ms zoom 0.826", "40ms scroll 2 0,-1", "40ms scroll 1 0,-0.5",
                                 "40ms update 2", "40ms update 1"));
}

TEST(Secondary, WindowsOpenOnceByIdTakeTheirOwnKeysAndCloseInOrder) {
  Banco b;
  b.tras_resume = [&](Runtime<Prueba>& rt, window::ActiveEventLoop&) {
    // Asks for windows with ids 7, 8, 9, then 8 again.
    for (std::uint64_t id : {7, 8, 9, 8})
      (void)rt.handle.proxy()->send_event(Ev{Ev::OpenWindow{"otra", id, 300, 200}});
  };
  // Windows 2, 3 and 4; the second id 8 only brings window 3 forward.
  b.script->at(50ms, 3, ev::CloseRequested{});
  // Keys on a secondary window reach on_key just as the primary window's do.
  b.script->at(60ms, 4, ev::Keyboard{0, {std::string("x"), "x", ElementState::Pressed, false}});
  // Only window 2 gets Shift, and the log shows it on that window's key alone.
  b.script->at(70ms, 2, ev::ModifiersChanged{{true}});
  b.script->at(70ms, 2, ev::Keyboard{0, {std::string("y"), "y", ElementState::Pressed, false}});
  b.tecla(80ms, std::string("z"), "z");
  b.suelta(80ms, std::string("z"));
  // A click in a secondary window finds nothing in its empty view.
  b.script->at(90ms, 4, ev::CursorMoved{0, {10, 10}});
  b.script->at(90ms, 4, ev::MouseInput{0, ElementState::Pressed, MouseButton::Left});
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("60ms key +x text=x", "70ms key +y text=y shift",
                                 "80ms key +z text=z", "80ms key -z text=-"));
  std::vector<std::uint64_t> ids;
  for (const auto& w : b.rt.secondary_windows) ids.push_back(w.id);
  // The window with id 8 closed; 7 and 9 stay, in order.
  EXPECT_THAT(ids, ElementsAre(7, 9));
  auto& log = b.script->log;
  // The primary window and three secondary ones; the repeated id created nothing.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("create "); }),
            4);
  EXPECT_NE(std::find(log.begin(), log.end(), "focus 3"), log.end());
}

TEST(Secondary, ADeviceLossSeenInASecondaryWindowRebuildsTheWholeStack) {
  CapturaStderr err;
  prueba::Banco<Prueba> b;
  b.tras_resume = [&](Runtime<Prueba>& rt, window::ActiveEventLoop&) {
    for (std::uint64_t id : {7, 8})
      (void)rt.handle.proxy()->send_event(Ev{Ev::OpenWindow{"otra", id, 300, 200}});
  };
  // The frame after the loss presents nothing; the one after it finds the device lost.
  b.script->at(30ms, 2, ev::Resized{{320, 200}});
  // Resizes of a secondary window ask for its frames.
  b.script->at(40ms, 2, ev::Resized{{330, 200}});
  b.script->at(50ms, 1, ev::CloseRequested{});
  bool perdido = false;
  b.tras_redraw = [&](Runtime<Prueba>& rt) {
    // Once both secondary windows have been drawn.
    if (!perdido && rt.secondary_windows.size() == 2 && rt.secondary_windows[1].cached) {
      perdido = true;
      gpu::fake::lose_device(rt.state->gpu->device, gpu::DeviceLostReason::Unknown, "reset");
    }
  };
  b.correr();
  EXPECT_TRUE(perdido);
  EXPECT_THAT(err.texto(), testing::HasSubstr("quorvel-ui: stack GPU reconstruido tras DeviceLost "
                                              "(device+surface+renderer+compositores+2 "
                                              "secundaria/s).\n"));
  // One rebuild, so two instances.
  EXPECT_EQ(b.gpu->instances.size(), 2u);
  // Both windows were drawn again on the new device.
  for (const auto& w : b.rt.secondary_windows) EXPECT_TRUE(w.cached);
}

TEST(Wheel, AChainOfThreeMessagesUpdatesThreeTimesAndRedrawsOnce) {
  Banco b;
  Prueba::VISTA = [&](const Prueba::Model&) {
    auto toma = [](int id) {
      return [id](float dx, float dy) {
        // Each node keeps half and passes half on.
        return quorvel_compositor::ScrollRest<int>{id, dx / 2, dy / 2};
      };
    };
    return View().on_scroll_rest(toma(1)).child(
        View().on_scroll_rest(toma(2)).child(View().size(px(50), px(50)).on_scroll_rest(toma(3))));
  };
  cursor(b, 10ms, 20, 20);
  // Four lines make -4 classic, over the innermost node: messages 3, 2 and 1 in that order, all in
  // one pass.
  b.en(10ms, ev::MouseWheel{0, window::LineDelta{0, 4}});
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("10ms update 3", "10ms update 2", "10ms update 1"));
  auto& log = b.script->log;
  EXPECT_EQ(std::count(log.begin(), log.end(), "redraw-request 1"), 2);  // bring-up, the wheel
}

}  // namespace
