/*
 * Checks the signed log and its writer. It covers how an entry's digest is formed from its index,
 * predecessor and payload, and how verification walks the chain from a root and reports the first
 * failure. It also covers writers created from hashed or standard seeds and resumed, fork proofs
 * from two diverging logs of one key, and codec round trips. Small helpers fill seeds and digests
 * with one byte and build logs of numbered text entries.
 */
#include "signed-log/log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace signed_log;

Semilla semilla(std::uint8_t b) {
  Semilla s{};
  s.fill(b);
  return s;
}

Digest raiz(std::uint8_t b) {
  Digest d{};
  d.fill(b);
  return d;
}

Bytes texto(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes n entries, "entrada 0" to "entrada n-1", with seed 7 from root r.
LogFirmado log_de(const Digest& r, int n) {
  auto w = Escritor::desde_semilla_con_raiz(semilla(7), r);
  for (int i = 0; i < n; ++i) w.anexar(texto("entrada " + std::to_string(i)));
  return w.log();
}

// Parses 2N hex digits into N bytes. The string must hold at least 2N valid hex digits, or
// std::stoi throws.
template <std::size_t N>
std::array<std::uint8_t, N> arr(const std::string& s) {
  std::array<std::uint8_t, N> a{};
  for (std::size_t i = 0; i < N; ++i)
    a[i] = static_cast<std::uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
  return a;
}

TEST(Log, EntryDigestIsTheHashOfIndexPredecessorAndPayload) {
  const Digest previo = raiz(0xaa);
  // The index 0x0102 is written as 8 little-endian bytes, 02 01 and six zeros, followed by the
  // 32-byte predecessor and the payload byte, with no tag in front.
  Bytes pre{0x02, 0x01, 0, 0, 0, 0, 0, 0};
  for (std::uint8_t b : previo) pre.push_back(b);
  pre.push_back('x');
  EXPECT_EQ(EntradaFirmada::resumen(0x0102, previo, texto("x")), cable::hash(pre));
}

TEST(Log, WrittenLogVerifiesFromItsRootOnly) {
  const Digest r = raiz(3);
  const LogFirmado log = log_de(r, 4);
  EXPECT_TRUE(log.verificar_desde(r).has_value());
  // A different root breaks the link of the first entry, and verificar() without a root does not
  // check from raiz(3), so both report Enlace.
  EXPECT_EQ(log.verificar_desde(raiz(4)).error(), ErrorLog::Enlace);
  EXPECT_EQ(log.verificar().error(), ErrorLog::Enlace);
  // The head is the hash of the last entry, and sequence numbers count from zero.
  EXPECT_EQ(log.cabeza(), log.entradas.back().hash());
  for (std::size_t i = 0; i < log.entradas.size(); ++i) {
    EXPECT_EQ(log.entradas[i].secuencia, i);
    EXPECT_TRUE(log.entradas[i].verificar_firma(log.clave));
  }
}

TEST(Log, EmptyLogVerifiesFromAnyRootWhateverItsKey) {
  LogFirmado vacio;
  // With no entries nothing is checked against the key, so even a key that is not a curve point
  // passes. An empty log's head is the zero digest, while an empty writer's head is its root.
  vacio.clave.fill(0xff);  // not a curve point
  EXPECT_TRUE(vacio.verificar_desde(raiz(9)).has_value());
  EXPECT_EQ(vacio.cabeza(), Digest{});
  auto w = Escritor::desde_semilla_con_raiz(semilla(1), raiz(5));
  EXPECT_EQ(w.cabeza(), raiz(5));
}

TEST(Log, TamperingIsReportedAtTheFirstFailingCheck) {
  struct Caso {
    const char* nombre;
    void (*alterar)(LogFirmado&);
    ErrorLog esperado;
  };
  // An entry's sequence number and link are checked before its signature, so changing either
  // reports Secuencia or Enlace, not Firma. A removed middle entry shows up as a gap in the
  // sequence, and a key that is not a point fails as a signature error.
  const Caso casos[] = {
      {"payload byte", [](LogFirmado& l) { l.entradas[2].datos[0] ^= 1; }, ErrorLog::Firma},
      {"signature byte", [](LogFirmado& l) { l.entradas[1].firma[5] ^= 1; }, ErrorLog::Firma},
      {"sequence number", [](LogFirmado& l) { l.entradas[2].secuencia = 7; }, ErrorLog::Secuencia},
      {"middle entry removed", [](LogFirmado& l) { l.entradas.erase(l.entradas.begin() + 1); },
       ErrorLog::Secuencia},
      {"predecessor", [](LogFirmado& l) { l.entradas[3].previo[0] ^= 1; }, ErrorLog::Enlace},
      {"other key",
       [](LogFirmado& l) { l.clave = Escritor::desde_semilla(semilla(8)).log().clave; },
       ErrorLog::Firma},
      {"key not a point", [](LogFirmado& l) { l.clave.fill(0xff); }, ErrorLog::Firma},
  };
  for (const auto& c : casos) {
    // Each case starts from a fresh four-entry log from RAIZ_CERO, which verificar() checks from.
    LogFirmado log = log_de(RAIZ_CERO, 4);
    c.alterar(log);
    auto r = log.verificar();
    ASSERT_FALSE(r.has_value()) << c.nombre;
    EXPECT_EQ(r.error(), c.esperado) << c.nombre;
  }
}

TEST(Escritor, StandardSeedIsUsedAsGivenAndSignsMessagesDirectly) {
  EXPECT_FALSE(Escritor::desde_semilla_estandar_con_raiz(Semilla{}, RAIZ_CERO).has_value());
  // RFC 8032 test 2.
  auto w = Escritor::desde_semilla_estandar_con_raiz(
      arr<32>("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"), RAIZ_CERO);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->log().clave,
            arr<32>("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"));
  const Bytes mensaje{0x72};
  // firmar_mensaje signs the raw bytes and appends nothing to the log.
  EXPECT_EQ(w->firmar_mensaje(mensaje),
            arr<64>("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e1599"
                    "6e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"));
  EXPECT_TRUE(w->log().entradas.empty());
}

TEST(Escritor, HashedSeedEqualsTheStandardSeedOfItsHash) {
  const Semilla s = semilla(42);
  auto a = Escritor::desde_semilla_con_raiz(s, raiz(1));
  // Passing the seed's hash as a standard seed gives the same key and signatures. The logs and
  // their encodings therefore match entry for entry, including the empty payload.
  auto b = Escritor::desde_semilla_estandar_con_raiz(cable::hash(s), raiz(1));
  ASSERT_TRUE(b.has_value());
  for (const char* p : {"uno", "dos", ""}) {
    a.anexar(texto(p));
    b->anexar(texto(p));
  }
  EXPECT_EQ(a.log(), b->log());
  EXPECT_EQ(codec::encode(a.log()), codec::encode(b->log()));
}

TEST(Escritor, ResumesOnlyItsOwnVerifiedLog) {
  const Semilla s = semilla(7);
  const Digest r = raiz(2);
  auto original = Escritor::desde_semilla_con_raiz(s, r);
  original.anexar(texto("a"));
  original.anexar(texto("b"));

  // Resuming needs the seed whose key signed the log and the root the log verifies from. reanudar
  // without a root fails for a log written from raiz(2).
  EXPECT_FALSE(Escritor::reanudar_desde(semilla(8), original.log(), r).has_value());
  EXPECT_FALSE(Escritor::reanudar_desde(s, original.log(), RAIZ_CERO).has_value());
  EXPECT_FALSE(Escritor::reanudar(s, original.log()).has_value());

  auto reanudado = Escritor::reanudar_desde(s, original.log(), r);
  ASSERT_TRUE(reanudado.has_value());
  // A resumed writer continues from the last entry's hash, so its next append matches the
  // original's.
  EXPECT_EQ(reanudado->cabeza(), original.cabeza());
  original.anexar(texto("c"));
  reanudado->anexar(texto("c"));
  EXPECT_EQ(reanudado->log(), original.log());
}

TEST(Fork, DivergentLogsOfOneKeyGiveACheckableProof) {
  auto a = Escritor::desde_semilla_con_raiz(semilla(7), raiz(1));
  auto b = Escritor::desde_semilla_con_raiz(semilla(7), raiz(1));
  for (auto* w : {&a, &b}) {
    w->anexar(texto("comun 0"));
    w->anexar(texto("comun 1"));
  }
  a.anexar(texto("rama a"));
  b.anexar(texto("rama b"));
  b.anexar(texto("mas b"));

  // Both logs share entries 0 and 1. The proof is therefore at index 2, with entry 1's hash as the
  // common predecessor and the two differing entries.
  auto p = detectar_fork(a.log(), b.log());
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->secuencia, 2u);
  EXPECT_EQ(p->previo, a.log().entradas[1].hash());
  EXPECT_EQ(p->primera, a.log().entradas[2]);
  EXPECT_EQ(p->segunda, b.log().entradas[2]);
  EXPECT_TRUE(p->verificar());

  // Swapping the arguments swaps primera and segunda; both orders verify.
  auto q = detectar_fork(b.log(), a.log());
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->primera, p->segunda);
  EXPECT_EQ(q->segunda, p->primera);
  EXPECT_TRUE(q->verificar());

  // A proof verifies only for two different entries, under the log's key, at their own index.
  ForkProof igual = *p;
  igual.segunda = igual.primera;
  EXPECT_FALSE(igual.verificar());
  ForkProof otra_clave = *p;
  otra_clave.clave = Escritor::desde_semilla(semilla(9)).log().clave;
  EXPECT_FALSE(otra_clave.verificar());
  ForkProof otra_secuencia = *p;
  otra_secuencia.secuencia = 3;
  EXPECT_FALSE(otra_secuencia.verificar());
}

TEST(Fork, NoProofForPrefixesOtherKeysOrDifferentPredecessors) {
  auto a = Escritor::desde_semilla(semilla(7));
  auto b = Escritor::desde_semilla(semilla(7));
  a.anexar(texto("x"));
  b.anexar(texto("x"));
  b.anexar(texto("y"));
  // A log that is a prefix of the other, an empty log, or a log under another key gives no proof.
  EXPECT_FALSE(detectar_fork(a.log(), b.log()).has_value());
  EXPECT_FALSE(detectar_fork(LogFirmado{{}, a.log().clave}, b.log()).has_value());

  auto c = Escritor::desde_semilla(semilla(8));
  c.anexar(texto("z"));
  EXPECT_FALSE(detectar_fork(a.log(), c.log()).has_value());

  // Same key, different roots: the first entries differ and so do their predecessors.
  auto d = Escritor::desde_semilla_con_raiz(semilla(7), raiz(1));
  d.anexar(texto("w"));
  // A proof needs two entries at one index with the same predecessor, which different roots rule
  // out from the first entry on.
  EXPECT_FALSE(detectar_fork(a.log(), d.log()).has_value());
}

TEST(Log, EncodingRoundTrips) {
  const LogFirmado log = log_de(raiz(1), 3);
  auto back = codec::decode<LogFirmado>(codec::encode(log));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, log);
}

}  // namespace
