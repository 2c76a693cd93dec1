/*
 * Test fixture that scripts a fake GPU and builds Hal objects against it. The script lists one
 * CPU-type adapter on the Vulkan back end, two texture formats, two present modes and two alpha
 * modes. Every instance made through factory() records into that same script, so a test can edit
 * the script first and then read back what was requested. The global device-lost flag is reset on
 * construction and on destruction, so a loss raised in one test never carries into the next.
 */
#pragma once
// A device set on the scripted fake GPU, with the GPU switches cleared.
#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "gpu/fake.hpp"
#include "quorvel-hal/hal.hpp"

class FakeGpu : public ::testing::Test {
 protected:
  FakeGpu()
      : backend_("QUORVEL_GPU_BACKEND", std::nullopt),
        power_("QUORVEL_GPU_POWER", std::nullopt),
        mem_("QUORVEL_GPU_MEM", std::nullopt),
        color_("QUORVEL_COLOR", std::nullopt),
        mode_("QUORVEL_PRESENT_MODE", std::nullopt) {
    // The constructor body runs after the members are set up, so script already exists here.
    quorvel_hal::DEVICE_PERDIDO_GLOBAL.store(false);
    script->adapters.push_back(
        {{"fake-cpu", 1, 2, gpu::DeviceType::Cpu, "fake", gpu::Backend::Vulkan}, {}});
    script->capabilities.formats = {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Rgba8Unorm};
    script->capabilities.present_modes = {gpu::PresentMode::Fifo, gpu::PresentMode::Mailbox};
    script->capabilities.alpha_modes = {gpu::CompositeAlphaMode::Opaque,
                                        gpu::CompositeAlphaMode::PreMultiplied};
  }
  ~FakeGpu() override { quorvel_hal::DEVICE_PERDIDO_GLOBAL.store(false); }

  quorvel_hal::InstanceFactory factory() {
    // The lambda holds its own copy of the shared pointer, so later instances still reach the same
    // script.
    return [s = script](gpu::Backends b) { return gpu::fake::instance(s, b); };
  }
  quorvel_hal::Hal hal() {
    auto h = quorvel_hal::Hal::new_generico(factory());
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions that
    // return void.
    EXPECT_TRUE(h) << h.error().debug();
    return *h;
  }

  std::shared_ptr<gpu::fake::Script> script = std::make_shared<gpu::fake::Script>();
  std::shared_ptr<gpu::fake::Window> window =
      std::make_shared<gpu::fake::Window>(gpu::PixelSize{64, 48});

 private:
  apoyo::Entorno backend_, power_, mem_, color_, mode_;
};
