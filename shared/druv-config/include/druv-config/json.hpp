// The JSON tree of the configuration library and the text parser behind it.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace druv_config {

// Objects keep their keys in ascending byte order.
using Json = nlohmann::json;

struct JsonError {
  std::string text;
  const std::string& display() const { return text; }
};

// Keys that occurred more than once in one object of a parsed text, by the
// path of that object (object keys and array indices from the root), each with
// the position among the object's members (from 0) of its first repeat.
using Duplicados = std::map<std::vector<std::string>, std::map<std::string, std::size_t>>;

struct Analizado {
  Json valor;
  Duplicados duplicados;  // the tree keeps the last occurrence of each
};

// Objects and arrays nest at most this deep in a parsed text.
inline constexpr std::size_t PROFUNDIDAD_MAXIMA = 128;

// Parses one JSON value; only JSON white space may follow it. Error texts
// give positions, never quote the input.
std::expected<Analizado, JsonError> analizar_json(std::string_view text);

// Structural equality in which numbers compare by kind and value: an integer
// never equals a floating-point number and NaN equals nothing.
bool json_igual(const Json& a, const Json& b);

// Two-space indentation, no trailing line break; fails on a text that is not
// valid UTF-8.
std::expected<std::string, JsonError> json_bonito(const Json& value);
std::expected<std::string, JsonError> json_bonito(const nlohmann::ordered_json& value);

}  // namespace druv_config
