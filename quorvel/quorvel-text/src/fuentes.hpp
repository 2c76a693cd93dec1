// The process-wide font configuration: one fontconfig configuration, built
// once, with the four embedded fonts registered from memory and the rules
// that put them in the generic families. Also the registry of font files by
// path, from which glyph runs get their font bytes.
#pragma once

#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel-text/layout.hpp"

namespace quorvel_text::detail {

struct FuenteEmbebida {
  const char* nombre;
  std::span<const unsigned char> datos;
};
// Inter Regular, DejaVu Sans, Liberation Mono Regular and Bold, in that order.
std::array<FuenteEmbebida, 4> fuentes_embebidas();

struct ConfiguracionFuentes {
  FcConfig* config = nullptr;
  // The families each embedded font's registration yielded, in the order above.
  std::array<std::vector<std::string>, 4> familias;
  bool solo_propias = false;
};

// Built on first use; lives until the process ends.
const ConfiguracionFuentes& configuracion_fuentes();

// Before the configuration is built: leave the system's fonts and rules out.
// False when the configuration was already built.
bool pedir_solo_fuentes_propias();

// Registers a font file held in memory with the process configuration; gives
// the families it yielded (none when the bytes are not a font).
std::vector<std::string> registrar_en_memoria(std::string_view nombre,
                                              std::span<const unsigned char> datos);

// Every family name the configuration knows, unsorted, possibly repeated.
std::vector<std::string> nombres_de_familias();

// True when some font declares itself an emoji font (colour glyphs or the
// emoji orthography).
bool hay_fuente_emoji();

// The shared record of one font file, by the path fontconfig gives for it.
std::shared_ptr<const FontFile> archivo_de_fuente(std::string_view path);

}  // namespace quorvel_text::detail
