// Device set-up, callbacks and rebuild on the scripted fake GPU.
#include "fake_fixture.hpp"
#include "quorvel-hal/surface.hpp"

namespace {

using namespace quorvel_hal;

using HalTest = FakeGpu;

TEST_F(HalTest, BuildsWithTheDeviceDescriptorAndCallbacks) {
  Hal h = hal();
  // With no back-end switch set, the first and only attempt uses the primary back-end set, which
  // finds the Vulkan adapter.
  EXPECT_EQ(script->instances, std::vector<gpu::Backends>{gpu::Backends::primary()});
  // With no power switch set, exactly one adapter request is made, and it asks for high
  // performance.
  EXPECT_EQ(script->adapter_requests,
            std::vector<gpu::PowerPreference>{gpu::PowerPreference::HighPerformance});
  ASSERT_EQ(script->device_requests.size(), 1u);
  EXPECT_EQ(script->device_requests[0].label, "quorvel-hal-device");
  // The requested limits must match what limites_para derives from the chosen adapter.
  EXPECT_EQ(script->device_requests[0].required_limits, limites_para(h.adapter));
  EXPECT_EQ(script->device_requests[0].memory_hints,
            gpu::MemoryHints::MemoryUsage);  // a CPU adapter

  // Uncaptured errors: one notice each, nothing else.
  {
    apoyo::Stderr err;
    // Raising a validation error that nobody captures must print exactly one line and must leave
    // the loss flag unset.
    gpu::fake::raise_error(h.device, {gpu::ErrorFilter::Validation, "textura rota"});
    EXPECT_EQ(err.texto(),
              "quorvel-hal: error GPU no capturado (no fatal, ignorado): Validation Error: textura "
              "rota\n");
    EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  }
  // Loss: the flag first, then the notice.
  apoyo::Stderr err;
  // The flag is checked straight after the loss, before the captured text, because a loss has to
  // set it.
  gpu::fake::lose_device(h.device, gpu::DeviceLostReason::Unknown, "se cayó el driver");
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  EXPECT_EQ(err.texto(), "quorvel-hal: DEVICE PERDIDO (Unknown): se cayó el driver\n");
}

TEST_F(HalTest, AdapterSearchRetriesWithEveryBackEndOnlyWhenNothingWasRequested) {
  // Once the adapter moves to GL, the primary set misses it and only the retry with every back end
  // finds it.
  script->adapters[0].info.backend = gpu::Backend::Gl;  // only the full set finds it
  {
    auto h = Hal::new_generico(factory());
    ASSERT_TRUE(h);
    // Two instances, primary and then all, and the Hal that comes back keeps the second.
    EXPECT_EQ(script->instances,
              (std::vector<gpu::Backends>{gpu::Backends::primary(), gpu::Backends::all()}));
    EXPECT_EQ(h->instance.backends(), gpu::Backends::all());
  }
  script->instances.clear();
  {
    // The padded, upper-case value still selects Vulkan only. Because a back end was asked for,
    // there is no retry, and the GL adapter is never found.
    apoyo::Entorno env("QUORVEL_GPU_BACKEND", " VK ");
    apoyo::Stderr err;
    auto h = Hal::new_generico(factory());
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error(), HalError::no_adapter());
    EXPECT_EQ(script->instances,
              std::vector<gpu::Backends>{gpu::Backends::only(gpu::Backend::Vulkan)});
    EXPECT_EQ(err.texto(),
              "quorvel-hal: backend Backends(VULKAN) pedido por QUORVEL_GPU_BACKEND\n");
  }
  script->instances.clear();
  // With no adapters at all, and no switch, both attempts are still made before no_adapter comes
  // back.
  script->adapters.clear();
  EXPECT_EQ(Hal::new_generico(factory()).error(), HalError::no_adapter());
  EXPECT_EQ(script->instances.size(), 2u);
}

TEST_F(HalTest, RefusedDeviceCarriesTheInterfaceText) {
  // The first device request fails with this text, and the fake reports it as an internal error.
  script->request_device_errors = {"sin memoria"};
  auto h = Hal::new_generico(factory());
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind, HalError::Kind::RequestDevice);
  // The display form puts the interface's own error text after the kind.
  EXPECT_EQ(h.error().display(), "request_device failed: Internal Error: sin memoria");
}

TEST_F(HalTest, ErrorTexts) {
  EXPECT_EQ(HalError::no_adapter().display(), "no GPU adapter available");
  EXPECT_EQ(HalError::no_adapter().debug(), "NoAdapter");
  EXPECT_EQ(HalError::request_device("x").display(), "request_device failed: x");
  EXPECT_EQ(HalError::request_device("x").debug(), "RequestDevice(\"x\")");
  EXPECT_EQ(HalError::create_surface("a \"b\"").display(), "create_surface failed: a \"b\"");
  // The debug form escapes quotes inside the message, while display prints them as they are.
  EXPECT_EQ(HalError::create_surface("a \"b\"").debug(), "CreateSurface(\"a \\\"b\\\"\")");
}

TEST_F(HalTest, RebuildClearsTheLossAndGivesAWorkingSurface) {
  Hal first = hal();
  gpu::fake::lose_device(first.device, gpu::DeviceLostReason::Unknown, "x");
  ASSERT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  // The rebuild is made from a fresh factory call while the loss flag is set, and a successful
  // rebuild clears it.
  auto rebuilt = Hal::recreate_for_window_con(factory(), window);
  ASSERT_TRUE(rebuilt) << rebuilt.error().debug();
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  auto& [h, surface] = *rebuilt;
  auto frame = surface.acquire();
  ASSERT_TRUE(frame);
  // Presenting the acquired frame is counted once by the script.
  surface.present(std::move(*frame), h);
  EXPECT_EQ(script->presents, 1);
}

TEST_F(HalTest, RebuildFailures) {
  // The first surface creation fails. The text that comes back carries the fake's validation
  // prefix, and there is no retry.
  script->create_surface_errors = {"ventana muerta"};
  auto r = Hal::recreate_for_window_con(factory(), window);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), HalError::create_surface("Validation Error: ventana muerta"));

  // The retry with every back end reads the power switch again (two notices) and
  // releases the first surface.
  script->adapters[0].info.backend = gpu::Backend::Gl;
  // This value is not a recognised power preference, so each adapter request falls back to high
  // performance and prints its own notice.
  apoyo::Entorno power("QUORVEL_GPU_POWER", "turbo");
  apoyo::Stderr err;
  r = Hal::recreate_for_window_con(factory(), window);
  ASSERT_TRUE(r) << r.error().debug();
  // One notice for each adapter search, which proves the switch is read again on the retry with
  // every back end.
  EXPECT_EQ(err.lineas(),
            (std::vector<std::string>{
                "quorvel-hal: QUORVEL_GPU_POWER=«turbo» no reconocido; uso HighPerformance",
                "quorvel-hal: QUORVEL_GPU_POWER=«turbo» no reconocido; uso HighPerformance"}));
  EXPECT_EQ(script->surfaces_alive, 1);

  // A window surface that cannot be built fails the rebuild.
  script->capabilities.formats.clear();
  r = Hal::recreate_for_window_con(factory(), window);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HalError::Kind::CreateSurface);
}

}  // namespace
