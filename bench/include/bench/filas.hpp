#pragma once
// The generic application tree the compositor benchmarks share: rows of a
// label and eight boxes with backgrounds, in a column, at 1280 x 760.

#include <string>

#include "quorvel-compositor/view.hpp"

namespace bench::filas {

using namespace quorvel_compositor;

struct Msg {
  int n = 0;
};
using V = View<Msg>;

inline constexpr float W = 1280, H = 760;
inline constexpr Color TEXTO{0.1f, 0.1f, 0.1f, 1};
inline constexpr Color FONDO{0.9f, 0.9f, 0.95f, 1};

// Row `i`; the row numbered `cambiada` has its label changed by `version`.
inline V fila(int i, int cambiada, int version) {
  std::string etiqueta = "Elemento " + std::to_string(i);
  if (i == cambiada) etiqueta += " v" + std::to_string(version);
  V row = V().size(pct(100), px(20))
              .gap(4, 0)
              .padding(2, 2, 2, 2)
              .child(V().size(px(160), automatic())
                         .text(std::move(etiqueta), 13, TEXTO)
                         .text_with([](TextSpec& t) { t.align = 0; }));
  for (int b = 0; b < 8; ++b)
    row = std::move(row).child(V().size(px(12 + b), px(12)).background(FONDO).corner_radius(2));
  return row;
}

// `filas` rows numbered from `desde` in a column.
inline V columna(int filas, int desde, int cambiada, int version) {
  V col = V().flex_direction(layout::FlexDirection::Column).size(pct(100), automatic());
  for (int i = 0; i < filas; ++i) col = std::move(col).child(fila(desde + i, cambiada, version));
  return col;
}

}  // namespace bench::filas
