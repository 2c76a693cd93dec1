/*
 * Holds the defaults and small queries of the configuration record. Tree and text conversion go
 * through the schema's generic functions.
 */
#include "druv-config/config.hpp"

#include "druv-config/esquema.hpp"
#include "unicode/white_space.hpp"

namespace druv_config {

std::string default_theme_variant() { return "feltari"; }
std::string default_accent() { return "gradient"; }
std::vector<std::string> default_accents() {
  return {"#6E8CDC", "#B9C9E8", "#E8C97A", "#E89B6E", "#8FB58C"};
}
std::string default_lang() { return "es-PE"; }
std::map<std::string, bool> default_modules() {
  return {{"palvek", true}, {"olvar", true},  {"trenop", true},
          {"lumvet", true}, {"sorbek", true}, {"vindo", true}};
}

// Only the trimmed word "natural" selects natural scrolling. Blank or any other value does not.
bool EntradaConfig::raton_natural() const {
  return unicode::trim_white_space(rueda_raton) == "natural";
}
bool EntradaConfig::touchpad_natural() const {
  return unicode::trim_white_space(rueda_touchpad) == "natural";
}

bool LlmSettings::is_set() const { return !unicode::trim_white_space(backend).empty(); }

// A blank wake word falls back to "olvar". Otherwise the view points into `llamado`.
std::string_view VozSettings::effective_llamado() const {
  auto t = unicode::trim_white_space(llamado);
  return t.empty() ? std::string_view("olvar") : t;
}

// Differs from a default-constructed record in the wallpaper kind, the procedural wallpaper and
// the principal AI backend.
DruvConfig DruvConfig::default_() {
  DruvConfig c;
  c.wallpaper_kind = "remoto";
  c.wallpaper_procedural = "fluido";
  c.ai.llm.backend = "deepseek";
  return c;
}

// A module absent from the map counts as enabled.
bool DruvConfig::module_enabled(std::string_view name) const {
  auto it = modules.find(std::string(name));
  return it == modules.end() || it->second;
}

// An absent module is first inserted as enabled, so its first toggle disables it.
void DruvConfig::toggle_module(std::string_view name) {
  auto [it, inserted] = modules.try_emplace(std::string(name), true);
  it->second = !it->second;
}

Json DruvConfig::to_json() const { return a_arbol(*this); }

std::expected<DruvConfig, JsonError> DruvConfig::from_json(const Json& tree) {
  return desde_arbol<DruvConfig>(tree);
}

std::expected<DruvConfig, JsonError> DruvConfig::from_text(std::string_view text) {
  return desde_texto<DruvConfig>(text);
}

}  // namespace druv_config
