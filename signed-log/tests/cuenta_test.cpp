/*
 * Checks the spend counter built on the signed log. It covers how the counter's root is derived
 * from the epoch, the carried total and the previous seal, and how each spend becomes a 48-byte
 * signed entry. It also checks how seals sign the running total and how two seals of one key
 * compare. Counters are created with nueva, reanudar or reanudar_tras, spent with gastar or
 * gastar_por, and closed with sellar. reconstruir_gasto and cotejar_sello then judge the results
 * from the log and the seals alone.
 */
#include "signed-log/cuenta.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "ayudas.hpp"

namespace {

using namespace ayudas;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// Builds a readable name for a comparison outcome, used in failure messages. The array is indexed
// by the variant's alternative index, so its order must match CotejoSello's alternatives. Only
// Retroceso gets its two values appended: Retroceso{50, 49} prints as "Retroceso{50, 49}".
std::string nombre(const CotejoSello& c) {
  static const char* const nombres[] = {"ClaveAjena", "FirmaInvalida", "Consistente",
                                        "Retroceso",  "Conflicto",     "EslabonRoto"};
  std::string n = nombres[c.caso.index()];
  if (const auto* r = std::get_if<CotejoSello::Retroceso>(&c.caso)) {
    n += "{" + std::to_string(r->antes) + ", " + std::to_string(r->despues) + "}";
  }
  return n;
}

TEST(Cuenta, GenesisRootIsTheHashOfTheTaggedPreimage) {
  // b3sum of the 35 tag bytes, 01 00 and 48 zero bytes.
  const Bytes h = hex("78bc49bc98f4fb05aabdddf007a8eecc3ac0e1fe6f808851e99668bdf251bf01");
  const Digest r = raiz_cuenta(0, 0, Digest{});
  EXPECT_EQ(Bytes(r.begin(), r.end()), h);

  Bytes pre = texto("fork-proof::cuenta-soberana:genesis");
  // Epoch 5 and total 9 go in as 8-byte little-endian words after the tag and the bytes 01 00,
  // then the 32-byte previous digest: 35 + 2 + 16 + 32 = 85 bytes.
  pre.insert(pre.end(), {0x01, 0x00, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0});
  pre.insert(pre.end(), 32, 0x77);
  ASSERT_EQ(pre.size(), 85u);
  EXPECT_EQ(raiz_cuenta(5, 9, lleno(0x77)), ::cable::hash(pre));

  // A fresh counter starts its log at the root of its epoch with total zero and no predecessor.
  // reanudar carries a total but still a zero predecessor, while reanudar_tras also carries the
  // previous digest and reports it back through gastado_previo and previo.
  EXPECT_EQ(CuentaSoberana::nueva(semilla(1), 5).escritor().raiz(), raiz_cuenta(5, 0, Digest{}));
  EXPECT_EQ(CuentaSoberana::reanudar(semilla(1), 5, 9).escritor().raiz(),
            raiz_cuenta(5, 9, Digest{}));
  const auto tras = CuentaSoberana::reanudar_tras(semilla(1), 5, 9, lleno(0x77));
  EXPECT_EQ(tras.escritor().raiz(), raiz_cuenta(5, 9, lleno(0x77)));
  EXPECT_EQ(tras.gastado(), 9u);
  EXPECT_EQ(tras.gastado_previo(), 9u);
  EXPECT_EQ(tras.previo(), lleno(0x77));
}

TEST(Cuenta, SpendsAreSignedEntriesAndSealsSignTheTotal) {
  auto c = CuentaSoberana::nueva(semilla(3), 4);
  // Sealing before any spend signs an empty log: length 0, total 0, and the head is the counter's
  // root itself.
  const SelloEpoca vacio = c.sellar();
  EXPECT_EQ(vacio.longitud, 0u);
  EXPECT_EQ(vacio.gastado, 0u);
  EXPECT_EQ(vacio.cabeza, raiz_cuenta(4, 0, Digest{}));
  EXPECT_EQ(vacio.clave, par_de(semilla(3)).publica());
  EXPECT_TRUE(verificar_sello(vacio));

  // gastar and gastar_por return the running total, here 5 and then 5 + 7 = 12.
  EXPECT_EQ(c.gastar(5), 5u);
  EXPECT_EQ(c.gastar_por(lleno(0x42), 7), 12u);
  const SelloEpoca s = c.sellar();
  EXPECT_EQ(s.epoca, 4u);
  EXPECT_EQ(s.gastado, 12u);
  EXPECT_EQ(s.longitud, 2u);
  EXPECT_EQ(s.cabeza, c.log().cabeza());
  EXPECT_EQ(s.previo, Digest{});
  EXPECT_TRUE(verificar_sello(s));
  // Sealing again without spending gives an equal seal, so sellar leaves the counter as it was.
  EXPECT_EQ(c.sellar(), s);

  ASSERT_EQ(c.log().entradas.size(), 2u);
  // Each payload decodes back to the epoch, the amount and the digest given to gastar_por, which
  // is zero for plain gastar.
  EXPECT_EQ(Avance::de_carga(c.log().entradas[0].datos), (Avance{4, 5, Digest{}}));
  EXPECT_EQ(Avance::de_carga(c.log().entradas[1].datos), (Avance{4, 7, lleno(0x42)}));
  EXPECT_TRUE(c.log().verificar_desde(c.escritor().raiz()).has_value());

  SelloEpoca alterado = s;
  // The signature covers the total, so changing it by one makes the seal fail to verify.
  alterado.gastado = 13;
  EXPECT_FALSE(verificar_sello(alterado));
}

TEST(Cuenta, SpendPayloadIsExactlyFortyEightBytes) {
  // Two 64-bit words in little-endian order, then the 32-byte digest: 8 + 8 + 32 = 48 bytes.
  // Decoding accepts only that exact length, so 47 and 49 bytes both give nothing.
  const Avance a{0x0102030405060708, 0x1112131415161718, lleno(0x33)};
  const auto carga = a.a_carga();
  Bytes esperado = hex("08070605040302011817161514131211");
  esperado.insert(esperado.end(), 32, 0x33);
  EXPECT_EQ(Bytes(carga.begin(), carga.end()), esperado);
  EXPECT_EQ(Avance::de_carga(carga), a);
  EXPECT_FALSE(Avance::de_carga(Bytes(47, 0)).has_value());
  EXPECT_FALSE(Avance::de_carga(Bytes(49, 0)).has_value());
}

TEST(Cuenta, SealAgreesOnlyWithItsOwnEpochTotalAndKey) {
  auto c = CuentaSoberana::nueva(semilla(3), 10);
  c.gastar(20);
  const SelloEpoca s = c.sellar();
  const ClavePublica k = s.clave;
  // sello_concuerda needs the epoch, the total and the key to match exactly and the signature to
  // hold. Being one off in either direction, using another key or flipping one signature bit each
  // fails.
  EXPECT_TRUE(sello_concuerda(s, 10, 20, k));
  EXPECT_FALSE(sello_concuerda(s, 11, 20, k));
  EXPECT_FALSE(sello_concuerda(s, 9, 20, k));
  EXPECT_FALSE(sello_concuerda(s, 10, 21, k));
  EXPECT_FALSE(sello_concuerda(s, 10, 19, k));
  EXPECT_FALSE(sello_concuerda(s, 10, 20, par_de(semilla(4)).publica()));
  SelloEpoca mala = s;
  mala.firma[0] ^= 1;
  EXPECT_FALSE(sello_concuerda(mala, 10, 20, k));
}

TEST(Cuenta, SpendSaturatesButReconstructionRefusesTheOverflow) {
  // The carried total is already the largest value, so the spend of 1 saturates at MAX instead of
  // wrapping, yet it is still written as an entry.
  auto c = CuentaSoberana::reanudar(semilla(5), 2, MAX);
  EXPECT_EQ(c.gastar(1), MAX);
  EXPECT_EQ(c.log().entradas.size(), 1u);
  // Reconstruction sums the entries again and refuses a sum past MAX rather than returning the
  // clamped total.
  EXPECT_FALSE(reconstruir_gasto(c.log(), 2, MAX, Digest{}).has_value());

  // Two spends of 2 from MAX - 3 would reach MAX + 1: the counter clamps to MAX, but the log does
  // not sum to a valid total.
  auto d = CuentaSoberana::reanudar(semilla(5), 2, MAX - 3);
  d.gastar(2);
  d.gastar(2);
  EXPECT_EQ(d.gastado(), MAX);
  EXPECT_FALSE(reconstruir_gasto(d.log(), 2, MAX - 3, Digest{}).has_value());
}

TEST(Cuenta, ReconstructionRecomputesTheTotalFromTheEpochLogOnly) {
  const Digest previo = lleno(0x9a);
  auto c = CuentaSoberana::reanudar_tras(semilla(6), 8, 100, previo);
  c.gastar(5);
  c.gastar_por(lleno(1), 0);
  c.gastar(30);
  // 100 carried plus 5, 0 and 30 gives 135; the spend of zero is still an entry and is accepted.
  EXPECT_EQ(reconstruir_gasto(c.log(), 8, 100, previo), std::optional<std::uint64_t>(135));
  // The epoch, the carried total and the previous digest all enter the root the log must verify
  // from, so changing any one of them makes reconstruction fail.
  EXPECT_EQ(reconstruir_gasto(c.log(), 9, 100, previo), std::nullopt);
  EXPECT_EQ(reconstruir_gasto(c.log(), 8, 101, previo), std::nullopt);
  EXPECT_EQ(reconstruir_gasto(c.log(), 8, 100, Digest{}), std::nullopt);

  // An empty log verifies from any root, so it gives back the carried total whatever it is told.
  const LogFirmado vacio = CuentaSoberana::nueva(semilla(6), 1).log();
  EXPECT_EQ(reconstruir_gasto(vacio, 77, 55, lleno(3)), std::optional<std::uint64_t>(55));

  // Properly chained and signed entries that are not spends of this epoch.
  struct Caso {
    const char* nombre;
    Bytes carga;
  };
  const Caso malas[] = {
      {"47 bytes", Bytes(47, 0)},
      {"49 bytes", Bytes(49, 0)},
      {"other epoch",
       [] {
         const auto a = Avance{9, 1, Digest{}}.a_carga();
         return Bytes(a.begin(), a.end());
       }()},
  };
  for (const auto& m : malas) {
    // Each case writes one valid spend, then a well-chained, signed entry whose payload has the
    // wrong size or names epoch 9. One such entry makes the whole reconstruction fail rather than
    // being skipped.
    auto w = Escritor::desde_semilla_con_raiz(semilla(6), raiz_cuenta(8, 0, Digest{}));
    const auto buena = Avance{8, 1, Digest{}}.a_carga();
    w.anexar(Bytes(buena.begin(), buena.end()));
    w.anexar(m.carga);
    EXPECT_EQ(reconstruir_gasto(w.log(), 8, 0, Digest{}), std::nullopt) << m.nombre;
  }
}

TEST(Cuenta, CounterOfTheNextEpochChainsToTheClosingSeal) {
  auto e = CuentaSoberana::nueva(semilla(7), 3);
  e.gastar(10);
  const SelloEpoca cierre = e.sellar();
  const ClavePublica k = cierre.clave;

  // The next epoch resumes with the closing total and the closing seal's hash as its previous
  // digest, which is what the link check compares.
  auto siguiente = CuentaSoberana::reanudar_tras(semilla(7), 4, cierre.gastado, cierre.hash());
  EXPECT_EQ(cotejar_sello(cierre, siguiente.sellar(), k), CotejoSello::Consistente{});
  siguiente.gastar(1);
  EXPECT_EQ(cotejar_sello(cierre, siguiente.sellar(), k), CotejoSello::Consistente{});

  // Epoch 4 directly follows 3, so a missing previous digest breaks the link. Epoch 5 skips an
  // epoch, and there the link is not checked.
  const auto sin_eslabon = CuentaSoberana::reanudar(semilla(7), 4, cierre.gastado);
  EXPECT_EQ(cotejar_sello(cierre, sin_eslabon.sellar(), k), CotejoSello::EslabonRoto{});
  const auto tras_hueco = CuentaSoberana::reanudar(semilla(7), 5, cierre.gastado);
  EXPECT_EQ(cotejar_sello(cierre, tras_hueco.sellar(), k), CotejoSello::Consistente{});
}

TEST(Cuenta, SealComparisonOutcomes) {
  const Semilla s = semilla(9);
  SelloEpoca base;
  base.epoca = 5;
  base.gastado = 50;
  base.cabeza = lleno(0x10);
  base.longitud = 4;
  base.previo = lleno(0x20);
  // a is the signed reference seal and k is its key; every case is compared under k.
  const SelloEpoca a = firmado(base, s);
  const ClavePublica k = a.clave;

  // con copies the base, applies one change and re-signs it with the same seed, so each variant
  // has a valid signature and differs only in the changed fields.
  auto con = [&](auto cambiar) {
    SelloEpoca b = base;
    cambiar(b);
    return firmado(b, s);
  };
  // ajena is validly signed under another seed. ajena_y_mala also has a broken signature, and
  // still gives ClaveAjena, so the key is checked before any signature.
  SelloEpoca ajena = firmado(base, semilla(10));
  SelloEpoca firma_mala = a;
  firma_mala.firma[10] ^= 1;
  SelloEpoca ajena_y_mala = ajena;
  ajena_y_mala.firma[10] ^= 1;

  // maxima sits in the last possible epoch; its two cases check that same-epoch comparison still
  // works there.
  SelloEpoca maxima = base;
  maxima.epoca = MAX;
  const SelloEpoca max_a = firmado(maxima, s);

  struct Caso {
    const char* nombre;
    SelloEpoca antes, despues;
    CotejoSello esperado;
  };
  const Caso casos[] = {
      {"itself", a, a, CotejoSello::Consistente{}},
      {"foreign key before signatures", a, ajena_y_mala, CotejoSello::ClaveAjena{}},
      {"foreign earlier seal", ajena, a, CotejoSello::ClaveAjena{}},
      {"bad later signature", a, firma_mala, CotejoSello::FirmaInvalida{}},
      {"bad earlier signature", firma_mala, a, CotejoSello::FirmaInvalida{}},
      {"less spent, even in an older epoch", a, con([](SelloEpoca& b) {
         // The total falls from 50 to 49 and the epoch from 5 to 4. The outcome carries the
         // totals, so a falling total is reported ahead of a falling epoch.
         b.gastado = 49;
         b.epoca = 4;
       }),
       CotejoSello::Retroceso{50, 49}},
      {"older epoch", a, con([](SelloEpoca& b) { b.epoca = 4; }), CotejoSello::Retroceso{5, 4}},
      {"next epoch linked", a, con([&](SelloEpoca& b) {
         // Epoch 6 follows 5 and names a's hash as its predecessor, so the link holds.
         b.epoca = 6;
         b.previo = a.hash();
       }),
       CotejoSello::Consistente{}},
      {"next epoch unlinked", a, con([](SelloEpoca& b) { b.epoca = 6; }),
       CotejoSello::EslabonRoto{}},
      {"gap of epochs, any link", a, con([](SelloEpoca& b) {
         // A later epoch that is not the next one is accepted with any predecessor and even with
         // an empty log.
         b.epoca = 7;
         b.longitud = 0;
       }),
       CotejoSello::Consistente{}},
      {"same epoch, one more entry", a, con([](SelloEpoca& b) {
         // Within one epoch, a longer log may have a new head and a higher total; only equal
         // lengths must share a head.
         b.longitud = 5;
         b.gastado = 60;
         b.cabeza = lleno(0x11);
       }),
       CotejoSello::Consistente{}},
      {"same epoch, one entry fewer", a, con([](SelloEpoca& b) { b.longitud = 3; }),
       CotejoSello::Retroceso{4, 3}},
      {"same epoch and length, other head", a, con([](SelloEpoca& b) { b.cabeza = lleno(0x11); }),
       CotejoSello::Conflicto{}},
      {"same epoch, other predecessor", a, con([](SelloEpoca& b) {
         // One more entry in the same epoch would be fine, but a different previous digest within
         // the epoch is a conflict.
         b.longitud = 5;
         b.previo = lleno(0x21);
       }),
       CotejoSello::Conflicto{}},
      {"last epoch, other head", max_a,
       firmado(
           [&] {
             SelloEpoca b = maxima;
             b.cabeza = lleno(0x11);
             return b;
           }(),
           s),
       CotejoSello::Conflicto{}},
      {"last epoch, fewer entries", max_a,
       firmado(
           [&] {
             SelloEpoca b = maxima;
             // At the last epoch a shorter log is still Retroceso, carrying the lengths 4 and 1.
             b.longitud = 1;
             return b;
           }(),
           s),
       CotejoSello::Retroceso{4, 1}},
  };
  for (const auto& c : casos) {
    // Failures print the case name and the outcome's readable name from nombre.
    const CotejoSello r = cotejar_sello(c.antes, c.despues, k);
    EXPECT_EQ(r, c.esperado) << c.nombre << ": got " << nombre(r);
  }
}

}  // namespace
