// The scene renderer when memory runs out: the global allocator of this
// test refuses blocks from a given size on while a test asks it to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "quorvel-raster/renderer.hpp"
#include "test-support/refusing_new.hpp"

using test_support::REFUSE_FROM;

namespace {

TEST(RendererMemory, PixelsThatCannotBeHadAreTheRendersOutOfMemoryError) {
  auto hal = quorvel_hal::Hal::new_generico(quorvel_hal::instancia);
  if (!hal) GTEST_SKIP() << "no Vulkan adapter: " << hal.error().display();
  auto renderer = quorvel_raster::Renderer::create(*hal, 2);
  ASSERT_TRUE(renderer.has_value());
  constexpr uint32_t W = 64, H = 48;
  const auto target = quorvel_hal::create_intermediate(hal->device, W, H);
  vec::Scene s;
  s.fill(vec::Fill::NonZero, vec::Affine(), vec::Color{1, 0, 0, 1}, std::nullopt,
         vec::Rect{2, 2, 6, 6});
  REFUSE_FROM = size_t{W} * H * 4;
  const auto refused = renderer->render_to_view(*hal, s, target.view, W, H, {0, 0, 0, 1});
  REFUSE_FROM = SIZE_MAX;
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "vector-cairo render: Out of Memory: pixels of 64x48 could not be allocated");
  // With memory again, the same renderer draws the scene.
  EXPECT_TRUE(renderer->render_to_view(*hal, s, target.view, W, H, {0, 0, 0, 1}).has_value());
  // The pixels are had; what the rasteriser needs for a clip layer, on
  // whichever of its threads, is not.
  vec::Scene clipped;
  clipped.push_layer(vec::Mix::Normal, 1, vec::Affine(), vec::Circle{{32, 24}, 20});
  clipped.fill(vec::Fill::NonZero, vec::Affine(), vec::Color{0, 1, 0, 1}, std::nullopt,
               vec::Rect{0, 0, 64, 48});
  clipped.pop_layer();
  REFUSE_FROM = 1024;
  const auto clip_refused =
      renderer->render_to_view(*hal, clipped, target.view, W, H, {0, 0, 0, 1});
  REFUSE_FROM = SIZE_MAX;
  ASSERT_FALSE(clip_refused.has_value());
  EXPECT_EQ(clip_refused.error().display(),
            "vector-cairo render: Out of Memory: the rasteriser's memory for 64x48 could not be "
            "allocated");
  EXPECT_TRUE(renderer->render_to_view(*hal, clipped, target.view, W, H, {0, 0, 0, 1}).has_value());
  // A size past the rasteriser's is refused before any memory is asked for.
  const auto huge =
      renderer->prepare(*hal, s, 1u << 20, 1u << 20, {0, 0, 0, 1}, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().display(),
            "vector-cairo render: target size out of range: 1048576x1048576");
}

}  // namespace
