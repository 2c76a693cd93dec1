// Scene fingerprints: 64-bit values computed from a scene's complete
// encoding, equal for equal encodings in every run. The runtime uses them to
// tell cheaply whether a scene changed between frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vector/encoding.hpp"
#include "vector/scene.hpp"

namespace huella {

// The fingerprint of the whole encoding: every stream behind its length,
// the resources, then the five counts. Always a value here; callers treat
// an absent one as "no fingerprint".
std::optional<uint64_t> huella_escena(const vec::Encoding& enc);
inline std::optional<uint64_t> huella_escena(const vec::Scene& scene) {
  return huella_escena(scene.encoding());
}

// Per-stream fingerprints, for diagnostics: "path_tags", "path_data",
// "draw_tags", "draw_data", "transforms", "resources", in that order.
std::vector<std::pair<std::string_view, uint64_t>> huella_por_tramo(const vec::Encoding& enc);
inline std::vector<std::pair<std::string_view, uint64_t>> huella_por_tramo(
    const vec::Scene& scene) {
  return huella_por_tramo(scene.encoding());
}

// The path data words read as floats, one entry per word.
std::vector<float> coords_de_paths(const vec::Encoding& enc);
inline std::vector<float> coords_de_paths(const vec::Scene& scene) {
  return coords_de_paths(scene.encoding());
}

}  // namespace huella
