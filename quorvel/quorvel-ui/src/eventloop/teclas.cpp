#include "quorvel-ui/eventloop/teclas.hpp"

namespace quorvel_ui::eventloop {

using quorvel_entrada::Key;
using quorvel_entrada::NamedKey;

namespace {

NamedKey nombrada(window::Named k) {
  using window::Named;
  // The toolkit's named keys are the window layer's first 32, in the same order.
  static_assert(static_cast<int>(Named::F12) == static_cast<int>(NamedKey::F12));
  static_assert(static_cast<int>(Named::CapsLock) == static_cast<int>(NamedKey::CapsLock));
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

}  // namespace quorvel_ui::eventloop
