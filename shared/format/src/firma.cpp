/*
 * Ed25519 keys through libsodium's crypto_sign functions. A ParClaves is derived from a seed,
 * produces detached signatures, and wipes its secret half when it is moved from or destroyed.
 * verificar checks a detached signature against a public key. libsodium is initialised lazily,
 * once, before key derivation and before verification.
 */
#include "format/firma.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fatal/fatal.hpp"

namespace firma {
namespace {

void iniciar_sodio() {
  // sodium_init is idempotent and thread-safe; a failure means no usable RNG or CPU features,
  // which no caller can recover from.
  static const bool listo = [] {
    if (sodium_init() < 0) fatal::fatal("firma", "libsodium could not be initialised");
    return true;
  }();
  (void)listo;
}

// Ties the sizes of this library's seed, key and signature arrays to libsodium's. The raw data()
// pointers passed below then cover exactly the buffers libsodium reads or writes.
static_assert(crypto_sign_SEEDBYTES == SEMILLA_BYTES);
static_assert(crypto_sign_PUBLICKEYBYTES == CLAVE_PUBLICA_BYTES);
static_assert(crypto_sign_SECRETKEYBYTES == 64);
static_assert(crypto_sign_BYTES == FIRMA_BYTES);

}  // namespace

// An all-zero seed is refused before libsodium is touched or any key is derived.
std::optional<ParClaves> ParClaves::desde_semilla(const Semilla& semilla) {
  if (std::all_of(semilla.begin(), semilla.end(), [](std::uint8_t b) { return b == 0; }))
    return std::nullopt;
  iniciar_sodio();
  ParClaves par;
  crypto_sign_seed_keypair(par.publica_.data(), par.secreta_.data(), semilla.data());
  return par;
}

// Moving copies both arrays and then zeroes the source's secret, so the moved-from pair no longer
// holds a usable secret key.
ParClaves::ParClaves(ParClaves&& other) noexcept
    : secreta_(other.secreta_), publica_(other.publica_) {
  other.borrar();
}

ParClaves& ParClaves::operator=(ParClaves&& other) noexcept {
  if (this != &other) {
    secreta_ = other.secreta_;
    publica_ = other.publica_;
    other.borrar();
  }
  return *this;
}

ParClaves::~ParClaves() { borrar(); }

void ParClaves::borrar() noexcept { borrar_secreto(secreta_); }

void borrar_secreto(std::span<std::uint8_t> secreto) noexcept {
  sodium_memzero(secreto.data(), secreto.size());
}

Firma ParClaves::firmar(std::span<const std::uint8_t> mensaje) const {
  Firma f{};
  crypto_sign_detached(f.data(), nullptr, mensaje.data(), mensaje.size(), secreta_.data());
  return f;
}

bool verificar(const ClavePublica& clave, std::span<const std::uint8_t> mensaje, const Firma& f) {
  iniciar_sodio();
  return crypto_sign_verify_detached(f.data(), mensaje.data(), mensaje.size(), clave.data()) == 0;
}

}  // namespace firma
