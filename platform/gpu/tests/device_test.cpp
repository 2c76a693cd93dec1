// Real device on whatever Vulkan driver the machine has (lavapipe in CI).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/gpu.hpp"
#include "shaders/SAMPLE_FS.h"
#include "shaders/SOLID_FS.h"
#include "shaders/SOLID_VS.h"
#include "shaders/UNIFORM_FS.h"

namespace {

using namespace gpu;

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = Instance::create({Backends::only(Backend::Vulkan), nullptr});
    auto a = instance.request_adapter({PowerPreference::HighPerformance, false, nullptr});
    // A fatal assertion in SetUp returns from SetUp, and gtest then skips the test body, so no
    // test runs without an adapter; TearDown still runs.
    ASSERT_TRUE(a) << "no Vulkan adapter (is mesa-vulkan-drivers installed?)";
    adapter = *a;
    auto dq = adapter.request_device({"gpu-test-device", Limits{}, MemoryHints::Performance});
    ASSERT_TRUE(dq) << dq.error().display();
    device = dq->first;
    queue = dq->second;
    // Errors that no pushed error scope catches are stored here as display strings, so any such
    // error makes TearDown fail the test.
    device.set_uncaptured_error_callback(
        [this](const Error& e) { uncaptured.push_back(e.display()); });
  }
  // gtest only evaluates the streamed message when the expectation fails, so front() is only
  // reached when the list has at least one entry.
  void TearDown() override { EXPECT_TRUE(uncaptured.empty()) << uncaptured.front(); }

  // Builds a single-layer Rgba8Unorm texture that can always be copied in and out; extra ORs in
  // further usages such as RENDER_ATTACHMENT or TEXTURE_BINDING.
  Texture rgba(std::uint32_t w, std::uint32_t h, std::uint32_t extra = 0) {
    return device.create_texture({"gpu-test-texture",
                                  {w, h, 1},
                                  1,
                                  1,
                                  TextureFormat::Rgba8Unorm,
                                  TextureUsage::COPY_SRC | TextureUsage::COPY_DST | extra,
                                  {}});
  }
  // If the readback fails, the failure is recorded and an empty vector is returned, so the caller
  // still gets a value.
  std::vector<std::uint8_t> read(const Texture& t) {
    auto px = read_texture(device, queue, t);
    EXPECT_TRUE(px) << px.error().display();
    return px.value_or(std::vector<std::uint8_t>{});
  }
  // Uses four bytes per texel, with byte i holding (i * 7 + 3) mod 256 so that neighbouring bytes
  // and rows differ; for example, bytes 0, 1 and 2 are 3, 10 and 17, and byte 37 is 262 mod 256 =
  // 6.
  static std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return px;
  }
  // Pairs the shared SOLID_VS vertex stage with the given fragment module and entry point, drawing
  // into one Rgba8Unorm target with no blend state; an empty layout is passed through as given.
  RenderPipeline pipeline(const ShaderModule& fs, const char* entry, PipelineLayout layout = {}) {
    ShaderModule vs = device.create_shader_module({"gpu-test-vs", SOLID_VS});
    RenderPipelineDescriptor d;
    d.label = "gpu-test-pipeline";
    d.layout = std::move(layout);
    d.vertex_module = vs;
    d.vertex_entry_point = "vs_main";
    d.fragment_module = fs;
    d.fragment_entry_point = entry;
    d.targets = {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrites::ALL}};
    return device.create_render_pipeline(d);
  }

  Instance instance;
  Adapter adapter;
  Device device;
  Queue queue;
  std::vector<std::string> uncaptured;
};

TEST_F(DeviceTest, AdapterReportsVulkanAndItsLimits) {
  EXPECT_EQ(adapter.info().backend, Backend::Vulkan);
  EXPECT_FALSE(adapter.info().name.empty());
  EXPECT_GE(adapter.limits().max_texture_dimension_2d, 8192u);
  EXPECT_EQ(device.label(), "gpu-test-device");
}

TEST_F(DeviceTest, NewTexturesReadAsZeroAndQueueWritesLandInOrder) {
  Texture t = rgba(37, 5);
  // A fresh 37x5 texture must read back as 37 * 5 * 4 = 740 zero bytes.
  EXPECT_EQ(read(t), std::vector<std::uint8_t>(37 * 5 * 4, 0));

  // Two writes to the same texel before one submission: the later one wins.
  std::vector<std::uint8_t> first(4, 10), second(4, 20);
  queue.write_texture({t, 0, {3, 2, 0}}, first, {0, std::nullopt, std::nullopt}, {1, 1, 1});
  queue.write_texture({t, 0, {3, 2, 0}}, second, {0, std::nullopt, std::nullopt}, {1, 1, 1});
  auto px = read(t);
  // Texel (3, 2) starts at byte (2 * 37 + 3) * 4 = 308; texel (2, 2) just before it must stay
  // zero, showing the one-texel writes stayed inside their region.
  const std::size_t at = (2 * 37 + 3) * 4;
  EXPECT_EQ(px[at], 20);
  EXPECT_EQ(px[at - 4], 0);

  // Whole texture with a padded source row.
  auto src = pattern(37, 5);
  // The source is laid out with offset 16 and a 200-byte stride around 148-byte rows (37 * 4), 16
  // + 200 * 5 = 1016 bytes in all; every 0xEE filler byte must be skipped by the write.
  std::vector<std::uint8_t> padded(16 + 200 * 5, 0xEE);
  for (int y = 0; y < 5; ++y)
    std::copy_n(src.begin() + y * 148, 148, padded.begin() + 16 + y * 200);
  queue.write_texture({t, 0, {}}, padded, {16, 200, std::nullopt}, {37, 5, 1});
  EXPECT_EQ(read(t), src);
}

TEST_F(DeviceTest, RepeatedWritesNeverSeeAnotherWritesBytes) {
  // Frame after frame of whole-texture writes, then smaller writes into the same texture: staging
  // memory is reused once a submission has finished, and must never leak one write's bytes into
  // another, pending or later.
  Texture t = rgba(64, 32);
  // Reading back after every frame means each whole-texture write has finished before the next one
  // begins, which gives staging memory the chance to be reused between frames.
  for (std::uint8_t frame = 1; frame <= 6; ++frame) {
    std::vector<std::uint8_t> px(64 * 32 * 4, frame);
    queue.write_texture({t, 0, {}}, px, {0, 64 * 4, std::nullopt}, {64, 32, 1});
    ASSERT_EQ(read(t), px) << int(frame);
  }
  // Two 8x4 blocks are written side by side with no read between them, so both writes are pending
  // at the same time.
  std::vector<std::uint8_t> a(8 * 4 * 4, 0xAA), b(8 * 4 * 4, 0xBB);
  queue.write_texture({t, 0, {0, 0, 0}}, a, {0, 8 * 4, std::nullopt}, {8, 4, 1});
  queue.write_texture({t, 0, {8, 0, 0}}, b, {0, 8 * 4, std::nullopt}, {8, 4, 1});
  const auto px = read(t);
  EXPECT_EQ(px[0], 0xAA);
  EXPECT_EQ(px[8 * 4], 0xBB);
  // Texel (16, 0) lies to the right of both blocks and texel (0, 4) lies below them, so both must
  // still hold frame 6's value.
  EXPECT_EQ(px[16 * 4], 6);
  EXPECT_EQ(px[(4 * 64) * 4], 6);
}

// Bytes staged before their destination is known land like a plain write, the layout's offset
// counted inside them, in order with the writes around them; staged memory is not shared.
TEST_F(DeviceTest, StagedWritesLandInOrderWithTheirLayout) {
  Texture t = rgba(37, 5);
  auto src = pattern(37, 5);
  // Builds a 1016-byte staging buffer whose rows hold src at offset 16 with a stride of 200 and
  // whose gaps hold fondo, so a and b differ only in their filler bytes.
  auto llenar = [&](std::uint8_t fondo) {
    return queue.stage(16 + 200 * 5, [&, fondo](std::span<std::uint8_t> d) {
      std::fill(d.begin(), d.end(), fondo);
      for (int y = 0; y < 5; ++y) std::copy_n(src.begin() + y * 148, 148, d.begin() + 16 + y * 200);
    });
  };
  StagedData a = llenar(0xEE), b = llenar(0x11);
  ASSERT_TRUE(a.valid());
  EXPECT_EQ(a.size(), 16u + 200 * 5);
  std::vector<std::uint8_t> antes(37 * 5 * 4, 7);
  // The texture is filled with 7 first, so the staged write has to replace every texel before the
  // readback can equal src.
  queue.write_texture({t, 0, {}}, antes, {0, 148, std::nullopt}, {37, 5, 1});
  queue.write_texture({t, 0, {}}, std::move(a), {16, 200, std::nullopt}, {37, 5, 1});
  EXPECT_EQ(read(t), src);
  // The second staging, written after the first was used, kept its own bytes.
  std::vector<std::uint8_t> uno(4, 9);
  // b was staged before a was consumed; reading src back from it shows that using a did not
  // overwrite b's bytes.
  queue.write_texture({t, 0, {0, 0, 0}}, std::move(b), {16, 200, std::nullopt}, {37, 5, 1});
  queue.write_texture({t, 0, {0, 0, 0}}, uno, {0, std::nullopt, std::nullopt}, {1, 1, 1});
  auto px = read(t);
  EXPECT_EQ(px[0], 9);
  // Texel 0 is zeroed on both sides, so the rest of the comparison checks only that b's rows
  // landed intact under the one-texel write.
  px[0] = px[1] = px[2] = px[3] = 0;
  auto esperado = src;
  esperado[0] = esperado[1] = esperado[2] = esperado[3] = 0;
  EXPECT_EQ(px, esperado);

  // Too few bytes, data never staged, and a region outside the texture are refused.
  for (int caso = 0; caso < 3; ++caso) {
    device.push_error_scope(ErrorFilter::Validation);
    StagedData d =
        caso == 1 ? StagedData() : queue.stage(caso == 0 ? 15 : 64, [](std::span<std::uint8_t>) {});
    queue.write_texture({rgba(2, 2), 0, {caso == 2 ? 1u : 0u, 0, 0}}, std::move(d),
                        {0, 8, std::nullopt}, {2, 2, 1});
    // Each refusal has to land in this scope; otherwise the uncaptured callback would record it
    // and TearDown would fail.
    EXPECT_TRUE(device.pop_error_scope().has_value()) << caso;
  }
}

TEST_F(DeviceTest, TextureToTextureCopyMovesTheRegion) {
  Texture a = rgba(8, 8), b = rgba(8, 8);
  auto src = pattern(8, 8);
  queue.write_texture({a, 0, {}}, src, {0, 32, std::nullopt}, {8, 8, 1});
  CommandEncoder enc = device.create_command_encoder("gpu-test-copy");
  // Copies the 3x2 block at (1, 2) in a to (4, 5) in b, so destination (x, y) reads source (x - 3,
  // y - 3); for example, (4, 5) takes source (1, 2).
  enc.copy_texture_to_texture({a, 0, {1, 2, 0}}, {b, 0, {4, 5, 0}}, {3, 2, 1});
  queue.submit(enc.finish());
  auto px = read(b);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
      const std::uint8_t want = inside ? src[((y - 3) * 8 + (x - 3)) * 4] : 0;
      // Only the first byte of each texel is compared; outside the block, b keeps the zeros it was
      // created with.
      ASSERT_EQ(px[(y * 8 + x) * 4], want) << x << "," << y;
    }
}

TEST_F(DeviceTest, ObjectsLiveUntilTheirSubmissionFinishes) {
  Texture dst = rgba(16, 16);
  {
    Texture src = rgba(16, 16);
    auto data = pattern(16, 16);
    queue.write_texture({src, 0, {}}, data, {0, 64, std::nullopt}, {16, 16, 1});
    CommandEncoder enc = device.create_command_encoder();
    enc.copy_texture_to_texture({src, 0, {}}, {dst, 0, {}}, {16, 16, 1});
    queue.submit(enc.finish());
  }  // src, its staging data and the command buffer are only held by the submission now
  // By the time of this poll, every handle created in the block is gone, so the copy can only
  // complete through what the submission still holds.
  device.poll(false);
  EXPECT_EQ(read(dst), pattern(16, 16));
}

TEST_F(DeviceTest, BuffersWriteCopyAndMap) {
  Buffer a = device.create_buffer({"a", 16, BufferUsage::COPY_SRC | BufferUsage::COPY_DST});
  Buffer b = device.create_buffer({"b", 16, BufferUsage::MAP_READ | BufferUsage::COPY_DST});
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight bytes written at offset 8 leave bytes 0..7 of a at zero.
  queue.write_buffer(a, 8, bytes);
  CommandEncoder enc = device.create_command_encoder();
  // Bytes 4..15 of a go to bytes 0..11 of b, giving four zeros followed by 1..8; b's last four
  // bytes are untouched and stay zero.
  enc.copy_buffer_to_buffer(a, 4, b, 0, 12);
  queue.submit(enc.finish());
  auto got = b.map_read();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
  EXPECT_FALSE(a.map_read());  // no MAP_READ usage
  EXPECT_FALSE(b.map_read(8, 9));
}

TEST_F(DeviceTest, RenderPassClearsAndScissorLimitsTheDraw) {
  Texture t = rgba(6, 4, TextureUsage::RENDER_ATTACHMENT);
  RenderPipeline p = pipeline(device.create_shader_module({"gpu-test-fs", SOLID_FS}), "fs_main");
  ASSERT_TRUE(p.valid());
  CommandEncoder enc = device.create_command_encoder("gpu-test-pass");
  {
    // The enclosing block ends the pass encoder's lifetime before enc.finish(), the role that
    // pass.end() plays in later tests.
    RenderPassEncoder pass =
        enc.begin_render_pass({"gpu-test-pass", {{t.create_view(), LoadOp::Clear, {0, 0, 1, 1}}}});
    pass.set_pipeline(p);
    // A scissor at x 2, y 1 with width 3 and height 2 covers x 2..4 and y 1..2, the same region
    // the red check below expects.
    pass.set_scissor_rect(2, 1, 3, 2);
    pass.draw(3);
  }
  queue.submit(enc.finish());
  auto px = read(t);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      const bool red = x >= 2 && x < 5 && y >= 1 && y < 3;
      const std::uint8_t* c = &px[(y * 6 + x) * 4];
      EXPECT_EQ(c[0], red ? 255 : 0) << x << "," << y;
      EXPECT_EQ(c[2], red ? 0 : 255) << x << "," << y;
      EXPECT_EQ(c[3], 255);
    }
}

TEST_F(DeviceTest, SampledTextureThroughBindGroupDrawsUpright) {
  Texture src = rgba(4, 4, TextureUsage::TEXTURE_BINDING);
  auto data = pattern(4, 4);
  queue.write_texture({src, 0, {}}, data, {0, 16, std::nullopt}, {4, 4, 1});
  BindGroupLayout bgl = device.create_bind_group_layout(
      {"gpu-test-bgl",
       {{0, ShaderStage::FRAGMENT, BindingType::SampledTexture, TextureFormat::Rgba8Unorm},
        {1, ShaderStage::FRAGMENT, BindingType::Sampler, TextureFormat::Rgba8Unorm}}});
  Sampler smp = device.create_sampler({"gpu-test-sampler"});
  // Binding 0 takes a view of src and binding 1 takes the sampler, matching the layout's two
  // FRAGMENT entries.
  BindGroup bg = device.create_bind_group({"gpu-test-bg", bgl, {{0, src.create_view()}, {1, smp}}});
  ASSERT_TRUE(bg.valid());
  // A pipeline layout with this single group lets set_bind_group(0, bg) below match the pipeline.
  PipelineLayout pl = device.create_pipeline_layout({"gpu-test-pl", {bgl}});
  RenderPipeline p =
      pipeline(device.create_shader_module({"gpu-test-sample", SAMPLE_FS}), "fs_sample", pl);
  ASSERT_TRUE(p.valid());
  Texture dst = rgba(4, 4, TextureUsage::RENDER_ATTACHMENT);
  CommandEncoder enc = device.create_command_encoder();
  RenderPassEncoder pass =
      enc.begin_render_pass({"gpu-test-sample", {{dst.create_view(), LoadOp::Clear, {}}}});
  pass.set_pipeline(p);
  pass.set_bind_group(0, bg);
  pass.draw(3);
  pass.end();
  queue.submit(enc.finish());
  // A 4x4 source sampled into a 4x4 target must come back byte for byte, so every texel lands at
  // its own position, neither flipped nor shifted.
  EXPECT_EQ(read(dst), data);
}

TEST_F(DeviceTest, UniformColourBlendsOverTheTarget) {
  Texture t = rgba(2, 2, TextureUsage::RENDER_ATTACHMENT);
  Buffer u = device.create_buffer({"paint", 16, BufferUsage::UNIFORM | BufferUsage::COPY_DST});
  const float half_white[] = {0.5f, 0.5f, 0.5f, 0.5f};  // premultiplied
  // Four floats take exactly the 16 bytes the uniform buffer was created with.
  queue.write_buffer(u, 0, {reinterpret_cast<const std::uint8_t*>(half_white), sizeof half_white});
  BindGroupLayout bgl = device.create_bind_group_layout(
      {"paint",
       {{0, ShaderStage::FRAGMENT, BindingType::UniformBuffer, TextureFormat::Rgba8Unorm}}});
  BindGroup bg = device.create_bind_group({"paint", bgl, {{0, BufferBinding{u, 0, std::nullopt}}}});
  RenderPipelineDescriptor d;
  d.label = "paint";
  d.layout = device.create_pipeline_layout({"paint", {bgl}});
  d.vertex_module = device.create_shader_module({"vs", SOLID_VS});
  d.vertex_entry_point = "vs_main";
  d.fragment_module = device.create_shader_module({"fs", UNIFORM_FS});
  d.fragment_entry_point = "fs_uniform";
  d.targets = {
      {TextureFormat::Rgba8Unorm, BlendState::premultiplied_alpha_blending(), ColorWrites::ALL}};
  RenderPipeline p = device.create_render_pipeline(d);
  CommandEncoder enc = device.create_command_encoder();
  auto pass = enc.begin_render_pass(
      {"paint", {{t.create_view(), LoadOp::Clear, {0, 0, 0, 1}, StoreOp::Store}}});
  pass.set_pipeline(p);
  pass.set_bind_group(0, bg);
  pass.draw(3);
  pass.end();
  queue.submit(enc.finish());
  // Colour 0.5 + 0 * (1 - 0.5); alpha 0.5 + 1 * (1 - 0.5).
  auto px = read(t);
  // Colour 0.5 scaled to a byte is 127.5, so colour bytes are checked against 128 within 1; alpha
  // 1.0 becomes 255.
  for (std::size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(px[i], i % 4 == 3 ? 255 : 128, 1) << i;
}

TEST_F(DeviceTest, ErrorScopesCaptureValidationErrors) {
  struct Case {
    const char* name;
    std::function<void()> fault;
  };
  // One past the device's own limit, so this size is refused whatever maximum the driver reports.
  const std::uint32_t too_big = device.limits().max_texture_dimension_2d + 1;
  const std::uint32_t bad_words[] = {0xdeadbeef, 1, 2, 3, 4, 5};
  std::vector<Case> cases = {
      {"zero-sized texture", [&] { rgba(0, 4); }},
      {"texture above the 2D limit", [&] { rgba(too_big, 1); }},
      {"sRGB storage texture",
       [&] {
         device.create_texture({"x",
                                {4, 4, 1},
                                1,
                                1,
                                TextureFormat::Rgba8UnormSrgb,
                                TextureUsage::STORAGE_BINDING,
                                {}});
       }},
      {"write past the texture",
       [&] {
         std::vector<std::uint8_t> px(64);
         // Origin (1, 1) plus a 2x2 extent reaches x and y = 3, beyond a 2x2 texture.
         queue.write_texture({rgba(2, 2), 0, {1, 1, 0}}, px, {0, 16, std::nullopt}, {2, 2, 1});
       }},
      {"write with too little data",
       [&] {
         std::vector<std::uint8_t> px(15);
         // Two rows at stride 8 need 8 + 8 = 16 bytes, but only 15 are given.
         queue.write_texture({rgba(2, 2), 0, {}}, px, {0, 8, std::nullopt}, {2, 2, 1});
       }},
      {"not SPIR-V",
       [&] {
         device.create_shader_module({"x", bad_words});
       }},
      {"missing entry point",
       [&] {
         pipeline(device.create_shader_module({"x", SOLID_FS}), "no_such_entry");
       }},
      {"scissor outside the attachment",
       [&] {
         CommandEncoder enc = device.create_command_encoder();
         auto pass =
             enc.begin_render_pass({"x",
                                    {{rgba(4, 4, TextureUsage::RENDER_ATTACHMENT).create_view(),
                                      LoadOp::Load,
                                      {},
                                      StoreOp::Store}}});
         // x 2 plus width 3 reaches 5, which exceeds the attachment width of 4.
         pass.set_scissor_rect(2, 2, 3, 1);
       }},
  };
  for (auto& c : cases) {
    // Pushing a scope before each fault and popping it after keeps the error out of the uncaptured
    // list that TearDown checks.
    device.push_error_scope(ErrorFilter::Validation);
    c.fault();
    auto err = device.pop_error_scope();
    EXPECT_TRUE(err.has_value()) << c.name;
  }
  // Nothing captured when nothing went wrong; the scope stack is balanced.
  device.push_error_scope(ErrorFilter::Validation);
  rgba(4, 4);
  EXPECT_FALSE(device.pop_error_scope().has_value());
}

TEST_F(DeviceTest, UncapturedErrorsReachTheCallbackAndDestroyLosesTheDevice) {
  std::vector<std::string> seen;
  // Replaces the fixture's callback, so the deliberate error lands in seen and the fixture's own
  // list stays empty for TearDown.
  device.set_uncaptured_error_callback([&](const Error& e) { seen.push_back(e.display()); });
  // With no scope pushed, the zero-sized texture's validation error goes to the callback exactly
  // once.
  rgba(0, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("zero-sized"), std::string::npos);

  int lost = 0;
  DeviceLostReason reason = DeviceLostReason::Unknown;
  device.set_device_lost_callback([&](DeviceLostReason r, const std::string&) {
    ++lost;
    reason = r;
  });
  device.destroy();
  // The second destroy checks that the lost callback still fires only once.
  device.destroy();
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(reason, DeviceLostReason::Destroyed);
  EXPECT_TRUE(device.is_lost());
}

TEST_F(DeviceTest, RequestingLimitsAboveTheAdapterIsRefused) {
  Limits l;
  // Twice the adapter's own limit cannot be granted, and the refusal message must name the field
  // that was too high.
  l.max_texture_dimension_2d = adapter.limits().max_texture_dimension_2d * 2;
  auto r = adapter.request_device({"too-much", l, MemoryHints::Performance});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("max_texture_dimension_2d"), std::string::npos);
}

TEST(Instance, WithoutVulkanFindsNoAdapter) {
  // Every backend set here leaves out Vulkan, the empty set included, and each must find no
  // adapter.
  for (auto b : {Backends::only(Backend::Gl), Backends::only(Backend::Dx12), Backends::none()}) {
    Instance i = Instance::create({b, nullptr});
    EXPECT_FALSE(i.request_adapter({}).has_value()) << b.debug();
  }
}

}  // namespace
