/*
 * Input helpers the event loop calls: tap and drag arithmetic, cursor codes, wheel and gesture
 * normalisation, and selectable text layout. It also keeps a selection text guarded by a mutex, so
 * one thread can publish it while another reads it.
 */
#include "quorvel-ui/eventloop/input.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "quorvel-hal/entorno.hpp"
#include "unicode/utf8.hpp"

namespace quorvel_ui::eventloop::input {

using quorvel_compositor::GesturePhase;

double distancia(window::PhysicalPosition a, window::PhysicalPosition b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

bool double_tap_qualifies(const std::optional<UltimoToque>& last, Clock::time_point now, double x,
                          double y) {
  if (!last) return false;
  // A clock that went backwards counts as no time passed. The tap must fall within both
  // DOBLE_TOQUE and DOBLE_TOQUE_PX of the last one.
  const Clock::duration pasado = now > last->instante ? now - last->instante : Clock::duration{};
  if (pasado > DOBLE_TOQUE) return false;
  return distancia(last->punto, {x, y}) <= DOBLE_TOQUE_PX;
}

std::pair<float, float> compute_drag_velocity(const std::deque<MuestraArrastre>& samples,
                                              Clock::time_point now) {
  if (samples.empty()) return {0, 0};
  // Near the clock's lowest instant the window cannot reach back; it then starts at now.
  const Clock::time_point desde =
      now.time_since_epoch() >= Clock::duration::min() + VENTANA_VELOCIDAD ? now - VENTANA_VELOCIDAD
                                                                           : now;
  std::optional<Clock::time_point> primero;
  double sx = 0, sy = 0;
  for (const MuestraArrastre& m : samples) {
    if (m.instante < desde) continue;
    if (!primero || m.instante < *primero) primero = m.instante;
    sx += m.dx;
    sy += m.dy;
  }
  if (!primero) return {0, 0};
  // Speed is the summed movement over the time since the oldest sample in the window. For example,
  // 20 units with the oldest sample 50 ms back gives 400 per second; under 1 ms, or a non-number,
  // gives zero.
  const float dt = std::chrono::duration<float>(now - *primero).count();
  if (!(dt >= 0.001f)) return {0, 0};
  return {static_cast<float>(sx) / dt, static_cast<float>(sy) / dt};
}

bool click_diag_enabled() {
  // Read once; the variable only needs to be present, even if empty.
  static const bool ON = quorvel_hal::entorno::leer("MEDIA_CLICK_DIAG").has_value();
  return ON;
}

window::CursorIcon cursor_de_codigo(std::uint8_t code) {
  using window::CursorIcon;
  static constexpr CursorIcon TABLA[] = {
      CursorIcon::Default,  CursorIcon::Pointer,    CursorIcon::Text,       CursorIcon::Crosshair,
      CursorIcon::Move,     CursorIcon::Grab,       CursorIcon::Grabbing,   CursorIcon::NotAllowed,
      CursorIcon::Copy,     CursorIcon::NoDrop,     CursorIcon::Wait,       CursorIcon::Progress,
      CursorIcon::Help,     CursorIcon::ColResize,  CursorIcon::RowResize,  CursorIcon::EwResize,
      CursorIcon::NsResize, CursorIcon::NeswResize, CursorIcon::NwseResize, CursorIcon::ZoomIn,
      CursorIcon::ZoomOut,
  };
  // Codes index the table in order, so reordering it changes what each code means; 21 and above
  // fall back to Default.
  return code < std::size(TABLA) ? TABLA[code] : CursorIcon::Default;
}

std::pair<float, float> normalizar_rueda(const window::ScrollDelta& delta,
                                         quorvel_entrada::PoliticaRueda politica) {
  using quorvel_entrada::SentidoRueda;
  float x, y;
  SentidoRueda sentido;
  if (auto* l = std::get_if<window::LineDelta>(&delta)) {
    x = l->x;
    y = -l->y;
    sentido = politica.raton;
  } else {
    const auto& p = std::get<window::PixelDelta>(delta);
    x = static_cast<float>(p.x) / PIXELES_POR_LINEA;
    y = -static_cast<float>(p.y) / PIXELES_POR_LINEA;
    sentido = politica.touchpad;
  }
  // Line deltas follow the mouse setting and pixel deltas the touchpad setting. With y already
  // negated, a classic LineDelta y of 1 gives (0, -1) and natural gives (0, 1).
  if (sentido == SentidoRueda::Natural) return {-x, -y};
  return {x, y};
}

// A dy of 1 gives about 0.909 and a dy of -2 gives 1.21.
float factor_zoom(float dy) { return std::pow(1.1f, -dy); }

namespace {

GesturePhase fase(window::TouchPhase p) {
  switch (p) {
    case window::TouchPhase::Started:
      return GesturePhase::Started;
    case window::TouchPhase::Moved:
      return GesturePhase::Moved;
    case window::TouchPhase::Ended:
      return GesturePhase::Ended;
    case window::TouchPhase::Cancelled:
      return GesturePhase::Cancelled;
  }
  // Reached only by a phase value outside the four cases.
  return GesturePhase::Cancelled;
}

}  // namespace

// A gesture's end and its cancellation both reach the handler as the end.
std::pair<GesturePhase, float> fase_pinch(double delta, window::TouchPhase p) {
  switch (fase(p)) {
    case GesturePhase::Started:
      return {GesturePhase::Started, 1.0f};
    case GesturePhase::Moved:
      // The delta becomes a scale factor around 1: 0.05 gives 1.05, and a non-finite delta leaves
      // the scale at 1.
      return {GesturePhase::Moved, std::isfinite(delta) ? static_cast<float>(delta + 1) : 1.0f};
    default:
      return {GesturePhase::Ended, 1.0f};
  }
}

std::pair<GesturePhase, float> fase_rotacion(float grados, window::TouchPhase p) {
  switch (fase(p)) {
    case GesturePhase::Started:
      return {GesturePhase::Started, 0.0f};
    case GesturePhase::Moved:
      // The constant is π/180, turning the angle from degrees to radians; a non-finite angle
      // becomes 0.
      return {GesturePhase::Moved, std::isfinite(grados) ? grados * 0.017453292f : 0.0f};
    default:
      return {GesturePhase::Ended, 0.0f};
  }
}

quorvel_text::PlainLayout build_selectable_layout(quorvel_text::Typesetter& ts,
                                                  const quorvel_compositor::TextSpec& t,
                                                  float width) {
  const auto align =
      t.align <= 3 ? static_cast<quorvel_text::TextAlign>(t.align) : quorvel_text::TextAlign::Start;
  std::optional<std::string_view> family;
  // The family view borrows t.family's string, which outlives the layout call.
  if (t.family) family = *t.family;
  return ts.layout(t.text, t.size, width, align, t.line_height, t.italic, family, t.weight,
                   t.underline, t.strikethrough, t.letter_spacing, t.word_spacing);
}

namespace {

bool en_limite(std::string_view s, std::uint64_t i) {
  if (i > s.size()) return false;
  // The end of the text counts as a boundary. Inside it, any byte that is not a UTF-8 continuation
  // byte starts a character.
  return i == s.size() || !unicode::is_continuation(s[i]);
}

struct TextoPublicado {
  std::mutex mutex;
  std::optional<std::string> texto;
};

TextoPublicado& seleccion_texto() {
  static TextoPublicado* const SELECCION_TEXTO = new TextoPublicado();  // read until the end
  return *SELECCION_TEXTO;
}

}  // namespace

std::optional<std::string> cortar_seleccion(std::string_view text, const Seleccion& s) {
  const std::uint64_t a = std::min(s.anchor.index, s.focus.index);
  const std::uint64_t b = std::max(s.anchor.index, s.focus.index);
  // Anchor and focus may come in either order: anchor 5 and focus 2 give bytes 2 to 5. A cut
  // landing inside a character gives none.
  if (!en_limite(text, a) || !en_limite(text, b)) return std::nullopt;
  return std::string(text.substr(a, b - a));
}

void publicar_seleccion(std::optional<std::string> text) {
  TextoPublicado& t = seleccion_texto();
  std::lock_guard lock(t.mutex);
  t.texto = std::move(text);
}

std::optional<std::string> texto_seleccionado() {
  TextoPublicado& t = seleccion_texto();
  std::lock_guard lock(t.mutex);
  // An empty published selection reads the same as none.
  if (!t.texto || t.texto->empty()) return std::nullopt;
  return t.texto;
}

std::expected<void, std::string> copy_to_clipboard(window::ActiveEventLoop& loop,
                                                   std::string_view text) {
  return loop.set_clipboard_text(text);
}

Local local_de(const std::optional<layout_bridge::Rect>& r, float x, float y) {
  if (!r) return {};
  // The point relative to the rect's origin, together with the rect's size; no rect gives the
  // default Local.
  return {x - r->x, y - r->y, r->w, r->h};
}

std::string rect_diag(const std::optional<layout_bridge::Rect>& r) {
  if (!r) return "None";
  return fmt::format("Some(Rect {{ x: {}, y: {}, w: {}, h: {} }})", r->x, r->y, r->w, r->h);
}

}  // namespace quorvel_ui::eventloop::input
