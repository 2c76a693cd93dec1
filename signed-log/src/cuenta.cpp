/*
 * Keeps a spending counter as a signed log. Each spend appends an entry whose payload packs the
 * epoch, the amount and a reference, and the chain starts from a root derived from the epoch, the
 * total carried in and the previous digest. Sealing signs a summary of the counter's current
 * state. cotejar_sello judges a pair of seals of one key, and reconstruir_gasto recomputes a total
 * from a log by rechecking its chain and every payload.
 */
#include "signed-log/cuenta.hpp"

#include <algorithm>
#include <limits>

#include "codec/preimage.hpp"

namespace signed_log {
namespace {

constexpr std::uint64_t MAXIMO = std::numeric_limits<std::uint64_t>::max();

// Little-endian, byte i holds bits 8i to 8i+7. For example, 1 is written as 01 00 00 00 00 00 00
// 00.
void poner_u64(std::uint8_t* destino, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) destino[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t leer_u64(const std::uint8_t* origen) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(origen[i]) << (8 * i);
  return v;
}

}  // namespace

// The epoch sits at bytes 0..7 and the amount at 8..15, both little-endian, with the reference
// from byte 16 on.
std::array<std::uint8_t, CARGA_AVANCE_BYTES> Avance::a_carga() const {
  std::array<std::uint8_t, CARGA_AVANCE_BYTES> c{};
  poner_u64(c.data(), epoca);
  poner_u64(c.data() + 8, monto);
  std::copy(referencia.begin(), referencia.end(), c.begin() + 16);
  return c;
}

std::optional<Avance> Avance::de_carga(std::span<const std::uint8_t> carga) {
  // Any other length is refused, so a payload that is not an advance, such as plain text, never
  // decodes.
  if (carga.size() != CARGA_AVANCE_BYTES) return std::nullopt;
  Avance a;
  a.epoca = leer_u64(carga.data());
  a.monto = leer_u64(carga.data() + 8);
  std::copy(carga.begin() + 16, carga.end(), a.referencia.begin());
  return a;
}

// The root binds epoch, starting total and previous digest, so a log verifies only from the same
// three values it was started with.
Digest raiz_cuenta(std::uint64_t epoca, std::uint64_t gastado_previo, const Digest& previo) {
  return ::cable::hash(codec::Preimage(ETIQUETA_GENESIS_CUENTA, 1)
                           .u64(epoca)
                           .u64(gastado_previo)
                           .raw(previo)
                           .bytes());
}

// The running total and the starting total both begin at `total`; gastado_previo_ keeps the
// starting one.
CuentaSoberana::CuentaSoberana(const Semilla& semilla, std::uint64_t epoca, std::uint64_t total,
                               const Digest& previo)
    : escritor_(Escritor::desde_semilla_con_raiz(semilla, raiz_cuenta(epoca, total, previo))),
      gastado_(total),
      epoca_(epoca),
      gastado_previo_(total),
      previo_(previo) {}

CuentaSoberana CuentaSoberana::nueva(const Semilla& semilla, std::uint64_t epoca) {
  return CuentaSoberana(semilla, epoca, 0, Digest{});
}

CuentaSoberana CuentaSoberana::reanudar(const Semilla& semilla, std::uint64_t epoca,
                                        std::uint64_t total) {
  // Same as reanudar_tras with a zero previous digest.
  return CuentaSoberana(semilla, epoca, total, Digest{});
}

CuentaSoberana CuentaSoberana::reanudar_tras(const Semilla& semilla, std::uint64_t epoca,
                                             std::uint64_t total, const Digest& previo) {
  return CuentaSoberana(semilla, epoca, total, previo);
}

std::uint64_t CuentaSoberana::gastar_por(const Digest& referencia, std::uint64_t monto) {
  const auto carga = Avance{epoca_, monto, referencia}.a_carga();
  escritor_.anexar(Bytes(carga.begin(), carga.end()));
  // Saturates at the maximum rather than wrapping. With 2^64-2 already spent, a spend of 5 leaves
  // the total at 2^64-1, while the entry still records 5.
  gastado_ = monto > MAXIMO - gastado_ ? MAXIMO : gastado_ + monto;
  return gastado_;
}

// Covers only the spends made before the call. Head and length are the writer's at this moment,
// and with no entries the head is the writer's root.
SelloEpoca CuentaSoberana::sellar() const {
  SelloEpoca s;
  s.epoca = epoca_;
  s.gastado = gastado_;
  s.cabeza = escritor_.cabeza();
  s.longitud = escritor_.log().entradas.size();
  s.previo = previo_;
  s.clave = escritor_.log().clave;
  // Signed last, over mensaje(), which leaves out the signature field.
  s.firma = escritor_.firmar_mensaje(s.mensaje());
  return s;
}

bool verificar_sello(const SelloEpoca& sello) {
  return firma::verificar(sello.clave, sello.mensaje(), sello.firma);
}

bool sello_concuerda(const SelloEpoca& sello, std::uint64_t epoca, std::uint64_t gastado,
                     const ClavePublica& clave) {
  // The cheap field comparisons run before the signature check.
  return sello.clave == clave && sello.epoca == epoca && sello.gastado == gastado &&
         verificar_sello(sello);
}

CotejoSello cotejar_sello(const SelloEpoca& a, const SelloEpoca& b, const ClavePublica& clave) {
  using C = CotejoSello;
  if (a.clave != clave || b.clave != clave) return C::ClaveAjena{};
  if (!verificar_sello(a) || !verificar_sello(b)) return C::FirmaInvalida{};
  // The order matters: a smaller total is reported before any epoch or length check, so totals 10
  // then 8 give Retroceso{10, 8}. Retroceso carries before and after values for totals, epochs and
  // lengths alike.
  if (b.gastado < a.gastado) return C::Retroceso{a.gastado, b.gastado};
  if (b.epoca < a.epoca) return C::Retroceso{a.epoca, b.epoca};
  // Compared by difference: `a.epoca + 1` would wrap at the last epoch and let two seals of
  // that epoch that describe different logs pass as a gap.
  const std::uint64_t salto = b.epoca - a.epoca;
  if (salto == 1) {
    if (b.previo == a.hash()) return C::Consistente{};
    return C::EslabonRoto{};
  }
  // A gap of two or more epochs is accepted with no link check.
  if (salto > 1) return C::Consistente{};
  // Within one epoch the log may only grow, must keep its previous digest, and at equal length
  // must end in the same head. A longer log is accepted without checking that it extends the
  // shorter one.
  if (b.longitud < a.longitud) return C::Retroceso{a.longitud, b.longitud};
  if (b.previo != a.previo) return C::Conflicto{};
  if (b.longitud == a.longitud) {
    if (b.cabeza == a.cabeza) return C::Consistente{};
    return C::Conflicto{};
  }
  return C::Consistente{};
}

std::optional<std::uint64_t> reconstruir_gasto(const LogFirmado& log, std::uint64_t epoca,
                                               std::uint64_t total, const Digest& previo) {
  // An empty log verifies from any root and yields `total` unchanged.
  if (!log.verificar_desde(raiz_cuenta(epoca, total, previo))) return std::nullopt;
  for (const EntradaFirmada& e : log.entradas) {
    const auto avance = Avance::de_carga(e.datos);
    // Every entry must be an advance for this very epoch. Starting at 5, advances of 3 and 4 give
    // 12.
    if (!avance || avance->epoca != epoca) return std::nullopt;
    // Unlike the counter's own saturating sum, a total that would overflow is refused.
    if (avance->monto > MAXIMO - total) return std::nullopt;
    total += avance->monto;
  }
  return total;
}

}  // namespace signed_log
