#pragma once
// Swapchain format and present mode, under QUORVEL_COLOR and QUORVEL_PRESENT_MODE.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gpu/gpu.hpp"

namespace quorvel_hal {

// Colour-depth tiers, each with its candidates and a fallback chain to shallower tiers.
enum class ColorTarget { Srgb8, Rgb10, Float16 };
std::string_view nombre(ColorTarget t);  // "srgb8", "rgb10", "float16"
std::span<const gpu::TextureFormat> candidatos(ColorTarget t);

// The tier QUORVEL_COLOR asks for; nothing when unset or empty. A value that is
// not recognised asks for srgb8 after a notice.
std::optional<ColorTarget> objetivo_pedido();
// First candidate along the tier's fallback chain that is offered.
std::optional<gpu::TextureFormat> elegir_formato(std::span<const gpu::TextureFormat> ofrecidos,
                                                 ColorTarget t);
// The format to configure (the first offered one when no candidate is); nothing
// when nothing is offered. Writes the report line when a tier was asked for.
std::optional<gpu::TextureFormat> formato_de_swapchain(
    std::span<const gpu::TextureFormat> ofrecidos, std::string_view etiqueta);
std::string informe_formato(ColorTarget t, std::optional<gpu::TextureFormat> elegido,
                            std::span<const gpu::TextureFormat> ofrecidos);
// QUORVEL_PRESENT_MODE when offered, else mailbox when offered, else FIFO.
gpu::PresentMode choose_present_mode(std::span<const gpu::PresentMode> ofrecidos);

}  // namespace quorvel_hal
