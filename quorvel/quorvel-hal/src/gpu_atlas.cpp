/*
 * Uploads regions of a square single-channel image into an R8 atlas texture of the same side.
 * subir checks the image is large enough, clips the rectangle with recorte_atlas, packs the
 * clipped rows tightly with empaquetar and writes them at the rectangle's offset; the bind group
 * made at construction pairs the view with the given sampler.
 */
#include "quorvel-hal/gpu_atlas.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quorvel_hal {

std::string ErrorAtlas::display() const {
  // The needed size is multiplied in 64 bits so a large side cannot wrap.
  return fmt::format("imagen de atlas de {} bytes; el atlas de {}x{} necesita {}", tiene, lado,
                     lado, std::uint64_t{lado} * lado);
}

// Empty rectangles or ones starting outside the atlas give nullopt; otherwise the size is cut at
// the edge, e.g. side 256, x 200, width 100 gives width 56.
std::optional<RectAtlas> recorte_atlas(std::uint32_t side, RectAtlas r) {
  if (r.width == 0 || r.height == 0) return std::nullopt;
  if (r.x >= side || r.y >= side) return std::nullopt;
  return RectAtlas{r.x, r.y, std::min(side - r.x, r.width), std::min(side - r.y, r.height)};
}

std::vector<std::uint8_t> empaquetar(std::span<const std::uint8_t> image, std::uint32_t side,
                                     RectAtlas c) {
  std::vector<std::uint8_t> out(std::size_t{c.width} * c.height);
  // Row r of the region starts at (y + r) * side + x in the full image, whose rows are side bytes
  // wide.
  for (std::uint32_t row = 0; row < c.height; ++row)
    std::memcpy(out.data() + std::size_t{row} * c.width,
                image.data() + (std::size_t{c.y} + row) * side + c.x, c.width);
  return out;
}

AtlasTextura::AtlasTextura(const gpu::Device& device, const AtlasRecursos& resources,
                           std::uint32_t side)
    : side_(std::max(side, 1u)) {
  gpu::TextureDescriptor d;
  d.label = "quorvel-raster-gpu-atlas";
  d.size = {side_, side_, 1};
  d.format = gpu::TextureFormat::R8Unorm;
  // Copies out besides sampling and uploads: tests read the atlas back.
  d.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::COPY_DST |
            gpu::TextureUsage::COPY_SRC;
  texture_ = device.create_texture(d);
  view_ = texture_.create_view();
  bind_group_ = device.create_bind_group(
      {"quorvel-raster-gpu-atlas-bg", resources.layout, {{0, view_}, {1, resources.sampler}}});
}

std::expected<void, ErrorAtlas> AtlasTextura::subir(const gpu::Queue& queue,
                                                    std::span<const std::uint8_t> image,
                                                    RectAtlas rect) {
  // Dividing instead of multiplying side by side avoids overflow; any image of at least side*side
  // bytes passes.
  if (image.size() / side_ < side_) return std::unexpected(ErrorAtlas{image.size(), side_});
  const auto cut = recorte_atlas(side_, rect);
  // A rectangle clipped to nothing is not an error: nothing is uploaded.
  if (!cut) return {};
  const std::vector<std::uint8_t> packed = empaquetar(image, side_, *cut);
  queue.write_texture({texture_, 0, {cut->x, cut->y, 0}}, packed, {0, cut->width, cut->height},
                      {cut->width, cut->height, 1});
  return {};
}

}  // namespace quorvel_hal
