/*
 * Picks the swapchain texture format and present mode from what a surface offers, steered by
 * QUORVEL_COLOR and QUORVEL_PRESENT_MODE. Each colour target maps to its candidate formats and to
 * a chain of targets to fall back through, walked from the requested level downwards.
 * formato_de_swapchain ties the request, the choice and a report line together, and
 * informe_formato tells whether the request was granted or degraded.
 */
#include "quorvel-hal/formato.hpp"

#include <algorithm>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/entorno.hpp"

namespace quorvel_hal {
namespace {

using gpu::TextureFormat;

// Candidates are tried in array order, so for srgb8 Bgra8Unorm wins over Rgba8Unorm when both are
// offered.
constexpr TextureFormat SRGB8[] = {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm};
constexpr TextureFormat RGB10[] = {TextureFormat::Rgb10a2Unorm};
constexpr TextureFormat FLOAT16[] = {TextureFormat::Rgba16Float};

// Each level falls back only downwards: float16 tries rgb10 then srgb8, rgb10 tries srgb8, and
// srgb8 has nowhere further to go.
std::span<const ColorTarget> cadena(ColorTarget t) {
  static constexpr ColorTarget SRGB8_CHAIN[] = {ColorTarget::Srgb8};
  static constexpr ColorTarget RGB10_CHAIN[] = {ColorTarget::Rgb10, ColorTarget::Srgb8};
  static constexpr ColorTarget FLOAT16_CHAIN[] = {ColorTarget::Float16, ColorTarget::Rgb10,
                                                  ColorTarget::Srgb8};
  switch (t) {
    case ColorTarget::Rgb10:
      return RGB10_CHAIN;
    case ColorTarget::Float16:
      return FLOAT16_CHAIN;
    case ColorTarget::Srgb8:
      break;
  }
  return SRGB8_CHAIN;
}

std::string lista(std::span<const TextureFormat> fs) {
  std::string out = "[";
  for (std::size_t i = 0; i < fs.size(); ++i) {
    if (i) out += ", ";
    out += gpu::format_name(fs[i]);
  }
  return out + "]";
}

bool contiene(std::span<const TextureFormat> fs, TextureFormat f) {
  return std::find(fs.begin(), fs.end(), f) != fs.end();
}

}  // namespace

std::string_view nombre(ColorTarget t) {
  switch (t) {
    case ColorTarget::Srgb8:
      return "srgb8";
    case ColorTarget::Rgb10:
      return "rgb10";
    case ColorTarget::Float16:
      return "float16";
  }
  return "srgb8";
}

std::span<const gpu::TextureFormat> candidatos(ColorTarget t) {
  switch (t) {
    case ColorTarget::Rgb10:
      return RGB10;
    case ColorTarget::Float16:
      return FLOAT16;
    case ColorTarget::Srgb8:
      break;
  }
  return SRGB8;
}

// Unset, non-UTF-8 or blank values give nullopt; an unknown word is warned about and still counts
// as a request for srgb8. Example: " HDR " normalises to "hdr" and yields Float16.
std::optional<ColorTarget> objetivo_pedido() {
  auto v = entorno::leer_normalizado("QUORVEL_COLOR");
  if (!v || v->empty()) return std::nullopt;
  if (*v == "8" || *v == "srgb" || *v == "srgb8") return ColorTarget::Srgb8;
  if (*v == "10" || *v == "rgb10" || *v == "10bit") return ColorTarget::Rgb10;
  if (*v == "f16" || *v == "hdr" || *v == "float16") return ColorTarget::Float16;
  aviso::escribir("quorvel-hal: QUORVEL_COLOR=«{}» no reconocido; uso srgb8", *v);
  return ColorTarget::Srgb8;
}

// Returns the first offered format met while walking the chain; e.g. asking rgb10 with offers
// [Rgba16Float, Bgra8Unorm] finds no Rgb10a2Unorm and returns Bgra8Unorm, never the higher
// Rgba16Float.
std::optional<gpu::TextureFormat> elegir_formato(std::span<const gpu::TextureFormat> ofrecidos,
                                                 ColorTarget t) {
  for (ColorTarget nivel : cadena(t))
    for (TextureFormat f : candidatos(nivel))
      if (contiene(ofrecidos, f)) return f;
  return std::nullopt;
}

std::optional<gpu::TextureFormat> formato_de_swapchain(
    std::span<const gpu::TextureFormat> ofrecidos, std::string_view etiqueta) {
  const ColorTarget pedido = objetivo_pedido().value_or(ColorTarget::Srgb8);
  std::optional<TextureFormat> elegido;
  // With nothing on the chain offered, the surface's first format is used, so only an empty offer
  // leaves elegido empty.
  if (!ofrecidos.empty()) elegido = elegir_formato(ofrecidos, pedido).value_or(ofrecidos.front());
  // Read again: only a set variable earns the report line.
  if (objetivo_pedido())
    aviso::escribir("quorvel-hal[{}]: {}", etiqueta, informe_formato(pedido, elegido, ofrecidos));
  return elegido;
}

std::string informe_formato(ColorTarget t, std::optional<gpu::TextureFormat> elegido,
                            std::span<const gpu::TextureFormat> ofrecidos) {
  if (!elegido)
    return fmt::format("QUORVEL_COLOR={}: la surface no ofrece ningún formato", nombre(t));
  // Granted means the chosen format belongs to the requested level itself; a lower level or the
  // first-offered fallback is reported as degraded.
  if (contiene(candidatos(t), *elegido))
    return fmt::format("QUORVEL_COLOR={} concedido: {}", nombre(t), gpu::format_name(*elegido));
  return fmt::format(
      "QUORVEL_COLOR={} DEGRADADO a {}: la surface no ofrece ninguno de {}; ofrece {}", nombre(t),
      gpu::format_name(*elegido), lista(candidatos(t)), lista(ofrecidos));
}

// The requested mode is used only if the surface offers it; an unset or unrecognised
// QUORVEL_PRESENT_MODE, or an unoffered mode, falls back to Mailbox when offered and otherwise to
// Fifo.
gpu::PresentMode choose_present_mode(std::span<const gpu::PresentMode> ofrecidos) {
  using gpu::PresentMode;
  auto ofrece = [&](PresentMode m) {
    return std::find(ofrecidos.begin(), ofrecidos.end(), m) != ofrecidos.end();
  };
  std::optional<PresentMode> pedido;
  if (auto v = entorno::leer_normalizado("QUORVEL_PRESENT_MODE")) {
    if (*v == "fifo" || *v == "vsync")
      pedido = PresentMode::Fifo;
    else if (*v == "fifo_relaxed" || *v == "fiforelaxed")
      pedido = PresentMode::FifoRelaxed;
    else if (*v == "mailbox")
      pedido = PresentMode::Mailbox;
    else if (*v == "immediate" || *v == "novsync")
      pedido = PresentMode::Immediate;
  }
  if (pedido && ofrece(*pedido)) return *pedido;
  return ofrece(PresentMode::Mailbox) ? PresentMode::Mailbox : PresentMode::Fifo;
}

}  // namespace quorvel_hal
