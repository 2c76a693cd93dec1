#pragma once
// Presence publication: what an application would announce to the desktop about itself. This
// desktop has no place to announce it, so publishing accepts the records and drops them.
#include <string>
#include <vector>

namespace quorvel_ui::plaza {

struct Artefacto {
  std::string id;
  std::string nombre;
};

void publicar_presencia(std::vector<Artefacto> artefactos);

}  // namespace quorvel_ui::plaza
