/*
 * Turns a window into frames the renderer draws and presents, by one of two routes. Normally
 * WindowSurface configures a swapchain: acquire hands out a Frame with two intermediate textures
 * and the surface texture, and present blits intermediate_a onto it, unless the frame is direct,
 * optionally on a Presentador thread that presents and takes the next texture ahead. On a software
 * adapter whose window offers a host presenter, frames go to shared host images instead, GPU-drawn
 * pixels being read back and put by a Lectora thread. A frame marked pendiente needs completar
 * before use.
 */
#include "quorvel-hal/surface.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/entorno.hpp"
#include "quorvel-hal/formato.hpp"
#include "shaders/BLIT_FS.h"
#include "shaders/BLIT_VS.h"

namespace quorvel_hal {
namespace {

// Outdated and Lost become DeviceLost here because frame_de calls this only after its repair
// attempt, so a status still failing means the stack must be rebuilt.
std::optional<SurfaceError> aviso_de_estado(gpu::SurfaceStatus s) {
  switch (s) {
    case gpu::SurfaceStatus::Good:
    case gpu::SurfaceStatus::Suboptimal:
      return std::nullopt;
    case gpu::SurfaceStatus::Timeout:
      return SurfaceError{SurfaceError::Kind::Timeout, {}};
    case gpu::SurfaceStatus::Occluded:
      return SurfaceError{SurfaceError::Kind::Occluded, {}};
    case gpu::SurfaceStatus::Validation:
      return SurfaceError{SurfaceError::Kind::Other, "Validation"};
    case gpu::SurfaceStatus::Outdated:
    case gpu::SurfaceStatus::Lost:
      return SurfaceError{SurfaceError::Kind::DeviceLost, {}};
  }
  return SurfaceError{SurfaceError::Kind::DeviceLost, {}};
}

// Only these two statuses are worth a reconfigure; the rest go to the caller as they are.
bool recuperable(gpu::SurfaceStatus s) {
  return s == gpu::SurfaceStatus::Outdated || s == gpu::SurfaceStatus::Lost;
}

SurfaceError device_lost() { return {SurfaceError::Kind::DeviceLost, {}}; }

// One counter for every surface in the process, counting acquires for the simulated device loss.
std::atomic<std::uint64_t> COUNT{0};

SurfaceError occluded() { return {SurfaceError::Kind::Occluded, {}}; }

}  // namespace

// Converts RGBA rows into the host image's BGRA by swapping bytes 0 and 2 of each pixel, reading
// row y at rgba + y * stride and writing at the image's own stride.
void escribir_en_host(const gpu::HostPresenter::Image& image, const std::uint8_t* rgba,
                      std::size_t stride) {
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* in = rgba + y * stride;
    std::uint8_t* out = image.pixels + std::size_t{y} * image.stride;
    std::uint32_t x = 0;
#if defined(__SSE2__)
    // The mask keeps bytes 1 and 3 of each 32-bit pixel in place; byte 2 is shifted down 16 bits
    // and byte 0 up 16 bits, four pixels per step.
    const __m128i verde_alfa = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i bajo = _mm_set1_epi32(0xFF);
    for (; x + 4 <= image.width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
      const __m128i r = _mm_or_si128(_mm_and_si128(v, verde_alfa),
                                     _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), bajo),
                                                  _mm_slli_epi32(_mm_and_si128(v, bajo), 16)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), r);
    }
#endif
    // Finishes the 0 to 3 pixels the vector loop left, or the whole row without SSE2.
    for (; x < image.width; ++x) {
      out[x * 4 + 0] = in[x * 4 + 2];
      out[x * 4 + 1] = in[x * 4 + 1];
      out[x * 4 + 2] = in[x * 4 + 0];
      out[x * 4 + 3] = in[x * 4 + 3];
    }
  }
}

std::string SurfaceError::display() const {
  switch (kind) {
    case Kind::Lost:
      return "surface lost";
    case Kind::Outdated:
      return "surface outdated";
    case Kind::OutOfMemory:
      return "surface out of memory";
    case Kind::Timeout:
      return "surface timeout";
    case Kind::Occluded:
      return "ventana tapada (no es falla: saltear el cuadro)";
    case Kind::DeviceLost:
      return "device lost (full GPU-stack rebuild required)";
    case Kind::Other:
      return fmt::format("surface error: {}", texto);
  }
  return {};
}

std::string SurfaceError::debug() const {
  switch (kind) {
    case Kind::Lost:
      return "Lost";
    case Kind::Outdated:
      return "Outdated";
    case Kind::OutOfMemory:
      return "OutOfMemory";
    case Kind::Timeout:
      return "Timeout";
    case Kind::Occluded:
      return "Occluded";
    case Kind::DeviceLost:
      return "DeviceLost";
    case Kind::Other:
      return fmt::format("Other({:?})", texto);
  }
  return {};
}

// ---------------------------------------------------------------- helpers

std::expected<void, std::string> configure_checked(const gpu::Device& device,
                                                   const gpu::Surface& surface,
                                                   const gpu::SurfaceConfiguration& config) {
  // The validation scope turns a configuration the device rejects into returned text instead of an
  // uncaptured error, which would only be logged.
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface.configure(device, config);
  if (auto e = device.pop_error_scope()) return std::unexpected(e->display());
  return {};
}

Intermediate create_intermediate(const gpu::Device& device, std::uint32_t width,
                                 std::uint32_t height) {
  // The intermediate is always Rgba8Unorm whatever the surface format; the blit samples it into
  // the surface's format.
  gpu::TextureDescriptor d;
  d.label = "quorvel-intermediate";
  d.size = {width, height, 1};
  d.format = gpu::TextureFormat::Rgba8Unorm;
  // Copies besides sampling, storage and rendering: the CPU rasteriser uploads
  // into it and tests read it back.
  d.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::STORAGE_BINDING |
            gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC |
            gpu::TextureUsage::COPY_DST;
  gpu::Texture t = device.create_texture(d);
  gpu::TextureView v = t.create_view();
  return {std::move(t), std::move(v)};
}

std::expected<Intermediate, std::string> create_intermediate_checked(const gpu::Device& device,
                                                                     std::uint32_t width,
                                                                     std::uint32_t height) {
  // A texture the device rejects comes back as an error string instead of an unusable texture.
  device.push_error_scope(gpu::ErrorFilter::Validation);
  Intermediate i = create_intermediate(device, width, height);
  if (auto e = device.pop_error_scope()) return std::unexpected(e->display());
  return i;
}

// Accepts only a positive decimal count, after normalising and one optional leading '+': " +30 "
// gives 30, while "0", "-1", "3x", an empty string or a value too large for 64 bits give nullopt.
std::optional<std::uint64_t> periodo_de_perdida(std::optional<std::string_view> valor) {
  if (!valor) return std::nullopt;
  std::string v = entorno::normalizar(*valor);
  std::string_view digits = v;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
  return n;
}

bool simulate_device_loss_trip() {
  // The variable is read once per process, on the first call; later changes have no effect.
  static const std::optional<std::uint64_t> PERIOD = [] {
    auto v = entorno::leer("QUORVEL_SIMULATE_DEVICE_LOSS");
    return v ? periodo_de_perdida(*v) : std::nullopt;
  }();
  if (!PERIOD) return false;
  // With period 3, calls 3, 6, 9 and so on trip, counted across every surface.
  const std::uint64_t n = COUNT.fetch_add(1) + 1;
  return n % *PERIOD == 0;
}

// ---------------------------------------------------------------- blit

Blitter::Blitter(const gpu::Device& device, gpu::TextureFormat target) {
  // Texture at binding 0 and sampler at 1, matching the bind group blit makes; nearest filtering
  // with clamped edges copies texels unchanged when source and target sizes match.
  layout_ = device.create_bind_group_layout(
      {"quorvel-blit-bgl",
       {{0, gpu::ShaderStage::FRAGMENT, gpu::BindingType::SampledTexture,
         gpu::TextureFormat::Rgba8Unorm},
        {1, gpu::ShaderStage::FRAGMENT, gpu::BindingType::Sampler,
         gpu::TextureFormat::Rgba8Unorm}}});
  sampler_ = device.create_sampler({"quorvel-blit-sampler", gpu::AddressMode::ClampToEdge,
                                    gpu::AddressMode::ClampToEdge, gpu::FilterMode::Nearest,
                                    gpu::FilterMode::Nearest});
  gpu::RenderPipelineDescriptor d;
  d.label = "quorvel-blit-pipeline";
  d.layout = device.create_pipeline_layout({"quorvel-blit-layout", {layout_}});
  d.vertex_module = device.create_shader_module({"quorvel-blit-vs", BLIT_VS});
  d.vertex_entry_point = "vs_main";
  d.fragment_module = device.create_shader_module({"quorvel-blit-fs", BLIT_FS});
  d.fragment_entry_point = "fs_main";
  // The pipeline writes the format given at construction, so a surface configured with another
  // format needs another Blitter.
  d.targets = {{target, std::nullopt, gpu::ColorWrites::ALL}};
  pipeline_ = device.create_render_pipeline(d);
}

void Blitter::blit(gpu::CommandEncoder& encoder, const gpu::Device& device,
                   const gpu::TextureView& source, const gpu::TextureView& target) const {
  // A bind group is made per call because the source view can change between calls, as resize
  // replaces the intermediates.
  gpu::BindGroup group =
      device.create_bind_group({"quorvel-blit-bg", layout_, {{0, source}, {1, sampler_}}});
  // The target is cleared to opaque black before the three-vertex draw, which binds no vertex
  // buffers.
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(
      {"quorvel-blit-pass", {{target, gpu::LoadOp::Clear, {0, 0, 0, 1}, gpu::StoreOp::Store}}});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
}

// ---------------------------------------------------------------- window surface

HalError superficie_sin_formatos(const gpu::Adapter& adapter) {
  // The message names backend and device type so the log shows which adapter's surface offered no
  // formats.
  const auto info = adapter.info();
  return HalError::create_surface(fmt::format(
      "la superficie no expone formatos (adapter {}/{}): el compositor no la soporta por {} WSI",
      gpu::backend_name(info.backend), gpu::device_type_name(info.device_type),
      gpu::backend_name(info.backend)));
}

// The thread that waits for read-back frames and puts them: one task at a time.
struct WindowSurface::Lectora {
  std::mutex m;
  std::condition_variable cv;
  // At most one task is held; ocupada stays true from encargar until that task has finished, and
  // fin asks the thread to stop.
  std::function<void()> tarea;
  bool ocupada = false, fin = false;
  std::thread hilo;

  // The thread starts in the constructor and runs until destruction.
  Lectora() : hilo([this] { bucle(); }) {}
  // join returns only after any queued task has run, since bucle exits only when idle.
  ~Lectora() {
    {
      std::lock_guard l(m);
      fin = true;
    }
    cv.notify_all();
    hilo.join();
  }
  void bucle() {
    std::unique_lock l(m);
    for (;;) {
      cv.wait(l, [&] { return fin || ocupada; });
      // Woken with a task, the thread runs it even if fin is set, so stopping never drops a queued
      // put.
      if (!ocupada) return;
      // The lock is released while the task runs, so libre can answer and esperar can wait during
      // a long read-back.
      l.unlock();
      tarea();
      l.lock();
      tarea = nullptr;
      ocupada = false;
      cv.notify_all();
    }
  }
  bool libre() {
    std::lock_guard l(m);
    return !ocupada;
  }
  void esperar() {
    std::unique_lock l(m);
    cv.wait(l, [&] { return !ocupada; });
  }
  // Waiting for the previous task first makes tasks run one after another in the order given.
  void encargar(std::function<void()> t) {
    esperar();
    {
      std::lock_guard l(m);
      tarea = std::move(t);
      ocupada = true;
    }
    cv.notify_all();
  }
};

// Host presentation's state, apart from the surface so that it stays where the reading thread
// finds it when the surface moves. The surface's thread touches it only with that thread idle.
struct WindowSurface::Host {
  std::unique_ptr<gpu::HostPresenter> presenter;
  // What each image holds and what the window shows (tags as in Frame), and the images' size.
  std::array<std::uint64_t, 2> tags{};
  // A tag of 0 never matches in poner, so an image put with tag 0 is always presented.
  std::uint64_t shown = 0;
  std::uint32_t width = 0, height = 0;
  // Duration of the last present call in microseconds, taken and cleared by tomar_present_us.
  std::optional<double> present_us;
  bool perdido = false;  // the window stopped taking images
  // Where read-back frames land, kept: a new buffer is zeroed, which costs more than the copy.
  gpu::Buffer leida;
  std::uint64_t leida_bytes = 0;
  // Last: its thread ends, with its task done, before anything it uses goes.
  std::unique_ptr<Lectora> lectora;

  void esperar() {
    if (lectora) lectora->esperar();
  }
  // Puts an image holding `tag` unless the window shows that already.
  void poner(const gpu::HostPresenter::Image& image, std::uint64_t tag) {
    // After damage the window must be repainted, so resetting shown forces this put.
    if (presenter->take_damage()) shown = 0;
    if (tag != 0 && tag == shown) return;
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = presenter->present(image);
    // The duration is recorded even when the present fails.
    present_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    // A failed put is final: perdido stays set and tomar_imagen then reports DeviceLost.
    if (!r) {
      perdido = true;
      return;
    }
    tags[image.index] = tag;
    shown = tag;
  }
};

std::expected<WindowSurface, HalError> WindowSurface::create(const Hal& hal, SharedWindow window,
                                                             Presentation presentation) {
  auto s = hal.instance.create_surface(window);
  if (!s) return std::unexpected(HalError::create_surface(s.error().display()));
  return from_surface(std::move(*s), hal, std::move(window), presentation);
}

// Reads the window's pixel size and the surface's capabilities, picks the format as RawSurface
// does but takes the first offered alpha mode, and chooses between swapchain and host images; a
// host-presented surface is kept but never configured.
std::expected<WindowSurface, HalError> WindowSurface::from_surface(gpu::Surface surface,
                                                                   const Hal& hal,
                                                                   SharedWindow window,
                                                                   Presentation presentation) {
  const gpu::PixelSize size = window->pixel_size();
  const gpu::SurfaceCapabilities caps = surface.get_capabilities(hal.adapter);
  const auto format = formato_de_swapchain(caps.formats, "ventana");
  if (!format) {
    return std::unexpected(superficie_sin_formatos(hal.adapter));
  }
  // COPY_DST is added only when the surface reports it, so the configuration stays within the
  // surface's capabilities.
  WindowSurface ws;
  // Copies into the surface texture let a frame without GPU passes skip the blit, which on a
  // software device costs a full-window draw.
  ws.config_.usage =
      gpu::TextureUsage::RENDER_ATTACHMENT | (caps.usages & gpu::TextureUsage::COPY_DST);
  ws.config_.format = *format;
  ws.config_.width = size.width == 0 ? 1 : size.width;
  ws.config_.height = size.height == 0 ? 1 : size.height;
  ws.config_.present_mode = choose_present_mode(caps.present_modes);
  ws.config_.desired_maximum_frame_latency = 2;
  ws.config_.alpha_mode =
      caps.alpha_modes.empty() ? gpu::CompositeAlphaMode::Auto : caps.alpha_modes.front();
  // A software adapter's images live in host memory: the display can read the CPU's pixels
  // straight from shared memory, where a swapchain would copy them twice more.
  if (presentation == Presentation::Automatic && hal.adapter.valid() &&
      hal.adapter.info().device_type == gpu::DeviceType::Cpu)
    if (auto p = window->host_presenter()) {
      ws.host_ = std::make_shared<Host>();
      ws.host_->presenter = std::move(p);
    }
  // Host presentation draws nothing through the swapchain, so configuring it is skipped.
  if (!ws.host_)
    if (auto r = configure_checked(hal.device, surface, ws.config_); !r)
      return std::unexpected(HalError::create_surface(r.error()));
  ws.intermediate_a_ = create_intermediate(hal.device, ws.config_.width, ws.config_.height);
  ws.intermediate_b_ = create_intermediate(hal.device, ws.config_.width, ws.config_.height);
  ws.blitter_ = Blitter(hal.device, *format);
  ws.surface_ = std::move(surface);
  ws.window_ = std::move(window);
  ws.device_ = hal.device;
  ws.instance_ = hal.instance;
  return ws;
}

void WindowSurface::resize(std::uint32_t width, std::uint32_t height) {
  // A released surface is about to be replaced; it keeps its size until then.
  if (!surface_) return;
  width = width == 0 ? 1 : width;
  height = height == 0 ? 1 : height;
  if (width == config_.width && height == config_.height) return;
  // The texture taken ahead is of the old size.
  (void)esperar_presentador();
  // Both textures are made and checked before any state changes, so a failure leaves size, surface
  // and intermediates as they were.
  auto a = create_intermediate_checked(device_, width, height);
  // b starts as an error so that the single check below also covers a failed a.
  std::expected<Intermediate, std::string> b = std::unexpected(std::string());
  if (a) b = create_intermediate_checked(device_, width, height);
  if (!a || !b) {
    aviso::escribir(
        "quorvel-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}", width,
        height, !a ? a.error() : b.error(), config_.width, config_.height);
    return;
  }
  config_.width = width;
  config_.height = height;
  if (host_) {
    // Host images follow the size at the next acquisition.
  } else if (auto r = configure_checked(device_, *surface_, config_); !r)
    aviso::escribir("quorvel-hal: configure en resize falló (surface perdida?): {}", r.error());
  intermediate_a_ = std::move(*a);
  intermediate_b_ = std::move(*b);
}

// The presenting thread: one frame at a time, each presented and followed by taking the next
// surface texture, so that the driver's present and the wait for a free image overlap what the
// caller does meanwhile.
struct WindowSurface::Presentador {
  std::mutex m;
  std::condition_variable cv;
  // trabajo holds a copy of the surface to present and doubles as the busy flag; adelantada is the
  // texture taken right after, handed to the next acquire.
  std::optional<gpu::Surface> trabajo;
  bool fin = false;
  std::optional<gpu::SurfaceTexture> adelantada;
  std::optional<double> present_us;
  std::thread hilo;

  Presentador() : hilo([this] { bucle(); }) {}
  ~Presentador() {
    {
      std::lock_guard l(m);
      fin = true;
    }
    cv.notify_all();
    hilo.join();
  }
  // Reads trabajo unguarded, so callers hold m, as every use here does.
  bool ocupado() const { return trabajo.has_value(); }

  void bucle() {
    std::unique_lock l(m);
    for (;;) {
      cv.wait(l, [&] { return fin || trabajo; });
      if (!trabajo) return;
      // The surface is copied out so present and get_current_texture run without the lock, leaving
      // acquire free to check ocupado.
      std::optional<gpu::Surface> surface = trabajo;
      l.unlock();
      const auto t0 = std::chrono::steady_clock::now();
      surface->present();
      const auto t1 = std::chrono::steady_clock::now();
      gpu::SurfaceTexture st = surface->get_current_texture();
      // Only the waiting side may hold the surface once the work is done.
      surface.reset();
      l.lock();
      // Only the present call is timed, not the wait for the next texture.
      present_us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      adelantada = std::move(st);
      trabajo.reset();
      cv.notify_all();
    }
  }
};

// Starts the background thread the route needs, a Lectora for host images or a Presentador for the
// swapchain; calling it again does nothing.
void WindowSurface::presentar_aparte() {
  if (host_) {
    if (!host_->lectora) host_->lectora = std::make_unique<Lectora>();
    return;
  }
  if (!presentador_) presentador_ = std::make_shared<Presentador>();
}

// Blocks until the presenting thread is idle and takes its texture taken ahead, leaving none
// behind; without a thread, or with nothing taken ahead, gives nullopt.
std::optional<gpu::SurfaceTexture> WindowSurface::esperar_presentador() {
  if (!presentador_) return std::nullopt;
  std::unique_lock l(presentador_->m);
  presentador_->cv.wait(l, [&] { return !presentador_->ocupado(); });
  std::optional<gpu::SurfaceTexture> st = std::move(presentador_->adelantada);
  presentador_->adelantada.reset();
  return st;
}

// Host timings are read only once the reading thread is idle, since that thread writes them; each
// value is returned once.
std::optional<double> WindowSurface::tomar_present_us() {
  if (host_) {
    host_->esperar();
    return std::exchange(host_->present_us, std::nullopt);
  }
  if (!presentador_) return std::nullopt;
  std::lock_guard l(presentador_->m);
  std::optional<double> us = presentador_->present_us;
  presentador_->present_us.reset();
  return us;
}

std::expected<Frame, SurfaceError> WindowSurface::acquire() {
  // Checks run in order: a recorded loss, a simulated loss, a released surface, then a hidden
  // window, all before any wait.
  if (lost_) return std::unexpected(device_lost());
  if (simulate_device_loss_trip()) return std::unexpected(device_lost());
  if (!surface_) return std::unexpected(device_lost());
  // Nothing drawn for a minimised or hidden window would show.
  if (window_->hidden()) return std::unexpected(occluded());
  if (host_) return acquire_host();

  if (presentador_) {
    std::unique_lock l(presentador_->m);
    // While the thread still presents, the caller gets a frame without a surface texture and can
    // draw into the intermediates; completar takes the texture later, so the present overlaps the
    // drawing.
    if (presentador_->ocupado()) {
      Frame f;
      f.intermediate_a = intermediate_a_;
      f.intermediate_b = intermediate_b_;
      f.width = config_.width;
      f.height = config_.height;
      f.pendiente = true;
      return f;
    }
  }
  std::optional<gpu::SurfaceTexture> st = esperar_presentador();
  return frame_de(st ? std::move(*st) : surface_->get_current_texture());
}

std::expected<Frame, SurfaceError> WindowSurface::acquire_host() {
  Frame f;
  f.intermediate_a = intermediate_a_;
  f.intermediate_b = intermediate_b_;
  f.width = config_.width;
  f.height = config_.height;
  // A read-back frame is still on its way: the image is taken once it is put (completar).
  if (host_->lectora && !host_->lectora->libre()) {
    f.pendiente = true;
    return f;
  }
  if (auto r = tomar_imagen(f); !r) return std::unexpected(r.error());
  return f;
}

// Waits for the reading thread before touching shared host state. A hidden window gives Occluded;
// any other failure, or a window already perdido, marks the surface lost for good.
std::expected<void, SurfaceError> WindowSurface::tomar_imagen(Frame& f) {
  Host& h = *host_;
  h.esperar();
  if (!h.perdido) {
    if (h.presenter->take_damage()) h.shown = 0;
    auto image = h.presenter->acquire(config_.width, config_.height);
    if (!image && image.error() == gpu::HostPresenter::Failure::Hidden)
      return std::unexpected(occluded());
    if (image) {
      if (image->width != h.width || image->height != h.height) {
        // New images hold nothing yet.
        h.tags = {};
        h.width = image->width;
        h.height = image->height;
      }
      f.host = *image;
      // host_holds is the tag of what this image still holds from an earlier put, and host_shown
      // the tag of what the window shows.
      f.host_holds = h.tags[image->index];
      f.host_shown = h.shown;
      // The display may still be reading this image from two frames back.
      f.pendiente = !h.presenter->ready(*image);
      return {};
    }
  }
  lost_ = true;
  aviso::escribir("quorvel-hal: la ventana dejó de aceptar imágenes compartidas → DeviceLost");
  return std::unexpected(device_lost());
}

// On the host route, takes the image if acquire could not, waits for it to be free and rejects it
// as Outdated after a resize; on the swapchain route, takes the texture from the thread or a new
// one and copies only texture and view into the frame.
std::expected<void, SurfaceError> WindowSurface::completar(Frame& frame) {
  if (!frame.pendiente) return {};
  // A frame left pending across a loss or a released surface cannot be finished.
  if (lost_ || !surface_) return std::unexpected(device_lost());
  if (host_) {
    if (!frame.host)
      if (auto r = tomar_imagen(frame); !r) return r;
    if (frame.pendiente && !host_->presenter->wait(*frame.host)) {
      lost_ = true;
      return std::unexpected(device_lost());
    }
    if (frame.width != config_.width || frame.height != config_.height)
      return std::unexpected(SurfaceError{SurfaceError::Kind::Outdated, {}});
    frame.pendiente = false;
    return {};
  }
  std::optional<gpu::SurfaceTexture> st = esperar_presentador();
  auto f = frame_de(st ? std::move(*st) : surface_->get_current_texture());
  if (!f) return std::unexpected(f.error());
  // A resize in between changes the size of the frame the caller was drawing.
  if (f->width != frame.width || f->height != frame.height)
    return std::unexpected(SurfaceError{SurfaceError::Kind::Outdated, {}});
  frame.surface_texture = std::move(f->surface_texture);
  frame.view = std::move(f->view);
  frame.pendiente = false;
  return {};
}

// On Outdated or Lost, reconfigures; if that fails, drops the surface and builds and configures a
// new one from the window. An empty surface_ after this makes every later acquire report
// DeviceLost.
std::expected<Frame, SurfaceError> WindowSurface::frame_de(gpu::SurfaceTexture st) {
  if (recuperable(st.status)) {
    const std::string estado(gpu::surface_status_name(st.status));
    if (auto r = configure_checked(device_, *surface_, config_); !r) {
      const std::string primero = r.error();
      std::string segundo;
      // The old surface goes first, so any failure below leaves surface_ empty.
      surface_.reset();
      auto nueva = instance_.create_surface(window_);
      if (!nueva) {
        segundo = fmt::format("create_surface: {}", nueva.error().display());
      } else if (auto c = configure_checked(device_, *nueva, config_); !c) {
        segundo = c.error();
      } else {
        surface_ = std::move(*nueva);
      }
      if (!surface_) {
        aviso::escribir(
            "quorvel-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
            estado, primero, segundo);
        return std::unexpected(device_lost());
      }
      aviso::escribir("quorvel-hal: WindowSurface RECREADA tras {} (reconfigure falló: {})", estado,
                      primero);
    }
    st = surface_->get_current_texture();
  }
  // Statuses still failing after the repair, and Timeout, Occluded or Validation, come back as
  // errors.
  if (auto e = aviso_de_estado(st.status)) return std::unexpected(*e);

  Frame f;
  f.surface_texture = st.texture;
  f.view = st.texture.create_view();
  f.intermediate_a = intermediate_a_;
  f.intermediate_b = intermediate_b_;
  f.width = config_.width;
  f.height = config_.height;
  return f;
}

// GPU-drawn frames are copied from intermediate_a into a read-back buffer and converted into the
// host image by a task; direct frames are put with their tag, so an image the window already shows
// is skipped.
void WindowSurface::present_host(Frame& frame, const Hal& hal) {
  if (!frame.host) return;
  // Puts keep their order: the read-back frame before goes first.
  host_->esperar();
  std::function<void()> poner;
  if (!frame.directo) {
    // The frame's GPU passes drew into the intermediate: its pixels come back to the CPU.
    const std::uint32_t w = frame.width, h = frame.height;
    // Rows are padded to a multiple of 256 bytes for the texture-to-buffer copy: width 100 gives
    // 400 bytes, padded to 512.
    const std::uint32_t fila = (w * 4 + 255) / 256 * 256;
    const std::uint64_t bytes = std::uint64_t{fila} * h;
    // The buffer is reallocated only when the padded size changes.
    if (!host_->leida.valid() || host_->leida_bytes != bytes) {
      host_->leida =
          hal.device.create_buffer({"quorvel-host-readback", bytes,
                                    gpu::BufferUsage::MAP_READ | gpu::BufferUsage::COPY_DST});
      host_->leida_bytes = bytes;
    }
    const gpu::Buffer& leida = host_->leida;
    gpu::CommandEncoder enc = hal.device.create_command_encoder("quorvel-host-copy");
    enc.copy_texture_to_buffer({frame.intermediate_a.texture, 0, {0, 0, 0}},
                               {leida, {0, fila, std::nullopt}}, {w, h, 1});
    hal.queue.submit(enc.finish());
    poner = [host = host_.get(), leida, fila, image = *frame.host, w, h] {
      // Waits for the frame's GPU work, which the copy follows.
      auto datos = leida.map_read();
      // If the image's size differs from the frame's, the pixels are not written but the image is
      // still put.
      if (datos && image.width == w && image.height == h)
        escribir_en_host(image, datos->data(), fila);
      // Tag 0 because what the image now holds has no tag, so it is always presented.
      host->poner(image, 0);
    };
  } else {
    poner = [host = host_.get(), image = *frame.host, tag = frame.host_written] {
      host->poner(image, tag);
    };
  }
  // The check comes after the copy is submitted but before any put, so nothing is shown on a lost
  // device.
  if (DEVICE_PERDIDO_GLOBAL.load()) {
    lost_ = true;
    aviso::escribir(
        "quorvel-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
    return;
  }
  if (!surface_) return;
  // Read-back puts go to the reading thread so the map wait does not block the caller; direct puts
  // run here.
  if (!frame.directo && host_->lectora) {
    host_->lectora->encargar(std::move(poner));
    return;
  }
  poner();
  if (host_->perdido) {
    lost_ = true;
    aviso::escribir("quorvel-hal: la ventana dejó de aceptar imágenes compartidas → DeviceLost");
  }
}

void WindowSurface::present(Frame frame, const Hal& hal) {
  // A frame whose surface texture never came is not presented.
  if (frame.pendiente && !completar(frame)) return;
  // Host frames skip the blit and the swapchain entirely.
  if (host_) return present_host(frame, hal);
  // A direct frame's copy is among the queue's pending writes, which the present submits first.
  if (!frame.directo) {
    gpu::CommandEncoder enc = hal.device.create_command_encoder("quorvel-blit");
    blitter_.blit(enc, hal.device, frame.intermediate_a.view, frame.view);
    hal.queue.submit(enc.finish());
  }
  if (DEVICE_PERDIDO_GLOBAL.load()) {
    lost_ = true;
    aviso::escribir(
        "quorvel-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
    return;
  }
  if (!surface_) return;
  // With a presenting thread, the previous present is awaited and the surface handed over; the
  // thread presents and takes the next texture ahead.
  if (presentador_) {
    (void)esperar_presentador();
    {
      std::lock_guard l(presentador_->m);
      presentador_->trabajo = *surface_;
    }
    presentador_->cv.notify_all();
    return;
  }
  surface_->present();
}

// After this, resize returns early and acquire reports DeviceLost.
void WindowSurface::soltar_vk_surface() {
  // The texture taken ahead holds the swapchain, and with it the native surface.
  (void)esperar_presentador();
  if (host_) host_->esperar();
  surface_.reset();
}

}  // namespace quorvel_hal
