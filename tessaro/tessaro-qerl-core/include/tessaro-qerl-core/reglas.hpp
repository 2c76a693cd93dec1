#pragma once
// The selection rules: the player changes the game only by selecting and deselecting stars.

#include <cstdint>
#include <expected>
#include <set>
#include <string_view>
#include <variant>

#include "codec/codec.hpp"
#include "tessaro-qerl-core/cielo.hpp"
#include "tessaro-qerl-core/nivel.hpp"

namespace tessaro {

// Why an action is refused; the position of a case is its code.
enum class Rechazo : std::uint8_t {
  FueraDeCielo = 0,  // the index is not below the sky's number of stars
  Invisible = 1,     // the star is fainter than the level's magnitud_max
  YaElegida = 2,     // the star is already selected
  NoElegida = 3,     // the star to deselect is not selected
  ParAlcanzado = 4,  // as many stars are selected as par allows
};

std::string_view texto(Rechazo r) noexcept;

// One action on a star. Its compact encoding (case index, then the star index) is the payload of a
// journal entry: Poner of 5 is 00 05, Quitar of 300 is 01 AC 02.
struct Accion {
  // No default member initialisers in the cases: they would leave Accion not default-constructible
  // while it is being defined (value-initialisation still zeroes them).
  struct Poner {
    std::uint16_t estrella;
    template <class V>
    void fields(V& v) {
      v(estrella);
    }
    friend bool operator==(const Poner&, const Poner&) = default;
  };
  struct Quitar {
    std::uint16_t estrella;
    template <class V>
    void fields(V& v) {
      v(estrella);
    }
    friend bool operator==(const Quitar&, const Quitar&) = default;
  };

  std::variant<Poner, Quitar> caso;

  static Accion poner(std::uint16_t estrella) { return Accion{Poner{estrella}}; }
  static Accion quitar(std::uint16_t estrella) { return Accion{Quitar{estrella}}; }

  codec::Bytes codificar() const;
  // Bytes after the star index are ignored.
  static codec::Result<Accion> decodificar(codec::ByteView payload);

  template <class V>
  void fields(V& v) {
    v(caso);
  }
  friend bool operator==(const Accion&, const Accion&) = default;
};

struct Estado {
  std::set<std::uint16_t> elegidas;  // ascending, no duplicates

  // Applies the action under the rules; a refusal leaves the state unchanged.
  std::expected<void, Rechazo> aplicar(const Cielo& cielo, const Nivel& nivel,
                                       const Accion& accion);

  friend bool operator==(const Estado&, const Estado&) = default;
};

}  // namespace tessaro
