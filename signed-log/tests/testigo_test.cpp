/*
 * Checks the witness, which stores one log and one seal per key. observar_log refuses logs that
 * fail verification and otherwise stores a log only when it is new or extends the stored one.
 * observar_sello compares each validly signed seal with the stored one, and checkpoints are
 * compared against the stored log. Verdicts carry the progress made or the values that went back.
 * Verdicts and checkpoints have a compact encoding whose first byte is the alternative index.
 */
#include "signed-log/testigo.hpp"

#include <gtest/gtest.h>

#include "ayudas.hpp"

namespace {

using namespace ayudas;

TEST(Testigo, LogsAreStoredNewThenOnlyExtended) {
  Testigo t;
  const LogFirmado cinco = log_de(semilla(1), 5);
  EXPECT_EQ(t.observar_log(cinco), Veredicto::Nuevo{});
  EXPECT_EQ(t.observar_log(cinco), Veredicto::SinCambios{});
  // A shorter log that agrees with the stored one is a prefix; the stored log is not shrunk.
  EXPECT_EQ(t.observar_log(log_de(semilla(1), 3)), Veredicto::SinCambios{});
  EXPECT_EQ(*t.log(cinco.clave), cinco);
  const LogFirmado siete = log_de(semilla(1), 7);
  // Going from 5 to 7 entries reports the 2 new entries and replaces the stored log.
  EXPECT_EQ(t.observar_log(siete), Veredicto::Extendido{2});
  EXPECT_EQ(*t.log(cinco.clave), siete);

  // An empty log is stored as new too, and one entry more counts as an extension of 1.
  const LogFirmado vacio = log_de(semilla(2), 0);
  EXPECT_EQ(t.observar_log(vacio), Veredicto::Nuevo{});
  EXPECT_EQ(t.observar_log(vacio), Veredicto::SinCambios{});
  EXPECT_EQ(t.observar_log(log_de(semilla(2), 1)), Veredicto::Extendido{1});
  EXPECT_EQ(t.logs().size(), 2u);
}

TEST(Testigo, ContradictingLogGivesACheckableProofAndChangesNothing) {
  Testigo t;
  const LogFirmado guardado = log_de(semilla(1), 5);
  ASSERT_EQ(t.observar_log(guardado), Veredicto::Nuevo{});
  const LogFirmado otro = log_de(semilla(1), 6, 3, " bis");

  Veredicto v = t.observar_log(otro);
  auto* fork = std::get_if<Veredicto::Fork>(&v.caso);
  ASSERT_NE(fork, nullptr);
  ASSERT_NE(fork->prueba, nullptr);
  // The fork is expected at index 3, where the two logs first differ.
  EXPECT_EQ(fork->prueba->secuencia, 3u);
  EXPECT_EQ(fork->prueba->primera, guardado.entradas[3]);
  EXPECT_EQ(fork->prueba->segunda, otro.entradas[3]);
  EXPECT_TRUE(fork->prueba->verificar());
  // A fork leaves the stored log untouched.
  EXPECT_EQ(*t.log(guardado.clave), guardado);
}

TEST(Testigo, LogsThatDoNotVerifyAreRefusedUnderAnyKey) {
  Testigo t;
  LogFirmado alterado = log_de(semilla(4), 3);
  alterado.entradas[1].datos[0] ^= 1;
  // An altered log is refused with its first verification error and never stored.
  EXPECT_EQ(t.observar_log(alterado), Veredicto::Invalido{ErrorLog::Firma});
  EXPECT_EQ(t.log(alterado.clave), nullptr);

  // A spend counter's log starts from its own root, not the zero root.
  auto c = CuentaSoberana::nueva(semilla(5), 1);
  c.gastar(1);
  EXPECT_EQ(t.observar_log(c.log()), Veredicto::Invalido{ErrorLog::Enlace});
  // The refused counter log is not stored either, so the witness still holds no logs.
  EXPECT_TRUE(t.logs().empty());
}

TEST(Testigo, SealScriptFollowsTheCounter) {
  Testigo t;
  auto c = CuentaSoberana::nueva(semilla(6), 2);
  c.gastar(4);
  const SelloEpoca primero = c.sellar();

  SelloEpoca firma_mala = primero;
  firma_mala.firma[3] ^= 1;
  // A seal whose signature fails is not stored, so nothing is known under its key afterwards.
  EXPECT_EQ(t.observar_sello(firma_mala), VeredictoSello::FirmaInvalida{});
  EXPECT_EQ(t.sello(primero.clave), nullptr);

  EXPECT_EQ(t.observar_sello(primero), VeredictoSello::Nuevo{});
  EXPECT_EQ(t.observar_sello(primero), VeredictoSello::Identico{});

  c.gastar(3);
  c.gastar(3);
  c.gastar(4);
  const SelloEpoca segundo = c.sellar();
  // Three more spends raise the total from 4 to 14; Avanza carries the difference, 10.
  EXPECT_EQ(t.observar_sello(segundo), VeredictoSello::Avanza{10});
  EXPECT_EQ(*t.sello(primero.clave), segundo);

  // Replaying the first seal would go back from 14 to 4; it is reported, and the stored seal
  // stays.
  EXPECT_EQ(t.observar_sello(primero), (VeredictoSello::Retrocede{14, 4}));
  EXPECT_EQ(*t.sello(primero.clave), segundo);

  // Same epoch and length as the stored seal, another log.
  auto rival = CuentaSoberana::nueva(semilla(6), 2);
  // The rival spends 14 and then three zeros, so it matches the stored seal's epoch, length 4 and
  // total, but not its head.
  for (int i = 0; i < 4; ++i) rival.gastar(i == 0 ? 14 : 0);
  EXPECT_EQ(t.observar_sello(rival.sellar()), VeredictoSello::Conflicto{});

  const auto sin_eslabon = CuentaSoberana::reanudar(semilla(6), 3, segundo.gastado);
  // Epoch 3 follows 2 with no link to the stored seal. It is still stored, with progress 0 because
  // the total is unchanged.
  EXPECT_EQ(t.observar_sello(sin_eslabon.sellar()), VeredictoSello::AvanzaSinEslabon{0});
  EXPECT_EQ(*t.sello(primero.clave), sin_eslabon.sellar());

  auto enlazada =
      CuentaSoberana::reanudar_tras(semilla(6), 4, segundo.gastado, sin_eslabon.sellar().hash());
  enlazada.gastar(6);
  EXPECT_EQ(t.observar_sello(enlazada.sellar()), VeredictoSello::Avanza{6});
  // All seals came from one key, so only one is kept.
  EXPECT_EQ(t.sellos().size(), 1u);
}

TEST(Testigo, CheckpointsCompareAgainstTheStoredLog) {
  Testigo t;
  const ClavePublica desconocida = par_de(semilla(9)).publica();
  EXPECT_FALSE(t.checkpoint(desconocida).has_value());
  EXPECT_EQ(t.cotejar(Checkpoint{desconocida, 0, Digest{}}), Cotejo::ClaveDesconocida);

  const LogFirmado vacio = log_de(semilla(1), 0);
  t.observar_log(vacio);
  const auto cp0 = t.checkpoint(vacio.clave);
  ASSERT_TRUE(cp0.has_value());
  // An empty stored log yields length 0 and the zero head.
  EXPECT_EQ(*cp0, (Checkpoint{vacio.clave, 0, Digest{}}));
  EXPECT_EQ(t.cotejar(*cp0), Cotejo::Coincide);

  t.observar_log(log_de(semilla(1), 3));
  const auto cp3 = *t.checkpoint(vacio.clave);
  EXPECT_EQ(cp3.longitud, 3u);
  t.observar_log(log_de(semilla(1), 6));

  struct Caso {
    const char* nombre;
    Checkpoint c;
    Cotejo esperado;
  };
  Checkpoint otra_cabeza = cp3;
  otra_cabeza.cabeza[31] ^= 1;
  // A checkpoint is compared with the stored log at its length, so an older one still matches
  // after the log grows. A different head at that length is Difiere, and any claim longer than the
  // six stored entries is Adelantado, even the largest length.
  const Caso casos[] = {
      {"earlier checkpoint of the extended log", cp3, Cotejo::Coincide},
      {"empty with zero head", *cp0, Cotejo::Coincide},
      {"empty with a head", Checkpoint{vacio.clave, 0, lleno(1)}, Cotejo::Difiere},
      {"changed head", otra_cabeza, Cotejo::Difiere},
      {"full length", *t.checkpoint(vacio.clave), Cotejo::Coincide},
      {"one longer", Checkpoint{vacio.clave, 7, t.checkpoint(vacio.clave)->cabeza},
       Cotejo::Adelantado},
      {"longest claim", Checkpoint{vacio.clave, ~std::uint64_t{0}, Digest{}}, Cotejo::Adelantado},
  };
  for (const auto& c : casos) EXPECT_EQ(t.cotejar(c.c), c.esperado) << c.nombre;
}

TEST(Testigo, VerdictAndCheckpointEncodings) {
  Bytes b;
  VeredictoSello(VeredictoSello::Retrocede{300, 5}).codificar(b);
  // A verdict is its alternative index followed by its fields as varints: Retrocede gives 03, then
  // 300 as ac 02, then 5.
  EXPECT_EQ(b, hex("03ac0205"));
  b.clear();
  VeredictoSello(VeredictoSello::Identico{}).codificar(b);
  EXPECT_EQ(b, hex("01"));

  const VeredictoSello todos[] = {
      VeredictoSello::Nuevo{},
      VeredictoSello::Identico{},
      VeredictoSello::Avanza{1u << 20},
      VeredictoSello::Retrocede{0, 9},
      VeredictoSello::Conflicto{},
      VeredictoSello::FirmaInvalida{},
      VeredictoSello::AvanzaSinEslabon{7},
  };
  for (const auto& v : todos) {
    Bytes e;
    v.codificar(e);
    EXPECT_EQ(e[0], v.caso.index());
    auto d = VeredictoSello::decodificar(e);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->first, v);
  }
  // Seven alternatives use indexes 0 to 6, so 07 is unknown; 03 ac 02 lacks Retrocede's second
  // value.
  auto fuera = VeredictoSello::decodificar(hex("07"));
  ASSERT_FALSE(fuera.has_value());
  EXPECT_EQ(fuera.error().kind, codec::Error::Kind::UnknownVariant);
  auto corto = VeredictoSello::decodificar(hex("03ac02"));
  ASSERT_FALSE(corto.has_value());
  EXPECT_EQ(corto.error().kind, codec::Error::Kind::EndOfData);

  const Checkpoint cp{lleno(0xab), 300, lleno(0xcd)};
  Bytes c;
  // A checkpoint encodes as the 32-byte key, the length as a varint, then the 32-byte head.
  cp.codificar(c);
  Bytes esperado(32, 0xab);
  const Bytes longitud = hex("ac02");
  esperado.insert(esperado.end(), longitud.begin(), longitud.end());
  esperado.insert(esperado.end(), 32, 0xcd);
  EXPECT_EQ(c, esperado);
  auto dc = Checkpoint::decodificar(c);
  ASSERT_TRUE(dc.has_value());
  EXPECT_EQ(dc->first, cp);

  // Cotejo encodes as a single byte; 04 is refused.
  EXPECT_EQ(codec::encode(Cotejo::Adelantado), hex("03"));
  EXPECT_FALSE(codec::decode<Cotejo>(hex("04")).has_value());
}

}  // namespace
