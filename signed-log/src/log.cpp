/*
 * Builds and checks append-only signed logs. Each entry is signed over a digest of its sequence
 * number, the previous entry's digest (the root for the first) and its payload, so verifying from
 * a root walks the chain in order. Escritor owns the key pair, appends entries and reports its
 * head. ForkProof and detectar_fork capture two different signed entries at the same position
 * after the same predecessor.
 */
#include "signed-log/log.hpp"

#include <cstdlib>

#include "blake3/blake3.hpp"
#include "fatal/fatal.hpp"

namespace signed_log {
namespace {

// Every Escritor constructor except desde_semilla_estandar_con_raiz gets its key pair here, so
// these share one key per seed.
firma::ParClaves par_desde_semilla_hasheada(const Semilla& semilla) {
  // The content hash is the key pair's own seed: it is wiped as the key pair is.
  firma::Semilla semilla_del_par = cable::hash(semilla);
  auto par = firma::ParClaves::desde_semilla(semilla_del_par);
  firma::borrar_secreto(semilla_del_par);
  // Only a seed whose content hash is all zeros could fail here.
  if (!par) fatal::fatal("signed-log", "the content hash of the seed is all zeros");
  return std::move(*par);
}

}  // namespace

Digest EntradaFirmada::resumen(std::uint64_t secuencia, const Digest& previo,
                               std::span<const std::uint8_t> datos) {
  // Streamed so that large payloads are not copied to build the preimage.
  std::array<std::uint8_t, 8 + 32> cabecera{};
  // The header is the 8-byte little-endian sequence followed by the previous digest. The payload
  // follows with no length prefix, which stays unambiguous only because it comes last.
  for (int i = 0; i < 8; ++i) cabecera[i] = static_cast<std::uint8_t>(secuencia >> (8 * i));
  std::copy(previo.begin(), previo.end(), cabecera.begin() + 8);
  blake3::Hasher h;
  h.update(cabecera);
  h.update(datos);
  return h.finalize();
}

bool EntradaFirmada::verificar_firma(const ClavePublica& clave) const {
  const Digest d = hash();
  return firma::verificar(clave, d, firma);
}

// Each entry is checked for sequence, then link, then signature, and the first failure is
// reported. An entry 1 with secuencia 2 fails with Secuencia even if its link is also wrong.
std::expected<void, ErrorLog> LogFirmado::verificar_desde(const Digest& raiz) const {
  Digest running = raiz;
  for (std::size_t i = 0; i < entradas.size(); ++i) {
    const EntradaFirmada& e = entradas[i];
    if (e.secuencia != i) return std::unexpected(ErrorLog::Secuencia);
    if (e.previo != running) return std::unexpected(ErrorLog::Enlace);
    const Digest d = EntradaFirmada::resumen(e.secuencia, e.previo, e.datos);
    if (!firma::verificar(clave, d, e.firma)) return std::unexpected(ErrorLog::Firma);
    // Carrying the digest forward is what ties entry i+1 to entry i.
    running = d;
  }
  return {};
}

// An empty log's head is the zero digest, not its root, unlike Escritor::cabeza.
Digest LogFirmado::cabeza() const { return entradas.empty() ? Digest{} : entradas.back().hash(); }

Escritor::Escritor(firma::ParClaves claves, const Digest& raiz)
    : claves_(std::move(claves)), raiz_(raiz) {
  log_.clave = claves_.publica();
}

Escritor Escritor::desde_semilla(const Semilla& semilla) {
  return desde_semilla_con_raiz(semilla, RAIZ_CERO);
}

Escritor Escritor::desde_semilla_con_raiz(const Semilla& semilla, const Digest& raiz) {
  return Escritor(par_desde_semilla_hasheada(semilla), raiz);
}

// Uses the seed as given, without hashing it, and returns nullopt instead of aborting when no key
// pair can be built.
std::optional<Escritor> Escritor::desde_semilla_estandar_con_raiz(const Semilla& semilla,
                                                                  const Digest& raiz) {
  auto par = firma::ParClaves::desde_semilla(semilla);
  if (!par) return std::nullopt;
  return Escritor(std::move(*par), raiz);
}

std::optional<Escritor> Escritor::reanudar_desde(const Semilla& semilla, LogFirmado log,
                                                 const Digest& raiz) {
  auto par = par_desde_semilla_hasheada(semilla);
  // The log must belong to this seed's key and verify from `raiz`, or nothing is adopted.
  if (par.publica() != log.clave) return std::nullopt;
  if (!log.verificar_desde(raiz)) return std::nullopt;
  Escritor w(std::move(par), raiz);
  w.log_ = std::move(log);
  return w;
}

void Escritor::anexar(Bytes datos) {
  const std::uint64_t n = log_.entradas.size();
  // The first entry links to the writer's root and every later one to the last entry's digest.
  const Digest previo = n == 0 ? raiz_ : log_.entradas.back().hash();
  const Digest d = EntradaFirmada::resumen(n, previo, datos);
  log_.entradas.push_back(EntradaFirmada{n, previo, std::move(datos), claves_.firmar(d)});
}

Digest Escritor::cabeza() const {
  return log_.entradas.empty() ? raiz_ : log_.entradas.back().hash();
}

Firma Escritor::firmar_mensaje(std::span<const std::uint8_t> mensaje) const {
  return claves_.firmar(mensaje);
}

bool ForkProof::verificar() const {
  // Both entries must sit at the proof's position and after its predecessor to count as rivals.
  if (primera.secuencia != secuencia || segunda.secuencia != secuencia) return false;
  if (primera.previo != previo || segunda.previo != previo) return false;
  const Digest d1 = EntradaFirmada::resumen(secuencia, previo, primera.datos);
  const Digest d2 = EntradaFirmada::resumen(secuencia, previo, segunda.datos);
  // Equal digests mean the same entry twice, which is no fork.
  if (d1 == d2) return false;
  return firma::verificar(clave, d1, primera.firma) && firma::verificar(clave, d2, segunda.firma);
}

std::optional<ForkProof> detectar_fork(const LogFirmado& a, const LogFirmado& b) {
  if (a.clave != b.clave) return std::nullopt;
  // Only the common prefix is walked, so a log that equals the other or is a prefix of it gives no
  // proof.
  const std::size_t n = std::min(a.entradas.size(), b.entradas.size());
  for (std::size_t i = 0; i < n; ++i) {
    const EntradaFirmada& ea = a.entradas[i];
    const EntradaFirmada& eb = b.entradas[i];
    if (ea.hash() == eb.hash()) continue;
    // A difference in the predecessor is not reported as a fork.
    if (ea.previo != eb.previo) return std::nullopt;
    // Signatures are not checked here. The witness verifies a published log before comparing it
    // with the stored one, which was verified when stored.
    return ForkProof{a.clave, ea.secuencia, ea.previo, ea, eb};
  }
  return std::nullopt;
}

}  // namespace signed_log
