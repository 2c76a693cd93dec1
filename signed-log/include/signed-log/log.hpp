#pragma once
// Signed append-only logs: a chain of entries written by one Ed25519 key. Each entry carries its
// index, the digest of its predecessor (the log's root for the first) and a payload, and is signed
// over its own digest. Whoever holds the log, its key and the agreed root can check the whole
// chain; two copies of one key's log that part ways after a common entry yield a fork proof.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "codec/codec.hpp"
#include "format/cable.hpp"
#include "format/firma.hpp"

namespace signed_log {

using Digest = cable::Hash;
using Semilla = firma::Semilla;
using ClavePublica = firma::ClavePublica;
using Firma = firma::Firma;
using Bytes = codec::Bytes;

// The root whenever none is given: 32 zero bytes.
inline constexpr Digest RAIZ_CERO{};

struct EntradaFirmada {
  std::uint64_t secuencia = 0;  // index in its log
  Digest previo{};              // digest of the previous entry, or the log's root for entry 0
  Bytes datos;                  // payload, opaque here
  Firma firma{};                // over the entry digest

  // The entry digest: content hash of secuencia (8 bytes little-endian) ‖ previo ‖ datos.
  // The single definition of the digest; nothing else enters it.
  static Digest resumen(std::uint64_t secuencia, const Digest& previo,
                        std::span<const std::uint8_t> datos);

  Digest hash() const { return resumen(secuencia, previo, datos); }
  bool verificar_firma(const ClavePublica& clave) const;

  template <class V>
  void fields(V& v) {
    v(secuencia, previo, datos, firma);
  }
  friend bool operator==(const EntradaFirmada&, const EntradaFirmada&) = default;
};

// The first check a log fails, in the order verification tests them.
enum class ErrorLog : std::uint8_t {
  Secuencia = 0,  // an entry's secuencia differs from its index
  Enlace = 1,     // an entry's previo differs from the running digest
  Firma = 2,      // the key or an entry's signature is refused or does not verify
};

struct LogFirmado {
  std::vector<EntradaFirmada> entradas;
  ClavePublica clave{};

  std::expected<void, ErrorLog> verificar_desde(const Digest& raiz) const;
  std::expected<void, ErrorLog> verificar() const { return verificar_desde(RAIZ_CERO); }
  // Digest of the last entry, or 32 zero bytes for an empty log (a log does not know its root).
  Digest cabeza() const;

  template <class V>
  void fields(V& v) {
    v(entradas, clave);
  }
  friend bool operator==(const LogFirmado&, const LogFirmado&) = default;
};

// A log writer. Move-only; its secret key is wiped when it is released.
class Escritor {
 public:
  // Ed25519 seed = content hash of `semilla`; zero root.
  static Escritor desde_semilla(const Semilla& semilla);
  // Ed25519 seed = content hash of `semilla`; the given root.
  static Escritor desde_semilla_con_raiz(const Semilla& semilla, const Digest& raiz);
  // Ed25519 seed = `semilla` itself; none for the all-zero seed.
  static std::optional<Escritor> desde_semilla_estandar_con_raiz(const Semilla& semilla,
                                                                 const Digest& raiz);
  // Continues `log` when the key made from `semilla` (hashed) is the log's key and the log
  // verifies from `raiz`; otherwise none.
  static std::optional<Escritor> reanudar_desde(const Semilla& semilla, LogFirmado log,
                                                const Digest& raiz);
  static std::optional<Escritor> reanudar(const Semilla& semilla, LogFirmado log) {
    return reanudar_desde(semilla, std::move(log), RAIZ_CERO);
  }

  Escritor(Escritor&&) noexcept = default;
  Escritor& operator=(Escritor&&) noexcept = default;
  Escritor(const Escritor&) = delete;
  Escritor& operator=(const Escritor&) = delete;

  // Appends the payload as the next signed entry.
  void anexar(Bytes datos);
  // Digest of the last entry, or the root when there is none.
  Digest cabeza() const;
  // Deterministic signature of exactly these bytes with the writer's key; the log is untouched.
  Firma firmar_mensaje(std::span<const std::uint8_t> mensaje) const;

  const LogFirmado& log() const noexcept { return log_; }
  const Digest& raiz() const noexcept { return raiz_; }

 private:
  Escritor(firma::ParClaves claves, const Digest& raiz);

  LogFirmado log_;
  firma::ParClaves claves_;
  Digest raiz_;
};

// Evidence that one key signed two different entries at one position.
struct ForkProof {
  ClavePublica clave{};
  std::uint64_t secuencia = 0;
  Digest previo{};
  EntradaFirmada primera;
  EntradaFirmada segunda;

  bool verificar() const;

  template <class V>
  void fields(V& v) {
    v(clave, secuencia, previo, primera, segunda);
  }
  friend bool operator==(const ForkProof&, const ForkProof&) = default;
};

// A proof at the first index where two logs of one key differ while naming the same predecessor.
// Checks no signatures; the proof's own check does.
std::optional<ForkProof> detectar_fork(const LogFirmado& a, const LogFirmado& b);

}  // namespace signed_log
