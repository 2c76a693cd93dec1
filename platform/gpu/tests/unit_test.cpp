// Pure logic of the GPU layer: no device needed.
#include <gtest/gtest.h>

#include "../src/impl.hpp"
#include "gpu/fake.hpp"
#include "gpu/gpu.hpp"

namespace {

using namespace gpu;

// The debug form lists members in a fixed order joined by " | "; primary() leaves out GL and NOOP.
TEST(Backends, SetsAndDebugForm) {
  EXPECT_EQ(Backends::only(Backend::Vulkan).debug(), "Backends(VULKAN)");
  EXPECT_EQ(Backends::primary().debug(), "Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU)");
  EXPECT_EQ(Backends::all().debug(),
            "Backends(VULKAN | GL | METAL | DX12 | BROWSER_WEBGPU | NOOP)");
  EXPECT_FALSE(Backends::primary().contains(Backend::Gl));
  EXPECT_TRUE(Backends::all().contains(Backend::Gl));
}

// Rgba8Unorm takes 4 bytes per texel, so a 3-texel row is 12 bytes; a copy needs the offset, plus
// the stride for every row but the last, plus one tight last row, for example 8 + 16 + 12 = 36;
// each earlier image adds stride * rows per image, as in 16 * 2 + 16 + 12 = 60.
TEST(TexelLayout, RequiredBytesAndRefusals) {
  using detail::required_bytes;
  struct Case {
    TextureDataLayout layout;
    Extent3D size;
    std::optional<std::uint64_t> want;
  };
  // An offset of UINT64_MAX - 64 plus 3 * 16 + 16 = 64 bytes reaches exactly UINT64_MAX and is
  // accepted, while starting 4 bytes higher overflows and is refused.
  const Case cases[] = {
      {{0, std::nullopt, std::nullopt}, {3, 1, 1}, 12},
      {{8, 16, std::nullopt}, {3, 2, 1}, 8 + 16 + 12},
      {{0, std::nullopt, std::nullopt}, {3, 2, 1}, std::nullopt},  // rows need a stride
      {{0, 11, std::nullopt}, {3, 2, 1}, std::nullopt},            // stride shorter than a row
      {{0, 14, std::nullopt}, {3, 2, 1}, std::nullopt},            // stride not whole texels
      {{0, 16, 2}, {3, 2, 2}, 16 * 2 + 16 + 12},
      {{0, 16, 1}, {3, 2, 2}, std::nullopt},  // fewer rows per image than rows
      {{UINT64_MAX - 4, 0xFFFFFFFC, 0xFFFFFFFF},
       {0x3FFFFFFF, 0xFFFFFFFF, 3},
       std::nullopt},                                                  // overflow
      {{UINT64_MAX - 60, 16, std::nullopt}, {4, 4, 1}, std::nullopt},  // offset near the top
      {{UINT64_MAX - 64, 16, std::nullopt}, {4, 4, 1}, UINT64_MAX},
      {{0, 0xFFFFFFF0, 0xFFFFFFFF}, {1, 0xFFFFFFFF, 0xFFFFFFFF}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(required_bytes(TextureFormat::Rgba8Unorm, c.layout, c.size), c.want);
}

// In SPIR-V, each instruction's first word carries its word count in the high 16 bits and its
// opcode in the low 16 bits, where 15 is OpEntryPoint; the five-word module header comes first.
TEST(Spirv, EntryPointsAndMalformedModules) {
  // Header, then OpEntryPoint Fragment %1 "fs_main" (name packed little-endian).
  const std::uint32_t ok[] = {0x07230203,      0x00010600, 0, 10,         0,
                              (5u << 16) | 15, 4,          1, 0x6d5f7366, 0x006e6961};
  auto e = detail::parse_spirv_entry_points(ok);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->size(), 1u);
  EXPECT_EQ((*e)[0].name, "fs_main");
  EXPECT_EQ((*e)[0].execution_model, 4u);

  // overrun claims 60 words where only 3 remain, zero_count holds an instruction word with a word
  // count of 0, unterminated's name fills its instruction without a terminator, and short_header
  // ends inside the five-word header.
  const std::uint32_t overrun[] = {0x07230203, 0x00010600, 0, 10, 0, (60u << 16) | 15, 4, 1};
  const std::uint32_t zero_count[] = {0x07230203, 0x00010600, 0, 10, 0, 0};
  const std::uint32_t unterminated[] = {0x07230203,      0x00010600, 0, 10,        0,
                                        (4u << 16) | 15, 4,          1, 0x41414141};
  const std::uint32_t short_header[] = {0x07230203, 0};
  EXPECT_FALSE(detail::parse_spirv_entry_points(overrun));
  EXPECT_FALSE(detail::parse_spirv_entry_points(zero_count));
  EXPECT_FALSE(detail::parse_spirv_entry_points(unterminated));
  EXPECT_FALSE(detail::parse_spirv_entry_points(short_header));
}

// The fake follows the same validation as a real device.
TEST(Fake, ScriptedSurfaceAndErrorScopes) {
  // The script supplies the adapters offered, the surface statuses handed out in order, and
  // configure results, where the first configure gets "no" as its error.
  auto script = std::make_shared<fake::Script>();
  script->adapters.push_back({{"fake", 0, 0, DeviceType::Cpu, "", Backend::Vulkan}, Limits{}});
  script->statuses = {SurfaceStatus::Timeout, SurfaceStatus::Suboptimal};
  script->configure_results = {"no"};
  Instance inst = fake::instance(script, Backends::primary());
  // The scripted adapter is a Vulkan one, so an instance limited to GL finds nothing.
  EXPECT_FALSE(fake::instance(script, Backends::only(Backend::Gl)).request_adapter({}));
  auto adapter = inst.request_adapter({});
  ASSERT_TRUE(adapter);
  auto [device, queue] = *adapter->request_device({"d", Limits{}, MemoryHints::Performance});
  auto surface = inst.create_surface(std::make_shared<fake::Window>(PixelSize{8, 8}));
  ASSERT_TRUE(surface);
  SurfaceConfiguration cfg;
  cfg.width = 8;
  cfg.height = 8;
  // The scripted "no" has to come back as a validation error inside this scope.
  device.push_error_scope(ErrorFilter::Validation);
  surface->configure(device, cfg);
  auto err = device.pop_error_scope();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "no");
  surface->configure(device, cfg);
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Timeout);
  auto st = surface->get_current_texture();
  EXPECT_EQ(st.status, SurfaceStatus::Suboptimal);
  // Not presented: the same texture comes back.
  EXPECT_EQ(surface->get_current_texture().texture.impl(), st.texture.impl());
  // Presenting is counted in script->presents, and the next acquire then returns a different
  // texture.
  surface->present();
  EXPECT_EQ(script->presents, 1);
  EXPECT_NE(surface->get_current_texture().texture.impl(), st.texture.impl());
}

}  // namespace
