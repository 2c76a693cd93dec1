// The scene renderer on the machine's Vulkan driver (lavapipe without a GPU).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "gpu/fault_injection.hpp"
#include "quorvel-raster/renderer.hpp"

namespace {

using namespace quorvel_raster;
using vec::Affine;
using vec::Color;
using vec::Fill;
using vec::Rect;

// Standard error between construction and text().
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    char path[] = "/tmp/quorvel-raster-stderr-XXXXXX";
    fd_ = ::mkstemp(path);
    path_ = path;
    saved_ = ::dup(2);
    ::dup2(fd_, 2);
  }
  ~CapturedStderr() {
    restore();
    ::unlink(path_.c_str());
  }
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(fd_);
    saved_ = -1;
  }
  int fd_ = -1, saved_ = -1;
  std::string path_;
};

class RendererGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = quorvel_hal::Hal::new_generico(quorvel_hal::instancia);
    if (!h) GTEST_SKIP() << "no Vulkan adapter: " << h.error().display();
    hal = *h;
  }
  std::vector<uint8_t> read(const gpu::Texture& t) {
    auto px = gpu::read_texture(hal.device, hal.queue, t);
    EXPECT_TRUE(px.has_value());
    return px ? *px : std::vector<uint8_t>{};
  }
  quorvel_hal::Hal hal;
};

vec::Scene red_square() {
  vec::Scene s;
  s.fill(Fill::NonZero, Affine(), Color{1, 0, 0, 1}, std::nullopt, Rect{2, 2, 6, 6});
  return s;
}

std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& px, uint32_t w, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * w + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST_F(RendererGpu, CreationNamesTheRendererAndTheAdapter) {
  CapturedStderr err;
  auto r = Renderer::create(hal);
  const std::string text = err.text();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto info = hal.adapter.info();
  EXPECT_EQ(text, "quorvel-raster: vector-cairo (compute) sobre Vulkan · " + info.name + " (" +
                      std::string(gpu::device_type_name(info.device_type)) + ")\n");
}

TEST_F(RendererGpu, RendersIntoTheViewOnTheBaseColour) {
  auto r = Renderer::create(hal);
  ASSERT_TRUE(r);
  const auto target = quorvel_hal::create_intermediate(hal.device, 8, 8);
  ASSERT_TRUE(r->render_to_view(hal, red_square(), target.view, 8, 8, {0, 0, 1, 1}));
  auto px = read(target.texture);
  ASSERT_EQ(px.size(), 8u * 8 * 4);
  EXPECT_EQ(pixel(px, 8, 4, 4), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(px, 8, 0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));

  // The same scene again into a target that was overwritten since: drawn again.
  std::vector<uint8_t> junk(8 * 8 * 4, 77);
  hal.queue.write_texture({target.texture, 0, {}}, junk, {0, 8 * 4, std::nullopt}, {8, 8, 1});
  ASSERT_TRUE(r->render_to_view(hal, red_square(), target.view, 8, 8, {0, 0, 1, 1}));
  EXPECT_EQ(read(target.texture), px);

  // Transparent base for over layers.
  ASSERT_TRUE(r->render_to_view(hal, vec::Scene(), target.view, 8, 8, {0, 0, 0, 0}));
  EXPECT_EQ(read(target.texture), std::vector<uint8_t>(8 * 8 * 4, 0));
}

TEST_F(RendererGpu, FramesAreDrawnIntoTheirFirstIntermediate) {
  auto r = Renderer::create(hal);
  ASSERT_TRUE(r);
  quorvel_hal::Frame frame;
  frame.intermediate_a = quorvel_hal::create_intermediate(hal.device, 8, 6);
  frame.intermediate_b = quorvel_hal::create_intermediate(hal.device, 8, 6);
  frame.width = 8;
  frame.height = 6;
  ASSERT_TRUE(r->render(hal, red_square(), frame, {0, 0, 0, 1}));
  const auto a = read(frame.intermediate_a.texture);
  EXPECT_EQ(pixel(a, 8, 3, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(read(frame.intermediate_b.texture), std::vector<uint8_t>(8 * 6 * 4, 0));
}

// A frame's pixels go straight into a surface texture that takes copies at the frame's size, in
// its channel order; any other surface texture leaves the frame to the intermediate and the blit.
// Seven pixels a row, so that rows end between the groups the channel swap works in.
TEST_F(RendererGpu, DirectFramesWriteTheSurfaceTextureInItsChannelOrder) {
  constexpr uint32_t W = 7, H = 6;
  struct Caso {
    const char* nombre;
    gpu::TextureFormat formato;
    uint32_t uso, ancho;
    bool directo, bgra;
  } casos[] = {
      {"bgra", gpu::TextureFormat::Bgra8Unorm, gpu::TextureUsage::COPY_DST, W, true, true},
      {"rgba", gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::COPY_DST, W, true, false},
      {"srgb", gpu::TextureFormat::Bgra8UnormSrgb, gpu::TextureUsage::COPY_DST, W, false, false},
      {"no copies", gpu::TextureFormat::Bgra8Unorm, 0, W, false, false},
      {"other size", gpu::TextureFormat::Bgra8Unorm, gpu::TextureUsage::COPY_DST, W + 1, false,
       false},
  };
  auto r = Renderer::create(hal);
  ASSERT_TRUE(r);
  const auto ref = quorvel_hal::create_intermediate(hal.device, W, H);
  ASSERT_TRUE(r->render_to_view(hal, red_square(), ref.view, W, H, {0, 0.5, 0, 1}));
  const auto rgba = read(ref.texture);
  ASSERT_EQ(pixel(rgba, W, 3, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  auto bgra = rgba;
  for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  for (const Caso& c : casos) {
    quorvel_hal::Frame frame;
    frame.surface_texture = hal.device.create_texture(
        {"surface",
         {c.ancho, H, 1},
         1,
         1,
         c.formato,
         gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC | c.uso,
         {}});
    frame.view = frame.surface_texture.create_view();
    frame.intermediate_a = quorvel_hal::create_intermediate(hal.device, W, H);
    frame.intermediate_b = quorvel_hal::create_intermediate(hal.device, W, H);
    frame.width = W;
    frame.height = H;
    // Twice: the second frame comes from the kept pixels. Then staged ahead for the texture's
    // format, and for the other channel order, which the write must not take; then staged ahead
    // again and written twice, from pixels staged once.
    for (int vez = 0; vez < 6; ++vez) {
      frame.directo = false;
      std::optional<uint64_t> huella;
      if (vez >= 2 && vez < 5) {
        const bool otro = vez == 3;
        const gpu::TextureFormat f = (c.formato == gpu::TextureFormat::Bgra8Unorm) != otro
                                         ? gpu::TextureFormat::Bgra8Unorm
                                         : gpu::TextureFormat::Rgba8Unorm;
        auto h = r->prepare(hal, red_square(), W, H, {0, 0.5, 0, 1}, f);
        ASSERT_TRUE(h) << c.nombre;
        huella = *h;
      }
      ASSERT_TRUE(r->render_direct(hal, red_square(), frame, {0, 0.5, 0, 1}, huella)) << c.nombre;
      EXPECT_EQ(frame.directo, c.directo) << c.nombre;
      const auto a = read(frame.intermediate_a.texture);
      if (!c.directo) {
        EXPECT_EQ(a, rgba) << c.nombre;
        continue;
      }
      EXPECT_EQ(a, std::vector<uint8_t>(W * H * 4, 0)) << c.nombre;
      EXPECT_EQ(read(frame.surface_texture), c.bgra ? bgra : rgba) << c.nombre;
    }
    // Another scene is staged afresh, not taken from the pixels staged before.
    if (!c.directo) continue;
    ASSERT_TRUE(r->render_direct(hal, vec::Scene(), frame, {0, 0.5, 0, 1}));
    const auto verde = read(frame.surface_texture);
    EXPECT_EQ(pixel(verde, W, 3, 3), (std::array<uint8_t, 4>{0, 128, 0, 255})) << c.nombre;
  }
}

// A host frame gets the pixels in its window image, B G R A in rows of the image's stride, and a
// tag naming them; an image or a window that holds them already is left alone. Images whose rows
// lie back to back are rasterised into, others take a copy; so do frames prepared ahead.
TEST_F(RendererGpu, HostFramesWriteTheirImageOnlyWhenItLacksThePixels) {
  constexpr uint32_t W = 7, H = 6;
  const auto ref = quorvel_hal::create_intermediate(hal.device, W, H);
  for (const uint32_t stride : {W * 4, 40u}) {
    auto r = Renderer::create(hal);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->render_to_view(hal, red_square(), ref.view, W, H, {0, 0.5, 0, 1}));
    const auto rgba = read(ref.texture);
    std::vector<uint8_t> esperado(stride * H, 0xEE);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c)
          esperado[y * stride + x * 4 + c] = rgba[(y * W + x) * 4 + (c == 3 ? 3 : 2 - c)];

    std::vector<uint8_t> imagen;
    auto frame = [&](uint64_t holds, uint64_t shown) {
      imagen.assign(stride * H, 0xEE);
      quorvel_hal::Frame f;
      f.width = W;
      f.height = H;
      f.host = gpu::HostPresenter::Image{imagen.data(), W, H, stride, 0};
      f.host_holds = holds;
      f.host_shown = shown;
      return f;
    };
    auto f = frame(0, 0);
    ASSERT_TRUE(r->render_direct(hal, red_square(), f, {0, 0.5, 0, 1}));
    EXPECT_TRUE(f.directo);
    EXPECT_EQ(imagen, esperado) << stride;
    const uint64_t tag = f.host_written;
    EXPECT_NE(tag, 0u);

    // Prepared ahead, whether the images were given these pixels before or not, an image lacking
    // them gets them, under the same tag.
    for (int vez = 0; vez < 2; ++vez) {
      auto p = r->prepare(hal, red_square(), W, H, {0, 0.5, 0, 1}, std::nullopt);
      ASSERT_TRUE(p);
      auto g = frame(0, 0);
      ASSERT_TRUE(r->render_direct(hal, red_square(), g, {0, 0.5, 0, 1}, *p));
      EXPECT_EQ(g.host_written, tag);
      EXPECT_EQ(imagen, esperado) << stride << " prepared, time " << vez;
    }

    const std::vector<uint8_t> intacta(stride * H, 0xEE);
    for (auto [holds, shown] : {std::pair{tag, uint64_t{0}}, std::pair{uint64_t{0}, tag}}) {
      auto g = frame(holds, shown);
      ASSERT_TRUE(r->render_direct(hal, red_square(), g, {0, 0.5, 0, 1}));
      EXPECT_EQ(g.host_written, tag);
      EXPECT_EQ(imagen, intacta) << stride;
    }
    // Another base colour or scene is other pixels: a tag of its own, written.
    auto h = frame(tag, tag);
    ASSERT_TRUE(r->render_direct(hal, red_square(), h, {0, 0, 0.5, 1}));
    EXPECT_NE(h.host_written, tag);
    EXPECT_EQ(pixel(imagen, stride / 4, 0, 0), (std::array<uint8_t, 4>{128, 0, 0, 255}));
    auto e = frame(tag, tag);
    ASSERT_TRUE(r->render_direct(hal, vec::Scene(), e, {0, 0.5, 0, 1}));
    EXPECT_NE(e.host_written, tag);
    EXPECT_EQ(pixel(imagen, stride / 4, 3, 3), (std::array<uint8_t, 4>{0, 128, 0, 255}));

    // A host image of another size than the frame is refused.
    auto mal = frame(0, 0);
    mal.host->width = W - 1;
    EXPECT_FALSE(r->render_direct(hal, red_square(), mal, {0, 0.5, 0, 1}));
  }
}

TEST_F(RendererGpu, ImageBookkeepingFollowsTheScenesResources) {
  auto r = Renderer::create(hal);
  ASSERT_TRUE(r);
  const auto target = quorvel_hal::create_intermediate(hal.device, 4, 4);
  const vec::Blob a = vec::Blob::make(std::vector<uint8_t>(4, 255));
  const vec::Blob b = vec::Blob::make(std::vector<uint8_t>(4, 128));
  auto images = [](std::initializer_list<vec::Blob> blobs) {
    vec::Scene s;
    for (const vec::Blob& bl : blobs) s.draw_image(vec::Image::rgba8(bl, 1, 1), Affine());
    return s;
  };
  vec::Scene gradient_only;
  gradient_only.fill(Fill::NonZero, Affine(),
                     vec::Gradient::linear({0, 0}, {4, 0}).with_stops({{0, Color{}}}), std::nullopt,
                     Rect{0, 0, 4, 4});
  struct Step {
    vec::Scene scene;
    std::vector<uint64_t> want;
  };
  Step steps[] = {
      {images({a}), {a.id()}},
      {images({a}), {a.id()}},                // drawn again: nothing new
      {images({b, a, b}), {a.id(), b.id()}},  // twice in one scene: listed once
      {gradient_only, {a.id(), b.id()}},      // other resources only: unchanged
      {vec::Scene(), {}},                     // no resources: forgotten
      {images({b}), {b.id()}},
  };
  for (Step& s : steps) {
    ASSERT_TRUE(r->render_to_view(hal, s.scene, target.view, 4, 4, {0, 0, 0, 1}));
    EXPECT_EQ(r->images(), s.want);
  }
}

TEST_F(RendererGpu, AnImageForgottenByAnEmptySceneIsReadAfresh) {
  auto r = Renderer::create(hal);
  ASSERT_TRUE(r);
  const auto target = quorvel_hal::create_intermediate(hal.device, 2, 2);
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{255, 0, 0, 255});
  const vec::Blob blob = vec::Blob::make(std::shared_ptr<const std::vector<uint8_t>>(bytes));
  vec::Scene with_image;
  with_image.draw_image(vec::Image::rgba8(blob, 1, 1), Affine::scale(2));
  auto first_pixel = [&] {
    const auto px = read(target.texture);
    return std::array<uint8_t, 4>{px[0], px[1], px[2], px[3]};
  };
  ASSERT_TRUE(r->render_to_view(hal, with_image, target.view, 2, 2, {0, 0, 0, 1}));
  EXPECT_EQ(first_pixel(), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  // New pixels under the same blob: the scene and its fingerprint are unchanged.
  (*bytes)[0] = 0;
  (*bytes)[1] = 255;
  ASSERT_TRUE(r->render_to_view(hal, with_image, target.view, 2, 2, {0, 0, 0, 1}));
  EXPECT_EQ(first_pixel(), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  // A scene without resources forgets the image; shown again, it is read anew.
  ASSERT_TRUE(r->render_to_view(hal, vec::Scene(), target.view, 2, 2, {0, 0, 0, 1}));
  ASSERT_TRUE(r->render_to_view(hal, with_image, target.view, 2, 2, {0, 0, 0, 1}));
  EXPECT_EQ(first_pixel(), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(RendererGpu, UnusableTargetsAreRenderErrors) {
  auto r = Renderer::create(hal);
  ASSERT_TRUE(r);
  const auto target = quorvel_hal::create_intermediate(hal.device, 4, 4);
  auto big = r->render_to_view(hal, red_square(), target.view, 8, 8, {0, 0, 0, 1});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, RendererError::Kind::Render);
  EXPECT_EQ(big.error().display().rfind("vector-cairo render: ", 0), 0u);

  gpu::Texture sampled_only = hal.device.create_texture({"quorvel-test-sampled",
                                                         {4, 4, 1},
                                                         1,
                                                         1,
                                                         gpu::TextureFormat::Rgba8Unorm,
                                                         gpu::TextureUsage::TEXTURE_BINDING,
                                                         {}});
  EXPECT_FALSE(
      r->render_to_view(hal, red_square(), sampled_only.create_view(), 4, 4, {0, 0, 0, 1}));
  EXPECT_FALSE(r->render_to_view(hal, red_square(), gpu::TextureView(), 4, 4, {0, 0, 0, 1}));

  // An upload that runs out of memory fails the render, and the next one
  // draws the scene again.
  gpu::fail_next_texture_writes(1);
  auto oom = r->render_to_view(hal, red_square(), target.view, 4, 4, {0, 0, 0, 1});
  ASSERT_FALSE(oom);
  EXPECT_EQ(oom.error().kind, RendererError::Kind::Render);
  EXPECT_EQ(oom.error().display().rfind("vector-cairo render: Out of Memory: ", 0), 0u)
      << oom.error().display();
  EXPECT_TRUE(r->render_to_view(hal, red_square(), target.view, 4, 4, {0, 0, 0, 1}));
}

TEST(RendererErrors, CreationWithoutADeviceStillWritesItsNotice) {
  CapturedStderr err;
  auto r = Renderer::create(quorvel_hal::Hal{});
  const std::string text = err.text();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RendererError::Kind::Init);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.rfind("quorvel-raster: vector-cairo (compute) sobre ", 0), 0u) << text;
  EXPECT_EQ(RendererError::init("x").display(), "vector-cairo init: x");
  EXPECT_EQ(RendererError::render("y").debug(), "Render(\"y\")");
}

}  // namespace
