#pragma once
// A square single-channel mask atlas on the GPU. The caller keeps the whole
// atlas image in memory (side x side bytes, row after row from the top, byte
// (x, y) at y * side + x) and, after changing part of it, uploads only the
// changed rectangle.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"

namespace quorvel_hal {

// What the drawing pipeline samples the atlas with: a layout whose binding 0
// is a 2D float texture and binding 1 a sampler, and the sampler to bind.
struct AtlasRecursos {
  gpu::BindGroupLayout layout;
  gpu::Sampler sampler;
};

// x, y, width, height in texels.
struct RectAtlas {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const RectAtlas&, const RectAtlas&) = default;
};

// An upload refused because the image is not the whole atlas.
struct ErrorAtlas {
  std::uint64_t tiene = 0;  // bytes in the image handed over
  std::uint32_t lado = 0;   // the atlas's side
  // "imagen de atlas de {} bytes; el atlas de {}x{} necesita {}"
  std::string display() const;
  friend bool operator==(const ErrorAtlas&, const ErrorAtlas&) = default;
};

// The rectangle cut at the atlas's right and bottom edges; nothing when it is
// empty or starts on or beyond an edge.
std::optional<RectAtlas> recorte_atlas(std::uint32_t side, RectAtlas rect);
// The rectangle's rows of the image, packed without gaps. `image` holds side x side bytes.
std::vector<std::uint8_t> empaquetar(std::span<const std::uint8_t> image, std::uint32_t side,
                                     RectAtlas cut);

class AtlasTextura {
 public:
  // A side of 0 is taken as 1. The texture starts all zeros.
  AtlasTextura(const gpu::Device& device, const AtlasRecursos& resources, std::uint32_t side);

  // Uploads the rectangle of the whole atlas image; it takes effect at the
  // queue's next submission. Empty or out-of-range rectangles upload nothing.
  // An image shorter than side x side bytes is refused, so no row is read
  // past its end.
  std::expected<void, ErrorAtlas> subir(const gpu::Queue& queue,
                                        std::span<const std::uint8_t> image, RectAtlas rect);

  const gpu::BindGroup& bind_group() const { return bind_group_; }
  const gpu::Texture& texture() const { return texture_; }
  const gpu::TextureView& view() const { return view_; }
  std::uint32_t side() const { return side_; }

 private:
  gpu::BindGroup bind_group_;
  gpu::Texture texture_;
  gpu::TextureView view_;
  std::uint32_t side_ = 1;
};

}  // namespace quorvel_hal
