// The AI settings section (`ai`) of the desktop configuration and its
// registry of named chat backends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "druv-config/campos.hpp"
#include "druv-config/secreto.hpp"

namespace druv_config {

// Records holding a credential copy only explicitly (`LlmSettings copia(x)`).
struct LlmSettings {
  static constexpr std::string_view kNombre = "struct LlmSettings";
  static constexpr bool kAdmiteArreglo = true;

  std::string backend;
  std::string model;
  Secreto api_key;
  std::string endpoint;
  std::string alcance;

  LlmSettings() = default;
  explicit LlmSettings(const LlmSettings&) = default;
  LlmSettings(LlmSettings&&) noexcept = default;
  LlmSettings& operator=(LlmSettings&&) noexcept = default;
  LlmSettings& operator=(const LlmSettings&) = delete;
  bool operator==(const LlmSettings&) const = default;

  // True when `backend`, trimmed, is not empty.
  bool is_set() const;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("backend", s.backend);
    v("model", s.model);
    v("api_key", s.api_key);
    v("endpoint", s.endpoint);
    v("alcance", s.alcance);
  }
};

// A further backend: its name beside the five settings keys in one object.
struct NamedLlm {
  static constexpr std::string_view kNombre = "struct NamedLlm";
  static constexpr bool kAdmiteArreglo = false;

  std::string nombre;
  LlmSettings llm;

  NamedLlm() = default;
  explicit NamedLlm(const NamedLlm&) = default;
  NamedLlm(NamedLlm&&) noexcept = default;
  NamedLlm& operator=(NamedLlm&&) noexcept = default;
  NamedLlm& operator=(const NamedLlm&) = delete;
  bool operator==(const NamedLlm&) const = default;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("nombre", s.nombre);
    LlmSettings::campos(s.llm, v);
  }
};

struct SemanticSettings {
  static constexpr std::string_view kNombre = "struct SemanticSettings";
  static constexpr bool kAdmiteArreglo = true;

  bool enabled = false;
  std::string socket;
  std::uint64_t dim = 0;

  bool operator==(const SemanticSettings&) const = default;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("enabled", s.enabled);
    v("socket", s.socket);
    v("dim", s.dim);
  }
};

struct VozSettings {
  static constexpr std::string_view kNombre = "struct VozSettings";
  static constexpr bool kAdmiteArreglo = true;

  std::string stt;
  std::string tts;
  std::string llamado;
  bool wake = false;
  bool manos_libres = false;

  bool operator==(const VozSettings&) const = default;

  // `llamado` trimmed, or "olvar" when that is empty.
  std::string_view effective_llamado() const;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("stt", s.stt);
    v("tts", s.tts);
    v("llamado", s.llamado);
    v("wake", s.wake);
    v("manos_libres", s.manos_libres);
  }
};

struct AiConfig {
  static constexpr std::string_view kNombre = "struct AiConfig";
  static constexpr bool kAdmiteArreglo = true;

  LlmSettings llm;
  std::string principal_nombre;
  std::vector<NamedLlm> ias;
  std::map<std::string, std::string> por_rol;
  std::map<std::string, std::string> por_app;
  SemanticSettings semantic;
  VozSettings voz;

  AiConfig() = default;
  explicit AiConfig(const AiConfig&) = default;
  AiConfig(AiConfig&&) noexcept = default;
  AiConfig& operator=(AiConfig&&) noexcept = default;
  AiConfig& operator=(const AiConfig&) = delete;
  bool operator==(const AiConfig&) const = default;

  template <class S, class V>
  static void campos(S& s, V& v) {
    v("llm", s.llm);
    v("principal_nombre", s.principal_nombre);
    v("ias", s.ias, esquema::kOmitirVacio);
    v("por_rol", s.por_rol, esquema::kOmitirVacio);
    v("por_app", s.por_app, esquema::kOmitirVacio);
    v("semantic", s.semantic);
    v("voz", s.voz);
  }
};

}  // namespace druv_config
