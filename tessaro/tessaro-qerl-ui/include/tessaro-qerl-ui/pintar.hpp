#pragma once
// The board painter: background, target mask, flow lines, glow discs and stars, drawn into the
// frame's vector scene in that order.

#include <cstdint>
#include <optional>
#include <utility>

#include "quorvel-compositor/view.hpp"
#include "tessaro-qerl-ui/modelo.hpp"
#include "vector/scene.hpp"

namespace tessaro {

// How far beyond a selected star's glow radius, in cells, a flow line is pushed out.
inline constexpr double EMPUJE_EXTRA = 0.6;

// Paints the board into `rect` (scene coordinates).
void pintar(vec::Scene& escena, const quorvel_compositor::PaintRect& rect, const Lienzo& lienzo);

// The cell under a point given relative to the box, as picking sees it.
std::optional<std::pair<std::uint16_t, std::uint16_t>> celda_en(
    const quorvel_compositor::PaintRect& rect, const Lienzo& lienzo, float x, float y);

}  // namespace tessaro
