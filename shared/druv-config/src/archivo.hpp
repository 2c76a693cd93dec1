// Whole-file reads and replacing writes.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "druv-config/error.hpp"

namespace druv_config::archivo {

// Configuration and clock files are small; anything larger is refused rather
// than read into memory.
inline constexpr std::size_t TAMANO_MAXIMO = 8u << 20;

// Reads a regular file whole. A missing file fails with
// std::errc::no_such_file_or_directory.
std::expected<std::string, IoError> leer(const std::filesystem::path& path);

bool es_ausente(const IoError& e);

enum class Acceso { Privado, Normal };

// Writes the text to a new temporary file beside the target, named uniquely
// per process and write (a name already taken is passed over), and renames it
// over the target. Privado files get mode
// 0600 whatever the umask. On failure the temporary file is removed and the
// target is unchanged.
std::expected<void, IoError> reemplazar(const std::filesystem::path& target, std::string_view text,
                                        Acceso acceso);

// The temporary name the next write over `target` tries first.
std::filesystem::path nombre_temporal(const std::filesystem::path& target);

}  // namespace druv_config::archivo
