#pragma once
// A scene read back as the list of draws it records, in order: what the painter asked for, with
// its colour, style and path, so tests can check counts, order, colours and radii.

#include <vector>

#include "vector/scene.hpp"

namespace prueba {

struct Dibujo {
  bool trazo = false;
  vec::Style estilo;
  vec::Color color;
  std::vector<vec::PathEl> elementos;
  // Bounds of every point of the path (control points included).
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  vec::Point centro() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  // For a circle: half its bounding box's width.
  double radio() const { return (x1 - x0) / 2; }
  double ancho_trazo() const { return estilo.width(); }
};

// Every draw must have a plain colour brush (the painter uses no other).
std::vector<Dibujo> grabar(const vec::Scene& escena);

}  // namespace prueba
