#pragma once
// The witness: for every key it has heard of, the latest signed log and the latest epoch seal
// published under it. Each new publication is judged against what is held; only consistent
// continuations replace it, so per key the log only grows and the seal only moves forward.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "codec/codec.hpp"
#include "signed-log/caso.hpp"
#include "signed-log/log.hpp"
#include "signed-log/sello.hpp"

namespace signed_log {

// Length and head of a witness's log of one key.
struct Checkpoint {
  ClavePublica clave{};
  std::uint64_t longitud = 0;
  Digest cabeza{};  // LogFirmado::cabeza: zeros for an empty log

  void codificar(Bytes& salida) const;
  static codec::Result<std::pair<Checkpoint, codec::ByteView>> decodificar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(clave, longitud, cabeza);
  }
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

// The verdict on a published log.
struct Veredicto {
  struct Nuevo : detail::CasoVacio {};       // first log of this key; stored
  struct SinCambios : detail::CasoVacio {};  // nothing the stored log lacks; nothing stored
  struct Extendido {  // extends the stored log by `nuevas` entries; replaces it
    std::uint64_t nuevas = 0;
    friend bool operator==(const Extendido&, const Extendido&) = default;
  };
  struct Fork {  // contradicts the stored log; nothing stored
    // Boxed so that the verdict stays small.
    std::unique_ptr<ForkProof> prueba;
    friend bool operator==(const Fork& a, const Fork& b) {
      if (!a.prueba || !b.prueba) return a.prueba == b.prueba;
      return *a.prueba == *b.prueba;
    }
  };
  struct Invalido {  // does not verify; nothing stored
    ErrorLog error = ErrorLog::Secuencia;
    friend bool operator==(const Invalido&, const Invalido&) = default;
  };

  using Caso = std::variant<Nuevo, SinCambios, Extendido, Fork, Invalido>;
  Caso caso;

  template <class T>
  requires std::is_constructible_v<Caso, T> Veredicto(T c) : caso(std::move(c)) {}

  friend bool operator==(const Veredicto&, const Veredicto&) = default;
};

// The verdict on a published seal. Encoded as its case index, then what the case carries.
struct VeredictoSello {
  struct Nuevo : detail::CasoVacio {};     // 0: first seal of this key; stored
  struct Identico : detail::CasoVacio {};  // 1: the stored seal itself
  struct Avanza {                          // 2: consistent continuation; stored
    std::uint64_t delta = 0;               // increase of `gastado`
    template <class V>
    void fields(V& v) {
      v(delta);
    }
    friend bool operator==(const Avanza&, const Avanza&) = default;
  };
  struct Retrocede {  // 3: spend, epoch or length went back
    std::uint64_t antes = 0;
    std::uint64_t despues = 0;
    template <class V>
    void fields(V& v) {
      v(antes, despues);
    }
    friend bool operator==(const Retrocede&, const Retrocede&) = default;
  };
  struct Conflicto : detail::CasoVacio {};      // 4: same epoch, different log
  struct FirmaInvalida : detail::CasoVacio {};  // 5: the signature is not authentic
  struct AvanzaSinEslabon {                     // 6: next epoch without the link; stored
    std::uint64_t delta = 0;
    template <class V>
    void fields(V& v) {
      v(delta);
    }
    friend bool operator==(const AvanzaSinEslabon&, const AvanzaSinEslabon&) = default;
  };

  using Caso =
      std::variant<Nuevo, Identico, Avanza, Retrocede, Conflicto, FirmaInvalida, AvanzaSinEslabon>;
  Caso caso;

  VeredictoSello() = default;
  template <class T>
  requires std::is_constructible_v<Caso, T> VeredictoSello(T c) : caso(std::move(c)) {}

  void codificar(Bytes& salida) const;
  static codec::Result<std::pair<VeredictoSello, codec::ByteView>> decodificar(
      codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(caso);
  }
  friend bool operator==(const VeredictoSello&, const VeredictoSello&) = default;
};

// How a checkpoint compares with the witness's log. Encoded as its case index.
enum class Cotejo : std::uint8_t {
  ClaveDesconocida = 0,  // no log of that key
  Coincide = 1,          // the checkpoint's head at the checkpoint's length
  Difiere = 2,           // a different head there
  Adelantado = 3,        // the checkpoint is longer than the stored log
};
constexpr std::uint32_t variant_count(Cotejo) { return 4; }

class Testigo {
 public:
  // Verifies `publicado` from the zero root and judges it against the stored log of its key.
  Veredicto observar_log(const LogFirmado& publicado);
  // Verifies `publicado` and judges it against the stored seal of its key.
  VeredictoSello observar_sello(const SelloEpoca& publicado);

  std::optional<Checkpoint> checkpoint(const ClavePublica& clave) const;
  Cotejo cotejar(const Checkpoint& c) const;

  const LogFirmado* log(const ClavePublica& clave) const;
  const SelloEpoca* sello(const ClavePublica& clave) const;

  // Everything held, in ascending order of the key bytes.
  const std::map<ClavePublica, LogFirmado>& logs() const noexcept { return logs_; }
  const std::map<ClavePublica, SelloEpoca>& sellos() const noexcept { return sellos_; }

  friend bool operator==(const Testigo&, const Testigo&) = default;

 private:
  std::map<ClavePublica, LogFirmado> logs_;
  std::map<ClavePublica, SelloEpoca> sellos_;
};

}  // namespace signed_log
