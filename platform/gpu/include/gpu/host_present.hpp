#pragma once
// Presenting pixels the CPU wrote straight to a window, without the GPU. On an adapter whose images
// live in host memory anyway (a software rasteriser) this spares the copies into a swapchain image
// and the driver's own upload to the display.
#include <cstdint>
#include <expected>

namespace gpu {

class HostPresenter {
 public:
  // One of the window's images: rows of `stride` bytes, each pixel B G R A (alpha ignored).
  struct Image {
    std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t index = 0;  // which of the presenter's images
  };
  enum class Failure : std::uint8_t {
    Hidden,  // minimised, unmapped or fully covered: nothing drawn would show
    Lost,    // the display connection or the shared memory failed; it does not come back
  };

  virtual ~HostPresenter() = default;
  // An image of this size the display is not reading, made anew when the size changed. It may
  // still be in the display's hands (`ready` false): `wait` then blocks until it is free. Images
  // alternate, so the one handed out is never the one presented last.
  virtual std::expected<Image, Failure> acquire(std::uint32_t width, std::uint32_t height) = 0;
  virtual std::expected<void, Failure> wait(const Image& image) = 0;
  virtual bool ready(const Image& image) = 0;
  // Hands the image to the display; it is read later, so the image must not change until it is
  // handed out again.
  virtual std::expected<void, Failure> present(const Image& image) = 0;
  // True once after the window lost what was presented (exposed, remapped, resized).
  virtual bool take_damage() = 0;
};

}  // namespace gpu
