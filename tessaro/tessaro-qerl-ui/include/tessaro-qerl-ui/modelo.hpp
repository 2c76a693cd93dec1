#pragma once
// The game's state and every change to it: the model, its messages, the transition function, the
// key mapping and the picking of a star from a pointer position. The rules themselves (what may
// be selected, the field, the evaluation, the journal) are the rules library's.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "input-vocabulary/entrada.hpp"
#include "tessaro-qerl-core/campo.hpp"
#include "tessaro-qerl-core/cielo.hpp"
#include "tessaro-qerl-core/evaluacion.hpp"
#include "tessaro-qerl-core/nivel.hpp"
#include "tessaro-qerl-core/sesion.hpp"
#include "tessaro-qerl-ui/firmamento.hpp"
#include "vector/brush.hpp"

namespace tessaro {

// The board's colours, in the order the painter uses them.
using Paleta = std::array<vec::Color, 7>;
inline constexpr Paleta PALETA{
    vec::Color::rgba8(6, 8, 18),       // background
    vec::Color::rgba8(196, 214, 255),  // flow lines
    vec::Color::rgba8(150, 170, 220),  // mask cells
    vec::Color::rgba8(14, 14, 22),     // glow disc of a selected star
    vec::Color::rgba8(120, 130, 160),  // ring around a glow disc
    vec::Color::rgba8(240, 244, 255),  // stars
    vec::Color::rgba8(255, 214, 130),  // hover and keyboard-cursor rings
};

inline constexpr std::int32_t LINEAS_INICIO = 900;
inline constexpr std::int32_t LINEAS_MIN = 150;
inline constexpr std::int32_t LINEAS_MAX = 6000;
inline constexpr std::int32_t PASO_LINEAS = 150;
inline constexpr float AVANCE_FASE = 0.22f;
inline constexpr float AVANCE_CELEBRACION = 0.012f;
// The most cells between the pointed cell and a star that still picks it.
inline constexpr double ALCANCE = 3;

// A pointer position relative to the board's box, with the box's size.
struct Punto {
  float x = 0, y = 0, ancho = 0, alto = 0;
  friend bool operator==(const Punto&, const Punto&) = default;
};

struct Msg {
  struct Tic {
    friend bool operator==(const Tic&, const Tic&) = default;
  };
  struct Pulsar {
    Punto punto;
    friend bool operator==(const Pulsar&, const Pulsar&) = default;
  };
  struct Mover {
    Punto punto;
    friend bool operator==(const Mover&, const Mover&) = default;
  };
  struct Salir {
    friend bool operator==(const Salir&, const Salir&) = default;
  };
  struct Ciclar {
    std::int32_t paso = 0;
    friend bool operator==(const Ciclar&, const Ciclar&) = default;
  };
  struct Alternar {
    friend bool operator==(const Alternar&, const Alternar&) = default;
  };
  struct Limpiar {
    friend bool operator==(const Limpiar&, const Limpiar&) = default;
  };
  struct Densidad {
    std::int32_t paso = 0;
    friend bool operator==(const Densidad&, const Densidad&) = default;
  };
  std::variant<Tic, Pulsar, Mover, Salir, Ciclar, Alternar, Limpiar, Densidad> caso;
  friend bool operator==(const Msg&, const Msg&) = default;
};

// The target cells as the board draws them, found once per level: a frame then costs what it
// draws, not a walk over a mask as large as the sky.
struct Diana {
  struct Celda {
    std::uint16_t x = 0, y = 0;
    bool borde = false;  // a neighbour is outside the mask's grid or not set
    friend bool operator==(const Celda&, const Celda&) = default;
  };
  std::vector<Celda> celdas;  // row by row

  // The set cells of the mask that lie inside the sky.
  static Diana de(const Cielo& cielo, const Mascara& mascara);
};

// What the board painter reads; it borrows from whoever holds the parts. The mask is read through
// `diana` alone.
struct Lienzo {
  const Paleta& paleta;
  const Cielo& cielo;
  const Nivel& nivel;
  const Diana& diana;
  const Campo& campo;
  const std::set<std::uint16_t>& elegidas;
  float fase = 0;
  std::int32_t lineas = LINEAS_INICIO;
  float definicion = 0;
  float celebracion = 0;
  std::uint16_t cursor = 0;
  std::optional<std::uint16_t> apuntada;
};

// The board's placement in a box of w by h pixels: the cell size and the sky's top-left corner
// relative to the box. Picking and painting share it, so a click lands on what is drawn.
struct Geometria {
  double u = 0;
  double ox = 0, oy = 0;
};
Geometria geometria(const Cielo& cielo, double w, double h, float celebracion);

struct Modelo {
  Cielo cielo;
  Nivel nivel;
  Sesion sesion;
  // Shared with the frames' painters, which keep the field of the frame they paint without
  // copying a list per cell of the sky on every tick.
  std::shared_ptr<const Campo> campo;
  std::filesystem::path ruta_firmamento;
  Evaluacion evaluacion;
  Paleta paleta = PALETA;
  Firmamento firmamento;
  std::optional<std::uint16_t> apuntada;
  // Kept within one line period (ancho + 24 cells): the lines look the same, and the value never
  // grows so large that adding a tick's step stops changing it.
  float fase = 0;
  std::int32_t lineas = LINEAS_INICIO;
  float celebracion = 0;
  std::uint16_t cursor = 0;
  bool resuelto = false;
  std::shared_ptr<const Diana> diana;

  // A new play: empty selection, its field and evaluation, and the progress file read. The solve
  // test is not run here.
  static Modelo nuevo(Cielo cielo, Nivel nivel, const Semilla& semilla,
                      std::filesystem::path ruta_firmamento);

  const std::set<std::uint16_t>& elegidas() const { return sesion.estado.elegidas; }
  // Re-derives and re-evaluates; the first time the level is solved its address is stored and the
  // progress file rewritten.
  void recalcular();
  // Progress towards the coverage goal, 0..1.
  float definicion() const;
  Lienzo lienzo() const;
};

bool visible(const Nivel& nivel, const Estrella& estrella);
// The visible star nearest to cell (cx, cy) within ALCANCE cells; of equal distances the lowest
// index.
std::optional<std::uint16_t> estrella_cerca(const Cielo& cielo, const Nivel& nivel,
                                            std::uint16_t cx, std::uint16_t cy);
// The cell under a point of the box (truncated); none outside the sky or for a box with no size.
std::optional<std::pair<std::uint16_t, std::uint16_t>> celda_en(const Cielo& cielo,
                                                                float celebracion, float x, float y,
                                                                float w, float h);
// The visible star under a point of the box, none outside the sky or for a box with no size.
std::optional<std::uint16_t> apuntar(const Modelo& modelo, float x, float y, float w, float h);

Modelo update(Modelo modelo, Msg msg);
std::optional<Msg> on_key(const quorvel_entrada::KeyEvent& evento);

}  // namespace tessaro
