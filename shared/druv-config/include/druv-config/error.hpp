// The configuration library's error.
#pragma once

#include <string>
#include <system_error>

#include "druv-config/json.hpp"
#include "fswatch/watcher.hpp"

namespace druv_config {

struct IoError {
  std::error_code code;
  std::string text;  // when set, shown instead of the code's message

  std::string display() const { return text.empty() ? code.message() : text; }
};

struct ConfigError {
  enum class Kind { NoDirs, Io, Json, Watch };
  using enum Kind;  // so that the cases read ConfigError::NoDirs and so on

  Kind kind = NoDirs;
  IoError io;           // for Io
  std::string detalle;  // for Json and Watch: the error's display text

  static ConfigError no_dirs() { return ConfigError{NoDirs, {}, {}}; }
  static ConfigError de_io(IoError e) { return ConfigError{Io, std::move(e), {}}; }
  static ConfigError de_json(const JsonError& e) { return ConfigError{Json, {}, e.text}; }
  static ConfigError de_watch(const fswatch::Error& e) { return ConfigError{Watch, {}, e.text}; }

  std::string display() const;
};

}  // namespace druv_config
