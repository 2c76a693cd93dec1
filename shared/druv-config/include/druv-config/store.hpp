// Paths of the configuration layers and the tree operations that merge them.
#pragma once

#include <filesystem>
#include <optional>

#include "druv-config/config.hpp"
#include "druv-config/dirs.hpp"
#include "druv-config/json.hpp"

namespace druv_config {

inline constexpr std::string_view ARCHIVO_USUARIO = "config.json";
inline constexpr std::string_view ARCHIVO_CONTEXTO = "context.json";
inline constexpr std::string_view ARCHIVO_CREDENCIALES = "credenciales.json";

std::optional<std::filesystem::path> config_dir(
    const Directorios& dirs = Directorios::del_entorno());
std::optional<std::filesystem::path> user_config_path(
    const Directorios& dirs = Directorios::del_entorno());
std::optional<std::filesystem::path> context_config_path(
    const Directorios& dirs = Directorios::del_entorno());
std::optional<std::filesystem::path> credentials_path(
    const Directorios& dirs = Directorios::del_entorno());

// The effective tree: the merge sequence stopped before `hasta`'s step.
Json efectiva_hasta(std::optional<Layer> hasta,
                    const Directorios& dirs = Directorios::del_entorno());

// Deep merge: objects key by key, anything else replaced by the overlay.
void merge_json(Json& base, Json overlay);

// What `current` has that differs from `base`; never deletes.
Json diff_sparse(const Json& base, const Json& current);

// Moves the values of secret-named keys out of `tree` into a mirror tree.
Json extraer_secretos(Json& tree);

}  // namespace druv_config
