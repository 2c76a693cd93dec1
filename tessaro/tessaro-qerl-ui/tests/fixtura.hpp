#pragma once
// Small skies and levels for the game's tests, and the forge's real levels with their solutions.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tessaro-qerl-gen/forja.hpp"
#include "tessaro-qerl-ui/modelo.hpp"

namespace prueba {

using namespace tessaro;

// A 20 by 10 sky with a flat band over rows 3..7; a box of 330 by 230 pixels gives it 10-pixel
// cells with the sky's corner at (65, 65).
inline constexpr float ANCHO_CAJA = 330, ALTO_CAJA = 230;

inline Cielo cielo_con(std::vector<Estrella> estrellas) {
  Cielo c;
  c.ancho = 20;
  c.alto = 10;
  c.banda = Banda{5, 2, 0, 0};
  c.estrellas = std::move(estrellas);
  return c;
}

// Stars fainter than 400 are invisible; par 2; a 6 by 3 target in the band (cells 8..13 of rows
// 4..6) when the sky is large enough.
inline Nivel nivel_de(const Cielo& cielo) {
  Nivel n;
  n.mascara = Mascara::vacia(cielo.ancho, cielo.alto);
  if (cielo.ancho >= 14 && cielo.alto >= 7)
    for (int y = 4; y < 7; ++y)
      for (int x = 8; x < 14; ++x) n.mascara.celdas[y * cielo.ancho + x] = true;
  n.par = 2;
  n.metricas = Metricas{500, 10, 500, 100, 400};
  return n;
}

inline Semilla semilla_fija() {
  Semilla s{};
  s.fill(0x42);
  return s;
}

inline Modelo modelo_con(std::vector<Estrella> estrellas,
                         std::filesystem::path ruta = "/nonexistent/qerl-firmamento.obj") {
  Cielo c = cielo_con(std::move(estrellas));
  Nivel n = nivel_de(c);
  return Modelo::nuevo(std::move(c), std::move(n), semilla_fija(), std::move(ruta));
}

// The pixel of a cell's centre in the test box (celebracion 0).
inline Punto pixel(double cx, double cy) {
  return {static_cast<float>(65 + (cx + 0.5) * 10), static_cast<float>(65 + (cy + 0.5) * 10),
          ANCHO_CAJA, ALTO_CAJA};
}

// A forged level, its sky and the stars that solve it.
struct Forjado {
  Cielo cielo;
  Nivel nivel;
  std::set<std::uint16_t> solucion;
};

inline Forjado forjado(std::uint64_t semilla = 7) {
  auto f = forja::forjar(semilla, 1);
  EXPECT_TRUE(f.has_value());
  const auto& n = f->niveles.at(0);
  Nivel nivel = *f->catalogo.obtener_valor<Nivel>(n.direccion);
  Cielo cielo = *f->catalogo.obtener_valor<Cielo>(nivel.cielo);
  return {std::move(cielo), std::move(nivel), n.solucion};
}

}  // namespace prueba
