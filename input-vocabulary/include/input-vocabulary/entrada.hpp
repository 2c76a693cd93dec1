#pragma once
// What the toolkit tells applications about keys, and the process-wide wheel direction.
// Applications never see the window layer's key events, only these.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel_entrada {

// The keys the toolkit names, by their W3C names; `Other` stands for every other key (AltGraph,
// Super, unidentified and dead keys among them).
enum class NamedKey : std::uint8_t {
  Enter,
  Escape,
  Backspace,
  Tab,
  Space,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Shift,
  Control,
  Alt,
  Meta,
  CapsLock,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Other,
};

// The W3C name, "Other" for `NamedKey::Other`.
std::string_view nombre(NamedKey key);

// The logical key: a named key, or the character(s) the key stands for in the current layout.
struct Key {
  struct Named {
    NamedKey key = NamedKey::Other;
    friend bool operator==(const Named&, const Named&) = default;
  };
  struct Character {
    std::string text;
    friend bool operator==(const Character&, const Character&) = default;
  };
  std::variant<Named, Character> caso;

  static Key named(NamedKey k) { return Key{Named{k}}; }
  static Key character(std::string s) { return Key{Character{std::move(s)}}; }
  bool es(NamedKey k) const {
    auto* n = std::get_if<Named>(&caso);
    return n && n->key == k;
  }
  // The characters of a character key, null for a named key.
  const std::string* caracteres() const {
    auto* c = std::get_if<Character>(&caso);
    return c ? &c->text : nullptr;
  }
  friend bool operator==(const Key&, const Key&) = default;
};

enum class KeyState : std::uint8_t { Pressed = 0, Released = 1 };

// `meta` is the system logo key.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// "Modifiers { shift: false, ctrl: true, alt: false, meta: false }"
std::string debug(const Modifiers& m);

struct KeyEvent {
  Key key;
  std::optional<std::string> text;  // absent for keys that produce no characters
  Modifiers modifiers;
  KeyState state = KeyState::Pressed;
  bool repeat = false;  // an auto-repeated press, from the platform or the toolkit
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Natural: content follows the fingers, so wheel deltas are negated.
enum class SentidoRueda : std::uint8_t { Clasico = 0, Natural = 1 };

// The direction an id names: exact, case-sensitive match on the whole id.
std::optional<SentidoRueda> desde_id(std::string_view id);

struct PoliticaRueda {
  SentidoRueda raton = SentidoRueda::Clasico;
  SentidoRueda touchpad = SentidoRueda::Clasico;
  friend bool operator==(const PoliticaRueda&, const PoliticaRueda&) = default;
};

// Line steps come from mouse wheels, pixel distances from touchpads.
enum class FuenteRueda : std::uint8_t { Raton, Touchpad };

struct WheelDelta {
  FuenteRueda fuente = FuenteRueda::Raton;
  float x = 0;
  float y = 0;
  friend bool operator==(const WheelDelta&, const WheelDelta&) = default;
};

// Input-method events.
struct ImeEvent {
  struct Enabled {};
  // Text being composed, with the cursor's byte range in it when the method shows one.
  struct Preedit {
    std::string texto;
    std::optional<std::pair<std::size_t, std::size_t>> cursor;
  };
  struct Commit {
    std::string texto;
  };
  struct Disabled {};
  std::variant<Enabled, Preedit, Commit, Disabled> caso;
};

// The policy's two bytes, each a `SentidoRueda` value. Written from the configuration watcher's
// thread, read on the UI thread; each is independent, so relaxed accesses suffice.
inline std::atomic<std::uint8_t> RUEDA_RATON{0};
inline std::atomic<std::uint8_t> RUEDA_TOUCHPAD{0};

// A direction is natural exactly when its byte holds 1.
PoliticaRueda politica_rueda();
void fijar_politica_rueda(PoliticaRueda politica);

// A move among the desktop's ring of teeth.
struct MovimientoDiente {
  struct Siguiente {};
  struct Anterior {};
  struct Indice {
    std::size_t i = 0;
  };
  struct Ultimo {};
  std::variant<Siguiente, Anterior, Indice, Ultimo> caso;
};

// The target position of a move from `actual` among `n` teeth; none when there are none.
std::optional<std::size_t> destino_diente(MovimientoDiente movimiento, std::size_t actual,
                                          std::size_t n);

}  // namespace quorvel_entrada
