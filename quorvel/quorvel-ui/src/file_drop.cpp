/*
 * Receives dropped file paths through Puente::arrastrar, which discards them.
 */
#include "quorvel-ui/file_drop.hpp"

namespace quorvel_ui::file_drop {

void Puente::arrastrar(std::vector<std::filesystem::path>) {}

}  // namespace quorvel_ui::file_drop
