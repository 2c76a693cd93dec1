#pragma once
// The pointer's vocabulary between frames: the thresholds of taps, long presses, pending clicks,
// drags and dwells, the drag state, the wheel's normalisation, the text selection and its
// published text. The runtime's event handlers (input_runtime.hpp) are built from these.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "input-vocabulary/entrada.hpp"
#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/render/hit.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "quorvel-text/layout.hpp"
#include "quorvel-text/typesetter.hpp"
#include "window/event_loop.hpp"
#include "window/window.hpp"

namespace quorvel_ui::eventloop::input {

using Clock = window::Clock;
using namespace std::chrono_literals;

inline constexpr Clock::duration DOBLE_TOQUE = 400ms;
inline constexpr double DOBLE_TOQUE_PX = 16;
inline constexpr Clock::duration CLICK_DIFERIDO = 400ms;
inline constexpr Clock::duration PULSACION_LARGA = 500ms;
inline constexpr double PULSACION_LARGA_PX = 8;
inline constexpr double CLICK_PX = 6;
inline constexpr Clock::duration VENTANA_VELOCIDAD = 100ms;
inline constexpr std::size_t MUESTRAS_VELOCIDAD = 8;
inline constexpr Clock::duration PERMANENCIA = 550ms;
// A touchpad's pixels per wheel line.
inline constexpr float PIXELES_POR_LINEA = 20;

double distancia(window::PhysicalPosition a, window::PhysicalPosition b);

// The last press that could start a double tap.
struct UltimoToque {
  Clock::time_point instante;
  window::PhysicalPosition punto;
};

// Within 400 ms (a clock that went backwards counts as no time) and 16 px of the last tap.
bool double_tap_qualifies(const std::optional<UltimoToque>& last, Clock::time_point now, double x,
                          double y);

struct MuestraArrastre {
  Clock::time_point instante;
  double dx = 0, dy = 0;
};

// Pixels per second over the movements of the last 100 ms; (0, 0) without any or when they span
// less than a millisecond.
std::pair<float, float> compute_drag_velocity(const std::deque<MuestraArrastre>& samples,
                                              Clock::time_point now);

// MEDIA_CLICK_DIAG set to any valid text, read once.
bool click_diag_enabled();

// The window cursor for a node's cursor code; the default arrow for codes out of range.
window::CursorIcon cursor_de_codigo(std::uint8_t code);

// A wheel event in lines, positive y toward the content's end, after the direction policy.
std::pair<float, float> normalizar_rueda(const window::ScrollDelta& delta,
                                         quorvel_entrada::PoliticaRueda politica);
// Ctrl+wheel: 1.1 to the power −dy.
float factor_zoom(float dy);

// (phase, factor) of a pinch and (phase, radians) of a rotation; junk deltas change nothing.
std::pair<quorvel_compositor::GesturePhase, float> fase_pinch(double delta, window::TouchPhase p);
std::pair<quorvel_compositor::GesturePhase, float> fase_rotacion(float grados,
                                                                 window::TouchPhase p);

// ---- drags

template <class Msg>
struct DragHandlerKind {
  struct Simple {
    quorvel_compositor::DragHandler<Msg> handler;
  };
  struct Offset {
    quorvel_compositor::DragAtHandler<Msg> handler;
    float grab_x = 0, grab_y = 0;
  };
  struct Velocity {
    quorvel_compositor::DragVelocityHandler<Msg> handler;
  };
  std::variant<Simple, Offset, Velocity> caso;

  // Phase, movement, and for the velocity kind the release velocity.
  std::optional<Msg> llamar(quorvel_compositor::DragPhase phase, float dx, float dy, float vx = 0,
                            float vy = 0) const {
    if (auto* s = std::get_if<Simple>(&caso)) return s->handler(phase, dx, dy);
    if (auto* o = std::get_if<Offset>(&caso))
      return o->handler(phase, dx, dy, o->grab_x, o->grab_y);
    return std::get<Velocity>(caso).handler(phase, dx, dy, vx, vy);
  }
  bool es_velocidad() const { return std::holds_alternative<Velocity>(caso); }
};

// A drop target's dwell: since when the pointer rests over which target.
struct Permanencia {
  Clock::time_point desde;
  std::size_t objetivo = 0;
  bool disparada = false;
};

template <class Msg>
struct DragState {
  std::optional<std::uint64_t> drag_value;
  std::deque<MuestraArrastre> muestras;  // velocity kind only, at most 8
  DragHandlerKind<Msg> kind;
  std::optional<Permanencia> dwell;
  window::PhysicalPosition last;
  std::shared_ptr<const quorvel_compositor::CargaArrastre> payload;
  bool over_target = false;
};

// The topmost clickable node under a point: what a press starts on it.
template <class Msg>
struct ClickHit {
  std::optional<std::uint64_t> drag_value;
  std::shared_ptr<const quorvel_compositor::CargaArrastre> drag_payload;
  quorvel_compositor::DragHandler<Msg> on_drag;
  quorvel_compositor::DragAtHandler<Msg> on_drag_at;
  quorvel_compositor::DragVelocityHandler<Msg> on_drag_velocity;
  quorvel_compositor::PointHandler<Msg> on_click_at;
  std::optional<Msg> on_click;
  std::optional<layout_bridge::Rect> rect;
};

// The click hit of node `i`, one that a click query found.
template <class Msg>
ClickHit<Msg> click_hit_of(const std::vector<quorvel_compositor::MountedNode<Msg>>& nodes,
                           const layout_bridge::ComputedLayout& layout, std::size_t i) {
  const auto& n = nodes[i];
  const auto& r = n.raro();
  return ClickHit<Msg>{r.drag_value,       r.drag_payload, r.on_drag,  r.on_drag_at,
                       r.on_drag_velocity, r.on_click_at,  n.on_click, layout.get(n.node_id)};
}

template <class Msg>
std::optional<ClickHit<Msg>> lookup_click_hit(
    const std::vector<quorvel_compositor::MountedNode<Msg>>& nodes,
    const layout_bridge::ComputedLayout& layout, float x, float y) {
  const auto i = quorvel_compositor::hit::hit_test_click(nodes, layout, x, y);
  if (!i) return std::nullopt;
  return click_hit_of(nodes, layout, *i);
}

// A right click waits for its release.
template <class Msg>
struct PendingRightClick {
  window::PhysicalPosition press;
  std::optional<Msg> msg;
  bool released = false;
};

// ---- text selection

struct Seleccion {
  quorvel_text::Caret anchor;
  quorvel_text::Caret focus;
  std::uint64_t id = 0;
  bool dragging = false;
};

struct Seleccionable {
  quorvel_compositor::TextSpec text;
  layout_bridge::Rect rect;
};

// The first node with selectable id `id`, when its text is plain and it has a rectangle.
template <class Msg>
std::optional<Seleccionable> selectable_node_in(
    const std::vector<quorvel_compositor::MountedNode<Msg>>& nodes,
    const layout_bridge::ComputedLayout& layout, std::uint64_t id) {
  for (const auto& n : nodes) {
    if (!n.rare || n.rare->selectable != id) continue;
    if (!n.text || n.text->runs || n.text->spans) return std::nullopt;
    auto r = layout.get(n.node_id);
    if (!r) return std::nullopt;
    return Seleccionable{*n.text, *r};
  }
  return std::nullopt;
}

// The node's text laid out as it is painted, at the given width.
quorvel_text::PlainLayout build_selectable_layout(quorvel_text::Typesetter& ts,
                                                  const quorvel_compositor::TextSpec& text,
                                                  float width);

// The bytes between the carets (in either order), or none when an end falls outside the text or
// inside a character.
std::optional<std::string> cortar_seleccion(std::string_view text, const Seleccion& s);

// The selected text, for code outside the runtime; any thread.
void publicar_seleccion(std::optional<std::string> text);
// The published text when present and not empty.
std::optional<std::string> texto_seleccionado();

// Puts the text on the system clipboard.
std::expected<void, std::string> copy_to_clipboard(window::ActiveEventLoop& loop,
                                                   std::string_view text);

// The point relative to a node's box and the box's size; zeros for a node without a box.
struct Local {
  float x = 0, y = 0, width = 0, height = 0;
};
Local local_de(const std::optional<layout_bridge::Rect>& r, float x, float y);

// "(x, y, w, h)" or "None", for the click diagnostics.
std::string rect_diag(const std::optional<layout_bridge::Rect>& r);

}  // namespace quorvel_ui::eventloop::input
