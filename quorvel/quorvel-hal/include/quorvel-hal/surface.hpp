#pragma once
// Window surfaces: the swapchain of one window, two intermediate textures of its
// size that every frame is drawn into, and presentation by a blit of the first
// intermediate into the swapchain texture. On a software adapter whose window can share memory
// with the display, frames go to the window's shared images instead (host presentation): the CPU
// writes them and the display reads them, with no swapchain between.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "gpu/gpu.hpp"
#include "gpu/host_present.hpp"
#include "quorvel-hal/hal.hpp"

namespace quorvel_hal {

struct SurfaceError {
  enum class Kind { Lost, Outdated, OutOfMemory, Timeout, Occluded, DeviceLost, Other };
  Kind kind = Kind::Other;
  std::string texto;  // Other only

  std::string display() const;
  // The case name; Other("…") with its text.
  std::string debug() const;
  friend bool operator==(const SurfaceError&, const SurfaceError&) = default;
};

struct Intermediate {
  gpu::Texture texture;
  gpu::TextureView view;
};

// One acquired frame; consumed by present. Draw into intermediate_a.
struct Frame {
  gpu::Texture surface_texture;
  gpu::TextureView view;
  Intermediate intermediate_a;
  Intermediate intermediate_b;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Set once the surface texture itself holds the frame's pixels (written there by a copy, with
  // nothing left to draw over the intermediate): present then skips the blit.
  bool directo = false;
  // The surface texture is still to come (the window surface was presenting the frame before):
  // `WindowSurface::completar` waits for it. Everything else of the frame is there.
  bool pendiente = false;
  // Host presentation: the window image this frame goes to (B G R A rows), in place of a surface
  // texture. Contents are known by tags (0: not known): what the image holds from an earlier
  // frame, what the window shows now, and what the frame's writer put into the image. A frame
  // whose tag is what the window shows is not presented again.
  std::optional<gpu::HostPresenter::Image> host;
  std::uint64_t host_holds = 0;
  std::uint64_t host_shown = 0;
  std::uint64_t host_written = 0;
};

// What the runtime needs of a presentation surface.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual std::expected<Frame, SurfaceError> acquire() = 0;
  virtual void present(Frame frame, const Hal& hal) = 0;
};

// The full-screen copy from an intermediate into a swapchain texture.
class Blitter {
 public:
  Blitter() = default;
  Blitter(const gpu::Device& device, gpu::TextureFormat target);
  void blit(gpu::CommandEncoder& encoder, const gpu::Device& device, const gpu::TextureView& source,
            const gpu::TextureView& target) const;

 private:
  gpu::BindGroupLayout layout_;
  gpu::RenderPipeline pipeline_;
  gpu::Sampler sampler_;
};

// How a window surface reaches the screen: host presentation where it serves (a software
// adapter and a window that offers it), or always the swapchain.
enum class Presentation : std::uint8_t { Automatic, Swapchain };

class WindowSurface final : public Surface {
 public:
  static std::expected<WindowSurface, HalError> create(
      const Hal& hal, SharedWindow window, Presentation presentation = Presentation::Automatic);
  static std::expected<WindowSurface, HalError> from_surface(
      gpu::Surface surface, const Hal& hal, SharedWindow window,
      Presentation presentation = Presentation::Automatic);

  WindowSurface(WindowSurface&&) noexcept = default;
  WindowSurface& operator=(WindowSurface&&) noexcept = default;

  void resize(std::uint32_t width, std::uint32_t height) override;
  std::expected<Frame, SurfaceError> acquire() override;
  void present(Frame frame, const Hal& hal) override;
  // Releases the native surface at once; every later acquisition reports DeviceLost.
  void soltar_vk_surface();

  // From now on frames are presented on a thread of the surface's own, which then takes the next
  // surface texture at once: present hands the frame over and returns, and an acquisition made
  // while that thread is busy gives a pending frame. The swapchain is only ever used by one thread
  // at a time. With host presentation only frames read back from the GPU go to that thread, which
  // waits for their pixels and puts them.
  void presentar_aparte();
  // Waits until a pending frame has its surface texture; the acquisition's error when there is
  // none. Nothing to do for a frame that is not pending.
  std::expected<void, SurfaceError> completar(Frame& frame);
  // Microseconds the presenting thread spent on the last present it finished (the copy's
  // submission and the driver's present), once: none until another present finishes.
  std::optional<double> tomar_present_us();

  const gpu::SurfaceConfiguration& config() const { return config_; }
  bool lost() const { return lost_; }
  // Frames go to the window's shared images; the swapchain is never configured.
  bool host() const { return host_ != nullptr; }

 private:
  WindowSurface() = default;
  struct Presentador;
  // Waits for the presenting thread; the surface texture it took ahead, if any.
  std::optional<gpu::SurfaceTexture> esperar_presentador();
  // The frame for a surface texture just taken, recovering an outdated or lost surface first.
  std::expected<Frame, SurfaceError> frame_de(gpu::SurfaceTexture st);
  struct Host;
  struct Lectora;
  std::expected<Frame, SurfaceError> acquire_host();
  // Gives the frame its host image, waiting for the last read-back frame to be put first.
  std::expected<void, SurfaceError> tomar_imagen(Frame& frame);
  void present_host(Frame& frame, const Hal& hal);

  std::optional<gpu::Surface> surface_;
  gpu::SurfaceConfiguration config_;
  SharedWindow window_;
  gpu::Device device_;
  gpu::Instance instance_;
  Intermediate intermediate_a_;
  Intermediate intermediate_b_;
  Blitter blitter_;
  bool lost_ = false;
  // Host presentation, when the surface presents that way.
  std::shared_ptr<Host> host_;
  // Last, so that its thread ends before anything it uses goes.
  std::shared_ptr<Presentador> presentador_;
};

// RGBA rows (`stride` bytes apart) into a host image's B G R A rows, at the image's size.
void escribir_en_host(const gpu::HostPresenter::Image& image, const std::uint8_t* rgba,
                      std::size_t stride);

// The error of a surface that offers no texture formats on this adapter.
HalError superficie_sin_formatos(const gpu::Adapter& adapter);
// Configuration inside a validation error scope; the captured error's text.
std::expected<void, std::string> configure_checked(const gpu::Device& device,
                                                   const gpu::Surface& surface,
                                                   const gpu::SurfaceConfiguration& config);
// "quorvel-intermediate": RGBA8, sampled, storage, render attachment and copies.
Intermediate create_intermediate(const gpu::Device& device, std::uint32_t width,
                                 std::uint32_t height);
std::expected<Intermediate, std::string> create_intermediate_checked(const gpu::Device& device,
                                                                     std::uint32_t width,
                                                                     std::uint32_t height);

// QUORVEL_SIMULATE_DEVICE_LOSS: the period, from its value (nothing: no simulation).
std::optional<std::uint64_t> periodo_de_perdida(std::optional<std::string_view> valor);
// Counts one acquisition of any surface; true when this one must report a loss.
// The period is read once per process, at the first call.
bool simulate_device_loss_trip();

}  // namespace quorvel_hal
