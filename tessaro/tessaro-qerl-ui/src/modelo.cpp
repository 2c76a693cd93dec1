/*
 * Holds the game's state and steps it. update applies each message to a copy of the Modelo: it
 * toggles stars through the session, moves the keyboard cursor or hover, advances animation, or
 * changes line density. Each accepted change ends in recalcular, which rebuilds the shared field
 * and the evaluation. The first time the level counts as solved, recalcular also records it in the
 * progress store and writes it. geometria and celda_en map box points to sky cells for picking,
 * and on_key turns key presses into messages.
 */
#include "tessaro-qerl-ui/modelo.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>

#include "tessaro-qerl-core/reglas.hpp"

namespace tessaro {
namespace {

// Cell coordinates are non-negative here; the cast needs them within 16 bits.
std::uint16_t celda(double c) {
  // Example: 3.7 gives cell 3; values past 65535 are held at 65535.
  return static_cast<std::uint16_t>(std::min(std::floor(c), 65535.0));
}

void hacer(Modelo& m, std::uint16_t estrella) {
  // A chosen star is removed and any other is added; the model is recomputed only when the session
  // accepts the action.
  const Accion accion =
      m.elegidas().contains(estrella) ? Accion::quitar(estrella) : Accion::poner(estrella);
  if (m.sesion.hacer(m.cielo, m.nivel, accion)) m.recalcular();
}

// Straight to standard error, as the game's start-up lines go: no toolkit notice writer mutes it.
void avisar(std::string_view texto) {
  while (!texto.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, texto.data(), texto.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    texto.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Only the first 65536 stars are considered; with none visible, or no stars at all, the cursor
// starts at 0.
std::uint16_t primera_visible(const Cielo& cielo, const Nivel& nivel) {
  for (std::size_t i = 0; i < cielo.estrellas.size() && i <= 0xffff; ++i)
    if (visible(nivel, cielo.estrellas[i])) return static_cast<std::uint16_t>(i);
  return 0;
}

// The flow-line phase wraps once it passes the sky's width plus 24 cells.
float periodo_lineas(const Cielo& cielo) { return static_cast<float>(cielo.ancho) + 24.0f; }

}  // namespace

Geometria geometria(const Cielo& cielo, double w, double h, float celebracion) {
  const double ancho = cielo.ancho + 13.0, alto = cielo.alto + 13.0;
  // The sky plus 6.5 cells of margin on each side is fitted to the box, shrinking by up to 30% as
  // celebracion reaches 1. Example: a 27x27 sky in a 400x400 box gives u = 10 and ox = 65; at
  // celebracion 1 it gives u = 7 and ox = 60 + 45.5 = 105.5.
  const double u = std::min(w / ancho, h / alto) * (1 - 0.3 * static_cast<double>(celebracion));
  return {u, (w - ancho * u) / 2 + 6.5 * u, (h - alto * u) / 2 + 6.5 * u};
}

bool visible(const Nivel& nivel, const Estrella& estrella) {
  // A star exactly at magnitud_max still counts as visible.
  return estrella.magnitud <= nivel.metricas.magnitud_max;
}

Modelo Modelo::nuevo(Cielo cielo, Nivel nivel, const Semilla& semilla,
                     std::filesystem::path ruta_firmamento) {
  Sesion sesion = Sesion::nueva(nivel, semilla);
  auto campo = std::make_shared<const Campo>(derivar_campo(cielo, nivel, sesion.estado.elegidas));
  Evaluacion evaluacion = evaluar(nivel, *campo, 0);
  // A missing or unreadable progress file gives an empty store rather than failing the start.
  Firmamento firmamento = Firmamento::leer(ruta_firmamento);
  const std::uint16_t cursor = primera_visible(cielo, nivel);
  auto diana = std::make_shared<const Diana>(Diana::de(cielo, nivel.mascara));
  return Modelo{std::move(cielo),
                std::move(nivel),
                std::move(sesion),
                std::move(campo),
                std::move(ruta_firmamento),
                evaluacion,
                PALETA,
                std::move(firmamento),
                std::nullopt,
                0,
                LINEAS_INICIO,
                0,
                cursor,
                false,
                std::move(diana)};
}

void Modelo::recalcular() {
  // A new shared field replaces the old one, so views already handed to the painter keep the field
  // they were built with.
  campo = std::make_shared<const Campo>(derivar_campo(cielo, nivel, elegidas()));
  evaluacion = evaluar(nivel, *campo, static_cast<std::uint32_t>(elegidas().size()));
  // resuelto latches, so after the first solve later changes never write again until Limpiar
  // clears it.
  if (resuelto || !tessaro::resuelto(nivel, evaluacion)) return;
  resuelto = true;
  // A failed write is said once and the play goes on; the address stays in memory, so this run
  // does not try again.
  if (firmamento.tallar(nivel.direccion()))
    for (const std::string& aviso : firmamento.escribir(ruta_firmamento).avisos) avisar(aviso);
}

float Modelo::definicion() const {
  // A cobertura_min below 1 is treated as 1 to avoid dividing by zero. Example: permille 450
  // against 600 gives 0.75; against 0 it gives 450, capped to 1.
  const float meta = std::max<float>(nivel.metricas.cobertura_min, 1.0f);
  return std::min(1.0f, static_cast<float>(evaluacion.permille) / meta);
}

Lienzo Modelo::lienzo() const {
  return Lienzo{paleta, cielo,  nivel,        *diana,      *campo, elegidas(),
                fase,   lineas, definicion(), celebracion, cursor, apuntada};
}

Diana Diana::de(const Cielo& cielo, const Mascara& m) {
  Diana d;
  if (cielo.ancho == 0 || cielo.alto == 0) return d;
  const std::uint32_t columnas = std::min<std::uint32_t>(cielo.ancho, m.ancho);
  // Rows the cell list does not reach hold no set cell.
  const std::uint32_t alcanzadas =
      m.ancho == 0 ? 0 : static_cast<std::uint32_t>((m.celdas.size() + m.ancho - 1) / m.ancho);
  const std::uint32_t filas =
      std::min({std::uint32_t{cielo.alto}, std::uint32_t{m.alto}, alcanzadas});
  for (std::uint32_t j = 0; j < filas; ++j)
    for (std::uint32_t i = 0; i < columnas; ++i) {
      if (!m.celda(i, j)) continue;
      // celda() is false outside the mask's grid, so a missing neighbour is a border.
      const bool borde = i == 0 || j == 0 || !m.celda(i - 1, j) || !m.celda(i + 1, j) ||
                         !m.celda(i, j - 1) || !m.celda(i, j + 1);
      d.celdas.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), borde});
    }
  return d;
}

std::optional<std::uint16_t> estrella_cerca(const Cielo& cielo, const Nivel& nivel,
                                            std::uint16_t cx, std::uint16_t cy) {
  std::optional<std::uint16_t> mejor;
  double mejor_d = 0;
  for (std::size_t i = 0; i < cielo.estrellas.size() && i <= 0xffff; ++i) {
    const Estrella& e = cielo.estrellas[i];
    if (!visible(nivel, e)) continue;
    // The distance runs from the star to the cell's corner coordinates; the strict < keeps the
    // lower index on a tie.
    const double d = std::hypot(static_cast<double>(e.x) - cx, static_cast<double>(e.y) - cy);
    if (d > ALCANCE) continue;
    if (!mejor || d < mejor_d) {
      mejor = static_cast<std::uint16_t>(i);
      mejor_d = d;
    }
  }
  return mejor;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> celda_en(const Cielo& cielo,
                                                                float celebracion, float x, float y,
                                                                float w, float h) {
  const Geometria g = geometria(cielo, w, h, celebracion);
  // A box of no size gives a cell size of 0, and 0 / 0 would pass every range test below.
  if (!std::isfinite(g.u) || !(g.u > 0)) return std::nullopt;
  // With u = 10 and ox = 65, x = 100 gives cx = 3.5, so cell 3.
  const double cx = (x - g.ox) / g.u;
  const double cy = (y - g.oy) / g.u;
  // Written so that NaN fails too.
  if (!(cx >= 0 && cy >= 0 && cx < cielo.ancho && cy < cielo.alto)) return std::nullopt;
  return std::pair{celda(cx), celda(cy)};
}

std::optional<std::uint16_t> apuntar(const Modelo& m, float x, float y, float w, float h) {
  const auto c = celda_en(m.cielo, m.celebracion, x, y, w, h);
  if (!c || m.cielo.estrellas.empty()) return std::nullopt;
  return estrella_cerca(m.cielo, m.nivel, c->first, c->second);
}

Modelo update(Modelo m, Msg msg) {
  std::visit(
      [&m]<class C>(const C& c) {
        if constexpr (std::is_same_v<C, Msg::Tic>) {
          const float periodo = periodo_lineas(m.cielo);
          m.fase += AVANCE_FASE;
          if (m.fase >= periodo) m.fase = std::fmod(m.fase, periodo);
          // The celebration grows only after solving, and stops at 1.
          if (m.resuelto && m.celebracion < 1)
            m.celebracion = std::min(m.celebracion + AVANCE_CELEBRACION, 1.0f);
        } else if constexpr (std::is_same_v<C, Msg::Pulsar>) {
          const Punto& p = c.punto;
          if (auto i = apuntar(m, p.x, p.y, p.ancho, p.alto)) hacer(m, *i);
        } else if constexpr (std::is_same_v<C, Msg::Mover>) {
          const Punto& p = c.punto;
          m.apuntada = apuntar(m, p.x, p.y, p.ancho, p.alto);
        } else if constexpr (std::is_same_v<C, Msg::Salir>) {
          m.apuntada.reset();
        } else if constexpr (std::is_same_v<C, Msg::Ciclar>) {
          std::vector<std::uint16_t> visibles;
          const auto n = static_cast<std::uint16_t>(m.cielo.estrellas.size());
          for (std::uint16_t i = 0; i < n; ++i)
            if (visible(m.nivel, m.cielo.estrellas[i])) visibles.push_back(i);
          if (visibles.empty()) return;
          const auto at = std::find(visibles.begin(), visibles.end(), m.cursor);
          // A cursor that is not among the visible stars counts as position 0 before the step.
          const std::int64_t p = at == visibles.end() ? 0 : at - visibles.begin();
          const auto len = static_cast<std::int64_t>(visibles.size());
          std::int64_t q = (p + c.paso) % len;
          // % can be negative in C++, so this wraps backwards. Example: visibles {2, 5, 9}, cursor
          // 2 and paso -1 give -1, then 2, so the cursor becomes 9.
          if (q < 0) q += len;
          m.cursor = visibles[static_cast<std::size_t>(q)];
        } else if constexpr (std::is_same_v<C, Msg::Alternar>) {
          hacer(m, m.cursor);
        } else if constexpr (std::is_same_v<C, Msg::Limpiar>) {
          // Iterates a copy taken before any removal, and ignores the session's answer for each
          // star.
          const std::set<std::uint16_t> antes = m.elegidas();
          for (const std::uint16_t i : antes)
            (void)m.sesion.hacer(m.cielo, m.nivel, Accion::quitar(i));
          // Clearing resets the solved latch and the shrink, so the board returns to full size and
          // a new solve celebrates again.
          m.resuelto = false;
          m.celebracion = 0;
          m.recalcular();
        } else if constexpr (std::is_same_v<C, Msg::Densidad>) {
          // Computed in 64 bits so the step cannot overflow before it is clamped to
          // LINEAS_MIN..LINEAS_MAX.
          const std::int64_t l = std::int64_t{m.lineas} + std::int64_t{c.paso} * PASO_LINEAS;
          m.lineas = static_cast<std::int32_t>(std::clamp<std::int64_t>(l, LINEAS_MIN, LINEAS_MAX));
        }
      },
      msg.caso);
  return m;
}

std::optional<Msg> on_key(const quorvel_entrada::KeyEvent& e) {
  using quorvel_entrada::NamedKey;
  if (e.state != quorvel_entrada::KeyState::Pressed) return std::nullopt;
  if (auto* n = std::get_if<quorvel_entrada::Key::Named>(&e.key.caso)) {
    switch (n->key) {
      case NamedKey::Enter:
      case NamedKey::Space:
        return Msg{Msg::Alternar{}};
      case NamedKey::Backspace:
      case NamedKey::Delete:
        return Msg{Msg::Limpiar{}};
      case NamedKey::Tab:
      case NamedKey::ArrowDown:
      case NamedKey::ArrowRight:
        // Tab, Down and Right step the cursor forward; Up and Left step it back.
        return Msg{Msg::Ciclar{1}};
      case NamedKey::ArrowUp:
      case NamedKey::ArrowLeft:
        return Msg{Msg::Ciclar{-1}};
      default:
        break;
    }
  }
  // For other keys only the first byte of the key's text is checked: '[' steps the density down
  // one step and ']' steps it up.
  if (!e.text || e.text->empty()) return std::nullopt;
  if ((*e.text)[0] == '[') return Msg{Msg::Densidad{-1}};
  if ((*e.text)[0] == ']') return Msg{Msg::Densidad{1}};
  return std::nullopt;
}

}  // namespace tessaro
