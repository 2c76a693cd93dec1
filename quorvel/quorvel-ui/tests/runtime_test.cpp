// The runtime over the scripted event loop: bring-up, messages, suspension, and the deadlines of
// the waiting step against the scripted clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "banco.hpp"
#include "quorvel-ui/detail/runtime_impl.hpp"

namespace {

using namespace quorvel_ui;
using namespace quorvel_ui::detail;
using namespace std::chrono_literals;
using quorvel_entrada::KeyEvent;
using testing::ElementsAre;

// What the application saw, in order, with the scripted clock's time.
std::vector<std::string> VISTO;
// Points at the running bench's script so `ver` can stamp times; null outside a `Banco`, when
// stamps read 0.
window::fake::Script* GUION = nullptr;

// `{:g}` drops trailing zeros, so 600.0 is logged as "600ms".
void ver(std::string s) { VISTO.push_back(fmt::format("{:g}ms {}", GUION ? GUION->ms() : 0.0, s)); }

// Minimal application: the model sums its messages, every key yields message 100, and init, update
// and on_key record themselves in VISTO.
struct Prueba {
  struct Model {
    int total = 0;
  };
  using Msg = int;
  static Model init(const Handle<Msg>&) {
    ver("init");
    return {};
  }
  static quorvel_compositor::View<Msg> view(const Model&) { return {}; }
  static Model update(Model m, Msg d) {
    m.total += d;
    ver("update " + std::to_string(d));
    return m;
  }
  static std::optional<Msg> on_key(const Model&, const KeyEvent& e) {
    ver(fmt::format("key {} repeat={}", *e.key.caracteres(), e.repeat));
    return 100;
  }
};
using Ev = UserEvent<int>;

// The runtime over a script; what the application sees is stamped with the script's clock.
struct Banco : prueba::Banco<Prueba> {
  Banco() {
    // VISTO is global, so each bench empties it before publishing its own script.
    VISTO.clear();
    GUION = script.get();
  }
  // Cleared so a later `ver` does not read a destroyed script.
  ~Banco() override { GUION = nullptr; }
};

// A pressed key with text `c`, used to arm a software repeat.
window::KeyboardInput tecla(std::string c) {
  return {std::move(c), std::nullopt, window::ElementState::Pressed, false};
}

TEST(Runtime, BringsUpTheWindowHiddenWithItsAdapterThenShowsItAndCallsInitOnce) {
  Banco b;
  // Suspending at 10ms closes window 1 and resuming at 20ms creates window 2; the log shows each
  // created hidden, then shown, and init runs only once.
  b.script->suspend_at(10ms);
  b.script->resume_at(20ms);
  b.script->at(30ms, 2, window::ev::CloseRequested{});
  b.tras_resume = [](Runtime<Prueba>& rt, window::ActiveEventLoop& l) {
    rt.resumed(l);  // a second resume without a suspension builds nothing
    rt.state->model->total = 7;
  };
  b.correr();
  EXPECT_THAT(b.script->log, ElementsAre("create 1 \"tessaro · qerl\" 1280x760 hidden", "show 1",
                                         "redraw-request 1", "pre-present 1", "wait", "close 1",
                                         "wait", "create 2 \"tessaro · qerl\" 1280x760 hidden",
                                         "show 2", "redraw-request 2", "pre-present 2", "wait"));
  // The window is created hidden and shown only after its adapter exists.
  EXPECT_EQ(b.rec->window_visible_at_creation(), false);
  EXPECT_EQ(b.rec->adapters_created(), 2);
  EXPECT_THAT(VISTO, ElementsAre("0ms init"));  // the parked model came back
  EXPECT_EQ(b.rt.state->model->total, 7);
}

// aplicar(5) moves the cached layout into prev_layout and drops the cache; message 2 then arrives
// through the loop proxy, so the total is 5 + 2 = 7 and there are three redraw requests, one at
// show plus one per message.
TEST(Runtime, MessagesUpdateTheModelDiscardTheFrameAndAskForARedraw) {
  Banco b;
  b.script->at(30ms, 1, window::ev::CloseRequested{});
  auto proxy = b.loop.create_proxy();
  bool descartado = false;
  b.tras_resume = [&](Runtime<Prueba>& rt, window::ActiveEventLoop&) {
    rt.state->render_cache.emplace();
    rt.state->render_cache->layout.insert(3, {1, 2, 3, 4});
    rt.aplicar(5);
    // Read straight after aplicar, before the loop can rebuild the cache.
    descartado = !rt.state->render_cache && rt.state->prev_layout &&
                 rt.state->prev_layout->get(3) == layout_bridge::Rect{1, 2, 3, 4};
    ASSERT_TRUE(proxy.send_event(Ev{Ev::Msg{2}}));
  };
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms init", "0ms update 5", "0ms update 2"));
  EXPECT_THAT(b.script->log, testing::Contains("redraw-request 1").Times(3));
  EXPECT_EQ(b.rt.state->model->total, 7);
  EXPECT_TRUE(descartado);
}

TEST(Runtime, MessagesArrivingWhileSuspendedAreReleased) {
  Banco b;
  b.script->suspend_at(10ms);
  b.script->resume_at(20ms);
  b.script->at(30ms, 2, window::ev::CloseRequested{});
  auto proxy = b.loop.create_proxy();
  // The message is sent while no window exists; the model staying at 0 shows it is dropped, not
  // applied after resume.
  b.tras_suspender = [&] { ASSERT_TRUE(proxy.send_event(Ev{Ev::Msg{5}})); };
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms init"));
  EXPECT_EQ(b.rt.state->model->total, 0);
}

TEST(Runtime, InvalidatingTwiceKeepsWhatTheFirstMoved) {
  RuntimeState<Prueba> s;
  s.render_cache.emplace();
  s.render_cache->layout.insert(3, {1, 2, 3, 4});
  s.render_cache->mounted.root = 3;
  s.render_cache->mounted.nodes.resize(2);
  // The second call must not overwrite the saved layout and mounted tree with empty ones, since
  // the cache is already gone.
  s.invalidar_render();
  s.invalidar_render();
  EXPECT_FALSE(s.render_cache);
  ASSERT_TRUE(s.prev_layout);
  EXPECT_EQ(s.prev_layout->get(3), (layout_bridge::Rect{1, 2, 3, 4}));
  ASSERT_TRUE(s.prev_mounted);
  EXPECT_EQ(s.prev_mounted->root, 3u);
  EXPECT_EQ(s.prev_mounted->nodes.size(), 2u);
}

TEST(Runtime, SoftwareKeyRepeatFiresAfter600MsThenEvery40MsEachAfterAPollPass) {
  Banco b;
  // Repeats fall due at 600, 640 and 680ms; the next, 720ms, comes after the close at 690ms, so
  // exactly three fire.
  b.script->at(690ms, 1, window::ev::CloseRequested{});
  b.tras_resume = [](Runtime<Prueba>& rt, window::ActiveEventLoop& l) {
    rt.state->key_repeat = KeyRepeat{l.now() + 600ms, tecla("a")};
  };
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms init", "600ms key a repeat=true", "600ms update 100",
                                 "640ms key a repeat=true", "640ms update 100",
                                 "680ms key a repeat=true", "680ms update 100"));
  // Each wait is logged relative to the moment of waiting, hence 600ms and then 40ms; every repeat
  // is bracketed by poll passes before the next wait.
  EXPECT_THAT(
      b.script->log,
      ElementsAre(testing::_, "show 1", "redraw-request 1", "pre-present 1", "wait-until 600ms",
                  "poll", "redraw-request 1", "poll", "pre-present 1", "wait-until 40ms", "poll",
                  "redraw-request 1", "poll", "pre-present 1", "wait-until 40ms", "poll",
                  "redraw-request 1", "poll", "pre-present 1", "wait-until 40ms"));
}

TEST(Runtime, NoSoftwareRepeatOnceThePlatformRepeats) {
  Banco b;
  b.script->at(900ms, 1, window::ev::CloseRequested{});
  b.tras_resume = [](Runtime<Prueba>& rt, window::ActiveEventLoop& l) {
    rt.state->key_repeat = KeyRepeat{l.now() + 600ms, tecla("a")};
    // Once the platform repeats keys, the armed software repeat never fires and the loop waits
    // with no deadline.
    rt.state->platform_key_repeat = true;
  };
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms init"));
  EXPECT_THAT(b.script->log, testing::Contains("wait"));
}

// Long press and click both fall due at 500ms: the long-press handler receives its rectangle
// 2,3,40,50 and returns 1, applied before the click's 2, for a total of 3. The key repeat at 700ms
// is ignored because the platform repeats.
TEST(Runtime, DueLongPressGoesBeforeTheDueClickAndTheLoopWaitsForTheEarliestDeadline) {
  Banco b;
  b.script->at(1s, 1, window::ev::CloseRequested{});
  b.tras_resume = [](Runtime<Prueba>& rt, window::ActiveEventLoop& l) {
    auto& s = *rt.state;
    s.long_press =
        PendingLongPress<int>{typename PendingLongPress<int>::Handler{
                                  [](float x, float y, float w, float h) -> std::optional<int> {
                                    ver(fmt::format("long press at {},{} of {}x{}", x, y, w, h));
                                    return 1;
                                  },
                                  2, 3, 40, 50},
                              {},
                              l.now() + 500ms};
    // Fields used here: deadline, message 2, released.
    s.pending_click = PendingClick<int>{l.now() + 500ms, {}, 2, true};
    // A click not yet released is no deadline of the loop's.
    s.key_repeat = KeyRepeat{l.now() + 700ms, tecla("k")};
    s.platform_key_repeat = true;
  };
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms init", "500ms long press at 2,3 of 40x50", "500ms update 1",
                                 "500ms update 2"));
  EXPECT_EQ(b.rt.state->model->total, 3);
}

TEST(Runtime, WaitChoosesTheEarliestCandidate) {
  const auto t0 = window::fake::EPOCH;
  RuntimeState<Prueba> s;
  // With no candidates the loop waits without a deadline; the steps below go 30ms (repeat), 100ms
  // (repeat off), still 100ms (click unreleased), 50ms (released) and back to 100ms (click message
  // spent).
  EXPECT_EQ(Runtime<Prueba>::siguiente_espera(s), window::ControlFlow::wait());
  // A long press with an empty message still counts as a deadline.
  s.long_press = PendingLongPress<int>{std::optional<int>{}, {}, t0 + 100ms};
  s.key_repeat = KeyRepeat{t0 + 30ms, tecla("x")};
  EXPECT_EQ(Runtime<Prueba>::siguiente_espera(s), window::ControlFlow::wait_until(t0 + 30ms));
  s.platform_key_repeat = true;
  EXPECT_EQ(Runtime<Prueba>::siguiente_espera(s), window::ControlFlow::wait_until(t0 + 100ms));
  s.pending_click = PendingClick<int>{t0 + 50ms, {}, 1, false};
  EXPECT_EQ(Runtime<Prueba>::siguiente_espera(s), window::ControlFlow::wait_until(t0 + 100ms));
  s.pending_click->released = true;
  EXPECT_EQ(Runtime<Prueba>::siguiente_espera(s), window::ControlFlow::wait_until(t0 + 50ms));
  s.pending_click->msg.reset();  // applied: its deadline stays but waits for nothing
  EXPECT_EQ(Runtime<Prueba>::siguiente_espera(s), window::ControlFlow::wait_until(t0 + 100ms));
}

// A deadline armed before the suspension has gone with the window: the suspended loop sleeps
// until the next event rather than waking for it, or polling once it has passed.
TEST(Runtime, WhileSuspendedTheLoopWaitsWithoutADeadline) {
  Banco b;
  b.script->suspend_at(10ms);
  b.script->resume_at(200ms);
  b.script->at(300ms, 2, window::ev::CloseRequested{});
  bool armado = false;
  b.tras_resume = [&](Runtime<Prueba>& rt, window::ActiveEventLoop& l) {
    // Arms only on the first resume, so the long press belongs to window 1 and falls due while
    // suspended.
    if (!std::exchange(armado, true))
      rt.state->long_press = PendingLongPress<int>{std::optional<int>{9}, {}, l.now() + 50ms};
  };
  b.correr();
  const auto& log = b.script->log;
  // "close 1" marks the suspension; the entry after it must be a plain wait, and no poll anywhere
  // shows the stale deadline never woke the loop.
  const auto suspendido = std::find(log.begin(), log.end(), "close 1");
  ASSERT_NE(suspendido, log.end()) << testing::PrintToString(log);
  ASSERT_NE(std::next(suspendido), log.end());
  EXPECT_EQ(*std::next(suspendido), "wait");
  EXPECT_EQ(std::count(log.begin(), log.end(), "poll"), 0) << testing::PrintToString(log);
}

TEST(Runtime, ALongPressPendingAtSuspensionNeverFires) {
  Banco b;
  // The long press armed at resume falls due at 500ms; the expectation requires it never to reach
  // the model.
  b.script->suspend_at(100ms);
  b.script->resume_at(200ms);
  b.script->at(1s, 2, window::ev::CloseRequested{});
  b.tras_resume = [](Runtime<Prueba>& rt, window::ActiveEventLoop& l) {
    rt.state->long_press = PendingLongPress<int>{std::optional<int>{9}, {}, l.now() + 500ms};
  };
  b.correr();
  EXPECT_THAT(VISTO, ElementsAre("0ms init"));
}

}  // namespace
