/*
 * Splits secret values out of a configuration tree. Each member whose key is one of the listed
 * names, at any depth of nested objects, is moved into a mirror tree under the same path and
 * removed from the input. Objects that end up empty are removed as well.
 */
#include <array>
#include <string_view>
#include <vector>

#include "druv-config/store.hpp"

namespace druv_config {
namespace {

constexpr std::array<std::string_view, 5> NOMBRES_SECRETOS = {"token", "secret", "api_key",
                                                              "password", "passphrase"};

bool es_secreto(std::string_view key) {
  for (auto n : NOMBRES_SECRETOS)
    if (key == n) return true;
  return false;
}

}  // namespace

Json extraer_secretos(Json& tree) {
  Json mirror = Json::object();
  if (!tree.is_object()) return mirror;
  std::vector<std::string> quitar;
  for (auto it = tree.begin(); it != tree.end(); ++it) {
    if (es_secreto(it.key())) {
      mirror[it.key()] = std::move(it.value());
      quitar.push_back(it.key());
      continue;
    }
    Json sub = extraer_secretos(it.value());
    if (!sub.empty()) mirror[it.key()] = std::move(sub);
    if (it.value().is_object() && it.value().empty()) quitar.push_back(it.key());
  }
  // Erasing only after the loop keeps the iterator valid.
  for (const auto& k : quitar) tree.erase(k);
  return mirror;
}

}  // namespace druv_config
