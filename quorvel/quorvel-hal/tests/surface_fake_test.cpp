// Window surface construction, resizing, acquisition repair and device loss on the fake GPU.
#include "fake_fixture.hpp"
#include "quorvel-hal/surface.hpp"

namespace {

using namespace quorvel_hal;
using Kind = SurfaceError::Kind;
using S = gpu::SurfaceStatus;

// Builds WindowSurfaces from the fixture window on the fake GPU, and the tests drive failures
// through script.
class SurfaceTest : public FakeGpu {
 protected:
  WindowSurface surface() {
    auto s = WindowSurface::create(h, window);
    EXPECT_TRUE(s) << s.error().debug();
    return std::move(*s);
  }
  Hal h = hal();
};

// Width 0 becomes 1 as in the raw surface. Under the same fake capabilities where RawSurface picks
// PreMultiplied, this surface picks Opaque.
TEST_F(SurfaceTest, ConstructionChoosesFormatModeAlphaAndSize) {
  window->size = {0, 30};
  WindowSurface s = surface();
  const auto& c = s.config();
  EXPECT_EQ(c.format, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(c.present_mode, gpu::PresentMode::Mailbox);
  EXPECT_EQ(c.alpha_mode, gpu::CompositeAlphaMode::Opaque);
  EXPECT_EQ(c.usage, gpu::TextureUsage::RENDER_ATTACHMENT);  // no copies offered
  EXPECT_EQ(c.desired_maximum_frame_latency, 2u);
  EXPECT_EQ(c.width, 1u);
  EXPECT_EQ(c.height, 30u);
  // Construction configures exactly once, and the later counts rely on that.
  EXPECT_EQ(script->configurations.size(), 1u);

  auto f = s.acquire();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->width, 1u);
  EXPECT_EQ(f->height, 30u);
  // Intermediates are Rgba8Unorm storage textures under the shared label, separate from the
  // surface texture.
  EXPECT_EQ(f->intermediate_a.texture.label(), "quorvel-intermediate");
  EXPECT_EQ(f->intermediate_a.texture.format(), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(f->intermediate_a.texture.usage() & gpu::TextureUsage::STORAGE_BINDING);
  EXPECT_NE(f->intermediate_a.texture.impl(), f->intermediate_b.texture.impl());
  EXPECT_EQ(f->intermediate_b.texture.width(), 1u);
}

TEST_F(SurfaceTest, ConstructionFailures) {
  // With no alpha modes offered the choice falls back to Auto, as in the raw surface.
  script->capabilities.alpha_modes.clear();
  EXPECT_EQ(surface().config().alpha_mode, gpu::CompositeAlphaMode::Auto);

  script->configure_results = {"formato raro"};
  auto refused = WindowSurface::create(h, window);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), HalError::create_surface("Validation Error: formato raro"));

  // A failure to create the native surface surfaces with the same create_surface wrapping as a
  // configure failure.
  script->create_surface_errors = {"sin ventana"};
  EXPECT_EQ(WindowSurface::create(h, window).error(),
            HalError::create_surface("Validation Error: sin ventana"));

  script->capabilities.formats.clear();
  EXPECT_EQ(WindowSurface::create(h, window).error(),
            HalError::create_surface("la superficie no expone formatos (adapter Vulkan/Cpu): el "
                                     "compositor no la soporta por Vulkan WSI"));
}

TEST_F(SurfaceTest, ResizeReconfiguresOnlyOnChange) {
  WindowSurface s = surface();
  auto before = s.acquire();
  ASSERT_TRUE(before);
  // Same size: no configure, so the count stays at the one from construction. 0x0 is then clamped
  // to 1x1 and configures again.
  s.resize(64, 48);
  EXPECT_EQ(script->configure_calls, 1);
  s.resize(0, 0);
  EXPECT_EQ(script->configure_calls, 2);
  EXPECT_EQ(script->configurations.back().width, 1u);
  EXPECT_EQ(script->configurations.back().height, 1u);
  // The frame taken before keeps its textures.
  EXPECT_EQ(before->intermediate_a.texture.width(), 64u);

  // A refused reconfiguration keeps the new size and is noticed.
  script->configure_results = {"perdida"};
  apoyo::Stderr err;
  // The failed configure prints a notice, but the configuration and the next frame's intermediates
  // still take 10x20.
  s.resize(10, 20);
  EXPECT_EQ(
      err.texto(),
      "quorvel-hal: configure en resize falló (surface perdida?): Validation Error: perdida\n");
  EXPECT_EQ(s.config().width, 10u);
  auto f = s.acquire();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->intermediate_a.texture.width(), 10u);

  // Intermediates the device refuses: everything stays.
  apoyo::Stderr err2;
  // When the device refuses an intermediate of 100000x20, above the 8192 limit in its message, the
  // surface keeps its whole 10x20 state.
  s.resize(100000, 20);
  EXPECT_EQ(
      err2.texto(),
      "quorvel-hal: no se pudo crear la textura intermedia 100000x20 (Validation Error: texture "
      "\"quorvel-intermediate\": size 100000x20 exceeds the 2D limit 8192); me quedo en 10x20\n");
  EXPECT_EQ(s.config().width, 10u);
}

TEST_F(SurfaceTest, AcquisitionStatusesAndRepair) {
  struct Case {
    const char* name;
    std::deque<S> statuses;
    std::deque<std::string> configure;
    std::deque<std::string> create;
    std::optional<SurfaceError> want;  // nothing: a frame
    std::vector<std::string> notices;
    int configure_calls;  // beyond construction
  };
  // Compared to the raw surface, a Timeout or Validation after a repair is returned as itself.
  // Only a second Outdated becomes DeviceLost. configure_calls separates the cases: a failed
  // reconfigure followed by a recreated surface makes 2, while a recreation whose creation fails
  // makes only 1.
  const std::vector<Case> cases = {
      {"good", {}, {}, {}, std::nullopt, {}, 0},
      {"suboptimal used as is", {S::Suboptimal}, {}, {}, std::nullopt, {}, 0},
      {"outdated, reconfigured quietly", {S::Outdated}, {}, {}, std::nullopt, {}, 1},
      {"lost, recreated",
       {S::Lost},
       {"mala"},
       {},
       std::nullopt,
       {"quorvel-hal: WindowSurface RECREADA tras Lost (reconfigure falló: Validation Error: "
        "mala)"},
       2},
      {"outdated, both repairs fail",
       {S::Outdated},
       {"mala", "peor"},
       {},
       SurfaceError{Kind::DeviceLost, {}},
       {"quorvel-hal: reconfigurar tras Outdated falló (Validation Error: mala); recrear también "
        "falló "
        "(Validation Error: peor) → DeviceLost"},
       2},
      {"outdated, no new surface",
       {S::Outdated},
       {"mala"},
       {"no"},
       SurfaceError{Kind::DeviceLost, {}},
       {"quorvel-hal: reconfigurar tras Outdated falló (Validation Error: mala); recrear también "
        "falló "
        "(create_surface: Validation Error: no) → DeviceLost"},
       1},
      {"repaired then timeout",
       {S::Outdated, S::Timeout},
       {},
       {},
       SurfaceError{Kind::Timeout, {}},
       {},
       1},
      {"repaired then outdated again",
       {S::Outdated, S::Outdated},
       {},
       {},
       SurfaceError{Kind::DeviceLost, {}},
       {},
       1},
      {"repaired then validation",
       {S::Lost, S::Validation},
       {},
       {},
       SurfaceError{Kind::Other, "Validation"},
       {},
       1},
      {"timeout", {S::Timeout}, {}, {}, SurfaceError{Kind::Timeout, {}}, {}, 0},
      {"occluded", {S::Occluded}, {}, {}, SurfaceError{Kind::Occluded, {}}, {}, 0},
      {"validation", {S::Validation}, {}, {}, SurfaceError{Kind::Other, "Validation"}, {}, 0},
  };
  for (const auto& c : cases) {
    WindowSurface s = surface();
    // Measured after construction, so only the calls made by acquire are counted.
    const int before = script->configure_calls;
    script->statuses = c.statuses;
    script->configure_results = c.configure;
    script->create_surface_errors = c.create;
    apoyo::Stderr err;
    auto f = s.acquire();
    EXPECT_EQ(err.lineas(), c.notices) << c.name;
    EXPECT_EQ(script->configure_calls - before, c.configure_calls) << c.name;
    if (!c.want) {
      EXPECT_TRUE(f) << c.name << ": " << f.error().debug();
    } else {
      ASSERT_FALSE(f) << c.name;
      EXPECT_EQ(f.error(), *c.want) << c.name;
    }
    script->statuses.clear();
    script->configure_results.clear();
    script->create_surface_errors.clear();
  }
}

TEST_F(SurfaceTest, AFailedRepairLeavesTheSurfaceWithoutNativeSurface) {
  WindowSurface s = surface();
  script->statuses = {S::Outdated};
  script->configure_results = {"a", "b"};
  apoyo::Stderr err;
  // After both repair steps fail, no native surface remains. Later acquisitions return DeviceLost
  // without asking the fake GPU, so the acquisition count does not move.
  EXPECT_EQ(s.acquire().error().kind, Kind::DeviceLost);
  const int acquisitions = script->acquisitions;
  EXPECT_EQ(s.acquire().error().kind, Kind::DeviceLost);
  EXPECT_EQ(script->acquisitions, acquisitions);
}

TEST_F(SurfaceTest, SurfaceTexturesTakeCopiesWhereTheSurfaceOffersThem) {
  // Only COPY_DST is added to the surface usage even though COPY_SRC is offered as well.
  script->capabilities.usages |= gpu::TextureUsage::COPY_DST | gpu::TextureUsage::COPY_SRC;
  WindowSurface s = surface();
  EXPECT_EQ(s.config().usage, gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_DST);
  auto f = s.acquire();
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->surface_texture.usage() & gpu::TextureUsage::COPY_DST);
}

TEST_F(SurfaceTest, PresentBlitsUnlessDirectAndSkipsPresentingAfterADeviceLoss) {
  WindowSurface s = surface();
  auto f = s.acquire();
  ASSERT_TRUE(f);
  const int submits = script->submits;
  // A normal present makes one submit through an encoder labelled quorvel-blit.
  s.present(std::move(*f), h);
  EXPECT_EQ(script->submits, submits + 1);
  EXPECT_EQ(script->presents, 1);
  EXPECT_EQ(script->encoder_labels.back(), "quorvel-blit");

  // A frame already copied into the surface texture is presented without a blit.
  f = s.acquire();
  ASSERT_TRUE(f);
  // With directo set there is no new encoder and no submit, but the present still happens.
  f->directo = true;
  const std::size_t encoders = script->encoder_labels.size();
  s.present(std::move(*f), h);
  EXPECT_EQ(script->submits, submits + 1);
  EXPECT_EQ(script->encoder_labels.size(), encoders);
  EXPECT_EQ(script->presents, 2);

  f = s.acquire();
  ASSERT_TRUE(f);
  // After the device-loss flag is set, present still submits the copy but skips presenting. It
  // marks the surface lost, and the next acquire returns DeviceLost without touching the GPU.
  DEVICE_PERDIDO_GLOBAL.store(true);
  apoyo::Stderr err;
  s.present(std::move(*f), h);
  EXPECT_EQ(
      err.texto(),
      "quorvel-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire\n");
  EXPECT_EQ(script->submits, submits + 2);  // the copy still goes out
  EXPECT_EQ(script->presents, 2);
  EXPECT_TRUE(s.lost());
  const int acquisitions = script->acquisitions;
  EXPECT_EQ(s.acquire().error(), (SurfaceError{Kind::DeviceLost, {}}));
  EXPECT_EQ(script->acquisitions, acquisitions);  // without touching the GPU
}

TEST_F(SurfaceTest, PresentingOnItsOwnThreadTakesTheNextTextureAheadAndHandsOutPendingFrames) {
  WindowSurface s = surface();
  // presentar_aparte moves presenting onto a thread. tomar_present_us reports a present time once
  // and then returns false until the next present.
  s.presentar_aparte();
  EXPECT_FALSE(s.tomar_present_us());
  auto f = s.acquire();
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->pendiente);
  f->directo = true;
  s.present(std::move(*f), h);
  // Whether or not the thread is still presenting, the next frame gets the texture it took.
  auto g = s.acquire();
  ASSERT_TRUE(g);
  ASSERT_TRUE(s.completar(*g));
  EXPECT_FALSE(g->pendiente);
  EXPECT_TRUE(g->surface_texture.valid());
  EXPECT_TRUE(g->view.valid());
  EXPECT_EQ(script->presents, 1);
  EXPECT_EQ(script->acquisitions, 2);
  EXPECT_TRUE(s.tomar_present_us());
  EXPECT_FALSE(s.tomar_present_us());

  // A failed acquisition ahead is the next frame's error, found at once or when it completes.
  script->statuses = {S::Timeout};
  g->directo = true;
  s.present(std::move(*g), h);
  auto k = s.acquire();
  // A frame handed out as pending is completed with completar. Either step may carry the Timeout
  // taken ahead. The count of 4 is two normal acquisitions, the failed one ahead, and the fresh
  // one.
  const auto error = k ? s.completar(*k) : std::unexpected(k.error());
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().kind, Kind::Timeout);
  EXPECT_EQ(script->presents, 2);
  // With nothing taken ahead the next acquisition asks the surface.
  auto l = s.acquire();
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->pendiente);
  EXPECT_EQ(script->acquisitions, 4);

  // A resize waits for the thread and drops the texture it took at the old size; a frame acquired
  // before the resize and still pending does not get one of the new size.
  l->directo = true;
  s.present(std::move(*l), h);
  auto viejo = s.acquire();
  ASSERT_TRUE(viejo);
  // viejo may still be pending from before the resize. If it is, completing it yields Outdated
  // rather than a 40-wide texture.
  s.resize(40, 30);
  auto m = s.acquire();
  ASSERT_TRUE(m);
  ASSERT_TRUE(s.completar(*m));
  EXPECT_EQ(m->surface_texture.width(), 40u);
  EXPECT_EQ(m->width, 40u);
  if (viejo->pendiente) {
    EXPECT_EQ(s.completar(*viejo).error().kind, Kind::Outdated);
  }

  // Releasing the native surface waits for the thread and lets go of everything it held.
  m->directo = true;
  s.present(std::move(*m), h);
  // soltar_vk_surface leaves no native surface alive, and every acquisition after it returns
  // DeviceLost.
  s.soltar_vk_surface();
  EXPECT_EQ(script->surfaces_alive, 0);
  EXPECT_EQ(s.acquire().error().kind, Kind::DeviceLost);
}

TEST_F(SurfaceTest, ReleasedNativeSurfaceReportsDeviceLost) {
  WindowSurface s = surface();
  EXPECT_EQ(script->surfaces_alive, 1);
  s.soltar_vk_surface();
  EXPECT_EQ(script->surfaces_alive, 0);
  EXPECT_EQ(s.acquire().error().kind, Kind::DeviceLost);
  // resize on a surface without a native surface changes nothing about that outcome.
  s.resize(5, 5);  // harmless until the surface is replaced
  EXPECT_EQ(s.acquire().error().kind, Kind::DeviceLost);
}

TEST(SurfaceError, Texts) {
  struct Case {
    SurfaceError e;
    const char* display;
    const char* debug;
  };
  // display gives user text and debug gives the kind name. The Other kind quotes its detail, so
  // Validation prints as Other("Validation").
  const Case cases[] = {
      {{Kind::Lost, {}}, "surface lost", "Lost"},
      {{Kind::Outdated, {}}, "surface outdated", "Outdated"},
      {{Kind::OutOfMemory, {}}, "surface out of memory", "OutOfMemory"},
      {{Kind::Timeout, {}}, "surface timeout", "Timeout"},
      {{Kind::Occluded, {}}, "ventana tapada (no es falla: saltear el cuadro)", "Occluded"},
      {{Kind::DeviceLost, {}}, "device lost (full GPU-stack rebuild required)", "DeviceLost"},
      {{Kind::Other, "Validation"}, "surface error: Validation", "Other(\"Validation\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.display(), c.display);
    EXPECT_EQ(c.e.debug(), c.debug);
  }
}

TEST(SimulatedLoss, PeriodParsing) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<std::uint64_t> want;
  };
  // Surrounding spaces and a single leading + are accepted. Zero, a sign alone, a doubled sign, a
  // negative value, a trailing letter, an empty string and any value above UINT64_MAX all give no
  // period.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"3", 3},
      {"  +5 ", 5},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"5x", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(periodo_de_perdida(c.value), c.want) << c.value.value_or("(unset)");
}

// The period is read once per process, so this runs in a child.
TEST_F(SurfaceTest, SimulatedLossEveryThirdAcquisitionOfAnySurface) {
  // A fresh process: the parent may already have read the (unset) period.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Acquisitions alternate: odd i uses a, even i uses b. The period of 3 counts acquisitions
  // across both surfaces, so positions 3, 6 and 9 fail and give ffLffLffL. Only frames that were
  // acquired get presented.
  EXPECT_EXIT(
      {
        ::setenv("QUORVEL_SIMULATE_DEVICE_LOSS", "3", 1);
        WindowSurface a = surface();
        WindowSurface b = surface();
        std::string seen;
        for (int i = 1; i <= 9; ++i) {
          auto f = (i % 2 ? a : b).acquire();
          seen += f ? "f" : "L";
          if (f) (i % 2 ? a : b).present(std::move(*f), h);
        }
        _exit(seen == "ffLffLffL" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
