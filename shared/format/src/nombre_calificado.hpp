#pragma once

#include <string_view>

namespace formato::detalle {

// A qualified name prefix.rest: some text before its first dot and some after that dot. Further
// dots may stand anywhere, the very end included.
inline bool nombre_calificado(std::string_view nombre) noexcept {
  const auto punto = nombre.find('.');
  return punto != std::string_view::npos && punto > 0 && punto + 1 < nombre.size();
}

}  // namespace formato::detalle
