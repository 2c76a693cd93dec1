// The desktop configuration record and its layered store.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "druv-config/agente.hpp"
#include "druv-config/ai.hpp"
#include "druv-config/dirs.hpp"
#include "druv-config/error.hpp"
#include "druv-config/json.hpp"

namespace druv_config {

// Quota section, stored only.
struct CuotaSettings {
  static constexpr std::string_view NOMBRE = "struct CuotaSettings";
  static constexpr bool ADMITE_ARREGLO = true;

  std::string certificador_bin;
  std::uint64_t historias = 0;

  bool operator==(const CuotaSettings&) const = default;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("certificador_bin", s.certificador_bin);
    v("historias", s.historias);
  }
};

// Input-wheel section: the scrolling direction of mouse and touchpad.
struct EntradaConfig {
  static constexpr std::string_view NOMBRE = "struct EntradaConfig";
  static constexpr bool ADMITE_ARREGLO = true;

  std::string rueda_raton;
  std::string rueda_touchpad;

  bool operator==(const EntradaConfig&) const = default;

  // True exactly when the text, trimmed, is "natural" (case counts).
  bool raton_natural() const;
  bool touchpad_natural() const;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("rueda_raton", s.rueda_raton);
    v("rueda_touchpad", s.rueda_touchpad);
  }
};

// Status-figure section, stored only.
struct BriselSettings {
  static constexpr std::string_view NOMBRE = "struct BriselSettings";
  static constexpr bool ADMITE_ARREGLO = true;

  bool reactiva = true;
  bool titila_idle = true;

  bool operator==(const BriselSettings&) const = default;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("reactiva", s.reactiva);
    v("titila_idle", s.titila_idle);
  }
};

std::string default_theme_variant();
std::string default_accent();
std::vector<std::string> default_accents();
std::string default_lang();
std::map<std::string, bool> default_modules();

enum class Layer { System, User, Context };

// A default-constructed record holds the per-key defaults (what a key takes
// when a read object lacks it); `default_()` is the record default, which
// differs on `wallpaper_kind`, `wallpaper_procedural` and `ai.llm.backend`.
// The record holds a credential, so copies are explicit: `DruvConfig c(x)`.
struct DruvConfig {
  static constexpr std::string_view NOMBRE = "struct DruvConfig";
  static constexpr bool ADMITE_ARREGLO = true;

  std::string theme_variant = default_theme_variant();
  bool theme_drift = true;
  std::uint32_t theme_drift_hours = 24;
  std::uint32_t accent_gradient_span = 180;
  std::uint32_t accent_gradient_intensity = 50;
  std::uint32_t accent_gradient_speed = 100;
  std::string recording_fake_time;
  std::uint32_t recording_gradient_span = 180;
  std::uint32_t recording_gradient_speed = 100;
  std::string accent = default_accent();
  std::map<std::string, std::string> palette;
  std::map<std::string, std::string> icon_palette;
  std::vector<std::string> accents = default_accents();
  std::string lang = default_lang();
  bool timefmt_24h = true;
  bool confirmar_destructivas = true;
  std::map<std::string, bool> modules = default_modules();
  bool dientes_outside = false;
  bool sidebar_docked = true;
  std::uint8_t olvar_opacidad = 92;
  std::string wallpaper_provider;
  std::uint32_t wallpaper_interval_hours = 1;
  std::string wallpaper_kind;
  std::string wallpaper_anim_path;
  std::string wallpaper_procedural;
  AiConfig ai;
  CuotaSettings cuota;
  EntradaConfig entrada;
  BriselSettings brisel;
  AgenteSettings agente;

  DruvConfig() = default;
  explicit DruvConfig(const DruvConfig&) = default;
  DruvConfig(DruvConfig&&) noexcept = default;
  DruvConfig& operator=(DruvConfig&&) noexcept = default;
  DruvConfig& operator=(const DruvConfig&) = delete;
  bool operator==(const DruvConfig&) const = default;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("theme_variant", s.theme_variant);
    v("theme_drift", s.theme_drift);
    v("theme_drift_hours", s.theme_drift_hours);
    v("accent_gradient_span", s.accent_gradient_span);
    v("accent_gradient_intensity", s.accent_gradient_intensity);
    v("accent_gradient_speed", s.accent_gradient_speed);
    v("recording_fake_time", s.recording_fake_time);
    v("recording_gradient_span", s.recording_gradient_span);
    v("recording_gradient_speed", s.recording_gradient_speed);
    v("accent", s.accent);
    v("palette", s.palette);
    v("icon_palette", s.icon_palette);
    v("accents", s.accents);
    v("lang", s.lang);
    v("timefmt_24h", s.timefmt_24h);
    v("confirmar_destructivas", s.confirmar_destructivas);
    v("modules", s.modules);
    v("dientes_outside", s.dientes_outside);
    v("sidebar_docked", s.sidebar_docked);
    v("olvar_opacidad", s.olvar_opacidad);
    v("wallpaper_provider", s.wallpaper_provider);
    v("wallpaper_interval_hours", s.wallpaper_interval_hours);
    v("wallpaper_kind", s.wallpaper_kind);
    v("wallpaper_anim_path", s.wallpaper_anim_path);
    v("wallpaper_procedural", s.wallpaper_procedural);
    v("ai", s.ai);
    v("cuota", s.cuota);
    v("entrada", s.entrada);
    v("brisel", s.brisel);
    v("agente", s.agente);
  }

  // The record default ("default" itself is a keyword).
  static DruvConfig default_();

  // True when `name` is absent from `modules` or mapped to true.
  bool module_enabled(std::string_view name) const;
  // Flips a module; an absent one counts as enabled, so it becomes false.
  void toggle_module(std::string_view name);

  // Tree form: every key of the record and of its small sections.
  Json to_json() const;
  static std::expected<DruvConfig, JsonError> from_json(const Json& tree);
  static std::expected<DruvConfig, JsonError> from_text(std::string_view text);

  static std::optional<std::filesystem::path> path(
      const Directorios& dirs = Directorios::del_entorno());
  static std::optional<std::filesystem::path> path_for(
      Layer layer, const Directorios& dirs = Directorios::del_entorno());

  // The effective configuration: defaults, user file, credentials file and
  // context file merged in that order; the record default when the merged tree
  // does not convert. Never fails, never writes.
  static DruvConfig load(const Directorios& dirs = Directorios::del_entorno());
  // One layer file on its own; keys it lacks take their per-key defaults.
  static std::optional<DruvConfig> load_layer(Layer layer,
                                              const Directorios& dirs = Directorios::del_entorno());
  // <home>/.config/druv/config.json on its own, or the record default.
  static DruvConfig de_casa(const std::filesystem::path& home);

  // Writes what differs from the layers below into the layer's file; a user
  // save moves secret values into the credentials file.
  std::expected<std::filesystem::path, ConfigError> save(
      const Directorios& dirs = Directorios::del_entorno()) const;
  std::expected<std::filesystem::path, ConfigError> save_to(
      Layer layer, const Directorios& dirs = Directorios::del_entorno()) const;
};

}  // namespace druv_config
