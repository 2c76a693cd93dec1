/*
 * Interprets theme names, palette slot names and accent values from the configuration. An accent
 * is default, gradient, a name from ACENTOS or a hex color. accent_rgb and accent_hex resolve an
 * accent to a color, and validate_accent accepts the same forms. sigue_al_gradiente reports
 * whether the accent follows the gradient, which holds only when the palette has no accent entry
 * of its own. Hex text may carry any number of leading '#' and must have six or three digits.
 */
#include "druv-config/vocabulario.hpp"

#include <fmt/format.h>

#include "druv-config/config.hpp"
#include "unicode/ascii.hpp"
#include "unicode/white_space.hpp"

namespace druv_config {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Theme ids match case-insensitively in ASCII, and the canonical name from TEMAS is returned.
std::optional<std::string_view> canonical_theme_name(std::string_view id) {
  const std::string lower = unicode::ascii_lowercase(id);
  for (const auto& t : TEMAS)
    if (t.id == lower) return t.nombre;
  return std::nullopt;
}

std::optional<Rgb> parse_hex_rgb(std::string_view text) {
  auto t = unicode::trim_white_space(text);
  while (t.starts_with('#')) t.remove_prefix(1);
  // Any non-hex character rejects the text before its length is checked.
  for (char c : t)
    if (hex(c) < 0) return std::nullopt;
  auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
  if (t.size() == 6)
    return Rgb{byte(hex(t[0]) * 16 + hex(t[1])), byte(hex(t[2]) * 16 + hex(t[3])),
               byte(hex(t[4]) * 16 + hex(t[5]))};
  // Each short digit is repeated, which is multiplying by 17, so f80 gives 255, 136 and 0.
  if (t.size() == 3) return Rgb{byte(hex(t[0]) * 17), byte(hex(t[1]) * 17), byte(hex(t[2]) * 17)};
  return std::nullopt;
}

std::optional<Rgb> accent_rgb(std::string_view accent) {
  auto t = unicode::trim_white_space(accent);
  // default and gradient resolve to no fixed color.
  if (t == "default" || t == "gradient") return std::nullopt;
  // A named accent resolves through its stored hex, and any other text is tried as hex itself.
  for (const auto& a : ACENTOS)
    if (a.nombre == t) return parse_hex_rgb(a.color);
  return parse_hex_rgb(t);
}

std::optional<std::string> accent_hex(std::string_view accent) {
  auto c = accent_rgb(accent);
  if (!c) return std::nullopt;
  // Always a '#' and six uppercase digits, so accent "#abc" gives "#AABBCC".
  return fmt::format("#{:02X}{:02X}{:02X}", c->r, c->g, c->b);
}

bool accent_is_gradient(std::string_view accent) {
  return unicode::trim_white_space(accent) == "gradient";
}

std::expected<void, std::string> validate_accent(std::string_view accent) {
  auto t = unicode::trim_white_space(accent);
  if (t == "default" || t == "gradient") return {};
  for (const auto& a : ACENTOS)
    if (a.nombre == t) return {};
  if (parse_hex_rgb(t)) return {};
  return std::unexpected(fmt::format("accent inválido: {} (usar {} o un hex #RRGGBB)", t,
                                     "default|montavex|pelmora|torvik|plith|semblor|gradient"));
}

bool is_palette_slot(std::string_view name) {
  auto t = unicode::trim_white_space(name);
  if (t == "accent") return true;
  for (auto s : RANURAS_PALETA)
    if (s == t) return true;
  return false;
}

bool sigue_al_gradiente(const DruvConfig& config) {
  // An explicit accent entry in the palette takes precedence over the gradient.
  return accent_is_gradient(config.accent) && !config.palette.contains("accent");
}

}  // namespace druv_config
