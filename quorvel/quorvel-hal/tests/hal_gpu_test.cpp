// The device set and the presentation copy on the machine's Vulkan driver, without a window.
#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"

namespace {

using namespace quorvel_hal;

// Runs on the real driver, with the back-end, power and memory switches held unset.
class HalGpu : public ::testing::Test {
 protected:
  apoyo::Entorno backend{"QUORVEL_GPU_BACKEND", std::nullopt};
  apoyo::Entorno power{"QUORVEL_GPU_POWER", std::nullopt};
  apoyo::Entorno mem{"QUORVEL_GPU_MEM", std::nullopt};
};

TEST_F(HalGpu, BuildsOnVulkanWithTheToolkitsDescriptor) {
  // The instancia factory is used directly. The checks below need the machine's default adapter to
  // be on Vulkan.
  auto h = Hal::new_generico(instancia);
  ASSERT_TRUE(h) << h.error().display();
  EXPECT_EQ(h->adapter.info().backend, gpu::Backend::Vulkan);
  EXPECT_EQ(h->device.label(), "quorvel-hal-device");
  EXPECT_EQ(h->device.limits(), limites_para(h->adapter));
  // The memory-usage hint is only expected for CPU adapters, so for other device types the hint is
  // not checked.
  if (h->adapter.info().device_type == gpu::DeviceType::Cpu) {
    EXPECT_EQ(h->device.memory_hints(), gpu::MemoryHints::MemoryUsage);
  }

  // An error nobody captures is a notice and nothing more.
  apoyo::Stderr err;
  // A zero-width texture is invalid, so creating it raises a validation error that nobody
  // captures.
  create_intermediate(h->device, 0, 4);
  const auto text = err.texto();
  // rfind at position 0 only matches at the start, so this checks the prefix of the notice.
  EXPECT_EQ(text.rfind("quorvel-hal: error GPU no capturado (no fatal, ignorado): ", 0), 0u)
      << text;
  // Exactly one newline: one notice and nothing else.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(HalGpu, ARequestedBackEndWithoutAdaptersFailsAtOnce) {
  // A requested back end that has no adapter fails at once, with no retry over every back end. err
  // captures the notice the switch prints.
  apoyo::Entorno gl("QUORVEL_GPU_BACKEND", "gl");
  apoyo::Stderr err;
  auto h = Hal::new_generico(instancia);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().display(), "no GPU adapter available");
}

TEST_F(HalGpu, IntermediatesStartBlackAndTheBlitCopiesUpright) {
  auto h = Hal::new_generico(instancia);
  ASSERT_TRUE(h);
  const std::uint32_t w = 7, hgt = 5;
  Intermediate src = create_intermediate(h->device, w, hgt);
  auto zero = gpu::read_texture(h->device, h->queue, src.texture);
  ASSERT_TRUE(zero);
  // A new intermediate reads back as 7 × 5 × 4 = 140 zero bytes.
  EXPECT_EQ(*zero, std::vector<std::uint8_t>(w * hgt * 4, 0));

  std::vector<std::uint8_t> px(w * hgt * 4);
  // Values wrap modulo 256: i = 0 gives 1, and i = 51 gives 256, which wraps to 0.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 5 + 1);
  // Tightly packed rows of w * 4 = 28 bytes, starting at offset 0.
  h->queue.write_texture({src.texture, 0, {}}, px, {0, w * 4, std::nullopt}, {w, hgt, 1});

  // A swapchain-like BGRA target.
  gpu::Texture dst =
      h->device.create_texture({"quorvel-test-target",
                                {w, hgt, 1},
                                1,
                                1,
                                gpu::TextureFormat::Bgra8Unorm,
                                gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC,
                                {}});
  // The blitter is built for the BGRA format of the destination.
  Blitter blitter(h->device, gpu::TextureFormat::Bgra8Unorm);
  gpu::CommandEncoder enc = h->device.create_command_encoder("quorvel-blit");
  blitter.blit(enc, h->device, src.view, dst.create_view());
  h->queue.submit(enc.finish());
  auto out = gpu::read_texture(h->device, h->queue, dst);
  ASSERT_TRUE(out);
  // Comparing byte i in both images shows the rows are not flipped, and swapping channels 0 and 2
  // shows the RGBA source was converted to BGRA.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ((*out)[i + 0], px[i + 2]) << i;  // B
    ASSERT_EQ((*out)[i + 1], px[i + 1]) << i;  // G
    ASSERT_EQ((*out)[i + 2], px[i + 0]) << i;  // R
    ASSERT_EQ((*out)[i + 3], px[i + 3]) << i;  // A
  }
}

}  // namespace
