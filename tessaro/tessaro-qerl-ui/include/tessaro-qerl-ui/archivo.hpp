#pragma once
// Reading a file the game was pointed at, whole and bounded.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "codec/codec.hpp"

namespace tessaro {

// The whole content of a regular file of at most `maximo` bytes; none for anything else (missing,
// unreadable, a directory, a device, a FIFO, or too large). Opening never blocks on a FIFO, and no
// more than `maximo` + 1 bytes are ever read, so a file that grows while it is read is refused too.
std::optional<codec::Bytes> leer_archivo(const std::filesystem::path& ruta, std::uint64_t maximo);

}  // namespace tessaro
