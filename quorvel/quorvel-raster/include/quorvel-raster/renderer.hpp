// The scene renderer: turns a retained vector scene into the pixels of an
// RGBA8 storage texture. The scene is rasterised on the CPU (banded across
// threads) and the result is written into the target texture on the queue.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"
#include "raster/raster.hpp"
#include "vector/scene.hpp"

namespace quorvel_raster {

// The name of the vector renderer in notices and error texts.
inline constexpr const char* VECTOR_RENDERER_NAME = "vector-cairo";

struct RendererError {
  enum class Kind { Init, Render };
  Kind kind = Kind::Render;
  std::string texto;

  static RendererError init(std::string t) { return {Kind::Init, std::move(t)}; }
  static RendererError render(std::string t) { return {Kind::Render, std::move(t)}; }
  // "vector-cairo init: …" or "vector-cairo render: …"
  std::string display() const;
  // Init("…") or Render("…")
  std::string debug() const;
  friend bool operator==(const RendererError&, const RendererError&) = default;
};

// Red, green, blue and alpha, each 0..1.
using BaseColor = std::array<float, 4>;

class Renderer {
 public:
  // Writes the notice naming the renderer and the adapter, then creates the
  // rasteriser on up to `threads` threads (0: one per processor it may run on), which
  // spreads a frame over them by its cost (vec::raster::Spread::ByCost); fails when
  // the device set has no device or queue.
  static std::expected<Renderer, RendererError> create(const quorvel_hal::Hal& hal,
                                                       unsigned threads = 0);

  // The most threads the rasteriser works on.
  unsigned threads() const;

  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

  // render_to_view on the frame's first intermediate texture at the frame's size.
  std::expected<void, RendererError> render(const quorvel_hal::Hal& hal, const vec::Scene& scene,
                                            const quorvel_hal::Frame& frame, BaseColor base);
  // Like render, but when the frame's surface texture takes copies at the frame's size in 8-bit
  // unorm RGBA or BGRA, the pixels go straight into it and the frame is marked direct, so its
  // present skips the blit; the intermediate is left as it was. A host frame gets the pixels in
  // its window image, unless that image or the window holds them already (then nothing is
  // rasterised or written): copied when prepare rasterised them ahead, otherwise rasterised
  // straight into the image. Only for frames that draw nothing over the intermediate afterwards.
  // `huella`: the scene's fingerprint, when the caller already has it.
  std::expected<void, RendererError> render_direct(const quorvel_hal::Hal& hal,
                                                   const vec::Scene& scene,
                                                   quorvel_hal::Frame& frame, BaseColor base,
                                                   std::optional<uint64_t> huella = std::nullopt);
  // Rasterises the scene at the size into the kept pixels and stages them in the channel order
  // of a surface texture of `format` (none: only rasterises, as for host frames), so that a
  // render_direct of the same scene afterwards only records their copy; needs no frame. For host
  // frames nothing is rasterised when the scene is what the last host frame's image was given
  // (it stays in the window's images). Gives the scene's fingerprint (`huella`, when the caller
  // already has it).
  std::expected<uint64_t, RendererError> prepare(const quorvel_hal::Hal& hal,
                                                 const vec::Scene& scene, uint32_t width,
                                                 uint32_t height, BaseColor base,
                                                 std::optional<gpu::TextureFormat> format,
                                                 std::optional<uint64_t> huella = std::nullopt);
  // Fills the target (width by height pixels of an Rgba8Unorm texture with
  // copy-destination use) with `base`, then draws the scene over it.
  std::expected<void, RendererError> render_to_view(const quorvel_hal::Hal& hal,
                                                    const vec::Scene& scene,
                                                    const gpu::TextureView& view, uint32_t width,
                                                    uint32_t height, BaseColor base);

  // Blob identifiers of the images handed to the rasteriser, in order first seen.
  const std::vector<uint64_t>& images() const { return images_; }

 private:
  Renderer();
  void register_images(const vec::Scene& scene);

  std::unique_ptr<vec::raster::Rasterizer> raster_;
  std::vector<uint64_t> images_;
  std::vector<uint8_t> pixels_;
  // What `pixels_` holds, so that an unchanged scene is not rasterised again.
  struct Cached {
    uint64_t huella;
    uint32_t width, height;
    BaseColor base;
    vec::raster::PixelOrder orden;
    friend bool operator==(const Cached&, const Cached&) = default;
  };
  std::optional<Cached> cached_;
  // A nonzero tag of what `c` draws, for host frames.
  static uint64_t etiqueta(const Cached& c);
  // `pixels_` staged for a surface texture of `formato`, and what they were made from; kept while
  // they are what `pixels_` holds, so that frames repeating them stage nothing.
  struct Listo {
    gpu::StagedData datos;
    gpu::TextureFormat formato;
    Cached de;
  };
  std::optional<Listo> listo_;
  // The tag of what the last host frame had rasterised straight into its image (0: none).
  uint64_t en_host_ = 0;

  std::expected<void, RendererError> rasterizar(const vec::Scene& scene, uint32_t width,
                                                uint32_t height, BaseColor base,
                                                std::optional<uint64_t> huella,
                                                vec::raster::PixelOrder orden);
  // Rasterises the scene into `out` (rows of width * 4 bytes).
  std::expected<void, RendererError> dibujar(const vec::Scene& scene, uint32_t width,
                                             uint32_t height, BaseColor base,
                                             std::span<uint8_t> out, vec::raster::PixelOrder orden);
  // A target wider or taller than the rasteriser takes; no error when it is not.
  static std::optional<RendererError> fuera_de_medida(uint32_t width, uint32_t height);
  static RendererError sin_memoria(uint32_t width, uint32_t height);
  // The kept pixels in upload memory in the channel order of `formato`; invalid, with the error
  // raised on the device, when there is none.
  gpu::StagedData subir(const quorvel_hal::Hal& hal, gpu::TextureFormat formato) const;
  std::expected<void, RendererError> escribir(const quorvel_hal::Hal& hal,
                                              const gpu::Texture& target,
                                              std::span<const uint8_t> pixels, uint32_t width,
                                              uint32_t height);
  // Stages the kept pixels for `target` unless they are staged already, and writes them.
  std::expected<void, RendererError> escribir_directo(const quorvel_hal::Hal& hal,
                                                      const gpu::Texture& target);
};

}  // namespace quorvel_raster
