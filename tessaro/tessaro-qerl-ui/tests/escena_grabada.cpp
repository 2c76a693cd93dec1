/*
 * Rebuilds the draws a vec::Scene recorded by walking its path tags once. Cursors move into the
 * path data (two float words per point), the styles and the draw tags and data. Path elements pile
 * up in the current draw until a PATH tag closes it. That tag takes the next draw tag's colour and
 * the latest style, and bounds every stored point. A draw tag other than a plain colour, or an
 * unknown path tag, throws; at() throws if the data run short.
 */
#include "escena_grabada.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace prueba {
namespace {

// Coordinates and colour channels are stored as float bit patterns in 32-bit words.
float f(std::uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace

std::vector<Dibujo> grabar(const vec::Scene& escena) {
  const vec::Encoding& e = escena.encoding();
  std::vector<Dibujo> dibujos;
  std::size_t dato = 0, estilo = 0, tag_dibujo = 0, pos_dibujo = 0;
  bool hay_estilo = false;
  Dibujo actual;
  auto punto = [&] {
    const vec::Point p{f(e.path_data.at(dato)), f(e.path_data.at(dato + 1))};
    dato += 2;
    return p;
  };
  for (const std::uint8_t tag : e.path_tags) {
    switch (tag) {
      case vec::path_tag::TRANSFORM:
        break;
      case vec::path_tag::STYLE:
        // The first STYLE selects styles[0] and each later one moves on by one, so estilo names
        // the latest style. A PATH before any STYLE also uses styles[0].
        estilo += hay_estilo ? 1 : 0;
        hay_estilo = true;
        break;
      case vec::path_tag::MOVE_TO:
        actual.elementos.push_back({vec::PathVerb::MoveTo, {punto(), {}, {}}});
        break;
      case vec::path_tag::LINE_TO:
        actual.elementos.push_back({vec::PathVerb::LineTo, {punto(), {}, {}}});
        break;
      case vec::path_tag::QUAD_TO: {
        const auto a = punto(), b = punto();
        actual.elementos.push_back({vec::PathVerb::QuadTo, {a, b, {}}});
        break;
      }
      case vec::path_tag::CUBIC_TO: {
        const auto a = punto(), b = punto(), c = punto();
        actual.elementos.push_back({vec::PathVerb::CurveTo, {a, b, c}});
        break;
      }
      case vec::path_tag::CLOSE:
        actual.elementos.push_back({vec::PathVerb::ClosePath, {}});
        break;
      case vec::path_tag::PATH: {
        const std::uint32_t t = e.draw_tags.at(tag_dibujo++);
        if (t != vec::draw_tag::COLOR) throw std::runtime_error("a draw without a plain colour");
        const auto& d = e.draw_data;
        actual.color = {f(d.at(pos_dibujo)), f(d.at(pos_dibujo + 1)), f(d.at(pos_dibujo + 2)),
                        f(d.at(pos_dibujo + 3))};
        // Skips the whole draw's data whatever its size, though only its first four words are read
        // as colour.
        pos_dibujo += vec::draw_tag::data_words(t);
        actual.estilo = e.styles.at(estilo);
        actual.trazo = actual.estilo.is_stroke();
        actual.x0 = actual.y0 = std::numeric_limits<double>::infinity();
        actual.x1 = actual.y1 = -std::numeric_limits<double>::infinity();
        // Control points count toward the bounds. ClosePath adds no point, and a move or line adds
        // one. A draw with no elements keeps bounds of +inf and -inf.
        for (const auto& el : actual.elementos) {
          const int n = el.verb == vec::PathVerb::CurveTo     ? 3
                        : el.verb == vec::PathVerb::QuadTo    ? 2
                        : el.verb == vec::PathVerb::ClosePath ? 0
                                                              : 1;
          for (int i = 0; i < n; ++i) {
            actual.x0 = std::min(actual.x0, el.p[i].x);
            actual.y0 = std::min(actual.y0, el.p[i].y);
            actual.x1 = std::max(actual.x1, el.p[i].x);
            actual.y1 = std::max(actual.y1, el.p[i].y);
          }
        }
        dibujos.push_back(std::move(actual));
        // Gives the next draw an empty element list; the moved-from object's contents are
        // unspecified.
        actual = Dibujo{};
        break;
      }
      default:
        throw std::runtime_error("unknown path tag");
    }
  }
  return dibujos;
}

}  // namespace prueba
