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
  static constexpr std::string_view NOMBRE = "struct LlmSettings";
  static constexpr bool ADMITE_ARREGLO = true;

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
  static constexpr std::string_view NOMBRE = "struct NamedLlm";
  static constexpr bool ADMITE_ARREGLO = false;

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
  static constexpr std::string_view NOMBRE = "struct SemanticSettings";
  static constexpr bool ADMITE_ARREGLO = true;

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
  static constexpr std::string_view NOMBRE = "struct VozSettings";
  static constexpr bool ADMITE_ARREGLO = true;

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
  static constexpr std::string_view NOMBRE = "struct AiConfig";
  static constexpr bool ADMITE_ARREGLO = true;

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
    v("ias", s.ias, esquema::OMITIR_VACIO);
    v("por_rol", s.por_rol, esquema::OMITIR_VACIO);
    v("por_app", s.por_app, esquema::OMITIR_VACIO);
    v("semantic", s.semantic);
    v("voz", s.voz);
  }

  // Registry of named backends, in memory only until the record is saved.
  // Names compare as exact bytes; the principal answers to its label and wins
  // over entries, the first entry over later ones. A refusal (false or none)
  // leaves the section unchanged.

  // `principal_nombre` trimmed, or "principal" when that is empty.
  std::string principal_label() const;
  // The principal's label, then every entry's name as stored.
  std::vector<std::string> nombres() const;
  // The named backend's settings; null when no backend answers to the name.
  const LlmSettings* por_nombre(std::string_view nombre) const;
  // The settings for an application's mapping, else a role's, else the
  // principal's; a mapping to a blank or unknown name gives the principal.
  const LlmSettings& resolve(std::optional<std::string_view> rol,
                             std::optional<std::string_view> app) const;
  // `base` trimmed (or "IA"), then "<stem> 2", "<stem> 3"... until free.
  std::string nombre_ia_unico(std::string_view base) const;
  // Appends an empty entry named from "IA".
  std::string agregar_ia();
  // Appends a copy of a backend's settings, credential included, named from
  // "<name> copia".
  std::optional<std::string> duplicar_ia(std::string_view nombre);
  // Removes an entry (never the principal) and every mapping to it.
  bool eliminar_ia(std::string_view nombre);
  // Renames to the trimmed new name when no other backend has it, and points
  // the mappings at it.
  bool renombrar_ia(std::string_view viejo, std::string_view nuevo);
  // Sets "backend", "model", "api_key" or "endpoint" of a backend.
  bool set_ia_campo(std::string_view nombre, std::string_view campo, std::string_view valor);
  // Swaps an entry with the principal: the entry's settings and name become
  // the principal's, the former principal takes the entry's place under its
  // old label. Mappings are left as they are.
  bool hacer_principal(std::string_view nombre);

 private:
  bool nombre_libre(std::string_view candidato) const;
  NamedLlm* entrada(std::string_view nombre);
  const NamedLlm* entrada(std::string_view nombre) const;
};

}  // namespace druv_config
