#pragma once
// The drag preview: a small floating box beside the pointer naming what a drag carries and, for
// several items, how many. Rebuilt on every full frame of a drag with a payload.
#include <memory>
#include <string>

#include "quorvel-compositor/registros.hpp"
#include "quorvel-compositor/view.hpp"

namespace quorvel_ui::fantasma {

struct Caja {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Caja&, const Caja&) = default;
};

inline constexpr float ALTO = 26;

// The label's width at size 12, plus the count text's width at size 11 and 18 for two or more
// items.
float ancho_contenido(const quorvel_compositor::CargaArrastre& carga);

// The box 14 pixels right of and below the pointer, on the other side of it on an axis where it
// would pass the window's edge (never before 0). Its width is the content's plus 20,
// within 64..260.
Caja caja(float px, float py, float ancho, float ventana_w, float ventana_h);

// The preview as a view: a window-sized root holding the box, the box holding the label and the
// count badge.
template <class Msg>
quorvel_compositor::View<Msg> vista(const quorvel_compositor::CargaArrastre& carga, Caja c) {
  using quorvel_compositor::Color;
  using quorvel_compositor::pct;
  using quorvel_compositor::px;
  using quorvel_compositor::View;
  View<Msg> etiqueta =
      View<Msg>()
          .text(carga.texto, 12, Color::rgba8(238, 238, 242))
          .ellipsis(1)
          .style_with([](layout::Style& s) {
            s.size = {quorvel_compositor::automatic(), quorvel_compositor::automatic()};
          })
          .min_size(px(0), px(0))
          .flex_grow(1);
  View<Msg> cuadro = View<Msg>()
                         .style_with([&](layout::Style& s) {
                           s.position = layout::Position::Absolute;
                           s.inset.left = px(c.x);
                           s.inset.top = px(c.y);
                           s.align_items = layout::AlignItems::Center;
                         })
                         .size(px(c.width), px(c.height))
                         .background(Color::rgba8(24, 24, 28, 236))
                         .corner_radius(7)
                         .border(1, Color::rgba8(255, 255, 255, 46))
                         .padding(10, 10, 0, 0)
                         .gap(8, 0)
                         .child(std::move(etiqueta));
  if (carga.cantidad >= 2) {
    cuadro = std::move(cuadro).child(
        View<Msg>()
            .text(std::to_string(carga.cantidad), 11, Color::rgba8(255, 255, 255))
            .background(Color::rgba8(86, 148, 246))
            .corner_radius(9)
            .size(px(0), px(18))
            .min_size(px(18), px(18))
            .padding(5, 5, 0, 0)
            .flex_shrink(0));
  }
  return View<Msg>().size(pct(100), pct(100)).child(std::move(cuadro));
}

}  // namespace quorvel_ui::fantasma
