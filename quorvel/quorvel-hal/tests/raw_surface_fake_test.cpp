// Raw-handle surfaces on the fake GPU: alpha preference, resizing and repair by recreation.
#include <algorithm>

#include "fake_fixture.hpp"
#include "quorvel-hal/raw_surface.hpp"

namespace {

using namespace quorvel_hal;
using Kind = SurfaceError::Kind;
using S = gpu::SurfaceStatus;
using A = gpu::CompositeAlphaMode;

// The cases show alpha_preferido taking PreMultiplied over Opaque, PostMultiplied over Inherit and
// Opaque, and Inherit over Opaque. It falls back to Auto only when the surface offers no alpha
// mode at all, so {Opaque, Inherit} yields Inherit.
TEST(RawSurfaceAlpha, PrefersPremultiplied) {
  struct Case {
    std::vector<A> offered;
    A want;
  };
  const Case cases[] = {
      {{A::Opaque, A::PreMultiplied}, A::PreMultiplied},
      {{A::Opaque}, A::Opaque},
      {{}, A::Auto},
      {{A::Opaque, A::Inherit, A::PostMultiplied}, A::PostMultiplied},
      {{A::Opaque, A::Inherit}, A::Inherit},
  };
  // The streamed size of the offered list is the only label a failing case gets.
  for (const auto& c : cases) EXPECT_EQ(alpha_preferido(c.offered), c.want) << c.offered.size();
}

// A display and a window are accepted only when both come from the same system, either Xlib with
// Xlib or XCB with XCB. Both mixed directions are refused, and the refusal carries the text
// checked below.
TEST(RawSurfaceHandles, DisplayAndWindowMustBelongToOneSystem) {
  EXPECT_TRUE(ventana_cruda(XlibDisplay{}, XlibWindow{7}));
  EXPECT_TRUE(ventana_cruda(XcbDisplay{}, XcbWindow{7}));
  EXPECT_EQ(ventana_cruda(XlibDisplay{}, XcbWindow{7}).error(),
            "el display y la ventana son de sistemas de ventanas distintos");
  EXPECT_FALSE(ventana_cruda(XcbDisplay{}, XlibWindow{7}));
}

// Builds RawSurfaces on the fake GPU, so each test can steer failures and read counters through
// script.
class RawSurfaceTest : public FakeGpu {
 protected:
  // Default size is 64x48 on XlibWindow{1}. A construction error is reported as a test failure
  // together with its debug text.
  RawSurface surface(std::uint32_t w = 64, std::uint32_t hgt = 48,
                     RawWindowHandle win = XlibWindow{1}) {
    auto s = try_surface(w, hgt, win);
    EXPECT_TRUE(s) << s.error().debug();
    return std::move(*s);
  }
  // The native surface always comes from the fixture's window. The raw handles are passed with an
  // XlibDisplay, so a Xcb window here builds a surface whose stored handles are mixed. A native
  // failure is wrapped as HalError::create_surface with its display text.
  std::expected<RawSurface, HalError> try_surface(std::uint32_t w, std::uint32_t hgt,
                                                  RawWindowHandle win) {
    auto native = h.instance.create_surface(window);
    if (!native) return std::unexpected(HalError::create_surface(native.error().display()));
    return RawSurface::from_surface(h, std::move(*native), XlibDisplay{}, win, w, hgt);
  }
  // Counts every texture created so far with the intermediate label. Each frame pair a surface
  // builds adds two, which is how the tests see whether a resize rebuilt them.
  long intermediates() const {
    return std::count(script->texture_labels.begin(), script->texture_labels.end(),
                      "quorvel-intermediate");
  }
  // One Hal per test, taken from the FakeGpu fixture before any surface is made.
  Hal h = hal();
};

TEST_F(RawSurfaceTest, ConstructionPrefersPremultipliedAndReportsAsLayer) {
  // QUORVEL_COLOR=srgb8 makes construction print one line tagged [layer], naming the format that
  // was granted.
  apoyo::Entorno color("QUORVEL_COLOR", "srgb8");
  apoyo::Stderr err;
  // A zero width becomes 1 in the configuration while the height of 30 is kept.
  RawSurface s = surface(0, 30);
  EXPECT_EQ(err.texto(), "quorvel-hal[layer]: QUORVEL_COLOR=srgb8 concedido: Bgra8Unorm\n");
  const auto& c = s.config();
  EXPECT_EQ(c.alpha_mode, A::PreMultiplied);
  EXPECT_EQ(c.format, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(c.present_mode, gpu::PresentMode::Mailbox);
  EXPECT_EQ(c.usage, gpu::TextureUsage::RENDER_ATTACHMENT);
  EXPECT_EQ(c.desired_maximum_frame_latency, 2u);
  EXPECT_EQ(c.width, 1u);
  EXPECT_EQ(c.height, 30u);
  // The intermediates of the first frame follow the clamped 1x30 size, and a and b are distinct
  // textures.
  auto f = s.acquire();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->intermediate_a.texture.width(), 1u);
  EXPECT_EQ(f->intermediate_b.texture.height(), 30u);
  EXPECT_NE(f->intermediate_a.texture.impl(), f->intermediate_b.texture.impl());

  // Capabilities are read at each construction, so editing script changes only the surfaces built
  // afterwards.
  script->capabilities.alpha_modes = {A::Opaque};
  EXPECT_EQ(surface().config().alpha_mode, A::Opaque);
  script->capabilities.alpha_modes.clear();
  EXPECT_EQ(surface().config().alpha_mode, A::Auto);
}

TEST_F(RawSurfaceTest, ConstructionFailures) {
  // Each entry in configure_results makes one configure call fail with "Validation Error: "
  // followed by the entry's text.
  script->configure_results = {"formato raro"};
  EXPECT_EQ(try_surface(8, 8, XlibWindow{1}).error(),
            HalError::create_surface("Validation Error: formato raro"));
  // With no formats offered, construction fails with a message that names the adapter and the
  // compositor.
  script->capabilities.formats.clear();
  EXPECT_EQ(try_surface(8, 8, XlibWindow{1}).error(),
            HalError::create_surface("la superficie no expone formatos (adapter Vulkan/Cpu): el "
                                     "compositor no la soporta por Vulkan WSI"));
}

TEST_F(RawSurfaceTest, ResizeReconfiguresOrRecreates) {
  RawSurface s = surface();
  // Resizing to the current 64x48 must touch nothing, neither the configuration nor the
  // intermediates.
  const int calls = script->configure_calls;
  const long made = intermediates();
  s.resize(64, 48);
  EXPECT_EQ(script->configure_calls, calls);
  EXPECT_EQ(intermediates(), made);  // not even new intermediates

  // Zero is clamped to 1 here as in construction, so this gives a 1x5 configuration and two fresh
  // intermediates.
  s.resize(0, 5);
  EXPECT_EQ(script->configurations.back().width, 1u);
  EXPECT_EQ(script->configurations.back().height, 5u);
  EXPECT_EQ(intermediates(), made + 2);

  struct Case {
    const char* name;
    std::deque<std::string> configure;
    std::deque<std::string> create;
    std::string notice;
    // The number of native surfaces the resize creates while repairing a failed configure.
    int created;  // new native surfaces
  };
  const Case cases[] = {
      {"recreated",
       {"mala"},
       {},
       "quorvel-hal: surface RECREADA en resize (reconfigure falló: Validation Error: mala)\n",
       1},
      {"recreation not configurable",
       {"mala", "peor"},
       {},
       "quorvel-hal: configure en resize falló (Validation Error: mala); recrear también falló "
       "(Validation Error: "
       "peor)\n",
       1},
      {"no new surface",
       {"mala"},
       {"no"},
       "quorvel-hal: configure en resize falló (Validation Error: mala); recrear también falló "
       "(create_surface: "
       "Validation Error: no)\n",
       0},
  };
  // Pre-incrementing gives 11, 12 and 13, so every case really changes size. A resize to the same
  // size would skip the configure the case depends on.
  std::uint32_t w = 10;
  for (const auto& c : cases) {
    // First case: only the reconfigure fails, so the recreated surface configures fine. Second
    // case: the recreated surface's configure fails too. Third case: creating the native surface
    // fails, so nothing new exists.
    script->configure_results = c.configure;
    script->create_surface_errors = c.create;
    const int created = script->surfaces_created;
    const long before = intermediates();
    apoyo::Stderr err;
    s.resize(++w, 20);
    EXPECT_EQ(err.texto(), c.notice) << c.name;
    EXPECT_EQ(script->surfaces_created - created, c.created) << c.name;
    // Whether recreation succeeded or not, exactly one native surface stays alive.
    EXPECT_EQ(script->surfaces_alive, 1) << c.name;  // the old one released, or kept
    EXPECT_EQ(s.config().width, w) << c.name;        // the configuration follows regardless
    // Two new intermediates are made in every case, and acquire still yields a frame at the new
    // width.
    EXPECT_EQ(intermediates(), before + 2) << c.name;
    auto f = s.acquire();
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(f->intermediate_a.texture.width(), w) << c.name;
  }
}

TEST_F(RawSurfaceTest, AcquisitionStatusesAndRepair) {
  struct Case {
    const char* name;
    std::deque<S> statuses;
    std::deque<std::string> configure;
    std::deque<std::string> create;
    std::optional<SurfaceError> want;  // nothing: a frame
    std::vector<std::string> notices;
  };
  // statuses feeds one status per acquisition. Timeout, Occluded and Validation become errors
  // without any repair. Outdated and Lost are reconfigured, and recreated if the reconfigure
  // fails. Here any bad status after a repair ends in DeviceLost, and so does a repair where both
  // steps fail.
  const std::vector<Case> cases = {
      {"good", {}, {}, {}, std::nullopt, {}},
      {"suboptimal", {S::Suboptimal}, {}, {}, std::nullopt, {}},
      {"timeout without repair", {S::Timeout}, {}, {}, SurfaceError{Kind::Timeout, {}}, {}},
      {"occluded", {S::Occluded}, {}, {}, SurfaceError{Kind::Occluded, {}}, {}},
      {"validation", {S::Validation}, {}, {}, SurfaceError{Kind::Other, "Validation"}, {}},
      {"outdated, reconfigured quietly", {S::Outdated}, {}, {}, std::nullopt, {}},
      {"lost, recreated",
       {S::Lost},
       {"mala"},
       {},
       std::nullopt,
       {"quorvel-hal: surface RECREADA tras Lost (reconfigure falló: Validation Error: mala)"}},
      {"outdated, recreated, then timeout",
       {S::Outdated, S::Timeout},
       {"mala"},
       {},
       SurfaceError{Kind::DeviceLost, {}},
       {"quorvel-hal: surface RECREADA tras Outdated (reconfigure falló: Validation Error: mala)"}},
      {"reconfigured, then occluded",
       {S::Outdated, S::Occluded},
       {},
       {},
       SurfaceError{Kind::DeviceLost, {}},
       {}},
      {"reconfigured, then validation",
       {S::Lost, S::Validation},
       {},
       {},
       SurfaceError{Kind::DeviceLost, {}},
       {}},
      {"both repairs fail",
       {S::Outdated},
       {"mala", "peor"},
       {},
       SurfaceError{Kind::DeviceLost, {}},
       {"quorvel-hal: reconfigurar tras Outdated falló (Validation Error: mala); recrear también "
        "falló "
        "(Validation Error: peor) → DeviceLost"}},
      {"no new surface",
       {S::Lost},
       {"mala"},
       {"no"},
       SurfaceError{Kind::DeviceLost, {}},
       {"quorvel-hal: reconfigurar tras Lost falló (Validation Error: mala); recrear también falló "
        "(create_surface: Validation Error: no) → DeviceLost"}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh surface so no queued result leaks from one case into the next.
    RawSurface s = surface();
    script->statuses = c.statuses;
    script->configure_results = c.configure;
    script->create_surface_errors = c.create;
    apoyo::Stderr err;
    auto f = s.acquire();
    // Each notice is compared line by line without its trailing newline.
    EXPECT_EQ(err.lineas(), c.notices) << c.name;
    if (!c.want) {
      EXPECT_TRUE(f) << c.name << ": " << f.error().debug();
    } else {
      ASSERT_FALSE(f) << c.name;
      EXPECT_EQ(f.error(), *c.want) << c.name;
    }
    // Emptying the queues makes the follow-up acquisition see a good status with working
    // configures.
    script->statuses.clear();
    script->configure_results.clear();
    script->create_surface_errors.clear();
    // A raw-handle surface always keeps a native surface: the next frame comes.
    EXPECT_TRUE(s.acquire()) << c.name;
  }
}

TEST_F(RawSurfaceTest, RecreationFromTheStoredHandles) {
  RawSurface s = surface();
  const int created = script->surfaces_created;
  // recreate makes one new native surface and releases the old one, so one stays alive. It then
  // configures the new surface with the unchanged configuration.
  ASSERT_TRUE(s.recreate());
  EXPECT_EQ(script->surfaces_created, created + 1);
  EXPECT_EQ(script->surfaces_alive, 1);
  EXPECT_EQ(script->configurations.back(), s.config());

  // Handles of two different systems never reach the GPU layer.
  RawSurface mixed = surface(8, 8, XcbWindow{3});
  // The mixed surface was built from the fixture window, so only recreate trips over its stored
  // handles. Its error gets the create_surface prefix, and the surface it already has keeps
  // producing frames.
  EXPECT_EQ(mixed.recreate().error(),
            "create_surface: el display y la ventana son de sistemas de ventanas distintos");
  EXPECT_TRUE(mixed.acquire());
}

TEST_F(RawSurfaceTest, PresentIgnoresTheDeviceLossFlag) {
  RawSurface s = surface();
  auto f = s.acquire();
  ASSERT_TRUE(f);
  // The global device-loss flag is set on purpose. A raw surface still submits its blit, labelled
  // quorvel-blit-raw, and presents.
  DEVICE_PERDIDO_GLOBAL.store(true);
  const int submits = script->submits;
  s.present(std::move(*f), h);
  EXPECT_EQ(script->submits, submits + 1);
  EXPECT_EQ(script->presents, 1);
  EXPECT_EQ(script->encoder_labels.back(), "quorvel-blit-raw");
  EXPECT_TRUE(s.acquire());
}

}  // namespace
