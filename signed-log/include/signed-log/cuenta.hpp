#pragma once
// The monotonic spend counter: spending recorded as a signed log per epoch, closed by epoch seals
// that let a third party check that the recorded total never goes back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "signed-log/caso.hpp"
#include "signed-log/log.hpp"
#include "signed-log/sello.hpp"

namespace signed_log {

inline constexpr std::string_view ETIQUETA_GENESIS_CUENTA = "fork-proof::cuenta-soberana:genesis";
inline constexpr std::size_t CARGA_AVANCE_BYTES = 48;

// One spend, carried as the payload of a log entry.
struct Avance {
  std::uint64_t epoca = 0;
  std::uint64_t monto = 0;
  Digest referencia{};  // what the amount was spent on; zeros when nothing in particular

  // epoca (8 bytes LE) ‖ monto (8 bytes LE) ‖ referencia.
  std::array<std::uint8_t, CARGA_AVANCE_BYTES> a_carga() const;
  // None unless `carga` is exactly 48 bytes.
  static std::optional<Avance> de_carga(std::span<const std::uint8_t> carga);

  friend bool operator==(const Avance&, const Avance&) = default;
};

// Root of an epoch's log: content hash of the genesis preimage (tag, version 1, epoca,
// gastado_previo, previo).
Digest raiz_cuenta(std::uint64_t epoca, std::uint64_t gastado_previo, const Digest& previo);

// The counter. Move-only: it holds a secret key.
class CuentaSoberana {
 public:
  static CuentaSoberana nueva(const Semilla& semilla, std::uint64_t epoca);
  // Carries `total` in from earlier epochs, with no link to a previous seal.
  static CuentaSoberana reanudar(const Semilla& semilla, std::uint64_t epoca, std::uint64_t total);
  // Carries `total` in and links to the seal whose hash is `previo`.
  static CuentaSoberana reanudar_tras(const Semilla& semilla, std::uint64_t epoca,
                                      std::uint64_t total, const Digest& previo);

  // Appends one spend with no reference; gives the new total.
  std::uint64_t gastar(std::uint64_t monto) { return gastar_por(Digest{}, monto); }
  // Appends one spend; the total saturates at the largest 64-bit value. Gives the new total.
  std::uint64_t gastar_por(const Digest& referencia, std::uint64_t monto);

  // The signed seal of the current state. Deterministic: sealing twice without spending in
  // between gives identical seals.
  SelloEpoca sellar() const;

  std::uint64_t epoca() const noexcept { return epoca_; }
  std::uint64_t gastado() const noexcept { return gastado_; }
  std::uint64_t gastado_previo() const noexcept { return gastado_previo_; }
  const Digest& previo() const noexcept { return previo_; }
  const Escritor& escritor() const noexcept { return escritor_; }
  const LogFirmado& log() const noexcept { return escritor_.log(); }

 private:
  CuentaSoberana(const Semilla& semilla, std::uint64_t epoca, std::uint64_t total,
                 const Digest& previo);

  Escritor escritor_;
  std::uint64_t gastado_;
  std::uint64_t epoca_;
  std::uint64_t gastado_previo_;
  Digest previo_;
};

// How a later seal of one key relates to an earlier one.
struct CotejoSello {
  struct ClaveAjena : detail::CasoVacio {};     // a seal does not carry the expected key
  struct FirmaInvalida : detail::CasoVacio {};  // a seal's signature is refused or does not verify
  struct Consistente : detail::CasoVacio {};    // the later seal continues the earlier one
  struct Retroceso {                            // spend, epoch or length went back
    std::uint64_t antes = 0;
    std::uint64_t despues = 0;
    friend bool operator==(const Retroceso&, const Retroceso&) = default;
  };
  struct Conflicto : detail::CasoVacio {};    // same epoch, different logs
  struct EslabonRoto : detail::CasoVacio {};  // next epoch without the earlier seal's hash

  using Caso =
      std::variant<ClaveAjena, FirmaInvalida, Consistente, Retroceso, Conflicto, EslabonRoto>;
  Caso caso;

  template <class T>
  requires std::is_constructible_v<Caso, T> CotejoSello(T c) : caso(std::move(c)) {}

  friend bool operator==(const CotejoSello&, const CotejoSello&) = default;
};

// True when the seal's signature verifies over its message under its own key.
bool verificar_sello(const SelloEpoca& sello);

// True only when the seal carries `clave`, `epoca` and `gastado` and its signature is authentic.
bool sello_concuerda(const SelloEpoca& sello, std::uint64_t epoca, std::uint64_t gastado,
                     const ClavePublica& clave);

// Compares an earlier seal `a` with a later seal `b`, both expected under `clave`. Looks only at
// the seals, never at the logs.
CotejoSello cotejar_sello(const SelloEpoca& a, const SelloEpoca& b, const ClavePublica& clave);

// The total an epoch's log accounts for, starting from `total`: none when the log does not verify
// from that epoch's root, holds a payload that is not a spend of that epoch, or would overflow.
std::optional<std::uint64_t> reconstruir_gasto(const LogFirmado& log, std::uint64_t epoca,
                                               std::uint64_t total, const Digest& previo);

}  // namespace signed_log
