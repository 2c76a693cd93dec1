/*
 * publicar_presencia takes a list of artefacts and does nothing with it.
 */
#include "quorvel-ui/plaza.hpp"

namespace quorvel_ui::plaza {

void publicar_presencia(std::vector<Artefacto>) {}

}  // namespace quorvel_ui::plaza
