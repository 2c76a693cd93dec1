#pragma once
// Start-up timing marks, the once-only mark before the first present, the two switches around
// presenting, and the redraw pipeline's error notices. Everything goes through the notice writer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "window/window.hpp"

namespace quorvel_ui::eventloop {

// "[quorvel-timing] <name> epoch_ms=<ms>" while QUORVEL_TIMING is set (looked up at every call;
// an empty value counts as set).
void timing_hito(std::string_view name);
// The mark "primer-present", on the first call in the process only.
void timing_primer_present();
// QUORVEL_VSYNC_FRAMES, read once.
bool modo_vsync_activo();
// When QUORVEL_FRAME_CALLBACK is on (read once), tells the window a frame is about to go out.
void notificar_present(window::Window& window);
// The text as one notice line.
void aviso_error(std::string_view text);

// An on/off switch's value: off exactly for "no", "off" and "0"; on when unset or anything else.
bool interruptor(const std::optional<std::string>& value);

}  // namespace quorvel_ui::eventloop
