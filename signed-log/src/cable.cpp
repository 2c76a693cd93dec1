/*
 * Converts signed logs, fork proofs, checkpoints and a witness's whole state to and from the
 * codec's byte encoding, and answers byte-encoded requests against one witness. Types that hold a
 * fixed-size signature go through mirror types that carry it as a byte string instead. The codec
 * encodes or decodes the mirror, which is then converted back, and a signature of the wrong length
 * fails that conversion. Every failure, whether from the codec or from a conversion, comes back as
 * an ErrorCable. Servidor::atender feeds published logs and seals to its witness and keeps, per
 * key, the latest fork proof it produced so that a later request can fetch it.
 */
#include "signed-log/cable.hpp"

#include <algorithm>

namespace cable {
namespace {

using signed_log::EntradaFirmada;
using signed_log::ForkProof;
using signed_log::LogFirmado;
using signed_log::Testigo;

// Wraps codec::decode. Bytes left after a complete value are not an error, as the request test
// with a trailing tail shows.
template <class T>
std::expected<T, ErrorCable> decodificar(codec::ByteView bytes) {
  auto r = codec::decode<T>(bytes);
  // The codec's own text becomes the reason, so callers see it after ErrorCable's prefix.
  if (!r) return std::unexpected(ErrorCable(r.error()));
  return std::move(*r);
}

// Feeds converted logs, then seals, to `testigo`; the verdicts are dropped on purpose, so that
// whatever the witness refuses stays out.
std::expected<void, ErrorCable> reproducir(Testigo& testigo, std::vector<LogMirror> logs,
                                           const std::vector<signed_log::SelloEpoca>& sellos) {
  for (LogMirror& m : logs) {
    auto log = std::move(m).a_log();
    // A mirror that fails to convert stops the replay at once, so no seal is fed and the caller
    // discards the partly filled witness.
    if (!log) return std::unexpected(std::move(log.error()));
    (void)testigo.observar_log(*log);
  }
  // Seals are fed only after all logs. Each goes through the witness's comparison with the seal
  // already stored for its key, so a stale one does not replace it.
  for (const auto& s : sellos) (void)testigo.observar_sello(s);
  return {};
}

// Maps a witness verdict to its wire form. Only Extendido keeps a field, the count of new entries.
// A fork's proof is not carried here, since Servidor stores it separately, and any case not
// matched above becomes Invalido.
VeredictoWire a_wire(const signed_log::Veredicto& v) {
  using W = VeredictoWire;
  using signed_log::Veredicto;
  return std::visit(
      [](const auto& c) -> W {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Veredicto::Nuevo>)
          return W::Nuevo{};
        else if constexpr (std::is_same_v<C, Veredicto::SinCambios>)
          return W::SinCambios{};
        else if constexpr (std::is_same_v<C, Veredicto::Extendido>)
          return W::Extendido{c.nuevas};
        else if constexpr (std::is_same_v<C, Veredicto::Fork>)
          return W::Fork{};
        else
          return W::Invalido{};
      },
      v.caso);
}

}  // namespace

// The reason always comes last, after ': ', and callers check for it there.
std::string ErrorCable::display() const {
  return "(de)serialization in the compact record encoding failed: " + motivo;
}

EntradaMirror EntradaMirror::de_entrada(const EntradaFirmada& e) {
  return EntradaMirror{e.secuencia, e.previo, e.datos, Bytes(e.firma.begin(), e.firma.end())};
}

// Callable only on an rvalue because it moves the payload out. The length is checked before
// anything is moved, and a signature of 63, 65 or 0 bytes fails alike with FIRMA_NO_ES_DE_64.
std::expected<EntradaFirmada, ErrorCable> EntradaMirror::a_entrada() && {
  EntradaFirmada e;
  if (firma.size() != e.firma.size())
    return std::unexpected(ErrorCable(std::string(FIRMA_NO_ES_DE_64)));
  e.secuencia = secuencia;
  e.previo = previo;
  e.datos = std::move(datos);
  std::copy(firma.begin(), firma.end(), e.firma.begin());
  return e;
}

LogMirror LogMirror::de(const LogFirmado& log) {
  LogMirror m;
  m.clave = log.clave;
  m.entradas.reserve(log.entradas.size());
  for (const EntradaFirmada& e : log.entradas) m.entradas.push_back(EntradaMirror::de_entrada(e));
  return m;
}

// Stops at the first entry with a bad signature length, so a log converts whole or not at all. No
// sequence, link or signature check is made here.
std::expected<LogFirmado, ErrorCable> LogMirror::a_log() && {
  LogFirmado log;
  log.clave = clave;
  log.entradas.reserve(entradas.size());
  for (EntradaMirror& m : entradas) {
    auto e = std::move(m).a_entrada();
    if (!e) return std::unexpected(std::move(e.error()));
    log.entradas.push_back(std::move(*e));
  }
  return log;
}

// Encoded through the mirror as the key, the entry count, then each entry with its signature as a
// length-prefixed byte string.
Bytes exportar_log(const LogFirmado& log) { return codec::encode(LogMirror::de(log)); }

std::expected<LogFirmado, ErrorCable> importar_log(codec::ByteView bytes) {
  auto m = decodificar<LogMirror>(bytes);
  if (!m) return std::unexpected(std::move(m.error()));
  // Decoding checks only shape, so the log returned may still fail verification.
  return std::move(*m).a_log();
}

Bytes exportar_prueba(const ForkProof& p) {
  return codec::encode(PruebaMirror{p.clave, p.secuencia, p.previo,
                                    EntradaMirror::de_entrada(p.primera),
                                    EntradaMirror::de_entrada(p.segunda)});
}

std::expected<ForkProof, ErrorCable> importar_prueba(codec::ByteView bytes) {
  auto m = decodificar<PruebaMirror>(bytes);
  if (!m) return std::unexpected(std::move(m.error()));
  // A bad signature length in either entry fails the import. The proof itself is not verified
  // here.
  auto primera = std::move(m->primera).a_entrada();
  if (!primera) return std::unexpected(std::move(primera.error()));
  auto segunda = std::move(m->segunda).a_entrada();
  if (!segunda) return std::unexpected(std::move(segunda.error()));
  return ForkProof{m->clave, m->secuencia, m->previo, std::move(*primera), std::move(*segunda)};
}

Bytes exportar_testigo(const Testigo& testigo) {
  TestigoMirror m;
  // Entries are written in the order the witness's maps yield them, which is why exporting equal
  // witnesses gives equal bytes.
  for (const auto& [clave, log] : testigo.logs()) m.logs.push_back(LogMirror::de(log));
  for (const auto& [clave, sello] : testigo.sellos()) m.sellos.push_back(sello);
  return codec::encode(m);
}

// Tries the full form (logs and seals) first. The state is not loaded directly but replayed
// through a fresh witness, so each log is verified and each seal compared as if newly published,
// and anything refused is silently left out.
std::expected<Testigo, ErrorCable> importar_testigo(codec::ByteView bytes) {
  Testigo testigo;
  auto completo = decodificar<TestigoMirror>(bytes);
  if (completo) {
    if (auto r = reproducir(testigo, std::move(completo->logs), completo->sellos); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return testigo;
  }
  // An export that carries no seals is a bare list of log mirrors.
  auto solo_logs = decodificar<std::vector<LogMirror>>(bytes);
  // When neither form decodes, the error reported is the one from the full form.
  if (!solo_logs) return std::unexpected(std::move(completo.error()));
  if (auto r = reproducir(testigo, std::move(*solo_logs), {}); !r)
    return std::unexpected(std::move(r.error()));
  return testigo;
}

Bytes checkpoint_a_bytes(const signed_log::Checkpoint& c) {
  Bytes out;
  c.codificar(out);
  return out;
}

std::expected<signed_log::Checkpoint, ErrorCable> checkpoint_desde_bytes(codec::ByteView bytes) {
  // Goes through decodificar like the other decoders, so trailing bytes are ignored here too.
  return decodificar<signed_log::Checkpoint>(bytes);
}

Peticion Peticion::publicar(const LogFirmado& log) { return PublicarLog{exportar_log(log)}; }

Bytes Peticion::a_bytes() const { return codec::encode(*this); }

std::expected<Peticion, ErrorCable> Peticion::desde_bytes(codec::ByteView bytes) {
  return decodificar<Peticion>(bytes);
}

Bytes Respuesta::a_bytes() const { return codec::encode(*this); }

std::expected<Respuesta, ErrorCable> Respuesta::desde_bytes(codec::ByteView bytes) {
  return decodificar<Respuesta>(bytes);
}

// Only a published log or seal changes the witness or the proof store, and an unreadable log
// changes neither.
Respuesta Servidor::atender(Peticion peticion) {
  return std::visit(
      [this](auto& p) -> Respuesta {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Peticion::PublicarLog>) {
          auto log = importar_log(p.log);
          // A log that fails to decode or convert gets an Error reply, not a verdict, and never
          // reaches the witness.
          if (!log) return Respuesta::Error{"log ilegible: " + log.error().display()};
          signed_log::Veredicto v = testigo.observar_log(*log);
          // On a fork the proof is moved out of the verdict and stored under the log's key,
          // replacing any earlier one. The reply carries only the bare Fork case, and clients
          // fetch the proof with a Prueba request.
          if (auto* fork = std::get_if<signed_log::Veredicto::Fork>(&v.caso)) {
            pruebas.insert_or_assign(log->clave, std::move(*fork->prueba));
            return Respuesta::Veredicto{VeredictoWire::Fork{}};
          }
          return Respuesta::Veredicto{a_wire(v)};
        } else if constexpr (std::is_same_v<P, Peticion::Checkpoint>) {
          return Respuesta::Checkpoint{testigo.checkpoint(p.clave)};
        } else if constexpr (std::is_same_v<P, Peticion::Prueba>) {
          auto it = pruebas.find(p.clave);
          // A key with no recorded proof gets an empty proof, not an error.
          if (it == pruebas.end()) return Respuesta::Prueba{std::nullopt};
          return Respuesta::Prueba{exportar_prueba(it->second)};
        } else if constexpr (std::is_same_v<P, Peticion::PublicarSello>) {
          return Respuesta::VeredictoSello{testigo.observar_sello(p.sello)};
        } else {
          // The remaining case is the seal query. A key with no stored seal gets an empty reply.
          const signed_log::SelloEpoca* s = testigo.sello(p.clave);
          return Respuesta::Sello{s ? std::optional(*s) : std::nullopt};
        }
      },
      peticion.caso);
}

}  // namespace cable
