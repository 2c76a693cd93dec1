// Input between frames: the thresholds and conversions as tables, then keys, touches and the
// pointer through the runtime over the scripted event loop and its clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <window/fake.hpp>

#include "gpu_falsa.hpp"
#include "quorvel-ui/runtime.hpp"

namespace {

using namespace quorvel_ui;
using namespace quorvel_ui::eventloop::input;
using namespace std::chrono_literals;
using quorvel_entrada::KeyEvent;
using quorvel_entrada::Modifiers;
using quorvel_entrada::NamedKey;
using testing::ElementsAre;
using window::Named;
namespace ev = window::ev;

constexpr auto T0 = window::fake::EPOCH;

TEST(Pointer, DoubleTapNeedsBothTheWindowAndTheDistance) {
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
  for (const Caso& c : casos)
    EXPECT_EQ(double_tap_qualifies(tap, T0 + c.despues, c.x, c.y), c.vale)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.despues).count() << "ms " << c.x
        << "," << c.y;
  EXPECT_FALSE(double_tap_qualifies(std::nullopt, T0, 100, 100));
}

TEST(Pointer, DragVelocityComesFromTheLast100Ms) {
  const auto now = T0 + 1s;
  std::deque<MuestraArrastre> m;
  EXPECT_EQ(compute_drag_velocity(m, now), (std::pair<float, float>{0, 0}));
  m = {{now - 300ms, 500, 500}, {now - 50ms, 10, -4}, {now - 20ms, 10, -6}};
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
  const PoliticaRueda clasica{};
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
  for (const Caso& c : casos)
    EXPECT_EQ(normalizar_rueda(c.delta, c.politica), c.lineas)
        << window::describe(window::WindowEvent{ev::MouseWheel{0, c.delta}});
}

TEST(Wheel, ZoomFactorsAndGesturePhases) {
  using quorvel_compositor::GesturePhase;
  EXPECT_FLOAT_EQ(factor_zoom(-1), 1.1f);
  EXPECT_NEAR(factor_zoom(2), 0.826f, 0.001f);
  const double inf = INFINITY;
  EXPECT_EQ(fase_pinch(0.25, window::TouchPhase::Moved), (std::pair{GesturePhase::Moved, 1.25f}));
  EXPECT_EQ(fase_pinch(inf, window::TouchPhase::Moved), (std::pair{GesturePhase::Moved, 1.0f}));
  EXPECT_EQ(fase_pinch(NAN, window::TouchPhase::Moved), (std::pair{GesturePhase::Moved, 1.0f}));
  EXPECT_EQ(fase_pinch(0.5, window::TouchPhase::Cancelled), (std::pair{GesturePhase::Ended, 1.0f}));
  EXPECT_EQ(fase_rotacion(90, window::TouchPhase::Moved).second, 90 * 0.017453292f);
  EXPECT_EQ(fase_rotacion(NAN, window::TouchPhase::Moved).second, 0.0f);
  EXPECT_EQ(fase_rotacion(30, window::TouchPhase::Started),
            (std::pair{GesturePhase::Started, 0.0f}));
}

TEST(Pointer, CursorCodesMapToTheirCssNames) {
  std::vector<std::string> nombres;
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
  for (const Caso& c : casos)
    EXPECT_EQ(eventloop::tecla_de_ventana(c.tecla), c.key) << window::describe(c.tecla);

  EXPECT_TRUE(eventloop::key_is_char(Key::character("c"), 'c'));
  EXPECT_TRUE(eventloop::key_is_char(Key::character("C"), 'c'));
  EXPECT_TRUE(eventloop::key_is_char(Key::character("cx"), 'c'));
  EXPECT_FALSE(eventloop::key_is_char(Key::character(""), 'c'));
  EXPECT_FALSE(eventloop::key_is_char(Key::character("\xC3\xA7"), 'c'));  // ç
  EXPECT_FALSE(eventloop::key_is_char(Key::named(NamedKey::Other), 'c'));
}

TEST(Keys, WhichPressesTheRuntimeRepeats) {
  const Modifiers nada{}, shift{true}, ctrl{false, true}, alt{false, false, true},
      meta{false, false, false, true};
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
  for (const Caso& c : casos)
    EXPECT_EQ(eventloop::se_repite(c.key, c.mods), c.repite)
        << window::describe(c.key.logical_key) << " " << quorvel_entrada::debug(c.mods);
}

TEST(Keys, TheProbeLineNamesEveryField) {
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
  EXPECT_EQ(cortar_seleccion(texto, sel(0, 4)), "a\xC3\xB1o");
  EXPECT_EQ(cortar_seleccion(texto, sel(4, 0)), "a\xC3\xB1o");
  EXPECT_EQ(cortar_seleccion(texto, sel(5, 9)), "\xF0\x9F\x98\x80");
  EXPECT_EQ(cortar_seleccion(texto, sel(3, 3)), "");
  EXPECT_EQ(cortar_seleccion(texto, sel(10, 10)), "");
  EXPECT_EQ(cortar_seleccion(texto, sel(0, 2)), std::nullopt);  // inside ñ
  EXPECT_EQ(cortar_seleccion(texto, sel(7, 1)), std::nullopt);  // inside 😀
  EXPECT_EQ(cortar_seleccion(texto, sel(0, 11)), std::nullopt);

  publicar_seleccion(std::string());
  EXPECT_EQ(texto_seleccionado(), std::nullopt);
  publicar_seleccion("a\xC3\xB1o");
  EXPECT_EQ(texto_seleccionado(), "a\xC3\xB1o");
  publicar_seleccion(std::nullopt);
  EXPECT_EQ(texto_seleccionado(), std::nullopt);
}

TEST(Selection, TheLookupTakesTheFirstNodeWithTheIdOrNothing) {
  using quorvel_compositor::MountedNode;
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
  EXPECT_EQ(selectable_node_in(nodes, layout, 7)->text.text, "nodo 0");
  EXPECT_FALSE(selectable_node_in(nodes, layout, 8));
  nodes[0].text->runs.emplace();  // a coloured text is not selectable, and hides the later ones
  EXPECT_FALSE(selectable_node_in(nodes, layout, 7));
}

// ---- the runtime over the scripted loop

std::vector<std::string> VISTO;
window::fake::Script* GUION = nullptr;
void ver(std::string s) { VISTO.push_back(fmt::format("{:g}ms {}", GUION ? GUION->ms() : 0.0, s)); }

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
  static inline std::function<View(const Model&)> VISTA = [](const Model&) { return View(); };
  static Model init(const Handle<Msg>&) { return {}; }
  static View view(const Model& m) { return VISTA(m); }
  static Model update(Model m, Msg d) {
    m.total += d;
    ver("update " + std::to_string(d));
    return m;
  }
  static std::optional<Msg> on_key(const Model&, const KeyEvent& e) {
    ver("key " + forma(e));
    return std::nullopt;
  }
  static std::optional<Msg> on_file_drop(const Model&, std::filesystem::path p) {
    ver("drop " + p.string());
    return 5;
  }
};
using Ev = UserEvent<int>;

struct Banco : window::ApplicationHandler<Ev> {
  std::shared_ptr<window::fake::Script> script = std::make_shared<window::fake::Script>();
  window::EventLoop<Ev> loop = window::fake::event_loop<Ev>(script);
  Runtime<Prueba> rt{Handle<int>(Handle<int>::ConProxy{loop.create_proxy()}),
                     a11y::recording_factory(std::make_shared<a11y::Recording>()),
                     prueba::fabrica_falsa(prueba::guion_gpu())};
  std::function<void(Runtime<Prueba>&, window::ActiveEventLoop&)> tras_resume;

  Banco() {
    VISTO.clear();
    GUION = script.get();
  }
  ~Banco() override {
    GUION = nullptr;
    Prueba::VISTA = [](const Prueba::Model&) { return Prueba::View(); };
  }
  void correr() { ASSERT_TRUE(loop.run_app(*this)); }
  // Delivers to the primary window at `t` after the start.
  void en(Clock::duration t, window::WindowEvent e) { script->at(t, 1, std::move(e)); }
  void tecla(Clock::duration t, window::LogicalKey k, std::optional<std::string> texto,
             window::ElementState st = window::ElementState::Pressed, bool repeat = false) {
    en(t, ev::Keyboard{0, {std::move(k), std::move(texto), st, repeat}});
  }
  void suelta(Clock::duration t, window::LogicalKey k) {
    tecla(t, std::move(k), std::nullopt, window::ElementState::Released);
  }

  void resumed(window::ActiveEventLoop& l) override {
    rt.resumed(l);
    if (tras_resume) tras_resume(rt, l);
  }
  void suspended(window::ActiveEventLoop& l) override { rt.suspended(l); }
  void window_event(window::ActiveEventLoop& l, window::WindowId id,
                    window::WindowEvent e) override {
    rt.window_event(l, id, std::move(e));
  }
  void user_event(window::ActiveEventLoop& l, Ev e) override { rt.user_event(l, std::move(e)); }
  void about_to_wait(window::ActiveEventLoop& l) override { rt.about_to_wait(l); }
};

TEST(Keys, HeldArrowRepeatsAfter600MsThenAbout40MsUntilReleased) {
  Banco b;
  b.tecla(0ms, Named::ArrowUp, std::nullopt);
  b.suelta(700ms, Named::ArrowUp);
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms key +ArrowUp text=-", "600ms key +ArrowUp repeat text=-",
                                 "640ms key +ArrowUp repeat text=-",
                                 "680ms key +ArrowUp repeat text=-", "700ms key -ArrowUp text=-"));
}

TEST(Keys, RepeatRulesForModifiersOtherKeysAndThePlatform) {
  Banco b;
  b.en(0ms, ev::ModifiersChanged{{false, true}});
  b.tecla(0ms, std::string("a"), "a");  // Ctrl+A: no repeat
  b.en(10ms, ev::ModifiersChanged{{true}});
  b.tecla(10ms, std::string("A"), "A");  // Shift+A repeats ...
  b.tecla(300ms, Named::Enter, std::nullopt);
  b.suelta(350ms, std::string("A"));  // ... but Enter, which does not, cancelled it
  b.tecla(400ms, Named::Space, " ");
  b.suelta(1100ms, Named::Space);
  b.tecla(1200ms, Named::ArrowDown, std::nullopt);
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
  b.en(10ms, ev::Resized{{640, 480}});
  b.en(20ms, ev::ScaleFactorChanged{2});
  b.en(30ms, ev::DroppedFile{"/tmp/x.txt"});
  b.en(40ms, ev::MouseInput{0, window::ElementState::Released, window::MouseButton::Middle});
  b.en(45ms, ev::Touch{0, window::TouchPhase::Moved, {1, 1}, 3});
  b.en(50ms, ev::CloseRequested{});
  b.en(60ms, ev::DroppedFile{"/tmp/no-llega"});
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("30ms drop /tmp/x.txt", "30ms update 5"));
  auto pedidos = std::count(b.script->log.begin(), b.script->log.end(), "redraw-request 1");
  EXPECT_EQ(pedidos, 4);  // bring-up, resize, scale, the dropped file's message
}

}  // namespace
