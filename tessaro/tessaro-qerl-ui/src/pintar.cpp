#include "tessaro-qerl-ui/pintar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>
#include <vector>

#include "tessaro-qerl-core/campo.hpp"

namespace tessaro {
namespace {

using vec::Point;

// NaN-safe: NaN becomes `lo`.
double limitar(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

double radio_punto(std::int16_t m) {
  if (m < 0) return 1.98;
  if (m < 100) return 1.8;
  if (m < 200) return 1.62;
  if (m < 350) return 1.44;
  return 1.26;
}

void rellenar(vec::Scene& s, const vec::Color& c, vec::ShapeRef forma) {
  s.fill(vec::Fill::NonZero, vec::Affine(), c, std::nullopt, forma);
}

void trazar(vec::Scene& s, double ancho, const vec::Color& c, vec::ShapeRef forma) {
  s.stroke(vec::Stroke::of_width(ancho), vec::Affine(), c, std::nullopt, forma);
}

vec::Color con_alfa(const vec::Color& c, double alfa) {
  return c.with_alpha(static_cast<float>(alfa));
}

// The band at one column: its centre and the difference to the next column's.
struct Columna {
  double centro = 0, subida = 0;
};

// What one line keeps: 13 points in pixels and their intensity.
struct Trazo {
  std::array<Point, 13> puntos;
  std::array<double, 13> intensidad;
};

class Pintor {
 public:
  Pintor(vec::Scene& s, const quorvel_compositor::PaintRect& r, const Lienzo& l)
      : s_(s), l_(l), cielo_(l.cielo) {
    const Geometria g = geometria(cielo_, r.width, r.height, l.celebracion);
    u_ = g.u;
    origen_ = {double{r.x} + g.ox, double{r.y} + g.oy};
    x_ = r.x;
    y_ = r.y;
    w_ = r.width;
    h_ = r.height;
    p_ = limitar(l.definicion, 0, 1);
  }

  // What every point of every flow line reads: the selected stars' push circles, and the band's
  // centre per column when the sky is no wider than the points would ask for. Nothing is made per
  // cell: the points read the field where they fall.
  void preparar_lineas(std::size_t puntos) {
    empujes_.clear();
    for (const std::uint16_t i : l_.elegidas) {
      if (i >= cielo_.estrellas.size()) continue;
      const Estrella& e = cielo_.estrellas[i];
      const double r = radio_brillo(e.magnitud) + EMPUJE_EXTRA;
      empujes_.push_back({{static_cast<double>(e.x), static_cast<double>(e.y)}, r, r * r});
    }
    // The columns where some push circle may reach, a column more to each side than it does.
    cerca_.assign(cielo_.ancho + 2 * MARGEN_CERCA, 0);
    for (const Empuje& e : empujes_) {
      const auto desde = static_cast<std::ptrdiff_t>(e.centro.x - e.r) - 2 + MARGEN_CERCA;
      const auto hasta = static_cast<std::ptrdiff_t>(e.centro.x + e.r) + 2 + MARGEN_CERCA;
      for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(desde, 0);
           k <= hasta && k < static_cast<std::ptrdiff_t>(cerca_.size()); ++k)
        cerca_[static_cast<std::size_t>(k)] = 1;
    }
    banda_.clear();
    // Each point reads two columns.
    if (cielo_.ancho <= 2 * puntos) {
      banda_.resize(cielo_.ancho);
      for (std::uint16_t c = 0; c < cielo_.ancho; ++c) banda_[c] = columna_de_banda(c);
    }
    const Campo& c = l_.campo;
    // The rules make the field the sky's size; one of another size is read cell by cell.
    flujo_ =
        c.ancho == cielo_.ancho && c.flujo.size() >= cielo_.celdas() ? c.flujo.data() : nullptr;
    escala_flujo_ = 1 / (2 * std::max<double>(l_.nivel.metricas.umbral, 1));
    const double ancho = cielo_.ancho, alto = cielo_.alto;
    ultima_columna_ = ancho - 1;
    ultima_fila_ = alto - 1;
    borde_derecho_ = ancho + 0.5;
    // No point lies within a sky without rows: every intensity is 0.
    borde_inferior_ = alto == 0 ? -INFINITY : alto + 0.5;
    columna_final_ = cielo_.ancho - 1u;
    fila_final_ = cielo_.alto - 1u;
  }

  void fondo() { rellenar(s_, l_.paleta[0], vec::Rect::from_xywh(x_, y_, w_, h_)); }

  void mascara() {
    if (cielo_.ancho == 0 || cielo_.alto == 0) return;
    const vec::Color relleno = con_alfa(l_.paleta[2], 0.05 + 0.1 * p_);
    const vec::Color borde = con_alfa(l_.paleta[2], 0.1 + 0.55 * std::pow(p_, 0.7));
    for (const Diana::Celda& c : l_.diana.celdas) {
      if (c.x >= cielo_.ancho || c.y >= cielo_.alto) continue;
      const vec::Rect cuadro = celda(c.x, c.y);
      rellenar(s_, relleno, cuadro);
      if (c.borde) rellenar(s_, borde, cuadro);
    }
  }

  void lineas() {
    if (cielo_.ancho == 0) return;
    const int n = std::max(l_.lineas, 1);
    preparar_lineas(static_cast<std::size_t>(n) * Trazo{}.puntos.size());
    const double grosor = std::max(2.0 * cielo_.banda.semiancho + 1, 1.0);
    const double periodo = cielo_.ancho + 24.0;
    const double escala_ancho = limitar(u_ / 8, 0.5, 2);
    vec::BezPath tramo;
    Trazo t;
    for (int k = 0; k < n; ++k) {
      const double tk = static_cast<double>(k) / n;
      const double yoff = grosor * tk - grosor / 2;
      const double v = 613 * tk;
      double x = std::fmod((v - std::trunc(v)) * periodo + double{l_.fase}, periodo) - 12;
      // 49 steps of 0.55 cells, every fourth kept.
      for (std::size_t j = 0; j < t.puntos.size(); ++j) {
        const Point p = punto_de_linea(x, yoff);
        t.puntos[j] = origen_ + p * u_;
        t.intensidad[j] = intensidad(p);
        for (int paso = 0; paso < 4; ++paso) x += 0.55;
      }
      dibujar(t, tramo, escala_ancho);
    }
  }

  void discos() {
    for (const std::uint16_t i : l_.elegidas) {
      if (i >= cielo_.estrellas.size()) continue;
      const Estrella& e = cielo_.estrellas[i];
      const vec::Circle disco{centro(e), radio_brillo(e.magnitud) * u_};
      rellenar(s_, l_.paleta[3], disco);
      trazar(s_, 1.2, con_alfa(l_.paleta[4], 0.7), disco);
    }
  }

  void estrellas() {
    for (std::size_t i = 0; i < cielo_.estrellas.size(); ++i) {
      const Estrella& e = cielo_.estrellas[i];
      const Point c = centro(e);
      if (!visible(l_.nivel, e)) {
        rellenar(s_, con_alfa(l_.paleta[5], 0.3), vec::Circle{c, 0.7});
        continue;
      }
      rellenar(s_, l_.paleta[5], vec::Circle{c, radio_punto(e.magnitud)});
      const double r = radio_brillo(e.magnitud) * u_;
      if (l_.apuntada && *l_.apuntada == i)
        trazar(s_, 1.4, con_alfa(l_.paleta[6], 0.55), vec::Circle{c, r});
      if (l_.cursor == i) trazar(s_, 1.8, l_.paleta[6], vec::Circle{c, r + 2});
    }
  }

 private:
  vec::Rect celda(double i, double j) const {
    const Point a = origen_ + Point{i, j} * u_;
    return vec::Rect::from_xywh(a.x, a.y, u_, u_);
  }
  Point centro(const Estrella& e) const { return origen_ + Point{e.x + 0.5, e.y + 0.5} * u_; }

  // The line's point at column x in cell space, following the band and pushed out of the
  // selected stars' discs.
  Point punto_de_linea(double x, double yoff) const {
    const double xc = limitar(x, 0, ultima_columna_);
    const auto c = static_cast<std::uint16_t>(xc);  // xc >= 0: truncation is the floor
    const Columna b = banda_.empty() ? columna_de_banda(c) : banda_[c];
    Point p{x, b.centro + b.subida * (xc - c) + yoff};
    // Far from every circle, no star moves the point, and so none after it either.
    if (empujes_.empty() || lejos(x)) return p;
    for (const Empuje& e : empujes_) {
      const double dx = p.x - e.centro.x;
      // A point a radius or more to either side has d2 >= r2 however it rounds: most points
      // are, so this skips the rest.
      if (std::abs(dx) >= e.r) continue;
      const Point d{dx, p.y - e.centro.y};
      const double d2 = d.x * d.x + d.y * d.y;
      if (e.r2 > d2 && d2 > 1e-9) p = e.centro + d * (e.r / std::sqrt(d2));
    }
    return p;
  }

  // Whether no push circle reaches column x (a point there is at least a radius from every
  // star's centre); points outside the table are tried against every star.
  bool lejos(double x) const {
    const double i = x + MARGEN_CERCA;
    return i >= 0 && i < static_cast<double>(cerca_.size()) && !cerca_[static_cast<std::size_t>(i)];
  }

  // The band's centre at column c and its rise to the next column (the last column rises by 0).
  Columna columna_de_banda(std::uint16_t c) const {
    const double c0 = cielo_.centro_banda(c);
    const double c1 = cielo_.centro_banda(
        static_cast<std::uint16_t>(std::min<std::size_t>(c + 1u, cielo_.ancho - 1u)));
    return {c0, c1 - c0};
  }

  // The field's flow around a point, bilinear over the four nearest cell centres, as a share of
  // twice the dry threshold.
  double intensidad(Point p) const {
    if (!(p.x >= -0.5 && p.x <= borde_derecho_ && p.y >= -0.5 && p.y <= borde_inferior_)) return 0;
    const double qx = limitar(p.x - 0.5, 0, ultima_columna_);
    const double qy = limitar(p.y - 0.5, 0, ultima_fila_);
    // Both are >= 0 here: truncation is the floor.
    const auto x0 = static_cast<std::uint32_t>(qx);
    const auto y0 = static_cast<std::uint32_t>(qy);
    const std::uint32_t x1 = std::min(x0 + 1, columna_final_);
    const std::uint32_t y1 = std::min(y0 + 1, fila_final_);
    const double fx = qx - x0, fy = qy - y0;
    double f00, f10, f01, f11;
    if (flujo_) {
      const std::uint32_t* fila0 = flujo_ + std::size_t{y0} * cielo_.ancho;
      const std::uint32_t* fila1 = flujo_ + std::size_t{y1} * cielo_.ancho;
      f00 = fila0[x0];
      f10 = fila0[x1];
      f01 = fila1[x0];
      f11 = fila1[x1];
    } else {
      f00 = flujo(x0, y0);
      f10 = flujo(x1, y0);
      f01 = flujo(x0, y1);
      f11 = flujo(x1, y1);
    }
    const double f = (1 - fy) * ((1 - fx) * f00 + fx * f10) + fy * ((1 - fx) * f01 + fx * f11);
    return std::min(f * escala_flujo_, 1.0);
  }

  // The field's flow at a cell of the sky when the field is not the sky's size; 0 where the
  // field does not reach.
  double flujo(std::uint32_t x, std::uint32_t y) const {
    const Campo& c = l_.campo;
    const std::size_t i = std::size_t{y} * c.ancho + x;
    return x < c.ancho && i < c.flujo.size() ? c.flujo[i] : 0.0;
  }

  // Catmull-Rom through the kept points, one stroke per segment bright enough to see.
  void dibujar(const Trazo& t, vec::BezPath& tramo, double escala_ancho) {
    constexpr int m = 13;
    const auto& p = t.puntos;
    for (int i = 0; i + 1 < m; ++i) {
      const double a = limitar((t.intensidad[i] + t.intensidad[i + 1]) / 2, 0, 1);
      if (a < 0.03) continue;
      const Point antes = p[i > 0 ? i - 1 : 0];
      const Point despues = p[i + 2 < m ? i + 2 : m - 1];
      tramo.clear();
      tramo.move_to(p[i]);
      tramo.curve_to(p[i] + (p[i + 1] - antes) * (1.0 / 6), p[i + 1] - (despues - p[i]) * (1.0 / 6),
                     p[i + 1]);
      // One stroke and one brush for every segment, changed in place: tens of thousands of
      // segments a frame.
      trazo_.width = a * 0.8 * escala_ancho + 0.5;
      std::get<vec::Color>(pincel_) = con_alfa(l_.paleta[1], 0.45 * a + 0.05);
      s_.stroke(trazo_, IDENTIDAD, pincel_, std::nullopt, tramo);
    }
  }

  static inline const vec::Affine IDENTIDAD{};
  vec::Stroke trazo_;
  vec::Brush pincel_ = vec::Color{};

  vec::Scene& s_;
  const Lienzo& l_;
  const Cielo& cielo_;
  double u_ = 0;
  Point origen_;
  double x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  double p_ = 0;

  struct Empuje {
    Point centro;
    double r = 0, r2 = 0;
  };
  std::vector<Empuje> empujes_;
  // Per column from MARGEN_CERCA columns left of the sky to as many right of it: 1 where a push
  // circle may reach. Lines start 12 columns left of the sky and end 38.4 right of it at most.
  static constexpr std::ptrdiff_t MARGEN_CERCA = 64;
  std::vector<std::uint8_t> cerca_;
  std::vector<Columna> banda_;  // per column, or empty when the sky is wider than the lines reach
  const std::uint32_t* flujo_ = nullptr;
  double escala_flujo_ = 0;
  // The sky's last column and row and the edges a point must lie within, as the points compare
  // with them.
  double ultima_columna_ = 0, ultima_fila_ = 0, borde_derecho_ = 0, borde_inferior_ = 0;
  std::uint32_t columna_final_ = 0, fila_final_ = 0;
};

}  // namespace

void pintar(vec::Scene& escena, const quorvel_compositor::PaintRect& rect, const Lienzo& lienzo) {
  Pintor p(escena, rect, lienzo);
  p.fondo();
  p.mascara();
  p.lineas();
  p.discos();
  p.estrellas();
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> celda_en(
    const quorvel_compositor::PaintRect& rect, const Lienzo& lienzo, float x, float y) {
  return celda_en(lienzo.cielo, lienzo.celebracion, x, y, rect.width, rect.height);
}

}  // namespace tessaro
