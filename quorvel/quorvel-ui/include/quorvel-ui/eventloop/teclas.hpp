#pragma once
// From the window layer's key events to the toolkit's key vocabulary, and the rules the runtime
// applies to keys before the application sees them.
#include <string>
#include <string_view>

#include "input-vocabulary/entrada.hpp"
#include "window/event.hpp"

namespace quorvel_ui::eventloop {

// A character key keeps its characters; the toolkit's named keys keep their name; every other
// named key, unidentified and dead keys are `NamedKey::Other`.
quorvel_entrada::Key tecla_de_ventana(const window::LogicalKey& key);

quorvel_entrada::Modifiers modificadores_de(const window::ModifiersState& state);

// Whether a character key starts with `c`, ASCII letters compared without case.
bool key_is_char(const quorvel_entrada::Key& key, char c);

// Whether a press (not a platform repeat) is repeated by the runtime while held: the arrows,
// Backspace and Delete, and keys that type text without Ctrl, Alt or Meta.
bool se_repite(const window::KeyboardInput& key, const quorvel_entrada::Modifiers& mods);

// QUORVEL_DEBUG_KEY set to valid text other than "0", read once. It logs typed text, so it is
// never on unless asked for.
bool depurar_tecla_activo();
// The probe's line for one key event.
std::string linea_depurar_tecla(const window::KeyboardInput& key,
                                const quorvel_entrada::Modifiers& mods, long long unix_ms);
// Writes the probe's line when the probe is on.
void depurar_tecla(const window::KeyboardInput& key, const quorvel_entrada::Modifiers& mods);

}  // namespace quorvel_ui::eventloop
