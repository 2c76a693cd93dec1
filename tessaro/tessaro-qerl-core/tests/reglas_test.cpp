// Selection rules, the action payload, and the signed session journal with its replay.
#include "tessaro-qerl-core/reglas.hpp"

#include <gtest/gtest.h>

#include "codec/preimage.hpp"
#include "tessaro-qerl-core/sesion.hpp"

namespace tessaro {
namespace {

using codec::Bytes;

// Reads two hex digits per byte for each byte of the address; the input must be exactly that long
// and hex.
Direccion desde_hex(std::string_view hex) {
  Direccion d{};
  for (std::size_t i = 0; i < d.size(); ++i) {
    d[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return d;
}

TEST(Accion, PayloadGoldenBytes) {
  EXPECT_EQ(Accion::poner(5).codificar(), (Bytes{0x00, 0x05}));
  EXPECT_EQ(Accion::quitar(300).codificar(), (Bytes{0x01, 0xac, 0x02}));
  // Encoding is pinned byte for byte for small, two-byte and largest star indices.
  EXPECT_EQ(Accion::poner(65535).codificar(), (Bytes{0x00, 0xff, 0xff, 0x03}));
}

TEST(Accion, PayloadDecoding) {
  const struct {
    Bytes bytes;
    std::optional<Accion> accion;
  } casos[] = {
      {{0x00, 0x05}, Accion::poner(5)},
      {{0x00, 0x85, 0x00}, Accion::poner(5)},
      {{0x01, 0x05, 0xff}, Accion::quitar(5)},
      {{0x81, 0x80, 0x80, 0x80, 0x00, 0x07}, Accion::quitar(7)},  // long-form case index
      {{0x02, 0x05}, std::nullopt},
      {{0x01}, std::nullopt},
      {{}, std::nullopt},
      {{0x80, 0x80, 0x80, 0x80, 0x10, 0x05}, std::nullopt},  // fifth index byte above 15
      {{0x00, 0xff, 0xff, 0x04}, std::nullopt},              // third index byte above 3
      {{0x00, 0x80, 0x80}, std::nullopt},
  };
  for (const auto& caso : casos) {
    auto r = Accion::decodificar(caso.bytes);
    // Success and failure must match exactly, and the decoded action is compared whenever both
    // sides succeed.
    EXPECT_EQ(r.has_value(), caso.accion.has_value());
    if (r && caso.accion) {
      EXPECT_EQ(*r, *caso.accion);
    }
  }
}

// Stars: 0 bright, 1 exactly at the limit, 2 too faint, 3 bright. Level: par 2, magnitud_max 100.
Cielo cielo_de_reglas() {
  Cielo c;
  c.ancho = 10;
  c.alto = 10;
  // Four stars, so index 4 and above are outside the sky.
  c.estrellas = {{1, 1, 0}, {2, 2, 100}, {3, 3, 101}, {4, 4, -20}};
  return c;
}

// Par defaults to 2, and the mask is an unset 10 × 10 grid.
Nivel nivel_de_reglas(std::uint8_t par = 2) {
  Nivel n;
  n.mascara = Mascara::vacia(10, 10);
  n.par = par;
  n.metricas.magnitud_max = 100;
  return n;
}

TEST(Estado, RulesInOrder) {
  const Cielo cielo = cielo_de_reglas();
  const Nivel nivel = nivel_de_reglas();
  // One state carries through all steps, so each row depends on the rows before it.
  Estado estado;
  const struct {
    Accion accion;
    std::optional<Rechazo> rechazo;
    std::set<std::uint16_t> despues;
  } pasos[] = {
      {Accion::poner(4), Rechazo::FueraDeCielo, {}},
      {Accion::poner(65535), Rechazo::FueraDeCielo, {}},
      {Accion::poner(2), Rechazo::Invisible, {}},
      {Accion::poner(1), std::nullopt, {1}},
      {Accion::poner(1), Rechazo::YaElegida, {1}},
      {Accion::quitar(2), Rechazo::NoElegida, {1}},
      {Accion::quitar(9),
       Rechazo::NoElegida,
       {1}},  // not FueraDeCielo: deselecting tests membership only
      {Accion::poner(0), std::nullopt, {0, 1}},
      {Accion::poner(0), Rechazo::YaElegida, {0, 1}},  // already selected wins over the limit
      {Accion::poner(3), Rechazo::ParAlcanzado, {0, 1}},
      {Accion::poner(7), Rechazo::FueraDeCielo, {0, 1}},
      {Accion::quitar(1), std::nullopt, {0}},
      {Accion::poner(3), std::nullopt, {0, 3}},
  };
  // After every step, rejected or not, the set must equal the listed contents.
  for (std::size_t i = 0; i < std::size(pasos); ++i) {
    auto r = estado.aplicar(cielo, nivel, pasos[i].accion);
    EXPECT_EQ(r.has_value(), !pasos[i].rechazo.has_value()) << "paso " << i;
    if (!r && pasos[i].rechazo) {
      EXPECT_EQ(r.error(), *pasos[i].rechazo) << "paso " << i;
    }
    EXPECT_EQ(estado.elegidas, pasos[i].despues) << "paso " << i;
  }
}

TEST(Estado, ParZeroAdmitsNothingAndInvisibilityComesFirst) {
  const Cielo cielo = cielo_de_reglas();
  Estado vacio;
  // Par 0 refuses even the first placement, and the state stays empty.
  EXPECT_EQ(vacio.aplicar(cielo, nivel_de_reglas(0), Accion::poner(0)).error(),
            Rechazo::ParAlcanzado);
  EXPECT_TRUE(vacio.elegidas.empty());
  // An invisible star already in the set (say the limit was lowered) is refused as invisible.
  Estado con_invisible{{2}};
  EXPECT_EQ(con_invisible.aplicar(cielo, nivel_de_reglas(), Accion::poner(2)).error(),
            Rechazo::Invisible);
}

TEST(Bitacora, GenesisRootGolden) {
  Direccion dir{};
  // The address bytes are 0, 1, 2, … in order.
  for (std::size_t i = 0; i < dir.size(); ++i) dir[i] = static_cast<std::uint8_t>(i);
  const Bytes pre = codec::Preimage("tessaro-qerl:genesis", 1).raw(dir).bytes();
  // 54 bytes are the 20 tag bytes, 2 version bytes and 32 address bytes; bytes 20 and 21 place
  // version 1 low byte first, right after the tag.
  ASSERT_EQ(pre.size(), 54u);
  EXPECT_EQ(pre[20], 0x01);
  EXPECT_EQ(pre[21], 0x00);
  EXPECT_EQ(bitacora::raiz_genesis(1, dir),
            desde_hex("8a516c90de3aec1f34c5ab0b16fd64b268b1c06e7499913cdc245ed5d4a64864"));
  // Bumping the version gives a different root for the same level.
  EXPECT_NE(bitacora::raiz_genesis(2, dir), bitacora::raiz_genesis(1, dir));
}

Semilla semilla(std::uint8_t b) {
  Semilla s;
  s.fill(b);
  return s;
}

TEST(Sesion, JournalsExactlyTheAcceptedActions) {
  const Cielo cielo = cielo_de_reglas();
  const Nivel nivel = nivel_de_reglas();
  Sesion s = Sesion::nueva(nivel, semilla(7));
  EXPECT_TRUE(s.escritor.log().entradas.empty());
  EXPECT_TRUE(s.estado.elegidas.empty());

  const std::vector<Accion> acciones = {Accion::poner(0),  Accion::poner(2),  Accion::poner(1),
                                        Accion::quitar(3), Accion::quitar(0), Accion::poner(3),
                                        Accion::poner(0)};
  std::vector<Accion> aceptadas;
  for (const Accion& a : acciones) {
    const std::size_t antes = s.escritor.log().entradas.size();
    if (s.hacer(cielo, nivel, a)) {
      aceptadas.push_back(a);
    } else {
      // A rejected action must leave the log length unchanged.
      EXPECT_EQ(s.escritor.log().entradas.size(), antes);
    }
  }
  EXPECT_EQ(s.estado.elegidas, (std::set<std::uint16_t>{1, 3}));

  const auto& log = s.escritor.log();
  ASSERT_EQ(log.entradas.size(), aceptadas.size());
  ASSERT_EQ(log.entradas.size(), 4u);
  for (std::size_t i = 0; i < aceptadas.size(); ++i) {
    // Sequence numbers start at 0 and count the accepted actions.
    EXPECT_EQ(log.entradas[i].secuencia, i);
    EXPECT_EQ(log.entradas[i].datos, aceptadas[i].codificar());
  }
  const auto raiz = bitacora::raiz_genesis(1, nivel.direccion());
  // The first entry chains from the genesis root of this level.
  EXPECT_EQ(log.entradas[0].previo, raiz);
  EXPECT_TRUE(log.verificar_desde(raiz).has_value());
  // The seed is the Ed25519 seed itself.
  EXPECT_EQ(log.clave, firma::ParClaves::desde_semilla(semilla(7))->publica());

  auto repetida = bitacora::reproducir(cielo, nivel, log);
  ASSERT_TRUE(repetida.has_value());
  // Replaying the log must rebuild exactly the state the session holds.
  EXPECT_EQ(*repetida, s.estado);
}

TEST(Sesion, SameSeedAndActionsGiveIdenticalJournals) {
  const Cielo cielo = cielo_de_reglas();
  const Nivel nivel = nivel_de_reglas();
  Sesion a = Sesion::nueva(nivel, semilla(3));
  Sesion b = Sesion::nueva(nivel, semilla(3));
  for (Sesion* s : {&a, &b}) {
    ASSERT_TRUE(s->hacer(cielo, nivel, Accion::poner(1)));
    ASSERT_TRUE(s->hacer(cielo, nivel, Accion::poner(3)));
    ASSERT_TRUE(s->hacer(cielo, nivel, Accion::quitar(1)));
  }
  // Same seed and same actions give byte-identical logs, so signing adds no randomness.
  EXPECT_EQ(codec::encode(a.escritor.log()), codec::encode(b.escritor.log()));
}

TEST(Sesion, ZeroSeedStillPlays) {
  const Cielo cielo = cielo_de_reglas();
  const Nivel nivel = nivel_de_reglas();
  Sesion s = Sesion::nueva(nivel, semilla(0));
  ASSERT_TRUE(s.hacer(cielo, nivel, Accion::poner(0)));
  // The expected key comes from the hash of the seed, the derivation the fallback in Sesion::nueva
  // uses.
  const auto esperada = firma::ParClaves::desde_semilla(cable::hash(semilla(0)));
  ASSERT_TRUE(esperada.has_value());
  EXPECT_EQ(s.escritor.log().clave, esperada->publica());
  EXPECT_TRUE(bitacora::reproducir(cielo, nivel, s.escritor.log()).has_value());
}

TEST(Reproducir, RefusesForeignAlteredAndUnplayableJournals) {
  const Cielo cielo = cielo_de_reglas();
  const Nivel nivel = nivel_de_reglas();
  Nivel otro = nivel;
  // Same rules but a different address, so the genesis root differs and the signatures no longer
  // chain.
  otro.region.ancho = 1;  // same rules, different address

  Sesion s = Sesion::nueva(nivel, semilla(9));
  ASSERT_TRUE(s.hacer(cielo, nivel, Accion::poner(0)));
  EXPECT_EQ(bitacora::reproducir(cielo, otro, s.escritor.log()).error(),
            ErrorReproduccion::LogInvalido);

  // An empty journal is rooted nowhere in particular.
  const Sesion vacia = Sesion::nueva(nivel, semilla(9));
  auto e = bitacora::reproducir(cielo, otro, vacia.escritor.log());
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->elegidas.empty());

  // Altered payload bytes fail the signature before they are read.
  signed_log::LogFirmado alterado = s.escritor.log();
  alterado.entradas[0].datos = {0x02, 0x05};
  EXPECT_EQ(bitacora::reproducir(cielo, nivel, alterado).error(), ErrorReproduccion::LogInvalido);

  // Well-signed journals (any key will do) whose payloads do not play.
  const auto raiz = bitacora::raiz_genesis(1, nivel.direccion());
  const struct {
    std::vector<Bytes> payloads;
    ErrorReproduccion error;
  } casos[] = {
      {{{0x02, 0x05}}, ErrorReproduccion::AccionIlegible},
      {{Accion::poner(0).codificar(), {0x01}}, ErrorReproduccion::AccionIlegible},
      {{Accion::poner(9).codificar()}, ErrorReproduccion::FueraDeCielo},
      {{Accion::poner(2).codificar()}, ErrorReproduccion::Invisible},
      {{Accion::poner(0).codificar(), Accion::poner(0).codificar()}, ErrorReproduccion::YaElegida},
      {{Accion::quitar(0).codificar()}, ErrorReproduccion::NoElegida},
      {{Accion::poner(0).codificar(), Accion::poner(1).codificar(), Accion::poner(3).codificar()},
       ErrorReproduccion::ParAlcanzado},
  };
  for (const auto& caso : casos) {
    // Each case gets a fresh writer with another key but the real root, so verification passes and
    // only the payloads are at fault.
    auto w = signed_log::Escritor::desde_semilla_con_raiz(semilla(42), raiz);
    for (const Bytes& p : caso.payloads) w.anexar(p);
    // The error is the one from the first entry that fails to decode or apply; in case two, the
    // valid poner(0) comes first.
    auto r = bitacora::reproducir(cielo, nivel, w.log());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), caso.error) << texto(caso.error);
  }
}

}  // namespace
}  // namespace tessaro
