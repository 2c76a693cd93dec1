#pragma once
// Ed25519 as RFC 8032 gives it: key pairs from a 32-byte seed, deterministic detached signatures,
// standard verification.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace firma {

inline constexpr std::size_t SEMILLA_BYTES = 32;
inline constexpr std::size_t CLAVE_PUBLICA_BYTES = 32;
inline constexpr std::size_t FIRMA_BYTES = 64;

using Semilla = std::array<std::uint8_t, SEMILLA_BYTES>;
using ClavePublica = std::array<std::uint8_t, CLAVE_PUBLICA_BYTES>;
using Firma = std::array<std::uint8_t, FIRMA_BYTES>;

// An Ed25519 key pair. Move-only; the secret key is overwritten with zeros when released.
class ParClaves {
 public:
  // None for the all-zero seed, which is never used to make a key pair.
  static std::optional<ParClaves> desde_semilla(const Semilla& semilla);

  ParClaves(ParClaves&& other) noexcept;
  ParClaves& operator=(ParClaves&& other) noexcept;
  ParClaves(const ParClaves&) = delete;
  ParClaves& operator=(const ParClaves&) = delete;
  ~ParClaves();

  const ClavePublica& publica() const noexcept { return publica_; }
  // The deterministic signature of exactly these bytes.
  Firma firmar(std::span<const std::uint8_t> mensaje) const;

 private:
  ParClaves() = default;
  void borrar() noexcept;

  std::array<std::uint8_t, 64> secreta_{};  // seed followed by the public key
  ClavePublica publica_{};
};

// Overwrites secret bytes with zeros in a way the compiler cannot drop, as a key pair's secret key
// is overwritten when released. Every copy of secret material (a seed, anything a seed is derived
// into) goes through this before its storage is given up.
void borrar_secreto(std::span<std::uint8_t> secreto) noexcept;

// True when `f` is a valid signature of `mensaje` under `clave`; a key or signature that does not
// parse counts as a failed verification.
bool verificar(const ClavePublica& clave, std::span<const std::uint8_t> mensaje, const Firma& f);

}  // namespace firma
