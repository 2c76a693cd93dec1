// The CPU rasteriser: replays a scene encoding into an RGBA8 buffer with
// premultiplied alpha, in horizontal bands spread over a pool of worker
// threads (costly bands cut further into columns). Each band replays only
// the draws whose bounds meet it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "vector/brush.hpp"
#include "vector/encoding.hpp"
#include "vector/scene.hpp"

namespace vec::raster {

// Why Rasterizer::render drew nothing (the scene renderer above it has an
// error of its own, quorvel_raster::RendererError).
struct RasterizerError {
  enum class Kind : uint8_t {
    TooLarge,        // target wider or taller than MAX_TARGET_SIDE, or empty
    BufferTooSmall,  // the output span is shorter than width * height * 4
    Malformed,       // the encoding's streams do not agree with each other
    Cairo,           // the drawing library failed (detail says how)
    OutOfMemory,     // memory the render needed could not be had, on any of its threads
  } kind;
  std::string detail;
  std::string display() const;
};

// The byte order of the pixels a render writes. Bgra is the order the drawing library keeps
// them in (one native 0xAARRGGBB word on a little-endian machine), and the order X servers and
// most swapchains show: it spares the render a pass that reorders every pixel.
enum class PixelOrder : uint8_t { Rgba, Bgra };

// How a rasteriser of several threads spreads its renders over them.
enum class Spread : uint8_t {
  // Every render on every thread.
  Always,
  // A render on the calling thread alone when the last one took at most half a frame at 60 Hz
  // of work, summed over its threads, and the rasteriser has idled since for at least as long
  // (an animation's tick, a redraw after input): its workers would shorten it where nobody sees,
  // at the price of their hand-offs. Renders on each other's heels, or costlier ones, spread.
  // The pixels are the same either way.
  ByCost,
};

class Rasterizer {
 public:
  static constexpr uint32_t MAX_TARGET_SIDE = 16384;

  // `threads` 0 uses one per processor the calling thread may run on; the calling thread is one
  // of them.
  explicit Rasterizer(unsigned threads = 0, Spread spread = Spread::Always);
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // The most threads a render runs on.
  unsigned threads() const;

  // Fills `out` (rows of width * 4 bytes, R G B A, premultiplied; B G R A
  // with PixelOrder::Bgra) with `base` and then draws the encoding over it.
  // A render that begins with the draws of the one before it, on a target
  // of the same size and base colour, starts from the pixels those drew,
  // kept in one copy of the target (the same pixels as drawing them).
  std::expected<void, RasterizerError> render(const Encoding& enc, uint32_t width, uint32_t height,
                                              const Color& base, std::span<uint8_t> out,
                                              PixelOrder order = PixelOrder::Rgba);
  std::expected<void, RasterizerError> render(const Scene& scene, uint32_t width, uint32_t height,
                                              const Color& base, std::span<uint8_t> out,
                                              PixelOrder order = PixelOrder::Rgba) {
    return render(scene.encoding(), width, height, base, out, order);
  }

  // Forgets the converted pixels of the image with this blob identifier, so
  // that its bytes are read again at its next render. Unknown ids are ignored.
  void mark_image_changed(uint64_t blob_id);

 private:
  // render, but for memory that cannot be had, which is thrown.
  std::expected<void, RasterizerError> render_or_throw(const Encoding& enc, uint32_t width,
                                                       uint32_t height, const Color& base,
                                                       std::span<uint8_t> out, PixelOrder order);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vec::raster
