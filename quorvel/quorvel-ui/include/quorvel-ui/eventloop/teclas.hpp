#pragma once
// From the window layer's key events to the toolkit's key vocabulary.
#include <input-vocabulary/entrada.hpp>
#include <window/event.hpp>

namespace quorvel_ui::eventloop {

// A character key keeps its characters; the toolkit's named keys keep their name; every other
// named key, unidentified and dead keys are `NamedKey::Other`.
quorvel_entrada::Key tecla_de_ventana(const window::LogicalKey& key);

quorvel_entrada::Modifiers modificadores_de(const window::ModifiersState& state);

}  // namespace quorvel_ui::eventloop
