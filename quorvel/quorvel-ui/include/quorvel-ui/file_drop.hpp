#pragma once
// The desktop's file-drop bridge, which would take the paths a drag carries out of the window.
// Nothing creates one on this desktop, so a drag that leaves the window takes the branch for a
// missing bridge.
#include <filesystem>
#include <vector>

namespace quorvel_ui::file_drop {

class Puente {
 public:
  void arrastrar(std::vector<std::filesystem::path> paths);
};

}  // namespace quorvel_ui::file_drop
