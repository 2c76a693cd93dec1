// Every test of this binary measures text with only the four embedded fonts,
// so that widths do not depend on the machine's fonts.
#include "quorvel-text/typesetter.hpp"

namespace {
const bool HERMETICO = quorvel_text::usar_solo_fuentes_propias();
}
