/*
 * Turns named keys into their W3C names, prints modifiers for debugging, reads wheel-direction
 * ids, keeps the process-wide wheel policy in two atomic bytes and finds targets of moves among a
 * ring of teeth. Key names are found by the enum's integer value, so the name table must keep
 * NamedKey's order. The policy's two bytes are stored and loaded one at a time, so a reader
 * meeting a concurrent write may see one new direction and one old.
 */
#include "input-vocabulary/entrada.hpp"

#include <array>

namespace quorvel_entrada {
namespace {

// Entry i names the NamedKey whose value is i; reordering either side mislabels keys.
constexpr std::array NOMBRES = {
    "Enter",      "Escape", "Backspace", "Tab",      "Space",   "Delete",    "Insert",
    "Home",       "End",    "PageUp",    "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft",
    "ArrowRight", "Shift",  "Control",   "Alt",      "Meta",    "CapsLock",  "F1",
    "F2",         "F3",     "F4",        "F5",       "F6",      "F7",        "F8",
    "F9",         "F10",    "F11",       "F12",      "Other",
};
// Guards the count: one name for each of the 33 keys from Enter to Other.
static_assert(NOMBRES.size() == 33);

const char* b(bool v) { return v ? "true" : "false"; }

}  // namespace

// The key must be a declared enumerator, since its value is used directly as the index.
std::string_view nombre(NamedKey key) { return NOMBRES[static_cast<std::size_t>(key)]; }

std::string debug(const Modifiers& m) {
  return std::string("Modifiers { shift: ") + b(m.shift) + ", ctrl: " + b(m.ctrl) +
         ", alt: " + b(m.alt) + ", meta: " + b(m.meta) + " }";
}

// Ids are compared whole and byte for byte, so "Natural", " natural" and the empty string all give
// none.
std::optional<SentidoRueda> desde_id(std::string_view id) {
  for (std::string_view n : {"natural", "reverso", "invertido", "invertida"})
    if (id == n) return SentidoRueda::Natural;
  for (std::string_view c : {"clasico", "clásico", "directo", "no-reverso", "no_reverso"})
    if (id == c) return SentidoRueda::Clasico;
  return std::nullopt;
}

// Only the value 1 counts as natural; any other byte, such as 7, reads as classic.
PoliticaRueda politica_rueda() {
  auto sentido = [](const std::atomic<std::uint8_t>& flag) {
    return flag.load(std::memory_order_relaxed) == 1 ? SentidoRueda::Natural
                                                     : SentidoRueda::Clasico;
  };
  return {sentido(RUEDA_RATON), sentido(RUEDA_TOUCHPAD)};
}

// Stores each direction's underlying value, 0 for classic and 1 for natural.
void fijar_politica_rueda(PoliticaRueda politica) {
  RUEDA_RATON.store(static_cast<std::uint8_t>(politica.raton), std::memory_order_relaxed);
  RUEDA_TOUCHPAD.store(static_cast<std::uint8_t>(politica.touchpad), std::memory_order_relaxed);
}

std::optional<std::size_t> destino_diente(MovimientoDiente movimiento, std::size_t actual,
                                          std::size_t n) {
  if (n == 0) return std::nullopt;
  // Reduced first and stepped back without adding n, so that no step can wrap around the
  // integer's range (the value is ((actual mod n) + n - 1) mod n).
  const std::size_t a = actual % n;
  struct Visitor {
    std::size_t a, n;
    // Since a < n, a + 1 is at most n and cannot overflow.
    std::size_t operator()(MovimientoDiente::Siguiente) const { return (a + 1) % n; }
    std::size_t operator()(MovimientoDiente::Anterior) const { return a == 0 ? n - 1 : a - 1; }
    // The index ignores the current position and is clamped to the last tooth: 9 among 5 gives 4.
    std::size_t operator()(MovimientoDiente::Indice i) const { return i.i < n - 1 ? i.i : n - 1; }
    std::size_t operator()(MovimientoDiente::Ultimo) const { return n - 1; }
  };
  return std::visit(Visitor{a, n}, movimiento.caso);
}

}  // namespace quorvel_entrada
