#include "tessaro-qerl-ui/pintar.hpp"

#include <cmath>

#include "escena_grabada.hpp"
#include "fixtura.hpp"

namespace prueba {
namespace {

using quorvel_compositor::PaintRect;
using vec::Point;

constexpr double EPS = 1e-3;

// A board for the painter with everything it reads owned here.
struct Tablero {
  Cielo cielo;
  Nivel nivel;
  Campo campo;
  std::set<std::uint16_t> elegidas;
  float fase = 0;
  std::int32_t lineas = LINEAS_INICIO;
  float definicion = 0;
  float celebracion = 0;
  std::uint16_t cursor = 0;
  std::optional<std::uint16_t> apuntada;

  explicit Tablero(Cielo c, std::uint32_t flujo = 0) : cielo(std::move(c)), nivel(nivel_de(cielo)) {
    campo = derivar_campo(cielo, nivel, {});
    std::fill(campo.flujo.begin(), campo.flujo.end(), flujo);
  }
  std::vector<Dibujo> pintado(PaintRect rect) const {
    vec::Scene s;
    pintar(s, rect,
           Lienzo{PALETA, cielo, nivel, Diana::de(cielo, nivel.mascara), campo, elegidas, fase,
                  lineas, definicion, celebracion, cursor, apuntada});
    return grabar(s);
  }
  vec::Encoding codificado(PaintRect rect) const {
    vec::Scene s;
    pintar(s, rect,
           Lienzo{PALETA, cielo, nivel, Diana::de(cielo, nivel.mascara), campo, elegidas, fase,
                  lineas, definicion, celebracion, cursor, apuntada});
    return s.encoding();
  }
};

void color_es(const Dibujo& d, int indice, double alfa, const char* que) {
  const vec::Color c = PALETA[indice];
  EXPECT_NEAR(d.color.r, c.r, 1e-6) << que;
  EXPECT_NEAR(d.color.g, c.g, 1e-6) << que;
  EXPECT_NEAR(d.color.b, c.b, 1e-6) << que;
  EXPECT_NEAR(d.color.a, alfa, 1e-6) << que;
}

void circulo_es(const Dibujo& d, Point centro, double radio, const char* que) {
  EXPECT_NEAR(d.centro().x, centro.x, EPS) << que;
  EXPECT_NEAR(d.centro().y, centro.y, EPS) << que;
  EXPECT_NEAR(d.radio(), radio, EPS) << que;
}

// The 330 by 230 box placed at (100, 50): 10-pixel cells, the sky's corner at (165, 115).
constexpr PaintRect CAJA{100, 50, ANCHO_CAJA, ALTO_CAJA};
Point centro_pixel(const Estrella& e) { return {165 + (e.x + 0.5) * 10, 115 + (e.y + 0.5) * 10}; }

TEST(Pintar, DrawsBackgroundMaskDiscsAndStarsInOrder) {
  // Dry everywhere (no flow), so no flow line is drawn.
  Tablero t(cielo_con({{2, 2, -10}, {5, 8, 900}, {12, 2, 120}, {17, 8, 50}}));
  t.elegidas = {0, 99};  // 99 is beyond the stars: nothing
  t.apuntada = 2;
  t.cursor = 3;
  const auto d = t.pintado(CAJA);
  // 1 background, 18 mask cells of which 14 on the border, 2 for the disc, then the stars:
  // 1 + 1 + 2 (hovered) + 2 (cursor).
  ASSERT_EQ(d.size(), 1u + 18 + 14 + 2 + 6);
  EXPECT_FALSE(d[0].trazo);
  color_es(d[0], 0, 1, "background");
  EXPECT_NEAR(d[0].x0, 100, EPS);
  EXPECT_NEAR(d[0].y1, 280, EPS);

  // Mask, row by row; a border cell's second fill right after its first.
  std::size_t i = 1;
  for (int y = 4; y < 7; ++y) {
    for (int x = 8; x < 14; ++x) {
      ASSERT_FALSE(d[i].trazo);
      color_es(d[i], 2, 0.05, "mask cell");
      EXPECT_NEAR(d[i].x0, 165 + x * 10, EPS);
      EXPECT_NEAR(d[i].y0, 115 + y * 10, EPS);
      EXPECT_NEAR(d[i].x1 - d[i].x0, 10, EPS);
      ++i;
      const bool borde = x == 8 || x == 13 || y != 5;
      if (borde) {
        color_es(d[i], 2, 0.1, "mask border");
        EXPECT_NEAR(d[i].x0, 165 + x * 10, EPS);
        ++i;
      }
    }
  }
  ASSERT_EQ(i, 33u);

  const auto& e = t.cielo.estrellas;
  circulo_es(d[33], centro_pixel(e[0]), 60, "glow disc");
  color_es(d[33], 3, 1, "glow disc");
  EXPECT_TRUE(d[34].trazo);
  circulo_es(d[34], centro_pixel(e[0]), 60, "disc ring");
  color_es(d[34], 4, 0.7, "disc ring");
  EXPECT_FLOAT_EQ(d[34].ancho_trazo(), 1.2f);

  circulo_es(d[35], centro_pixel(e[0]), 1.98, "bright dot");
  color_es(d[35], 5, 1, "bright dot");
  circulo_es(d[36], centro_pixel(e[1]), 0.7, "faint dot");
  color_es(d[36], 5, 0.3, "faint dot");
  circulo_es(d[37], centro_pixel(e[2]), 1.62, "dot");
  circulo_es(d[38], centro_pixel(e[2]), 40, "hover ring");
  color_es(d[38], 6, 0.55, "hover ring");
  EXPECT_FLOAT_EQ(d[38].ancho_trazo(), 1.4f);
  circulo_es(d[39], centro_pixel(e[3]), 1.8, "dot");
  circulo_es(d[40], centro_pixel(e[3]), 52, "cursor ring");
  color_es(d[40], 6, 1, "cursor ring");
  EXPECT_FLOAT_EQ(d[40].ancho_trazo(), 1.8f);
  for (const Dibujo& x : d) {
    if (!x.trazo) continue;
    EXPECT_EQ(x.estilo.join(), vec::Join::Round);
    EXPECT_EQ(x.estilo.start_cap(), vec::Cap::Round);
    EXPECT_EQ(x.estilo.end_cap(), vec::Cap::Round);
    EXPECT_FLOAT_EQ(x.estilo.miter_limit(), 4);
  }

  // Full progress brightens the mask; the cursor on a faint star draws no ring.
  t.definicion = 1;
  t.cursor = 1;
  const auto lleno = t.pintado(CAJA);
  ASSERT_EQ(lleno.size(), d.size() - 1);
  color_es(lleno[1], 2, 0.15, "mask cell at full progress");
  color_es(lleno[2], 2, 0.65, "border at full progress");
  for (const Dibujo& x : lleno) EXPECT_NE(x.ancho_trazo(), 1.8f);
}

TEST(Pintar, TheBoardIsCentredAndShrinksWhenCelebrating) {
  Tablero t(cielo_con({{0, 0, 0}}));
  t.nivel.mascara = Mascara::vacia(20, 10);
  // Twice as wide: the height sets the cells, the board is centred horizontally.
  auto d = t.pintado({0, 0, 2 * ANCHO_CAJA, ALTO_CAJA});
  ASSERT_EQ(d.size(), 3u);
  circulo_es(d[1], {230 + 5, 65 + 5}, 1.8, "star");
  circulo_es(d[2], {235, 70}, 52, "cursor ring");
  // Celebrated: 7-pixel cells about the same centre.
  t.celebracion = 1;
  d = t.pintado({0, 0, ANCHO_CAJA, ALTO_CAJA});
  circulo_es(d[2], {95 + 3.5, 80 + 3.5}, 37, "cursor ring");
  // A sky of no width: background and stars only.
  Tablero vacio(Cielo{0, 0, {}, {{0, 0, 0}}});
  d = vacio.pintado(CAJA);
  ASSERT_EQ(d.size(), 3u);
}

// A wide sky full of flow, so that every point inside it has full intensity.
Tablero lleno_de_flujo(std::int32_t lineas) {
  Cielo c = cielo_con({});
  c.ancho = 400;
  Tablero t(std::move(c), 1000);
  t.nivel.mascara = Mascara::vacia(0, 0);
  t.lineas = lineas;
  return t;
}
constexpr PaintRect ANCHA{0, 0, 4130, 230};  // 10-pixel cells, corner at (65, 65)

// Consecutive strokes of one line share their end points.
std::vector<std::vector<Dibujo>> lineas_de(const std::vector<Dibujo>& d) {
  std::vector<std::vector<Dibujo>> lineas;
  for (const Dibujo& x : d) {
    if (!x.trazo) continue;
    const Point inicio = x.elementos.front().p[0];
    if (lineas.empty() ||
        std::hypot(lineas.back().back().elementos.back().p[2].x - inicio.x,
                   lineas.back().back().elementos.back().p[2].y - inicio.y) > 1e-3)
      lineas.emplace_back();
    lineas.back().push_back(x);
  }
  return lineas;
}

TEST(Pintar, FlowLinesAreCatmullRomSegmentsOfTheirIntensity) {
  for (const std::int32_t n : {150, 6000}) {
    const auto lineas = lineas_de(lleno_de_flujo(n).pintado(ANCHA));
    // Only lines that start beyond the sky's right edge are missing entirely.
    EXPECT_LE(lineas.size(), static_cast<std::size_t>(n));
    EXPECT_GE(lineas.size(), static_cast<std::size_t>(n * 0.95));
    for (const auto& l : lineas) EXPECT_LE(l.size(), 12u);
  }
  const auto lineas = lineas_de(lleno_de_flujo(150).pintado(ANCHA));
  const auto entera =
      std::find_if(lineas.begin(), lineas.end(), [](const auto& l) { return l.size() == 12; });
  ASSERT_NE(entera, lineas.end());
  std::vector<Point> p;
  for (const Dibujo& s : *entera) {
    ASSERT_EQ(s.elementos.size(), 2u);
    ASSERT_EQ(s.elementos[1].verb, vec::PathVerb::CurveTo);
    p.push_back(s.elementos[0].p[0]);
    color_es(s, 1, 0.5, "flow line at full intensity");
    EXPECT_NEAR(s.ancho_trazo(), 0.8 * 1.25 + 0.5, 1e-5);
  }
  p.push_back(entera->back().elementos[1].p[2]);
  for (int i = 0; i < 12; ++i) {
    const auto& c = (*entera)[i].elementos[1].p;
    const Point antes = p[i > 0 ? i - 1 : 0], despues = p[i + 2 <= 12 ? i + 2 : 12];
    const Point c1 = p[i] + (p[i + 1] - antes) * (1.0 / 6);
    const Point c2 = p[i + 1] - (despues - p[i]) * (1.0 / 6);
    EXPECT_NEAR(c[0].x, c1.x, EPS);
    EXPECT_NEAR(c[0].y, c1.y, EPS);
    EXPECT_NEAR(c[1].x, c2.x, EPS);
    EXPECT_NEAR(c[1].y, c2.y, EPS);
    // 4 steps of 0.55 cells apart.
    EXPECT_NEAR(p[i + 1].x - p[i].x, 22, EPS);
  }
  // No flow: nothing to draw.
  Tablero seco = lleno_de_flujo(150);
  std::fill(seco.campo.flujo.begin(), seco.campo.flujo.end(), 0u);
  EXPECT_TRUE(lineas_de(seco.pintado(ANCHA)).empty());
  // A sky without rows, its band on row 0: every point lies outside it.
  Tablero plano = lleno_de_flujo(150);
  plano.cielo.alto = 0;
  plano.cielo.banda = Banda{0, 0, 0, 0};
  EXPECT_TRUE(lineas_de(plano.pintado(ANCHA)).empty());
}

TEST(Pintar, ALineFollowsTheBandAndSlidesWithThePhase) {
  Tablero t = lleno_de_flujo(1);
  t.cielo.banda = Banda{5, 2, 3, 16};
  t.fase = 12;  // the only line starts at column 0
  const auto lineas = lineas_de(t.pintado(ANCHA));
  ASSERT_EQ(lineas.size(), 1u);
  for (std::size_t k = 0; k < lineas[0].size(); ++k) {
    const Point p = lineas[0][k].elementos[0].p[0];
    const double x = (p.x - 65) / 10, y = (p.y - 65) / 10;
    EXPECT_NEAR(x, 2.2 * k, EPS);
    const auto c = static_cast<std::uint16_t>(std::floor(x));
    const double c0 = t.cielo.centro_banda(c), c1 = t.cielo.centro_banda(c + 1);
    EXPECT_NEAR(y, c0 + (c1 - c0) * (x - c) - 2.5, EPS) << k;
  }
  t.fase = 12 + 1.5;
  const auto movida = lineas_de(t.pintado(ANCHA));
  EXPECT_NEAR(movida[0][0].elementos[0].p[0].x, 65 + 15, EPS);
}

TEST(Pintar, LinesBendAroundSelectedStarsOnly) {
  Tablero t = lleno_de_flujo(600);
  t.cielo.estrellas = {{30, 5, -10}};
  const vec::Encoding sin = t.codificado(ANCHA);
  t.elegidas = {7};  // beyond the stars: changes nothing
  EXPECT_EQ(t.codificado(ANCHA).path_data, sin.path_data);
  EXPECT_EQ(t.codificado(ANCHA).draw_data, sin.draw_data);

  t.elegidas = {0};
  const auto d = t.pintado(ANCHA);
  const Point s{65 + 30 * 10, 65 + 5 * 10};  // the star's cell corner
  int cerca = 0;
  for (const Dibujo& x : d) {
    if (!x.trazo || x.color.r != PALETA[1].r) continue;
    for (const Point p : {x.elementos[0].p[0], x.elementos[1].p[2]}) {
      const double r = std::hypot(p.x - s.x, p.y - s.y) / 10;
      EXPECT_GE(r, 6.6 - 1e-4);
      cerca += r < 6.7;
    }
  }
  EXPECT_GT(cerca, 0);  // some points were moved onto the circle
}

// FNV-1a over the bytes of the encoding's six streams.
std::uint64_t huella_de(const vec::Encoding& e) {
  std::uint64_t h = 0xcbf29ce484222325;
  auto mezclar = [&](const auto& v) {
    const auto* b = reinterpret_cast<const unsigned char*>(v.data());
    for (std::size_t i = 0; i < v.size() * sizeof(v[0]); ++i) h = (h ^ b[i]) * 0x100000001b3;
  };
  mezclar(e.path_tags);
  mezclar(e.path_data);
  mezclar(e.draw_tags);
  mezclar(e.draw_data);
  mezclar(e.transforms);
  mezclar(e.styles);
  return h;
}

// The painter's arithmetic is fixed to the last bit: a forged level with its solution selected
// draws these very words, whatever the painter or the scene do to go faster.
TEST(Pintar, AForgedBoardDrawsTheSameWordsBitForBit) {
  const Forjado f = forjado();
  struct Caso {
    const char* que;
    std::int32_t lineas;
    float fase, celebracion;
    PaintRect caja;
    bool campo_de_otro_ancho;
    std::uint64_t huella;
  };
  const Caso casos[] = {
      {"900 lines", 900, 7.3f, 0, {0, 0, 1280, 760}, false, 0x1a98ee37603a1113},
      {"celebrating", 900, 100.25f, 0.5f, {13.5f, 7.25f, 1000, 900}, false, 0x5b656b1f45279816},
      {"few lines: the band per point", 3, 3.9f, 0, {0, 0, 1280, 760}, false, 0xed4b48dbc02128d6},
      {"a field of another width", 300, 55.5f, 0, {0, 0, 1280, 760}, true, 0x3289d23dc1144125},
  };
  for (const Caso& c : casos) {
    Tablero t(f.cielo);
    t.nivel = f.nivel;
    t.elegidas = f.solucion;
    t.campo = derivar_campo(t.cielo, t.nivel, t.elegidas);
    if (c.campo_de_otro_ancho) {
      t.campo.ancho -= 3;
      t.campo.flujo.resize(t.campo.flujo.size() / 2);
    }
    t.lineas = c.lineas;
    t.fase = c.fase;
    t.celebracion = c.celebracion;
    t.definicion = 0.4f;
    t.cursor = *f.solucion.begin();
    t.apuntada = *f.solucion.rbegin();
    const vec::Encoding e = t.codificado(c.caja);
    EXPECT_GT(e.draw_tags.size(), 100u) << c.que;
    EXPECT_EQ(huella_de(e), c.huella) << c.que;
  }
}

}  // namespace
}  // namespace prueba
