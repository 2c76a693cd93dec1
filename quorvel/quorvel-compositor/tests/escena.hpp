// Reads a recorded scene back as a list of drawing commands, so that tests
// can compare what the painters drew without rasterising.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <vector>

#include "vector/encoding.hpp"
#include "vector/scene.hpp"

namespace quorvel_compositor::prueba {

// Command kinds. leer gives one to each draw, and Capa and FinCapa come from the clip draw kinds.
enum class Tipo { Relleno, Trazo, Imagen, Sombra, Texto, Capa, FinCapa };

// One draw read back, with the transform and style in force when its path ended.
struct Orden {
  Tipo tipo = Tipo::Relleno;
  uint32_t tag = 0;
  vec::Affine transform;
  // Bounding box of the path's points in its local coordinates.
  vec::Rect caja;
  vec::Style style;
  std::vector<uint32_t> datos;  // the draw's data words
  size_t puntos = 0;            // path elements

  // Reads data word i's bits as a float. at throws when i is past the draw's words.
  float dato(size_t i) const { return std::bit_cast<float>(datos.at(i)); }
  // The first four data words, as red, green, blue and alpha.
  vec::Color color() const { return {dato(0), dato(1), dato(2), dato(3)}; }
  // The box mapped through the transform (its corners' bounds).
  vec::Rect caja_escena() const {
    // Starts inverted, so the first corner sets all four bounds. Under a rotation, the result is
    // the box around the turned corners, not the turned box itself.
    vec::Rect out{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (vec::Point p : {vec::Point{caja.x0, caja.y0}, vec::Point{caja.x1, caja.y0},
                         vec::Point{caja.x0, caja.y1}, vec::Point{caja.x1, caja.y1}}) {
      const vec::Point q = transform.apply(p);
      out = {std::min(out.x0, q.x), std::min(out.y0, q.y), std::max(out.x1, q.x),
             std::max(out.y1, q.y)};
    }
    return out;
  }
  // BEGIN_CLIP: mix, compose, luminance flag, alpha.
  vec::Mix mix() const { return static_cast<vec::Mix>(datos.at(0) & 0xff); }
  vec::Compose compose() const { return static_cast<vec::Compose>((datos.at(0) >> 8) & 0xff); }
  bool luminancia() const { return (datos.at(0) & vec::draw_tag::LUMINANCE_MASK) != 0; }
  float alpha() const { return dato(1); }
};

// Walks path_tags once, in order, keeping the current transform, the current style and the box of
// the path being built. Each PATH tag closes that path into one Orden, paired with the next draw
// tag and that tag's slice of draw data.
inline std::vector<Orden> leer(const vec::Scene& scene) {
  const vec::Encoding& e = scene.encoding();
  std::vector<Orden> out;
  // tr, sty, pd and dd are read positions in transforms, styles, path_data and draw_data; d counts
  // the draw tags used so far.
  size_t tr = 0, sty = 0, pd = 0, dd = 0;
  bool first_t = true, first_s = true;
  vec::Affine t;
  vec::Style s;
  size_t d = 0;
  vec::Rect box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
  size_t els = 0;
  auto point = [&] {
    const double x = std::bit_cast<float>(e.path_data[pd]);
    const double y = std::bit_cast<float>(e.path_data[pd + 1]);
    pd += 2;
    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
  };
  for (uint8_t tag : e.path_tags) {
    if (tag == vec::path_tag::TRANSFORM) {
      // The first TRANSFORM tag reads entry 0 and each later one reads the next entry, 1, 2 and so
      // on. Styles follow the same rule.
      t = e.transforms[first_t ? 0 : tr + 1].to_affine();
      if (!first_t) ++tr;
      first_t = false;
    } else if (tag == vec::path_tag::STYLE) {
      s = e.styles[first_s ? 0 : sty + 1];
      if (!first_s) ++sty;
      first_s = false;
    } else if (tag == vec::path_tag::PATH) {
      // at throws if the scene has more paths than draw tags.
      const uint32_t dt = e.draw_tags.at(d++);
      Orden o;
      o.tipo = Tipo::Relleno;
      o.tag = dt;
      o.transform = t;
      // A path with no elements gets an empty box instead of the inverted starting bounds.
      o.caja = els ? box : vec::Rect{};
      o.style = s;
      o.puntos = els;
      // Each draw owns data_words(dt) words, taken in order from position dd.
      const uint32_t n = vec::draw_tag::data_words(dt);
      o.datos.assign(e.draw_data.begin() + dd, e.draw_data.begin() + dd + n);
      dd += n;
      // The glyph flag is checked before the kind, so a glyph draw is Texto whatever its low byte.
      // A stroke style only counts when no other kind matched; everything else stays Relleno.
      const uint32_t kind = dt & 0xff;
      if (dt & vec::draw_tag::GLYPHS)
        o.tipo = Tipo::Texto;
      else if (kind == vec::draw_tag::BEGIN_CLIP)
        o.tipo = Tipo::Capa;
      else if (kind == vec::draw_tag::END_CLIP)
        o.tipo = Tipo::FinCapa;
      else if (kind == vec::draw_tag::BLUR_RECT)
        o.tipo = Tipo::Sombra;
      else if (kind == vec::draw_tag::IMAGE)
        o.tipo = Tipo::Imagen;
      else if (s.is_stroke())
        o.tipo = Tipo::Trazo;
      out.push_back(std::move(o));
      // Reset for the next path.
      box = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
      els = 0;
    } else {
      // Every other tag counts as a path element. Move and line read one point, quad two and cubic
      // three; any other tag is counted without reading data.
      ++els;
      switch (tag) {
        case vec::path_tag::MOVE_TO:
        case vec::path_tag::LINE_TO:
          point();
          break;
        case vec::path_tag::QUAD_TO:
          point(), point();
          break;
        case vec::path_tag::CUBIC_TO:
          point(), point(), point();
          break;
        default:
          break;
      }
    }
  }
  return out;
}

// The command kinds in order.
inline std::vector<Tipo> tipos(const std::vector<Orden>& v) {
  std::vector<Tipo> out;
  for (const Orden& o : v) out.push_back(o.tipo);
  return out;
}

}  // namespace quorvel_compositor::prueba
