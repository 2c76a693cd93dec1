#pragma once
// The game as an application of the UI runtime: the model is `Modelo`, the message `Msg`.

#include <chrono>
#include <optional>

#include "quorvel-compositor/view.hpp"
#include "quorvel-ui/handle.hpp"
#include "tessaro-qerl-ui/modelo.hpp"

namespace tessaro {

// The flow lines' animation tick.
inline constexpr std::chrono::milliseconds PERIODO_TIC{33};

// The window's whole view: one node that fills it, paints the board and turns clicks, pointer
// moves and the pointer leaving into messages. Its painter owns copies of what it draws, so it
// stays valid after the model moves on.
quorvel_compositor::View<Msg> view(const Modelo& modelo);

struct Juego {
  using Model = Modelo;
  using Msg = tessaro::Msg;

  // Starts the tick, then chooses the level; a data problem ends the process with exit code 2.
  static Modelo init(const quorvel_ui::Handle<Msg>& handle);
  static quorvel_compositor::View<Msg> view(const Modelo& modelo) { return tessaro::view(modelo); }
  static Modelo update(Modelo modelo, Msg msg) {
    return tessaro::update(std::move(modelo), std::move(msg));
  }
  static std::optional<Msg> on_key(const Modelo&, const quorvel_entrada::KeyEvent& evento) {
    return tessaro::on_key(evento);
  }
};

}  // namespace tessaro
