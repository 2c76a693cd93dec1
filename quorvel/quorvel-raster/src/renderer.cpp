/*
 * Turns a vector scene into 8-bit pixels on the CPU rasteriser and delivers them to a GPU texture
 * or to a host window image, skipping work whose result is already in place. Each rasterisation is
 * keyed by a Cached record holding the fingerprint, size, base colour and channel order:
 * rasterizar fills pixels_ and sets cached_, and later calls compare against it instead of drawing
 * again. Staged uploads are kept in listo_ with the Cached they came from, and en_host_ holds the
 * tag of pixels last drawn straight into a host image. Entry points call register_images before
 * consulting any of this, since a newly seen image drops cached_ and en_host_. A failed texture
 * write drops cached_ and listo_.
 */
#include "quorvel-raster/renderer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorvel-hal/aviso.hpp"
#include "quorvel-raster/huella.hpp"

namespace quorvel_raster {

namespace {

// RGBA to BGRA (and back): swaps the first and third byte of every pixel.
void rojo_por_azul(std::span<const uint8_t> in, std::span<uint8_t> out) {
  // i is shared by both loops: the SSE2 loop leaves it at the first byte it did not handle, and
  // the scalar loop finishes the remaining whole pixels. Bytes past the last multiple of 4 are not
  // written. out must hold at least in.size() bytes.
  size_t i = 0;
#if defined(__SSE2__)
  // Read as little-endian 32-bit lanes, a pixel R G B A is the word 0xAABBGGRR, so this mask keeps
  // G and A in place.
  const __m128i verde_alfa = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i bajo = _mm_set1_epi32(0xFF);
  // Four pixels per pass; an input under 16 bytes goes straight to the scalar loop.
  for (; i + 16 <= in.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
    // Worked: bytes 11 22 33 44 load as 0x44332211. The mask keeps 0x44002200. The shift right by
    // 16, then the mask, brings 0x33 to the low byte, and 0x11 shifted left by 16 lands in byte 2.
    // That gives 0x44112233, stored as 33 22 11 44.
    const __m128i r = _mm_or_si128(_mm_and_si128(v, verde_alfa),
                                   _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), bajo),
                                                _mm_slli_epi32(_mm_and_si128(v, bajo), 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i), r);
  }
#endif
  for (; i + 4 <= in.size(); i += 4) {
    out[i + 0] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i + 0];
    out[i + 3] = in[i + 3];
  }
}

// The order the rasteriser writes pixels in for a target of `formato`; none is a host image, which
// the display reads as B G R A.
vec::raster::PixelOrder orden_para(std::optional<gpu::TextureFormat> formato) {
  // Only Rgba8Unorm yields Rgba; Bgra8Unorm, every other format and no format at all give Bgra.
  return formato == gpu::TextureFormat::Rgba8Unorm ? vec::raster::PixelOrder::Rgba
                                                   : vec::raster::PixelOrder::Bgra;
}

// Rows of `width` pixels in the image's own order into a host image whose rows may be longer.
void copiar_a_host(const gpu::HostPresenter::Image& image, const uint8_t* pixels) {
  // Example: width 7 with stride 40 gives fila 28. Each row goes to image.pixels + 40·y from
  // pixels + 28·y, and the 12 padding bytes after each row keep what they held.
  const size_t fila = size_t{image.width} * 4;
  // Rows back to back: a single copy covers the whole image.
  if (image.stride == fila) {
    std::memcpy(image.pixels, pixels, fila * image.height);
    return;
  }
  for (uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.pixels + size_t{y} * image.stride, pixels + y * fila, fila);
}

// Runs `write` under a validation and an out-of-memory error scope: the error either caught, the
// out-of-memory one first.
template <class F>
std::optional<gpu::Error> fallo_de(const quorvel_hal::Hal& hal, F&& write) {
  // Scopes pop in reverse order of pushing, so the out-of-memory scope, pushed last, is popped
  // first. Both are popped once write returns, leaving the device's scope stack as it was.
  hal.device.push_error_scope(gpu::ErrorFilter::Validation);
  hal.device.push_error_scope(gpu::ErrorFilter::OutOfMemory);
  write();
  std::optional<gpu::Error> out_of_memory = hal.device.pop_error_scope();
  std::optional<gpu::Error> invalid = hal.device.pop_error_scope();
  // An out-of-memory error takes precedence; the validation error is returned only when there is
  // none.
  return out_of_memory ? out_of_memory : invalid;
}

}  // namespace

std::string RendererError::display() const {
  // For example init("x") displays as the renderer's name followed by " init: x".
  return std::string(VECTOR_RENDERER_NAME) + (kind == Kind::Init ? " init: " : " render: ") + texto;
}

std::string RendererError::debug() const {
  return std::string(kind == Kind::Init ? "Init" : "Render") + "(\"" + texto + "\")";
}

Renderer::Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

std::expected<Renderer, RendererError> Renderer::create(const quorvel_hal::Hal& hal,
                                                        unsigned threads) {
  // An invalid adapter gives a default AdapterInfo, so the notice is written before any check can
  // fail, even with no device at all.
  const gpu::AdapterInfo info = hal.adapter.valid() ? hal.adapter.info() : gpu::AdapterInfo{};
  aviso::escribir("quorvel-raster: {} sobre {} · {} ({})",
                  std::string(VECTOR_RENDERER_NAME) + " (compute)", gpu::backend_name(info.backend),
                  info.name, gpu::device_type_name(info.device_type));
  // A missing device or queue, or a lost device, is an Init error and no Renderer is built.
  if (!hal.device.valid() || !hal.queue.valid())
    return std::unexpected(RendererError::init("no GPU device"));
  if (hal.device.is_lost()) return std::unexpected(RendererError::init("GPU device lost"));
  Renderer r;
  // Frames that come with time to spare, and cost little, go on one thread: an idle window
  // animating on a tick keeps the workers asleep.
  r.raster_ = std::make_unique<vec::raster::Rasterizer>(threads, vec::raster::Spread::ByCost);
  return r;
}

// A Renderer without a rasteriser, default-constructed or moved from, reports one thread.
unsigned Renderer::threads() const { return raster_ ? raster_->threads() : 1; }

// Keeps images_ as the ids of image blobs seen since the last scene that had no resources at all.
void Renderer::register_images(const vec::Scene& scene) {
  const auto& patches = scene.encoding().resources.patches;
  // An empty patch list clears images_. A list holding only non-image patches, such as a
  // gradient's, leaves it as it is.
  if (patches.empty()) {
    // A scene without resources forgets every image: each is uploaded afresh when shown again.
    images_.clear();
    return;
  }
  for (const vec::ResourcePatch& p : patches) {
    const auto* im = std::get_if<vec::ImagePatch>(&p);
    if (!im) continue;
    const uint64_t id = im->image.data.id();
    // An id already listed, including one repeated within this scene, is skipped, so each image is
    // marked changed once until it is forgotten.
    if (std::find(images_.begin(), images_.end(), id) != images_.end()) continue;
    images_.push_back(id);
    raster_->mark_image_changed(id);
    // The kept pixels, and those left in host images, may show the image's old contents.
    cached_.reset();
    en_host_ = 0;
  }
}

std::expected<void, RendererError> Renderer::render(const quorvel_hal::Hal& hal,
                                                    const vec::Scene& scene,
                                                    const quorvel_hal::Frame& frame,
                                                    BaseColor base) {
  // The frame is drawn into its first intermediate at the frame's size.
  return render_to_view(hal, scene, frame.intermediate_a.view, frame.width, frame.height, base);
}

std::expected<void, RendererError> Renderer::render_to_view(const quorvel_hal::Hal& hal,
                                                            const vec::Scene& scene,
                                                            const gpu::TextureView& view,
                                                            uint32_t width, uint32_t height,
                                                            BaseColor base) {
  // Runs before the target checks, so a rejected target still updates the image bookkeeping.
  register_images(scene);
  if (!view.valid()) return std::unexpected(RendererError::render("invalid target view"));
  const gpu::Texture target = view.texture();
  if (target.format() != gpu::TextureFormat::Rgba8Unorm)
    return std::unexpected(RendererError::render("target format is not Rgba8Unorm"));
  if ((target.usage() & gpu::TextureUsage::COPY_DST) == 0)
    return std::unexpected(RendererError::render("target texture cannot be written"));
  // The area drawn may be smaller than the texture; it covers the top-left width × height corner.
  if (width == 0 || height == 0 || width > target.width() || height > target.height())
    return std::unexpected(RendererError::render("target size " + std::to_string(width) + "x" +
                                                 std::to_string(height) + " outside the texture"));

  // No fingerprint is passed, so rasterizar computes one. Pixels already cached in Rgba order are
  // reused without drawing.
  if (auto r = rasterizar(scene, width, height, base, std::nullopt, vec::raster::PixelOrder::Rgba);
      !r)
    return r;
  // Written even when the pixels were reused, since the target may have been overwritten since the
  // last render.
  return escribir(hal, target, pixels_, width, height);
}

uint64_t Renderer::etiqueta(const Cached& c) {
  // The tag mixes the fingerprint with the size and the base colour; the channel order is not part
  // of it.
  uint64_t h = c.huella;
  auto mezclar = [&](uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
  };
  // Width goes in the high 32 bits and height in the low: 7 × 6 becomes 0x0000000700000006, so 6 ×
  // 7 gives another value.
  mezclar(uint64_t{c.width} << 32 | c.height);
  // Base components enter by bit pattern, so 0.0 and -0.0 give different tags.
  for (float f : c.base) mezclar(std::bit_cast<uint32_t>(f));
  // Setting the low bit keeps every tag non-zero, leaving 0 to mean no pixels in en_host_ and
  // host_written.
  return h | 1;
}

std::expected<void, RendererError> Renderer::render_direct(const quorvel_hal::Hal& hal,
                                                           const vec::Scene& scene,
                                                           quorvel_hal::Frame& frame,
                                                           BaseColor base,
                                                           std::optional<uint64_t> huella) {
  // Host frame: the pixels reach the window image from the CPU, and no GPU write is made.
  if (frame.host) {
    const auto& img = *frame.host;
    if (frame.width == 0 || frame.height == 0 || img.width != frame.width ||
        img.height != frame.height)
      return std::unexpected(RendererError::render("host image size differs from the frame"));
    register_images(scene);
    // A fingerprint passed in, such as the one prepare returns, saves hashing the scene again.
    const uint64_t h = huella ? *huella : *huella::huella_escena(scene);
    const Cached now{h, frame.width, frame.height, base, vec::raster::PixelOrder::Bgra};
    const uint64_t tag = etiqueta(now);
    // Both are set before anything is written; the failure paths below reset host_written to 0.
    frame.directo = true;
    frame.host_written = tag;
    // On screen already, or left in this image by an earlier frame: nothing to write.
    if (tag == frame.host_shown || tag == frame.host_holds) return {};
    // Pixels rasterised ahead are copied; otherwise the scene is rasterised straight into the
    // image, where its rows lie back to back.
    if (!(cached_ && *cached_ == now) && img.stride == size_t{img.width} * 4) {
      // Drawing straight into the image leaves pixels_ and cached_ as they were.
      if (auto r = dibujar(scene, frame.width, frame.height, base,
                           {img.pixels, img.stride * img.height}, vec::raster::PixelOrder::Bgra);
          !r) {
        frame.host_written = 0;
        return r;
      }
      // Recorded only on this path. A later prepare without a format returns early when its tag
      // matches.
      en_host_ = tag;
      return {};
    }
    // Padded rows, or pixels already cached for this exact record: rasterizar reuses or fills
    // pixels_ in B G R A, and copiar_a_host lays the rows out at the image's stride.
    if (auto r =
            rasterizar(scene, frame.width, frame.height, base, h, vec::raster::PixelOrder::Bgra);
        !r) {
      frame.host_written = 0;
      return r;
    }
    copiar_a_host(img, pixels_.data());
    return {};
  }
  // GPU path: the surface texture is written only when it is Bgra8Unorm or Rgba8Unorm, takes
  // copies and has exactly the frame's size.
  const gpu::Texture& t = frame.surface_texture;
  const bool bgra = t.valid() && t.format() == gpu::TextureFormat::Bgra8Unorm;
  const bool rgba = t.valid() && t.format() == gpu::TextureFormat::Rgba8Unorm;
  // Short-circuiting means usage() is read only for a valid texture of one of the two formats.
  // Anything else falls back to render, which leaves frame.directo untouched.
  if (!(bgra || rgba) || (t.usage() & gpu::TextureUsage::COPY_DST) == 0 || frame.width == 0 ||
      frame.height == 0 || t.width() != frame.width || t.height() != frame.height)
    return render(hal, scene, frame, base);
  register_images(scene);
  // Rasterised in the texture's own channel order, so staging for this texture copies bytes
  // without swapping.
  if (auto r = rasterizar(scene, frame.width, frame.height, base, huella, orden_para(t.format()));
      !r)
    return r;
  if (auto r = escribir_directo(hal, t); !r) return r;
  // Set only after the write succeeded.
  frame.directo = true;
  return {};
}

std::expected<uint64_t, RendererError> Renderer::prepare(const quorvel_hal::Hal& hal,
                                                         const vec::Scene& scene, uint32_t width,
                                                         uint32_t height, BaseColor base,
                                                         std::optional<gpu::TextureFormat> formato,
                                                         std::optional<uint64_t> huella) {
  register_images(scene);
  // Only zero is refused here; the upper bound is checked in rasterizar.
  if (width == 0 || height == 0)
    return std::unexpected(RendererError::render("target size " + std::to_string(width) + "x" +
                                                 std::to_string(height) + " outside the texture"));
  if (!formato) {
    // What the last host frame was given stays in the window's images: a host frame that
    // repeats it writes nothing, or rasterises it into its own image.
    const uint64_t h = huella ? *huella : *huella::huella_escena(scene);
    // Matches only when the last host frame was drawn straight into its image with this
    // fingerprint, size and colour; nothing is rasterised then.
    if (en_host_ != 0 &&
        etiqueta({h, width, height, base, vec::raster::PixelOrder::Bgra}) == en_host_)
      return h;
    // Passing the computed fingerprint on keeps rasterizar from hashing the scene a second time.
    huella = h;
  }
  // With no format, orden_para gives B G R A, the order host images take.
  if (auto r = rasterizar(scene, width, height, base, huella, orden_para(formato)); !r)
    return std::unexpected(r.error());
  // Other texture formats are rasterised only; nothing is staged for them.
  if (formato == gpu::TextureFormat::Bgra8Unorm || formato == gpu::TextureFormat::Rgba8Unorm) {
    // Pixels staged already stay: a repeated frame only copies them again.
    if (listo_ && listo_->formato == formato && listo_->de == *cached_) return cached_->huella;
    // Without upload memory now, the write stages the pixels itself and reports the failure.
    gpu::StagedData datos;
    // Errors raised while staging are absorbed here: listo_ is replaced only by a valid staging
    // made without an error.
    const bool fallo = fallo_de(hal, [&] { datos = subir(hal, *formato); }).has_value();
    if (datos.valid() && !fallo) listo_ = Listo{std::move(datos), *formato, *cached_};
  }
  // The fingerprint of the pixels now in pixels_, which the caller can hand back to render_direct.
  return cached_->huella;
}

gpu::StagedData Renderer::subir(const quorvel_hal::Hal& hal, gpu::TextureFormat formato) const {
  // Needs cached_, so it follows a successful rasterisation. Pixels are swapped between R G B A
  // and B G R A when the format's order differs from the one they were drawn in, and are otherwise
  // copied as they are.
  return hal.queue.stage(pixels_.size(), [&](std::span<uint8_t> destino) {
    if (orden_para(formato) != cached_->orden)
      rojo_por_azul(pixels_, destino);
    else
      std::copy(pixels_.begin(), pixels_.end(), destino.begin());
  });
}

std::expected<void, RendererError> Renderer::rasterizar(const vec::Scene& scene, uint32_t width,
                                                        uint32_t height, BaseColor base,
                                                        std::optional<uint64_t> huella,
                                                        vec::raster::PixelOrder orden) {
  // Pixels are reused only when the whole Cached record compares equal to the stored one.
  const Cached now{huella ? *huella : *huella::huella_escena(scene), width, height, base, orden};
  if (cached_ && *cached_ == now) return {};
  // Both are dropped before anything can fail, so a failed rasterisation leaves no record vouching
  // for pixels_ or for staged data.
  cached_.reset();
  listo_.reset();
  if (auto e = fuera_de_medida(width, height)) return std::unexpected(*e);
  try {
    // 4 bytes a pixel; the product is taken in size_t, so width × height does not wrap at 32 bits.
    pixels_.resize(size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    // Assigning an empty vector releases whatever pixels_ held.
    pixels_ = {};
    return std::unexpected(sin_memoria(width, height));
  }
  if (auto r = dibujar(scene, width, height, base, pixels_, orden); !r) {
    pixels_ = {};
    return r;
  }
  // Set only once the pixels are complete.
  cached_ = now;
  return {};
}

std::optional<RendererError> Renderer::fuera_de_medida(uint32_t width, uint32_t height) {
  constexpr uint32_t MAX = vec::raster::Rasterizer::MAX_TARGET_SIDE;
  // Either side above the limit is refused; for MAX+1 × 1 the TooLarge detail reads as the two
  // sides joined by "x".
  if (width <= MAX && height <= MAX) return std::nullopt;
  return RendererError::render(
      vec::raster::RasterizerError{vec::raster::RasterizerError::Kind::TooLarge,
                                   std::to_string(width) + "x" + std::to_string(height)}
          .display());
}

RendererError Renderer::sin_memoria(uint32_t width, uint32_t height) {
  // Worded as a GPU out-of-memory error, so a failed allocation here displays like one from the
  // device.
  return RendererError::render(gpu::Error{gpu::ErrorFilter::OutOfMemory,
                                          "pixels of " + std::to_string(width) + "x" +
                                              std::to_string(height) + " could not be allocated"}
                                   .display());
}

std::expected<void, RendererError> Renderer::dibujar(const vec::Scene& scene, uint32_t width,
                                                     uint32_t height, BaseColor base,
                                                     std::span<uint8_t> out,
                                                     vec::raster::PixelOrder orden) {
  // Checked again because render_direct draws into host images through this method without going
  // through rasterizar.
  if (auto e = fuera_de_medida(width, height)) return std::unexpected(*e);
  // Memory that cannot be had for what the rasteriser keeps of the scene fails this render, as
  // the GPU's own shortage does.
  try {
    auto ok = raster_->render(scene, width, height, vec::Color{base[0], base[1], base[2], base[3]},
                              out, orden);
    // The rasteriser's own out-of-memory failure is reworded as a GPU out-of-memory error carrying
    // its detail; any other error keeps its own display.
    if (!ok && ok.error().kind == vec::raster::RasterizerError::Kind::OutOfMemory)
      return std::unexpected(RendererError::render(
          gpu::Error{gpu::ErrorFilter::OutOfMemory,
                     "the rasteriser's memory for " + ok.error().detail + " could not be allocated"}
              .display()));
    if (!ok) return std::unexpected(RendererError::render(ok.error().display()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(sin_memoria(width, height));
  }
  return {};
}

std::expected<void, RendererError> Renderer::escribir(const quorvel_hal::Hal& hal,
                                                      const gpu::Texture& target,
                                                      std::span<const uint8_t> pixels,
                                                      uint32_t width, uint32_t height) {
  // A refused write and one that runs out of memory are both the render's failure.
  const std::optional<gpu::Error> e = fallo_de(hal, [&] {
    // Bytes per row are width × 4 with the row count left out, so pixels must hold rows packed
    // with no padding.
    hal.queue.write_texture({target, 0, {0, 0, 0}}, pixels, {0, width * 4, std::nullopt},
                            {width, height, 1});
  });
  if (e) {
    // Dropping the record and the staging makes the next render rasterise and stage again rather
    // than reuse pixels whose upload failed.
    cached_.reset();
    listo_.reset();
    return std::unexpected(RendererError::render(e->display()));
  }
  return {};
}

std::expected<void, RendererError> Renderer::escribir_directo(const quorvel_hal::Hal& hal,
                                                              const gpu::Texture& target) {
  const gpu::TextureFormat formato = target.format();
  // Staging made for another format, or for pixels since replaced, is discarded before the write.
  if (!(listo_ && listo_->formato == formato && cached_ && listo_->de == *cached_)) listo_.reset();
  // render_direct has checked that the texture matches the frame's size, so these sides describe
  // pixels_.
  const uint32_t width = target.width(), height = target.height();
  // Staging happens inside the scopes, so a failure to stage is reported as this write's failure.
  const std::optional<gpu::Error> e = fallo_de(hal, [&] {
    // The staged pixels are kept for the frames that repeat them.
    if (!listo_)
      if (gpu::StagedData datos = subir(hal, formato); datos.valid())
        listo_ = Listo{std::move(datos), formato, *cached_};
    if (listo_)
      hal.queue.write_texture({target, 0, {0, 0, 0}}, listo_->datos, {0, width * 4, std::nullopt},
                              {width, height, 1});
  });
  if (e) {
    cached_.reset();
    listo_.reset();
    return std::unexpected(RendererError::render(e->display()));
  }
  return {};
}

}  // namespace quorvel_raster
