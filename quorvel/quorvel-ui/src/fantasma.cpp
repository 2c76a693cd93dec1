#include "quorvel-ui/fantasma.hpp"

#include <algorithm>

#include "quorvel-text/medir.hpp"

namespace quorvel_ui::fantasma {

float ancho_contenido(const quorvel_compositor::CargaArrastre& carga) {
  float w = quorvel_text::text_width(carga.texto, 12);
  if (carga.cantidad >= 2) w += quorvel_text::text_width(std::to_string(carga.cantidad), 11) + 18;
  return w;
}

Caja caja(float px, float py, float ancho, float ventana_w, float ventana_h) {
  // Written so that a width that is not a number ends at the lower bound.
  float w = ancho + 20;
  if (!(w >= 64)) w = 64;
  if (w > 260) w = 260;
  Caja c{px + 14, py + 14, w, ALTO};
  if (px + 14 + w > ventana_w) c.x = std::max(px - 14 - w, 0.0f);
  if (py + 14 + ALTO > ventana_h) c.y = std::max(py - 14 - ALTO, 0.0f);
  return c;
}

}  // namespace quorvel_ui::fantasma
