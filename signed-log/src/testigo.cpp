/*
 * Keeps, per public key, the longest verified log and the latest accepted seal, and classifies
 * each new publication against what is stored. A log is replaced only when a verified one extends
 * it without a fork. A seal is replaced only when cotejar_sello finds the new one consistent or
 * merely missing its link. Checkpoints summarize a stored log by length and head and can later be
 * compared against it.
 */
#include "signed-log/testigo.hpp"

#include "signed-log/cuenta.hpp"

namespace signed_log {

void Checkpoint::codificar(Bytes& salida) const { codec::encode_into(salida, *this); }

codec::Result<std::pair<Checkpoint, codec::ByteView>> Checkpoint::decodificar(
    codec::ByteView entrada) {
  return codec::decode_prefix<Checkpoint>(entrada);
}

void VeredictoSello::codificar(Bytes& salida) const { codec::encode_into(salida, *this); }

codec::Result<std::pair<VeredictoSello, codec::ByteView>> VeredictoSello::decodificar(
    codec::ByteView entrada) {
  return codec::decode_prefix<VeredictoSello>(entrada);
}

Veredicto Testigo::observar_log(const LogFirmado& publicado) {
  // Unverifiable logs are refused before any lookup, so they never change state.
  if (auto v = publicado.verificar(); !v) return Veredicto::Invalido{v.error()};
  auto it = logs_.find(publicado.clave);
  if (it == logs_.end()) {
    logs_.emplace(publicado.clave, publicado);
    return Veredicto::Nuevo{};
  }
  LogFirmado& guardado = it->second;
  // A fork leaves the stored log as it was.
  if (auto prueba = detectar_fork(guardado, publicado)) {
    return Veredicto::Fork{std::make_unique<ForkProof>(std::move(*prueba))};
  }
  // With no fork, an equal or shorter log is a prefix of the stored one and changes nothing.
  if (guardado.entradas.size() >= publicado.entradas.size()) return Veredicto::SinCambios{};
  // With 4 entries stored and 6 published, this gives Extendido{2}.
  const std::uint64_t nuevas = publicado.entradas.size() - guardado.entradas.size();
  guardado = publicado;
  return Veredicto::Extendido{nuevas};
}

VeredictoSello Testigo::observar_sello(const SelloEpoca& publicado) {
  using V = VeredictoSello;
  if (!verificar_sello(publicado)) return V::FirmaInvalida{};
  auto it = sellos_.find(publicado.clave);
  if (it == sellos_.end()) {
    sellos_.emplace(publicado.clave, publicado);
    return V::Nuevo{};
  }
  SelloEpoca& guardado = it->second;
  // Re-publishing the stored seal is reported separately and needs no comparison.
  if (guardado == publicado) return V::Identico{};
  // The comparison reports a smaller total as a step back, so the difference cannot go below 0;
  // saturate anyway rather than wrap should that ever change.
  const std::uint64_t delta =
      publicado.gastado > guardado.gastado ? publicado.gastado - guardado.gastado : 0;
  const CotejoSello c = cotejar_sello(guardado, publicado, publicado.clave);
  if (std::holds_alternative<CotejoSello::Consistente>(c.caso)) {
    guardado = publicado;
    return V::Avanza{delta};
  }
  if (std::holds_alternative<CotejoSello::EslabonRoto>(c.caso)) {
    guardado = publicado;
    return V::AvanzaSinEslabon{delta};
  }
  // A refused seal leaves the stored one in place, so repeating an old seal keeps being a step
  // back.
  if (const auto* r = std::get_if<CotejoSello::Retroceso>(&c.caso))
    return V::Retrocede{r->antes, r->despues};
  if (std::holds_alternative<CotejoSello::Conflicto>(c.caso)) return V::Conflicto{};
  // A foreign key cannot happen for a seal filed under its own key; a stored seal that no
  // longer verifies is refused like a bad signature.
  return V::FirmaInvalida{};
}

std::optional<Checkpoint> Testigo::checkpoint(const ClavePublica& clave) const {
  const LogFirmado* l = log(clave);
  if (!l) return std::nullopt;
  // Uses LogFirmado::cabeza, so an empty log's checkpoint has length 0 and the zero digest.
  return Checkpoint{clave, l->entradas.size(), l->cabeza()};
}

Cotejo Testigo::cotejar(const Checkpoint& c) const {
  const LogFirmado* l = log(c.clave);
  if (!l) return Cotejo::ClaveDesconocida;
  // Length 0 matches only the zero digest, which is the head an empty log reports.
  if (c.longitud == 0) return c.cabeza == Digest{} ? Cotejo::Coincide : Cotejo::Difiere;
  if (c.longitud > l->entradas.size()) return Cotejo::Adelantado;
  // A checkpoint of length 3 is compared with the digest of entry 2, so a stored log that has
  // grown since still matches.
  return l->entradas[c.longitud - 1].hash() == c.cabeza ? Cotejo::Coincide : Cotejo::Difiere;
}

const LogFirmado* Testigo::log(const ClavePublica& clave) const {
  auto it = logs_.find(clave);
  // The pointer goes into the witness's own map, so it shows any later replacement of the stored
  // log.
  return it == logs_.end() ? nullptr : &it->second;
}

const SelloEpoca* Testigo::sello(const ClavePublica& clave) const {
  auto it = sellos_.find(clave);
  return it == sellos_.end() ? nullptr : &it->second;
}

}  // namespace signed_log
