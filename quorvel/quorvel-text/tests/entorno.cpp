// Every test of this binary runs with only the four embedded fonts, so that
// widths and line counts do not depend on the machine's fonts.
#include "quorvel-text/typesetter.hpp"

namespace {
const bool HERMETICO = quorvel_text::usar_solo_fuentes_propias();
}
