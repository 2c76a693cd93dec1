/*
 * Tests the wire layer. It covers exact byte layouts of requests and responses, the reason each
 * malformed message fails with, and round trips of logs, proofs and checkpoints through their
 * mirrors. It also runs a Servidor answering exchanges that pass through bytes both ways. The last
 * two tests export and import a whole witness, including the bare-list form and the replay that
 * drops refused entries.
 */
#include "signed-log/cable.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ayudas.hpp"

namespace {

using namespace ayudas;
using cable::ErrorCable;
using cable::Peticion;
using cable::Respuesta;
using cable::Servidor;
using cable::VeredictoWire;

// The codec's text for running out of input, checked at the end of the malformed-messages test.
const std::string FIN = "Hit the end of buffer, expected more data";

// The codec's text for a failure kind, so reasons are compared without copying the strings.
std::string motivo(codec::Error::Kind f) { return std::string(codec::Error{f}.display()); }

bool termina_en(const std::string& s, const std::string& fin) {
  return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// One exchange as it would cross a transport: the request and the response both go through bytes.
Respuesta intercambio(Servidor& s, const Peticion& p) {
  // Both directions are checked: the request survives encoding, and so does the response.
  auto llegada = Peticion::desde_bytes(p.a_bytes());
  EXPECT_TRUE(llegada.has_value());
  EXPECT_EQ(*llegada, p);
  const Respuesta r = s.atender(std::move(*llegada));
  auto vuelta = Respuesta::desde_bytes(r.a_bytes());
  EXPECT_TRUE(vuelta.has_value());
  EXPECT_EQ(*vuelta, r);
  return r;
}

template <class T>
ErrorCable fallo_de(const std::expected<T, ErrorCable>& r) {
  // A decode that wrongly succeeds yields the reason "decoded", so the reason check fails with
  // readable text.
  return r ? ErrorCable("decoded") : r.error();
}

Respuesta veredicto(VeredictoWire v) { return Respuesta::Veredicto{std::move(v)}; }

TEST(Cable, RequestAndResponseBytes) {
  const ClavePublica k = lleno(0x5a);
  // A checkpoint request is variant index 1 followed by the 32 raw key bytes, with no length
  // prefix.
  const Bytes cp = Peticion(Peticion::Checkpoint{k}).a_bytes();
  Bytes esperado{0x01};
  esperado.insert(esperado.end(), k.begin(), k.end());
  EXPECT_EQ(cp, esperado);
  Bytes con_cola = cp;
  con_cola.insert(con_cola.end(), {0xde, 0xad});
  // Bytes after a complete request are ignored.
  EXPECT_EQ(Peticion::desde_bytes(con_cola), Peticion(Peticion::Checkpoint{k}));

  struct Caso {
    Respuesta r;
    const char* hex;
  };
  // The first byte is the response's variant index. Options are 00, or 01 and a value, and byte
  // strings and text carry their length first. Numbers are varints: 300 is 44 + 2·128, written ac
  // 02, where ac is 44 with the continuation bit set.
  const Caso respuestas[] = {
      {veredicto(VeredictoWire::Nuevo{}), "0000"},
      {veredicto(VeredictoWire::Extendido{300}), "0002ac02"},
      {veredicto(VeredictoWire::Invalido{}), "0004"},
      {Respuesta::Checkpoint{std::nullopt}, "0100"},
      {Respuesta::Prueba{std::nullopt}, "0200"},
      {Respuesta::Prueba{Bytes{7, 8}}, "0201020708"},
      {Respuesta::VeredictoSello{VeredictoSello::Retrocede{300, 5}}, "0303ac0205"},
      {Respuesta::Sello{std::nullopt}, "0400"},
      {Respuesta::Error{"ab"}, "05026162"},
  };
  for (const auto& c : respuestas) {
    EXPECT_EQ(c.r.a_bytes(), hex(c.hex)) << c.hex;
    EXPECT_EQ(Respuesta::desde_bytes(hex(c.hex)), c.r) << c.hex;
  }
  // Varints need not be minimal.
  EXPECT_EQ(Respuesta::desde_bytes(hex("85000178")), Respuesta(Respuesta::Error{"x"}));
}

TEST(Cable, MalformedMessagesFailWithTheirReason) {
  using Kind = codec::Error::Kind;
  struct Caso {
    const char* nombre;
    bool es_peticion;
    Bytes entrada;
    Kind fallo;
  };
  // Index 01, a checkpoint request, with only 31 key bytes after it.
  Bytes clave_corta = hex("01");
  clave_corta.resize(32, 0);
  // Index 03, a seal publication, followed by 162 zero bytes, which run out before the seal ends.
  Bytes sello_corto = hex("03");
  sello_corto.resize(163, 0);
  // In 0080…8001 a ten-byte varint announces 2^63 entries, far past the input, while in ff…02 the
  // tenth byte is too large for 64 bits and is reported as unterminated. In 0502c328 the byte c3
  // opens a two-byte UTF-8 sequence that 28 does not continue.
  const Caso casos[] = {
      {"empty request", true, {}, Kind::EndOfData},
      {"request index out of range", true, hex("05"), Kind::UnknownVariant},
      {"index past five varint bytes", true, hex("8080808010"), Kind::UnterminatedVarint},
      {"short key", true, clave_corta, Kind::EndOfData},
      {"short seal", true, sello_corto, Kind::EndOfData},
      {"log length far past the input", true, hex("0080808080808080808001"), Kind::EndOfData},
      {"log length whose tenth byte is 2", true, hex("00ffffffffffffffffff02"),
       Kind::UnterminatedVarint},
      {"optional tag 2", false, hex("0102"), Kind::InvalidOptionalTag},
      {"response index out of range", false, hex("06"), Kind::UnknownVariant},
      {"log verdict index out of range", false, hex("0005"), Kind::UnknownVariant},
      {"seal verdict index out of range", false, hex("0307"), Kind::UnknownVariant},
      {"error text not utf-8", false, hex("0502c328"), Kind::InvalidUtf8},
      {"error text cut short", false, hex("050561"), Kind::EndOfData},
      {"checkpoint cut short", false, hex("0101abcd"), Kind::EndOfData},
  };
  // Each reason must equal the codec's, and display() must end with it after ': '.
  for (const auto& c : casos) {
    const ErrorCable error = c.es_peticion ? fallo_de(Peticion::desde_bytes(c.entrada))
                                           : fallo_de(Respuesta::desde_bytes(c.entrada));
    EXPECT_EQ(error.motivo, motivo(c.fallo)) << c.nombre;
    EXPECT_TRUE(termina_en(error.display(), ": " + motivo(c.fallo)))
        << c.nombre << ": " << error.display();
  }
  EXPECT_EQ(motivo(Kind::EndOfData), FIN);
  EXPECT_EQ(motivo(Kind::InvalidUtf8), "Tried to parse invalid utf-8");
}

TEST(Cable, LogsAndProofsTravelAsMirrors) {
  const LogFirmado log = log_de(semilla(1), 3);
  const Bytes b = cable::exportar_log(log);
  // clave first, then the entries with their signatures as byte strings.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 32), Bytes(log.clave.begin(), log.clave.end()));
  // The entry count 3 is a one-byte varint right after the key.
  EXPECT_EQ(b[32], 3);
  EXPECT_EQ(b[33], 0);  // secuencia of entry 0
  // The offset of entry 0's signature: 32 key bytes, 1 count byte, 1 sequence byte, 32 previo
  // bytes and 1 length byte for the short payload, then the payload itself.
  const std::size_t firma_en = 34 + 32 + 1 + log.entradas[0].datos.size();
  // The signature travels as a byte string, so a length of 64 comes before it.
  EXPECT_EQ(b[firma_en], 64);
  EXPECT_EQ(Bytes(b.begin() + firma_en + 1, b.begin() + firma_en + 65),
            Bytes(log.entradas[0].firma.begin(), log.entradas[0].firma.end()));
  EXPECT_EQ(cable::importar_log(b), log);

  const LogFirmado vacio = log_de(semilla(2), 0);
  Bytes esperado(vacio.clave.begin(), vacio.clave.end());
  esperado.push_back(0);
  // An empty log is its key followed by a zero count.
  EXPECT_EQ(cable::exportar_log(vacio), esperado);

  // Too short, too long and empty signatures all decode, then fail at conversion.
  for (std::size_t n : {63u, 65u, 0u}) {
    cable::LogMirror m = cable::LogMirror::de(log);
    m.entradas[1].firma.resize(n);
    const auto r = cable::importar_log(codec::encode(m));
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_EQ(r.error().motivo, "firma no es de 64 bytes");
  }

  // The second log carries a different payload from entry 1 on, so the proof sits at entry 1 with
  // a shared predecessor.
  const auto prueba = detectar_fork(log, log_de(semilla(1), 3, 1, " otra"));
  ASSERT_TRUE(prueba.has_value());
  const Bytes pb = cable::exportar_prueba(*prueba);
  const auto vuelta = cable::importar_prueba(pb);
  ASSERT_TRUE(vuelta.has_value());
  EXPECT_EQ(*vuelta, *prueba);
  EXPECT_TRUE(vuelta->verificar());
  auto pm = codec::decode<cable::PruebaMirror>(pb);
  ASSERT_TRUE(pm.has_value());
  // Dropping one byte of the second signature makes the proof fail to import.
  pm->segunda.firma.pop_back();
  EXPECT_EQ(cable::importar_prueba(codec::encode(*pm)).error().motivo, "firma no es de 64 bytes");

  const Checkpoint cp{log.clave, 3, log.cabeza()};
  const Bytes cb = cable::checkpoint_a_bytes(cp);
  // The 32 key bytes, one varint byte for length 3, and the 32-byte head.
  EXPECT_EQ(cb.size(), 65u);
  EXPECT_EQ(cable::checkpoint_desde_bytes(cb), cp);
}

TEST(Servidor, UnreadableLogsAreErrorsThatChangeNothing) {
  Servidor s;
  const LogFirmado log = log_de(semilla(1), 2);
  const Bytes bueno = cable::exportar_log(log);

  // The first 60 bytes stop inside entry 0's previous digest, so decoding runs out of data.
  Peticion cortada = Peticion::PublicarLog{Bytes(bueno.begin(), bueno.begin() + 60)};
  auto r = intercambio(s, cortada);
  auto* e = std::get_if<Respuesta::Error>(&r.caso);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->texto.starts_with("log ilegible: ")) << e->texto;
  EXPECT_TRUE(termina_en(e->texto, FIN)) << e->texto;

  cable::LogMirror m = cable::LogMirror::de(log);
  // This one decodes but fails conversion, and is reported with the same prefix.
  m.entradas[0].firma.resize(63);
  r = intercambio(s, Peticion::PublicarLog{codec::encode(m)});
  e = std::get_if<Respuesta::Error>(&r.caso);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->texto.starts_with("log ilegible: ")) << e->texto;
  EXPECT_TRUE(termina_en(e->texto, "firma no es de 64 bytes")) << e->texto;

  // Neither failure reached the witness or the proof store.
  EXPECT_TRUE(s.testigo.logs().empty());
  EXPECT_TRUE(s.pruebas.empty());
  EXPECT_EQ(intercambio(s, Peticion::Checkpoint{log.clave}),
            Respuesta(Respuesta::Checkpoint{std::nullopt}));
}

TEST(Servidor, PublishedLogsAndForkProofs) {
  Servidor s;
  const LogFirmado log = log_de(semilla(3), 4);
  const ClavePublica k = log.clave;
  // Before any fork, a proof request gets an empty answer.
  EXPECT_EQ(intercambio(s, Peticion::Prueba{k}), Respuesta(Respuesta::Prueba{std::nullopt}));
  EXPECT_EQ(intercambio(s, Peticion::publicar(log)), veredicto(VeredictoWire::Nuevo{}));
  EXPECT_EQ(intercambio(s, Peticion::publicar(log)), veredicto(VeredictoWire::SinCambios{}));
  // Six entries from the same seed extend the stored four by two.
  EXPECT_EQ(intercambio(s, Peticion::publicar(log_de(semilla(3), 6))),
            veredicto(VeredictoWire::Extendido{2}));

  LogFirmado alterado = log_de(semilla(4), 2);
  // Flipping one signature bit makes the log fail verification.
  alterado.entradas[0].firma[0] ^= 1;
  EXPECT_EQ(intercambio(s, Peticion::publicar(alterado)), veredicto(VeredictoWire::Invalido{}));

  // Five entries that diverge at entry 2 record a fork while the stored six-entry log is kept.
  EXPECT_EQ(intercambio(s, Peticion::publicar(log_de(semilla(3), 5, 2, " rival"))),
            veredicto(VeredictoWire::Fork{}));
  EXPECT_EQ(s.testigo.log(k)->entradas.size(), 6u);

  const Respuesta r = intercambio(s, Peticion::Prueba{k});
  const auto* p = std::get_if<Respuesta::Prueba>(&r.caso);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->prueba.has_value());
  const auto prueba = cable::importar_prueba(*p->prueba);
  ASSERT_TRUE(prueba.has_value());
  // The proof sits where the rival first differs.
  EXPECT_EQ(prueba->secuencia, 2u);
  EXPECT_EQ(prueba->clave, k);
  EXPECT_TRUE(prueba->verificar());

  const Respuesta c = intercambio(s, Peticion::Checkpoint{k});
  const auto* cp = std::get_if<Respuesta::Checkpoint>(&c.caso);
  ASSERT_NE(cp, nullptr);
  ASSERT_TRUE(cp->checkpoint.has_value());
  // The checkpoint reflects the kept six-entry log.
  EXPECT_EQ(*cp->checkpoint, (Checkpoint{k, 6, s.testigo.log(k)->cabeza()}));
}

TEST(Servidor, PublishedSeals) {
  Servidor s;
  auto cuenta = CuentaSoberana::nueva(semilla(5), 1);
  // Spends 8 in epoch 1, so the seal carries total 8.
  cuenta.gastar(8);
  const SelloEpoca sello = cuenta.sellar();
  EXPECT_EQ(intercambio(s, Peticion::Sello{sello.clave}),
            Respuesta(Respuesta::Sello{std::nullopt}));
  EXPECT_EQ(intercambio(s, Peticion::PublicarSello{sello}),
            Respuesta(Respuesta::VeredictoSello{VeredictoSello::Nuevo{}}));
  cuenta.gastar(2);
  // Same epoch, a longer log and the same previous digest make it consistent, and the added 2 is
  // reported as the advance.
  EXPECT_EQ(intercambio(s, Peticion::PublicarSello{cuenta.sellar()}),
            Respuesta(Respuesta::VeredictoSello{VeredictoSello::Avanza{2}}));
  // Re-sending the first seal drops the total from 10 to 8. That is reported before any other
  // check, and the stored seal stays unchanged.
  EXPECT_EQ(intercambio(s, Peticion::PublicarSello{sello}),
            Respuesta(Respuesta::VeredictoSello{VeredictoSello::Retrocede{10, 8}}));
  EXPECT_EQ(intercambio(s, Peticion::Sello{sello.clave}),
            Respuesta(Respuesta::Sello{cuenta.sellar()}));
}

TEST(Testigo, ExportImportReplaysThroughTheWitness) {
  Testigo t;
  t.observar_log(log_de(semilla(1), 3));
  t.observar_log(log_de(semilla(2), 0));
  t.observar_log(log_de(semilla(3), 2));
  auto c = CuentaSoberana::nueva(semilla(1), 4);
  c.gastar(3);
  t.observar_sello(c.sellar());
  // The witness holds an empty log and a seal with no spends besides the others.
  t.observar_sello(CuentaSoberana::nueva(semilla(6), 0).sellar());

  const Bytes b = cable::exportar_testigo(t);
  const auto vuelta = cable::importar_testigo(b);
  ASSERT_TRUE(vuelta.has_value());
  EXPECT_EQ(*vuelta, t);
  // Re-exporting the imported witness gives the same bytes.
  EXPECT_EQ(cable::exportar_testigo(*vuelta), b);

  // Logs and seals are listed by ascending key bytes.
  auto m = codec::decode<cable::TestigoMirror>(b);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->logs.size(), 3u);
  EXPECT_LT(m->logs[0].clave, m->logs[1].clave);
  EXPECT_LT(m->logs[1].clave, m->logs[2].clave);
  ASSERT_EQ(m->sellos.size(), 2u);
  EXPECT_LT(m->sellos[0].clave, m->sellos[1].clave);

  // A tampered log and a stale seal are left out, as the witness would refuse them.
  cable::LogMirror& victima = *std::find_if(m->logs.begin(), m->logs.end(),
                                            [](const auto& l) { return !l.entradas.empty(); });
  // Changing entry 0's payload breaks its signature, so the replay drops that log.
  victima.entradas[0].datos.push_back(1);
  const ClavePublica alterada = victima.clave;
  // A fresh counter of the same seed and epoch seals total 0, a step back from the stored 3, so
  // the earlier seal stays.
  auto vieja = CuentaSoberana::nueva(semilla(1), 4).sellar();
  m->sellos.push_back(vieja);
  const auto parcial = cable::importar_testigo(codec::encode(*m));
  ASSERT_TRUE(parcial.has_value());
  EXPECT_EQ(parcial->logs().size(), 2u);
  EXPECT_EQ(parcial->log(alterada), nullptr);
  EXPECT_EQ(*parcial->sello(c.sellar().clave), c.sellar());

  // A mirror that does not convert fails the whole import.
  auto roto = *codec::decode<cable::TestigoMirror>(b);
  for (auto& l : roto.logs) {
    // Every non-empty log gets a 10-byte signature, and the first such mirror aborts the import.
    if (!l.entradas.empty()) l.entradas.back().firma.resize(10);
  }
  EXPECT_EQ(cable::importar_testigo(codec::encode(roto)).error().motivo, "firma no es de 64 bytes");
}

TEST(Testigo, ImportAlsoTakesABareListOfLogs) {
  const std::vector<cable::LogMirror> lista{cable::LogMirror::de(log_de(semilla(1), 2)),
                                            cable::LogMirror::de(log_de(semilla(2), 1))};
  // A bare list does not decode as the full form, so the fallback reads it as logs alone with no
  // seals.
  const auto t = cable::importar_testigo(codec::encode(lista));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->logs().size(), 2u);
  EXPECT_TRUE(t->sellos().empty());
  EXPECT_EQ(*t->log(lista[0].clave), log_de(semilla(1), 2));

  // 00 00 decodes as the full form with no logs and no seals.
  const auto vacio = cable::importar_testigo(hex("0000"));
  ASSERT_TRUE(vacio.has_value());
  EXPECT_TRUE(vacio->logs().empty());

  // Neither form.
  const auto malo = cable::importar_testigo(hex("01"));
  ASSERT_FALSE(malo.has_value());
  EXPECT_EQ(malo.error().motivo, FIN);
}

}  // namespace
