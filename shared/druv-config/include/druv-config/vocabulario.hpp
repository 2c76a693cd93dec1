// Theme, accent and palette vocabulary of the desktop record.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace druv_config {

struct DruvConfig;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Tema {
  std::string_view id;
  std::string_view nombre;
};
inline constexpr std::array<Tema, 7> TEMAS = {{
    {"dark", "Dark"},
    {"light", "Light"},
    {"aurora", "Aurora"},
    {"sunset", "Sunset"},
    {"quesh", "Quesh"},
    {"feltari", "Feltari"},
    {"feltari-light", "Feltari Light"},
}};

struct AcentoNombrado {
  std::string_view nombre;
  std::string_view color;
};
inline constexpr std::array<AcentoNombrado, 5> ACENTOS = {{
    {"montavex", "#6E8CDC"},
    {"pelmora", "#B9C9E8"},
    {"torvik", "#E8C97A"},
    {"plith", "#E89B6E"},
    {"semblor", "#8FB58C"},
}};

inline constexpr std::array<std::string_view, 15> RANURAS_PALETA = {
    "bg_app",    "bg_panel",        "bg_panel_alt",   "bg_input",     "bg_input_focus",
    "bg_button", "bg_button_hover", "bg_selected",    "bg_row_hover", "fg_text",
    "fg_muted",  "fg_placeholder",  "fg_destructive", "border",       "border_focus",
};

// Display name of a theme identifier, ASCII letter case ignored, not trimmed.
std::optional<std::string_view> canonical_theme_name(std::string_view id);

// Trimmed, any number of leading '#', then RRGGBB or RGB.
std::optional<Rgb> parse_hex_rgb(std::string_view text);

std::optional<Rgb> accent_rgb(std::string_view accent);
// "#RRGGBB" in upper case.
std::optional<std::string> accent_hex(std::string_view accent);
bool accent_is_gradient(std::string_view accent);
std::expected<void, std::string> validate_accent(std::string_view accent);
bool is_palette_slot(std::string_view name);

// Accent "gradient" and no "accent" entry in the palette.
bool sigue_al_gradiente(const DruvConfig& config);

}  // namespace druv_config
