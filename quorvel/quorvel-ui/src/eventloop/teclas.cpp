/*
 * Translates window-layer keyboard input into the toolkit's key and modifier types, decides which
 * presses auto-repeat, and prints an optional debug line for each key. Named keys are passed
 * through by numeric value, which relies on both enums sharing the same order up to F12. Keys past
 * F12, and logical keys that are neither named nor text, become Other.
 */
#include "quorvel-ui/eventloop/teclas.hpp"

#include <fmt/format.h>

#include <chrono>

#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/entorno.hpp"
#include "unicode/ascii.hpp"

namespace quorvel_ui::eventloop {

using quorvel_entrada::Key;
using quorvel_entrada::NamedKey;

namespace {

NamedKey nombrada(window::Named k) {
  using window::Named;
  // The toolkit's named keys are the window layer's first 32, in the same order.
  static_assert(static_cast<int>(Named::F12) == static_cast<int>(NamedKey::F12));
  static_assert(static_cast<int>(Named::CapsLock) == static_cast<int>(NamedKey::CapsLock));
  // The static_asserts pin two points of the shared order, so a direct cast is valid for every
  // value up to F12.
  if (static_cast<int>(k) <= static_cast<int>(Named::F12)) return static_cast<NamedKey>(k);
  return NamedKey::Other;
}

}  // namespace

Key tecla_de_ventana(const window::LogicalKey& key) {
  if (auto* n = std::get_if<window::Named>(&key)) return Key::named(nombrada(*n));
  if (auto* s = std::get_if<std::string>(&key)) return Key::character(*s);
  return Key::named(NamedKey::Other);
}

quorvel_entrada::Modifiers modificadores_de(const window::ModifiersState& s) {
  return {s.shift, s.control, s.alt, s.logo};
}

// Compares only the first byte, without regard to ASCII case, so "Q" matches 'q'. Non-character
// keys and empty text give false.
bool key_is_char(const Key& key, char c) {
  const std::string* s = key.caracteres();
  if (!s || s->empty()) return false;
  return unicode::ascii_lower((*s)[0]) == unicode::ascii_lower(c);
}

// Arrows, Backspace and Delete always repeat. Any other key repeats only when it yields text with
// no Ctrl, Alt or Meta held, so Shift+a repeats and Ctrl+C does not.
bool se_repite(const window::KeyboardInput& key, const quorvel_entrada::Modifiers& mods) {
  if (auto* n = std::get_if<window::Named>(&key.logical_key)) {
    switch (*n) {
      case window::Named::ArrowDown:
      case window::Named::ArrowLeft:
      case window::Named::ArrowRight:
      case window::Named::ArrowUp:
      case window::Named::Backspace:
      case window::Named::Delete:
        return true;
      default:
        break;
    }
  }
  return key.text && !mods.ctrl && !mods.alt && !mods.meta;
}

bool depurar_tecla_activo() {
  static const bool ON = [] {
    auto v = quorvel_hal::entorno::leer("QUORVEL_DEBUG_KEY");
    // Read once per process. Any value except exactly "0", including an empty one, turns the debug
    // line on.
    return v && *v != "0";
  }();
  return ON;
}

std::string linea_depurar_tecla(const window::KeyboardInput& key,
                                const quorvel_entrada::Modifiers& mods, long long unix_ms) {
  const std::string texto = key.text ? fmt::format("Some({:?})", *key.text) : "None";
  return fmt::format(
      "quorvel-key: t={} state={} repeat={} logical={} text={} text_all_mods=None mods=Some({})",
      unix_ms, key.state == window::ElementState::Pressed ? "Pressed" : "Released", key.repeat,
      window::describe(key.logical_key), texto, quorvel_entrada::debug(mods));
}

void depurar_tecla(const window::KeyboardInput& key, const quorvel_entrada::Modifiers& mods) {
  if (!depurar_tecla_activo()) return;
  const auto desde_epoca = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch prints 0 rather than a negative time.
  const long long ms =
      desde_epoca.count() < 0
          ? 0
          : std::chrono::duration_cast<std::chrono::milliseconds>(desde_epoca).count();
  aviso::escribir("{}", linea_depurar_tecla(key, mods, ms));
}

}  // namespace quorvel_ui::eventloop
