/*
 * Tests the fragment framing: 16-byte fragment headers and 12-byte cable headers, splitting a
 * payload into at most 64 fragments of 1400 bytes, and reassembling it with ArmadorPuente. It also
 * covers 512-byte padded records and the request and response layouts. Reassembly is driven by
 * absorber, one fragment at a time into a destination the caller supplies, and the tests pin which
 * refusals leave an assembly running and which end it. Writers must leave their buffer untouched
 * when they refuse.
 */
#include "format/cable_puente.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "bytes_prueba.hpp"

namespace {

using namespace prueba;
using cable::Absorcion;
using cable::ArmadorPuente;
using Caso = Absorcion::Caso;

// Payload bytes count 1, 2, 3 and so on, wrapping after 255, so a misplaced fragment shows up as a
// mismatch.
Bytes carga(std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), std::uint8_t{1});
  return b;
}

// A fragment with a real header from escribir_cabecera_puente, followed by datos.
Bytes fragmento(std::uint8_t tipo, std::uint64_t id, std::uint16_t indice, std::uint16_t cuenta,
                const Bytes& datos = {}) {
  Bytes f(16 + datos.size());
  EXPECT_EQ(cable::escribir_cabecera_puente(f, tipo, id, indice, cuenta), 16u);
  std::copy(datos.begin(), datos.end(), f.begin() + 16);
  return f;
}

TEST(Puente, Headers) {
  Bytes f(16, 0xEE);
  EXPECT_EQ(cable::escribir_cabecera_puente(f, 2, 1, 3, 5), 16u);
  // Two fixed marker bytes, then the type as a big-endian u16 (00 02), the id as a big-endian u64,
  // and index 3 and count 5 as big-endian u16s.
  EXPECT_EQ(f, (Bytes{0x50, 0x52, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x03, 0x00, 0x05}));

  Bytes c(13, 0xEE);
  // The cable header takes 12 bytes: the marker, the u16 type 0x00FF and the u64 id, all
  // big-endian. The 13th byte keeps its 0xEE.
  EXPECT_EQ(cable::escribir_cabecera_cable(c, 0xFF, 0x0102030405060708), 12u);
  EXPECT_EQ(c, (Bytes{0x41, 0x53, 0x00, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE}));

  // A buffer one byte short of a header is refused for both kinds, and the buffer stays untouched.
  Bytes corto(15, 0xEE);
  EXPECT_EQ(cable::escribir_cabecera_puente(corto, 1, 1, 0, 1), std::nullopt);
  EXPECT_EQ(cable::escribir_cabecera_cable(std::span(corto).first(11), 1, 1), std::nullopt);
  EXPECT_EQ(corto, rep(0xEE, 15));
}

TEST(Puente, SplittingAndReassemblyRoundTrip) {
  // Example: 1401 bytes need two fragments, of 1400 and 1 bytes. 89000 bytes need 64, the last
  // holding 89000 - 63 × 1400 = 800. An empty payload still yields one empty fragment.
  const std::pair<std::size_t, std::size_t> tamanos[] = {{0, 1},    {1, 1},      {1400, 1},
                                                         {1401, 2}, {89000, 64}, {89600, 64}};
  for (const auto& [n, fragmentos_esperados] : tamanos) {
    const Bytes datos = carga(n);
    auto fragmentos = cable::trocear_puente(3, 77, datos);
    ASSERT_TRUE(fragmentos.has_value());
    ASSERT_EQ(fragmentos->size(), fragmentos_esperados) << n;
    for (std::size_t i = 0; i < fragmentos->size(); ++i) {
      const Bytes& f = (*fragmentos)[i];
      // Every fragment except the last one is full.
      const std::size_t esperado = i + 1 < fragmentos->size() ? 1400 : n - 1400 * i;
      EXPECT_EQ(f.size(), 16 + esperado);
      EXPECT_EQ(Bytes(f.begin(), f.begin() + 16),
                fragmento(3, 77, static_cast<std::uint16_t>(i),
                          static_cast<std::uint16_t>(fragmentos_esperados)));
    }

    ArmadorPuente armador;
    Bytes destino(n);
    for (std::size_t i = 0; i < fragmentos->size(); ++i) {
      const Absorcion a = armador.absorber((*fragmentos)[i], destino);
      if (i + 1 < fragmentos->size()) {
        EXPECT_EQ(a.caso, Caso::Incompleta);
      } else {
        EXPECT_EQ(a, (Absorcion{Caso::Completa, 3, 77, n}));
      }
    }
    EXPECT_EQ(destino, datos);
    // A completed assembly leaves the reassembler idle.
    EXPECT_FALSE(armador.activo);
  }
  // 64 × 1400 = 89600 is the most one message can carry, so one byte more is refused.
  EXPECT_EQ(cable::trocear_puente(1, 1, carga(89601)), std::nullopt);
}

TEST(Puente, ReassemblerFragmentSequences) {
  // Message a has type 1, id 9 and three fragments. Message b has type 2, id 5 and two fragments.
  // Each fragment carries one byte.
  const Bytes a0 = fragmento(1, 9, 0, 3, {0xA0});
  const Bytes a1 = fragmento(1, 9, 1, 3, {0xA1});
  const Bytes a2 = fragmento(1, 9, 2, 3, {0xA2});
  const Bytes b0 = fragmento(2, 5, 0, 2, {0xB0});
  const Bytes b1 = fragmento(2, 5, 1, 2, {0xB1});
  const Bytes completa_a = {0xA0, 0xA1, 0xA2};
  Bytes tipo_cuatro = fragmento(1, 9, 1, 3, {0xA1});
  // Byte 3 is the low byte of the type, so this fragment has type 4.
  tipo_cuatro[3] = 4;
  Bytes tipo_alto = fragmento(1, 9, 1, 3, {0xA1});
  tipo_alto[2] = 1;  // type 0x0101
  Bytes no_puente = a1;
  // Changing the second marker byte makes the packet not a fragment at all.
  no_puente[1] = 'S';

  struct Secuencia {
    const char* nombre;
    std::vector<Bytes> fragmentos;
    std::vector<Caso> casos;
    Bytes mensaje;  // the destination's first bytes when the last fragment completes
  };
  // Refusals fall into two groups. A packet that is too short, has type 4 or 0x0101, or has a
  // wrong marker is refused, and the running assembly continues. A count of 0 or 65, or a fragment
  // that does not follow on by index, id, type or count, is refused and ends the assembly, so its
  // later fragments are refused too. An index-0 fragment starts a new assembly, even over a
  // running one.
  const Secuencia secuencias[] = {
      {"in order", {a0, a1, a2}, {Caso::Incompleta, Caso::Incompleta, Caso::Completa}, completa_a},
      {"index 1 while idle",
       {a1, a0, a1, a2},
       {Caso::Rechazada, Caso::Incompleta, Caso::Incompleta, Caso::Completa},
       completa_a},
      {"short packet keeps the assembly",
       {a0, Bytes(10, 0x50), a1, a2},
       {Caso::Incompleta, Caso::Rechazada, Caso::Incompleta, Caso::Completa},
       completa_a},
      {"type 4 keeps the assembly",
       {a0, tipo_cuatro, a1, a2},
       {Caso::Incompleta, Caso::Rechazada, Caso::Incompleta, Caso::Completa},
       completa_a},
      {"high type byte keeps the assembly",
       {a0, tipo_alto, a1, a2},
       {Caso::Incompleta, Caso::Rechazada, Caso::Incompleta, Caso::Completa},
       completa_a},
      {"not a bridge fragment keeps the assembly",
       {a0, no_puente, a1, a2},
       {Caso::Incompleta, Caso::Rechazada, Caso::Incompleta, Caso::Completa},
       completa_a},
      {"count 65 ends the assembly",
       {a0, fragmento(1, 9, 1, 65), a1},
       {Caso::Incompleta, Caso::Rechazada, Caso::Rechazada},
       {}},
      {"count 0 ends the assembly",
       {a0, fragmento(1, 9, 1, 0), a1},
       {Caso::Incompleta, Caso::Rechazada, Caso::Rechazada},
       {}},
      {"repeated fragment ends the assembly",
       {a0, a1, a1, a2},
       {Caso::Incompleta, Caso::Incompleta, Caso::Rechazada, Caso::Rechazada},
       {}},
      {"skipped fragment ends the assembly",
       {a0, a2, a1},
       {Caso::Incompleta, Caso::Rechazada, Caso::Rechazada},
       {}},
      {"other id ends the assembly",
       {a0, fragmento(1, 8, 1, 3, {0xA1}), a1},
       {Caso::Incompleta, Caso::Rechazada, Caso::Rechazada},
       {}},
      {"other type ends the assembly",
       {a0, fragmento(2, 9, 1, 3, {0xA1}), a1},
       {Caso::Incompleta, Caso::Rechazada, Caso::Rechazada},
       {}},
      {"other count ends the assembly",
       {a0, fragmento(1, 9, 1, 4, {0xA1}), a1},
       {Caso::Incompleta, Caso::Rechazada, Caso::Rechazada},
       {}},
      {"fragment 0 restarts",
       {a0, a1, b0, b1},
       {Caso::Incompleta, Caso::Incompleta, Caso::Incompleta, Caso::Completa},
       {0xB0, 0xB1}},
      {"complete, then the next message",
       {b0, b1, a0, a1, a2},
       {Caso::Incompleta, Caso::Completa, Caso::Incompleta, Caso::Incompleta, Caso::Completa},
       completa_a},
      {"after completion a later index is refused",
       {b0, b1, b1},
       {Caso::Incompleta, Caso::Completa, Caso::Rechazada},
       {}},
      {"single fragment message", {fragmento(3, 1, 0, 1, {0x33})}, {Caso::Completa}, {0x33}},
      {"empty message", {fragmento(3, 1, 0, 1)}, {Caso::Completa}, {}},
  };
  for (const Secuencia& s : secuencias) {
    SCOPED_TRACE(s.nombre);
    ArmadorPuente armador;
    // Eight bytes are enough for every message above.
    Bytes destino(8, 0);
    Absorcion ultima;
    for (std::size_t i = 0; i < s.fragmentos.size(); ++i) {
      ultima = armador.absorber(s.fragmentos[i], destino);
      EXPECT_EQ(ultima.caso, s.casos[i]) << "fragment " << i;
    }
    // Only a completed sequence has a message to compare.
    if (ultima.caso == Caso::Completa) {
      EXPECT_EQ(ultima.longitud, s.mensaje.size());
      EXPECT_EQ(Bytes(destino.begin(), destino.begin() + ultima.longitud), s.mensaje);
    }
  }
}

// A header refused on its own (short, of type 0, or empty) must not disturb a running assembly, so
// every field is compared before and after.
TEST(Puente, RefusedHeaderLeavesTheStateUntouched) {
  ArmadorPuente armador;
  Bytes destino(8);
  armador.absorber(fragmento(1, 9, 0, 3, {0xA0}), destino);
  const ArmadorPuente antes = armador;
  Bytes tipo_cero = fragmento(1, 9, 1, 3);
  tipo_cero[3] = 0;
  for (const Bytes& malo : {Bytes(15, 0x50), tipo_cero, Bytes{}}) {
    EXPECT_EQ(armador.absorber(malo, destino).caso, Caso::Rechazada);
    EXPECT_EQ(std::tie(armador.activo, armador.escrito, armador.siguiente, armador.total,
                       armador.tipo, armador.id_mensaje),
              std::tie(antes.activo, antes.escrito, antes.siguiente, antes.total, antes.tipo,
                       antes.id_mensaje));
  }
}

TEST(Puente, OverflowingDestination) {
  // 3000 bytes make three fragments of 1400, 1400 and 200 bytes. A 2999-byte destination therefore
  // overflows only on the last one, and the overflow ends the assembly.
  auto fragmentos = cable::trocear_puente(1, 1, carga(3000));
  ASSERT_TRUE(fragmentos.has_value());
  ArmadorPuente armador;
  Bytes destino(2999);
  EXPECT_EQ(armador.absorber((*fragmentos)[0], destino).caso, Caso::Incompleta);
  EXPECT_EQ(armador.absorber((*fragmentos)[1], destino).caso, Caso::Incompleta);
  EXPECT_EQ(armador.absorber((*fragmentos)[2], destino).caso, Caso::Desbordada);
  EXPECT_FALSE(armador.activo);

  // A destination that shrinks between fragments is refused, not written past.
  ArmadorPuente otro;
  Bytes grande(3000);
  EXPECT_EQ(otro.absorber((*fragmentos)[0], grande).caso, Caso::Incompleta);
  EXPECT_EQ(otro.absorber((*fragmentos)[1], std::span(grande).first(100)).caso, Caso::Desbordada);

  // Even a destination shorter than what was already written.
  ArmadorPuente tercero;
  EXPECT_EQ(tercero.absorber((*fragmentos)[0], grande).caso, Caso::Incompleta);
  EXPECT_EQ(tercero.absorber((*fragmentos)[1], std::span(grande).first(0)).caso, Caso::Desbordada);
}

TEST(Puente, PaddedRecords) {
  // A record is a 4-byte little-endian length, the data, and zero padding up to a multiple of 512.
  // Example: 508 bytes fill 512 exactly, 509 need 1024, and 1021 need 1536.
  const std::pair<std::size_t, std::size_t> tamanos[] = {{0, 512},    {1, 512},     {508, 512},
                                                         {509, 1024}, {1020, 1024}, {1021, 1536}};
  for (const auto& [n, total] : tamanos) {
    const Bytes datos = carga(n);
    auto r = cable::componer_registro(datos);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), total) << n;
    // Only the low two length bytes are set, since every n here is below 65536.
    const Bytes longitud = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0};
    EXPECT_EQ(*r, cat({longitud, datos, rep(0, total - 4 - n)}));
  }

  // Enorme's pages are mapped PROT_NONE and cannot be read, so this passes only if the length
  // alone decides the refusal.
  const Enorme enorme;
  ASSERT_TRUE(enorme.ok());
  EXPECT_EQ(cable::componer_registro(enorme.bytes()), std::nullopt);
}

TEST(Puente, RequestsAndResponses) {
  Bytes b(64, 0xEE);
  const Bytes cuerpo = {0xB0, 0xB1};
  // A request is the method byte, then each text as a big-endian u16 length and its bytes, then
  // the body up to the end. An empty request takes 5 bytes, and the byte after it keeps its 0xEE.
  EXPECT_EQ(cable::escribir_solicitud_puente(b, {3, "", "", {}}), 5u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0x03, 0x00, 0x00, 0x00, 0x00, 0xEE}));
  ASSERT_EQ(cable::escribir_solicitud_puente(b, {5, "ab", "c", cuerpo}), 10u);
  const Bytes solicitud = {0x05, 0x00, 0x02, 0x61, 0x62, 0x00, 0x01, 0x63, 0xB0, 0xB1};
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), solicitud);

  auto s = cable::leer_solicitud_puente(solicitud);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->metodo, 5);
  EXPECT_EQ(s->texto_a, "ab");
  EXPECT_EQ(s->texto_b, "c");
  EXPECT_EQ(Bytes(s->cuerpo.begin(), s->cuerpo.end()), cuerpo);
  // The parsed form points into its input.
  EXPECT_EQ(s->cuerpo.data(), solicitud.data() + 8);

  // A response is the code as a big-endian u16 (0x00C8 = 200), then the text with its u16 length,
  // then the body.
  ASSERT_EQ(cable::escribir_respuesta_puente(b, {200, "ok", cuerpo}), 8u);
  const Bytes respuesta = {0x00, 0xC8, 0x00, 0x02, 0x6F, 0x6B, 0xB0, 0xB1};
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), respuesta);
  auto r = cable::leer_respuesta_puente(respuesta);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->codigo, 200);
  EXPECT_EQ(r->texto, "ok");
  EXPECT_EQ(Bytes(r->cuerpo.begin(), r->cuerpo.end()), cuerpo);

  const Bytes vacia = {0x00, 0xC8, 0x00, 0x00};
  auto v = cable::leer_respuesta_puente(vacia);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->codigo, 200);
  EXPECT_TRUE(v->texto.empty() && v->cuerpo.empty());

  // Every prefix of a request that is cut inside its texts, and every prefix of a response's
  // header and text, is refused.
  for (std::size_t n = 0; n < 8; ++n)
    EXPECT_EQ(cable::leer_solicitud_puente(codec::ByteView(solicitud).first(n)), std::nullopt) << n;
  for (std::size_t n = 0; n < 6; ++n)
    EXPECT_EQ(cable::leer_respuesta_puente(codec::ByteView(respuesta).first(n)), std::nullopt) << n;
}

TEST(Puente, MalformedRequestsAndResponses) {
  // Methods 0 and 6 are refused. The remaining requests carry the invalid UTF-8 byte 0xFF, the
  // truncated UTF-8 sequence 0xC3, or a text length of 5 with only one byte behind it.
  const Bytes solicitudes_malas[] = {
      {0x00, 0x00, 0x00, 0x00, 0x00},       {0x06, 0x00, 0x00, 0x00, 0x00},
      {0x01, 0x00, 0x01, 0xFF, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x00, 0x01, 0xC3},
      {0x01, 0x00, 0x05, 0x61, 0x00, 0x00},
  };
  for (const Bytes& m : solicitudes_malas) EXPECT_EQ(cable::leer_solicitud_puente(m), std::nullopt);
  // A header cut at three bytes, a text shorter than its stated length, and a lone continuation
  // byte 0x80.
  const Bytes respuestas_malas[] = {
      {0x00, 0xC8, 0x00}, {0x00, 0x00, 0x00, 0x02, 0x61}, {0x00, 0x00, 0x00, 0x01, 0x80}};
  for (const Bytes& m : respuestas_malas) EXPECT_EQ(cable::leer_respuesta_puente(m), std::nullopt);

  Bytes b(16, 0xEE);
  const std::string largo(65536, 'x');
  // A 65536-byte text does not fit a u16 length, whether it is either request text or the response
  // text.
  EXPECT_EQ(cable::escribir_solicitud_puente(b, {1, largo, "", {}}), std::nullopt);
  EXPECT_EQ(cable::escribir_solicitud_puente(b, {1, "", largo, {}}), std::nullopt);
  EXPECT_EQ(cable::escribir_respuesta_puente(b, {1, largo, {}}), std::nullopt);
  const Bytes cuerpo(12, 0xB0);
  // In 16 bytes, a request has room for 11 body bytes after its 5-byte header, and a response for
  // 12 after its 4-byte header. One byte more is refused, and refused writes leave b untouched.
  EXPECT_EQ(cable::escribir_solicitud_puente(b, {1, "", "", cuerpo}), std::nullopt);
  EXPECT_EQ(cable::escribir_respuesta_puente(b, {1, "", Bytes(13, 0xB0)}), std::nullopt);
  EXPECT_EQ(b, rep(0xEE, 16));
  EXPECT_EQ(cable::escribir_solicitud_puente(b, {1, "", "", Bytes(11, 0xB0)}), 16u);
  EXPECT_EQ(cable::escribir_respuesta_puente(b, {1, "", Bytes(12, 0xB0)}), 16u);
}

}  // namespace
