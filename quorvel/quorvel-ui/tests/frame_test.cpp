// The frame over the scripted event loop and the scripted GPU: which road a redraw takes, the
// acquire failure policy, device-loss rebuilds, bring-up marks and the user events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "banco.hpp"
#include "captura.hpp"
#include "quorvel-ui/detail/runtime_impl.hpp"

namespace {

using namespace quorvel_ui;
using namespace quorvel_ui::detail;
using namespace std::chrono_literals;
using testing::HasSubstr;
namespace qc = quorvel_compositor;
namespace perf = quorvel_ui::eventloop::perf;

// Counts calls to a view function across the whole file. Each bench constructor resets it, so a
// test reads how many times its own frames rebuilt the view tree.
int VISTAS = 0;

// The model keeps a running total and a blur radius. The view always has one clickable child
// sending 9. While blur is above zero, a blurred child with focus key 77 comes before it. Update
// adds each message to the total and sets blur to 4 on message 50.
struct App {
  struct Model {
    int total = 0;
    float blur = 0;
  };
  using Msg = int;
  static Model init(const Handle<Msg>&) { return {}; }
  static qc::View<Msg> view(const Model& m) {
    ++VISTAS;
    auto v = qc::View<Msg>().background(qc::Color::rgba8(10, 20, 30));
    if (m.blur > 0) v = std::move(v).child(qc::View<Msg>().blur(m.blur).focus_key(77));
    return std::move(v).child(qc::View<Msg>().on_click(9));
  }
  static Model update(Model m, Msg d) {
    m.total += d;
    if (d == 50) m.blur = 4;
    return m;
  }
  static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent&) {
    return std::nullopt;
  }
};
using Ev = UserEvent<int>;

// Resets the view counter on construction and passes `aparte` on to the shared bench.
struct Banco : prueba::Banco<App> {
  explicit Banco(bool aparte = false) : prueba::Banco<App>(aparte) { VISTAS = 0; }
};

// There are four redraws in all: the bring-up frame, the two scheduled ones and the one the
// message asks for.
TEST(Frame, TheFirstRedrawIsAFullFrameThenUnchangedRedrawsRepeatTheRetainedScene) {
  Banco b;
  b.redraw_at(10ms);
  b.redraw_at(20ms);
  auto proxy = b.loop.create_proxy();
  b.script->at(30ms, 1, window::ev::Focused{true});
  b.script->at(40ms, 1, window::ev::CloseRequested{});
  std::vector<std::string> visto;
  b.tras_redraw = [&](Runtime<App>& rt) {
    // One line per redraw: views built so far, the global count of retained frames, the GPU passes
    // the frame recorded, and whether a render cache survived it.
    visto.push_back(fmt::format("views={} fast={} gpu={} cache={}", VISTAS, perf::RETENIDOS.load(),
                                rt.state->frame_gpu_passes, rt.state->render_cache.has_value()));
    if (b.redraws == 2) {
      // ASSERT inside the lambda only leaves the lambda; a failed send still fails the test.
      ASSERT_TRUE(proxy.send_event(Ev{Ev::Msg{1}}));
    }
  };
  // The retained-frame counter is a process-wide atomic, so it starts from zero here to count only
  // this test's frames.
  perf::RETENIDOS.store(0);
  b.correr();
  // The message after the second redraw discards the cache: the third redraw is full again.
  EXPECT_THAT(visto, testing::ElementsAre(
                         "views=1 fast=0 gpu=0 cache=true", "views=1 fast=1 gpu=0 cache=true",
                         "views=2 fast=1 gpu=0 cache=true", "views=2 fast=2 gpu=0 cache=true"));
  // Every frame presents, retained or not.
  EXPECT_EQ(b.gpu->presents, 4);
  EXPECT_EQ(b.gpu->submits, 4);  // one upload of the rastered frame each, no GPU passes
}

// A window presenting on its own thread may find an acquire failure only when the frame needs
// its surface texture; the failure policy is the same either way.
TEST(Frame, PresentingOnItsOwnThreadKeepsTheRoadsAndTheAcquirePolicy) {
  {
    // Same script as the test above, with the primary window presenting on its own thread.
    Banco b(true);
    b.redraw_at(10ms);
    b.redraw_at(20ms);
    auto proxy = b.loop.create_proxy();
    b.script->at(30ms, 1, window::ev::Focused{true});
    b.script->at(40ms, 1, window::ev::CloseRequested{});
    b.tras_redraw = [&](Runtime<App>&) {
      if (b.redraws == 2) {
        ASSERT_TRUE(proxy.send_event(Ev{Ev::Msg{1}}));
      }
    };
    perf::RETENIDOS.store(0);
    b.correr();
    EXPECT_EQ(b.redraws, 4);
    // Of the four redraws, the second and the fourth repeat the retained scene, as on the shared
    // thread.
    EXPECT_EQ(perf::RETENIDOS.load(), 2u);
    b.rt.state->surface->soltar_vk_surface();  // waits for the last present
    EXPECT_EQ(b.gpu->presents, 4);
  }
  // Built before the bench and destroyed after it, so the capture holds everything from bring-up
  // to teardown.
  CapturaStderr err;
  Banco b(true);
  // The first frame's texture, then the one taken ahead after presenting it fails.
  b.gpu->statuses = {gpu::SurfaceStatus::Good, gpu::SurfaceStatus::Timeout};
  auto proxy = b.loop.create_proxy();
  b.script->at(100ms, 1, window::ev::CloseRequested{});
  b.tras_redraw = [&](Runtime<App>&) {
    // The message after the first frame asks for the frame whose early acquire returns Timeout.
    if (b.redraws == 1) {
      ASSERT_TRUE(proxy.send_event(Ev{Ev::Msg{1}}));
    }
  };
  b.correr();
  // The only failure of the run is logged, counted against the limit of eight.
  EXPECT_THAT(err.texto(),
              HasSubstr("quorvel-ui: acquire falló (Timeout), salteo el frame (1/8)\n"));
  EXPECT_THAT(err.texto(), testing::Not(HasSubstr("(2/8)")));
  EXPECT_EQ(b.redraws, 3);  // the failed frame asked for another
  b.rt.state->surface->soltar_vk_surface();
  // The first frame and the retried one present; the skipped frame does not.
  EXPECT_EQ(b.gpu->presents, 2);
  // A successful acquire sets the failure count back to zero.
  EXPECT_EQ(b.rt.state->acquire_failures, 0u);
}

TEST(Frame, AFrameWithARegionBlurRecordsGpuWorkAndIsFollowedByFullFramesOnly) {
  Banco b;
  // Runs after bring-up but before the first view, so every frame of this test contains the
  // blurred child.
  b.tras_resume = [](Runtime<App>& rt, window::ActiveEventLoop&) { rt.state->model->blur = 3; };
  b.redraw_at(10ms);
  b.script->at(20ms, 1, window::ev::CloseRequested{});
  std::vector<int> pases;
  b.tras_redraw = [&](Runtime<App>& rt) { pases.push_back(rt.state->frame_gpu_passes); };
  b.correr();
  // Both the bring-up frame and the redraw at 10 ms recorded GPU work, and the view was built
  // twice: no frame repeated a retained scene.
  EXPECT_THAT(pases, testing::ElementsAre(GPU_USED, GPU_USED));
  EXPECT_EQ(VISTAS, 2);
  EXPECT_THAT(b.gpu->encoder_labels, testing::Contains("quorvel-ui-gpu-paint"));
}

TEST(Frame, EightFailedAcquiresInARowRebuildTheGpuStack) {
  CapturaStderr err;
  Banco b;
  // Eight statuses are queued, so each of the first eight acquires times out.
  b.gpu->statuses.assign(8, gpu::SurfaceStatus::Timeout);
  b.script->at(100ms, 1, window::ev::CloseRequested{});
  b.correr();
  const std::string t = err.texto();
  // Failures one to three are logged with their count and four to seven silently, as the missing
  // "(4/8)" checks; the eighth logs the rebuild instead.
  for (int i = 1; i <= 3; ++i)
    EXPECT_THAT(t, HasSubstr(fmt::format(
                       "quorvel-ui: acquire falló (Timeout), salteo el frame ({}/8)\n", i)));
  EXPECT_THAT(t, testing::Not(HasSubstr("(4/8)")));
  EXPECT_THAT(t, HasSubstr("quorvel-ui: 8 acquire fallidos seguidos (último: Timeout) → rehago el "
                           "stack GPU\n"));
  EXPECT_THAT(t, HasSubstr("quorvel-ui: stack GPU reconstruido tras DeviceLost "
                           "(device+surface+renderer+compositores+0 secundaria/s).\n"));
  // The first instance plus the one the rebuild made.
  EXPECT_EQ(b.gpu->instances.size(), 2u);
  EXPECT_EQ(b.redraws, 9);  // eight failures, then the rebuilt stack's frame
  EXPECT_EQ(b.gpu->presents, 1);
  EXPECT_EQ(b.rt.state->acquire_failures, 0u);
}

// An Occluded status is not an acquire failure: the frame is skipped with no log line and no retry
// redraw.
TEST(Frame, AnOccludedWindowSkipsTheFrameQuietly) {
  CapturaStderr err;
  Banco b;
  b.gpu->statuses.assign(1, gpu::SurfaceStatus::Occluded);
  b.script->at(20ms, 1, window::ev::CloseRequested{});
  const auto antes = perf::OCLUIDOS.load();
  b.correr();
  // OCLUIDOS is process-wide, so the test compares against its value before the run.
  EXPECT_EQ(perf::OCLUIDOS.load(), antes + 1);
  EXPECT_EQ(b.redraws, 1);
  EXPECT_EQ(b.gpu->presents, 0);
  EXPECT_EQ(b.rt.state->acquire_failures, 0u);
  EXPECT_THAT(err.texto(), testing::Not(HasSubstr("acquire")));
}

TEST(Frame, ALostDeviceIsRebuiltOnceAndAFailedRebuildIsRetriedAfterTheNextRedraw) {
  CapturaStderr err;
  Banco b;
  // The frame after the loss presents nothing; the one after it finds the device lost.
  b.redraw_at(10ms);
  b.redraw_at(20ms);
  b.script->at(50ms, 1, window::ev::CloseRequested{});
  b.tras_redraw = [&](Runtime<App>& rt) {
    if (b.redraws == 1) {
      // After the first frame the device is lost and the next device request is scripted to fail.
      // The first rebuild attempt fails and a later redraw retries it.
      gpu::fake::lose_device(rt.state->gpu->device, gpu::DeviceLostReason::Unknown, "reset");
      b.gpu->request_device_errors.push_back("sin memoria");
    }
  };
  b.correr();
  const std::string t = err.texto();
  EXPECT_THAT(t, HasSubstr("quorvel-ui: rebuild de device tras DeviceLost falló: request_device "
                           "failed: Internal Error: sin memoria; reintento al próximo frame\n"));
  EXPECT_THAT(t, HasSubstr("stack GPU reconstruido tras DeviceLost"));
  EXPECT_EQ(b.gpu->instances.size(), 3u);  // the first, the failed attempt, the rebuilt one
  // The process-wide loss flag is cleared once the rebuild succeeds.
  EXPECT_FALSE(quorvel_hal::DEVICE_PERDIDO_GLOBAL.load());
  // The frame after the rebuild recorded no GPU work and left a render cache, as a normal full
  // frame does.
  EXPECT_EQ(b.rt.state->frame_gpu_passes, GPU_NONE);
  EXPECT_TRUE(b.rt.state->render_cache);
  EXPECT_EQ(b.gpu->presents, 2);  // before the loss and after the rebuild
  // The loss and rebuild sent the application no message.
  EXPECT_EQ(b.rt.state->model->total, 0);
}

TEST(Frame, ResizingTheSurfaceMakesTheNextRedrawAFullFrame) {
  Banco b;
  // The resize changes the surface size, so the next redraw rebuilds the view instead of repeating
  // the retained scene.
  b.script->at(10ms, 1, window::ev::Resized{{640, 480}});
  b.script->at(20ms, 1, window::ev::CloseRequested{});
  std::vector<std::string> visto;
  b.tras_redraw = [&](Runtime<App>& rt) {
    visto.push_back(fmt::format("{} {}x{}", VISTAS, rt.state->last_frame_size.first,
                                rt.state->last_frame_size.second));
  };
  b.correr();
  // The first frame is at the bench's initial 1280 x 760 surface. The second, after the resize,
  // rebuilt the view (count 2) at 640 x 480.
  EXPECT_THAT(visto, testing::ElementsAre("1 1280x760", "2 640x480"));
}

// QUORVEL_TIMING is set before the bench is built so bring-up sees it. It is removed after the
// bench is gone so the rest of the process runs without timing marks.
TEST(Frame, BringUpWritesItsMarksInOrder) {
  ::setenv("QUORVEL_TIMING", "", 1);
  CapturaStderr err;
  {
    // The bench lives in an inner block, so it is destroyed while the capture still runs and its
    // teardown output is captured too.
    Banco b;
    b.script->at(10ms, 1, window::ev::CloseRequested{});
    b.correr();
  }
  ::unsetenv("QUORVEL_TIMING");
  std::vector<std::string> marcas;
  std::istringstream in(err.texto());
  for (std::string l; std::getline(in, l);)
    if (l.starts_with("[quorvel-timing] ")) marcas.push_back(l.substr(17, l.find(' ', 17) - 17));
  // Other marks may follow; only the first four are checked for order.
  EXPECT_THAT(marcas, testing::IsSupersetOf({"resumed:entrada", "resumed:antes-de-Hal",
                                             "resumed:Hal-listo", "resumed:renderer-listo"}));
  ASSERT_GE(marcas.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(marcas.begin(), marcas.begin() + 4),
              testing::ElementsAre("resumed:entrada", "resumed:antes-de-Hal", "resumed:Hal-listo",
                                   "resumed:renderer-listo"));
}

TEST(Frame, UserEventsOnTheWindowAndTheAccessibilityFocusAction) {
  Banco b;
  auto proxy = b.loop.create_proxy();
  // A one-shot reply channel: the sender travels in the PickFile event and the receiver stays with
  // the test.
  auto [emisor, receptor] = Respuesta<std::optional<std::filesystem::path>>::canal();
  // The blur puts the focusable child into the view, so the focus action has a node to find.
  b.tras_resume = [&](Runtime<App>& rt, window::ActiveEventLoop&) { rt.state->model->blur = 2; };
  b.tras_redraw = [&](Runtime<App>&) {
    // Sends the batch once, after the first frame only.
    if (b.redraws != 1) return;
    ASSERT_TRUE(proxy.send_event(Ev{Ev::SetMinimized{true}}));
    ASSERT_TRUE(proxy.send_event(Ev{Ev::SetFullscreen{true}}));
    ASSERT_TRUE(proxy.send_event(Ev{Ev::Wake{}}));
    ASSERT_TRUE(proxy.send_event(Ev{Ev::Text{"hola"}}));
    ASSERT_TRUE(proxy.send_event(Ev{Ev::PickFile{std::move(emisor)}}));
    // An id below 1000 names no node; 1001 is the blurred child, which has a focus key.
    ASSERT_TRUE(proxy.send_event(Ev{Ev::Accessibility{
        1, PedidoAccion{a11y::ActionRequest{a11y::Action::Focus, 999, std::nullopt}}}}));
    ASSERT_TRUE(proxy.send_event(Ev{Ev::Accessibility{
        1, PedidoAccion{a11y::ActionRequest{a11y::Action::Focus, 1001, std::nullopt}}}}));
  };
  b.script->at(30ms, 1, window::ev::CloseRequested{});
  b.correr();
  // The answer came, and it names no file.
  EXPECT_EQ(receptor.recibir(), std::optional<std::optional<std::filesystem::path>>(std::in_place));
  EXPECT_THAT(b.script->log, testing::Contains("minimize 1"));
  EXPECT_THAT(b.script->log, testing::Contains("fullscreen 1 borderless"));
  // Only the action naming node 1001 moved the focus, to that node's key 77; the one naming 999
  // changed nothing.
  EXPECT_EQ(b.rt.state->focus, 77u);
  EXPECT_EQ(b.redraws, 2);  // the focus action asked for a frame; the model is unchanged
  EXPECT_EQ(b.rt.state->model->total, 0);
}

}  // namespace

namespace {

TEST(Frame, FullFramesPublishTheTreeToAnActiveClientWhoseActionsReachTheRuntime) {
  Banco b;
  // 1001 is the blurred child with focus key 77, 1002 the clickable one.
  b.tras_resume = [&](Runtime<App>& rt, window::ActiveEventLoop&) {
    // Blur puts the focusable child first. Activating the accessibility client before the first
    // frame makes that frame publish.
    rt.state->model->blur = 2;
    b.rec->activate();
  };
  using a11y::Action;
  // Queues an action request on the test's accessibility client, with no extra data.
  auto pedir = [&](Action a, a11y::NodeId id) {
    b.rec->request(a11y::ActionRequest{a, id, std::nullopt});
  };
  b.tras_redraw = [&](Runtime<App>&) {
    if (b.redraws == 1) {
      pedir(Action::Focus, 1001);
      // The focus discarded the frame; the click still names a node of the published tree.
      pedir(Action::Click, 1002);
    }
    if (b.redraws == 2) {
      // 999 names no node, so it is dropped; 1002 clicks again.
      pedir(Action::Click, 999);
      pedir(Action::Click, 1002);
    }
  };
  b.script->at(30ms, 1, window::ev::CloseRequested{});
  b.correr();
  // Two clicks on node 1002 reached the model, each sending the clickable child's 9: 9 + 9 = 18.
  // The click on 999 added nothing.
  EXPECT_EQ(b.rt.state->model->total, 18);
  // The initial request finds no frame yet and asks for one: every frame publishes.
  const auto updates = b.rec->updates();
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0].focus, 1u);
  const a11y::TreeUpdate& u = updates.back();
  EXPECT_EQ(u.nodes[0].name, "tessaro · qerl");
  // The root has the single child 1000, so the nodes the test names sit below it.
  EXPECT_THAT(u.nodes[0].children, testing::ElementsAre(1000));
  ASSERT_TRUE(u.find(1002));
  // The clickable child offers only the Click action.
  EXPECT_EQ(u.find(1002)->actions, a11y::Actions{Action::Click});
  EXPECT_EQ(u.find(1002)->bounds, (a11y::Rect{640, 0, 1280, 760}));
  // The last update still carries the focus the first action set.
  EXPECT_EQ(u.focus, 1001u);
}

}  // namespace

namespace {

// An application whose view the test chooses; the model is a phase the messages set.
struct Lienzo {
  using Model = int;
  using Msg = int;
  // The test's view function, called with the current phase. The bench sets it and clears it on
  // destruction, so no later test calls a lambda holding a finished test's state.
  static inline std::function<qc::View<Msg>(int)> VISTA;
  static Model init(const Handle<Msg>&) { return 0; }
  static qc::View<Msg> view(const Model& m) {
    ++VISTAS;
    return VISTA(m);
  }
  // Each message replaces the phase rather than adding to it.
  static Model update(Model, Msg fase) { return fase; }
  static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent&) {
    return std::nullopt;
  }
};

// Default-constructs the shared bench, resets the view counter and installs the test's view.
struct BancoLienzo : prueba::Banco<Lienzo> {
  explicit BancoLienzo(std::function<qc::View<int>(int)> vista) {
    VISTAS = 0;
    Lienzo::VISTA = std::move(vista);
  }
  ~BancoLienzo() override { Lienzo::VISTA = nullptr; }
};

// A view placed absolutely at (x, y) with a fixed size, so hit tests and regions in the tests
// below fall at known pixels.
qc::View<int> caja(float x, float y, float w, float h) {
  return qc::View<int>().style_with([=](layout::Style& s) {
    s.position = layout::Position::Absolute;
    s.inset.left = qc::px(x);
    s.inset.top = qc::px(y);
    s.size = {qc::px(w), qc::px(h)};
  });
}

// The number of paths in the scene's encoding, used to compare how much a frame drew.
std::uint32_t trazos(const vec::Scene& s) { return s.encoding().n_paths; }

TEST(Frame, DuringADragEveryRedrawIsFullTheDropTargetNeedsADragValueAndThePayloadIsPreviewed) {
  BancoLienzo b([](int) {
    return qc::View<int>().child(caja(0, 0, 200, 200).on_drop([](uint64_t) { return 1; }));
  });
  // A drag carrying value 5 and a payload is already under way at (10, 10), inside the drop box,
  // when the first frame is built.
  b.tras_resume = [](Runtime<Lienzo>& rt, window::ActiveEventLoop&) {
    auto& s = *rt.state;
    s.cursor = {10, 10};
    s.drag.emplace();
    s.drag->drag_value = 5;
    s.drag->payload = std::make_shared<qc::CargaArrastre>(qc::CargaArrastre{"pieza", 1, {}});
  };
  b.redraw_at(10ms);
  b.redraw_at(20ms);
  b.script->at(30ms, 1, window::ev::CloseRequested{});
  std::vector<std::string> visto;
  std::vector<std::uint32_t> paths;
  b.tras_redraw = [&](Runtime<Lienzo>& rt) {
    auto& s = *rt.state;
    // Which drop target the frame found, or "-" for none.
    const auto drop = s.render_cache->drop_target;
    visto.push_back(fmt::format("views={} drop={}", VISTAS, drop ? std::to_string(*drop) : "-"));
    paths.push_back(trazos(s.scene));
    // After the first frame the drag loses its value and payload but stays active; after the
    // second it ends.
    if (b.redraws == 1) {
      s.drag->drag_value.reset();
      s.drag->payload.reset();
    }
    if (b.redraws == 2) s.drag.reset();
  };
  b.correr();
  // The second frame, still during the drag, rebuilt the view (count 2) but found no target
  // without a drag value. The third, after the drag, repeated the retained scene with the count
  // unchanged.
  EXPECT_THAT(visto, testing::ElementsAre("views=1 drop=1", "views=2 drop=-", "views=2 drop=-"));
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_GT(paths[0], paths[1]);  // the preview's box and label
}

// Builds an animation spec for the node key with the given duration; `exit` marks an exit
// animation.
qc::AnimSpec anim(std::uint64_t key, qc::Duration d, bool exit = false) {
  qc::AnimSpec a;
  a.key = key;
  a.duration = d;
  a.exit = exit;
  return a;
}

TEST(Frame, AnimationsGhostsAndRipplesKeepFullFramesComingUntilTheyEnd) {
  // Thirty seconds outlasts the test, so no animation or ripple ends by itself; only the resets
  // below end them.
  const auto largo = std::chrono::seconds(30);
  BancoLienzo b([largo](int fase) {
    auto v = qc::View<int>().child(
        caja(0, 0, 100, 100)
            .background(qc::Color::rgba8(200, 0, 0))
            .opacity(fase == 0 ? 1.0f : 0.5f)
            .animation(anim(1, largo))
            .with_rare([&](auto& r) {
              r.ripple = qc::RippleSpec{qc::Color::rgba8(255, 255, 255), 2, largo};
            }));
    // Phase 0 also has a second box with an exit animation. Phase 1, set by message 1, drops that
    // box and halves the first box's opacity.
    if (fase == 0)
      v = std::move(v).child(caja(200, 0, 50, 50)
                                 .background(qc::Color::rgba8(0, 200, 0))
                                 .animation(anim(3, largo, true)));
    return v;
  });
  b.script->at(10ms, 1, window::ev::Focused{true});
  b.script->at(50ms, 1, window::ev::CloseRequested{});
  auto proxy = b.loop.create_proxy();
  std::vector<std::string> visto;
  b.tras_redraw = [&](Runtime<Lienzo>& rt) {
    auto& s = *rt.state;
    visto.push_back(fmt::format("views={} anim={} ripples={} ghosts={}", VISTAS, s.frame_animating,
                                s.frame_ripples, s.anims.ghost_count()));
    if (b.redraws == 1) {
      // The message switches to phase 1, so the second frame sees an opacity change and a vanished
      // exit node.
      ASSERT_TRUE(proxy.send_event(Ev{Ev::Msg{1}}));
    }
    if (b.redraws == 2) {
      // Stop every animation; a splash on the first box starts.
      s.anims = qc::AnimRegistry();
      s.ripples.trigger(2, 5, 5, qc::Color::rgba8(255, 255, 255), largo, b.script->now);
    }
    // Clearing the ripples leaves nothing animating, so the fourth frame is the last one asked
    // for.
    if (b.redraws == 3) s.ripples = qc::RippleRegistry();
  };
  b.correr();
  // The changed opacity and the vanished exit node animate; the frames they ask for are full.
  EXPECT_THAT(visto, testing::ElementsAre("views=1 anim=false ripples=false ghosts=0",
                                          "views=2 anim=true ripples=false ghosts=1",
                                          "views=3 anim=false ripples=true ghosts=0",
                                          "views=4 anim=false ripples=false ghosts=0"));
}

}  // namespace

namespace {

TEST(Frame, TheOverLayerPassDrawsIntoACroppedScratchAndSkipsAnUnchangedScene) {
  BancoLienzo b([](int) {
    // A dark root with a 16 x 16 red box drawn in the over layer.
    return qc::View<int>()
        .background(qc::Color::rgba8(0, 0, 40))
        .child(caja(112, 112, 16, 16).background(qc::Color::rgba8(255, 0, 0)).over_layer(true));
  });
  b.script->at(20ms, 1, window::ev::CloseRequested{});
  std::vector<std::string> visto;
  b.tras_redraw = [&](Runtime<Lienzo>& rt) {
    auto& s = *rt.state;
    // The over layer makes the frame record GPU work.
    EXPECT_EQ(s.frame_gpu_passes, GPU_USED);
    // The box with its margin, snapped outward to the 32-pixel grid: (96, 96) to (160, 160).
    ASSERT_TRUE(s.over_scratch);
    EXPECT_EQ(s.over_scratch->width, 64u);
    EXPECT_EQ(s.over_scratch->height, 64u);
    // A full-window target texture for calling the over pass by hand, outside the frame.
    gpu::Texture t = s.gpu->device.create_texture(
        {"destino",
         {1280, 760, 1},
         1,
         1,
         gpu::TextureFormat::Rgba8Unorm,
         gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::TEXTURE_BINDING,
         {}});
    const gpu::TextureView destino = t.create_view();
    auto pase = [&] {
      gpu::CommandEncoder enc = s.gpu->device.create_command_encoder("prueba");
      auto& c = *s.render_cache;
      // Runs the over pass on the cached mounted tree and layout. The result tells whether it
      // composed and whether the scratch already held this scene.
      const auto r = eventloop::pase_over(s, enc, destino, 1280, 760, c.mounted, c.layout,
                                          std::nullopt, std::nullopt, std::nullopt);
      visto.push_back(fmt::format("compuesto={} acierto={}", r.compuesto, r.acierto));
    };
    pase();  // the frame's own over scene again
    // Changing a mounted node's colour changes the over scene, so the next pass misses. The pass
    // after it finds the same scene and hits.
    s.render_cache->mounted.nodes[1].background = qc::Color::rgba8(0, 255, 0);
    pase();
    pase();
  };
  b.correr();
  EXPECT_THAT(visto,
              testing::ElementsAre("compuesto=true acierto=true", "compuesto=true acierto=false",
                                   "compuesto=true acierto=true"));
}

}  // namespace
