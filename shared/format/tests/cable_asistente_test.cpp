/*
 * Fixes the byte encoding of each assistant message variant. Malformed input must be refused with
 * the codec's own error kinds. The float factor's bits must survive a decode and a re-encode, even
 * for a NaN.
 */
#include "format/cable_asistente.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "bytes_prueba.hpp"

namespace {

using namespace prueba;
using cable::AccionPropuesta;
using cable::MensajeAsistente;

TEST(Asistente, GoldenEncodings) {
  // The leading tag 0x02 selects Error, followed by the code 1 and the empty text.
  golden(MensajeAsistente{MensajeAsistente::Error{1, ""}}, {0x02, 0x01, 0x00});
  // The action tag 0x03 is followed by the text "a". The factor 1.0f is written as its four
  // little-endian IEEE bytes 00 00 80 3F.
  golden(MensajeAsistente{MensajeAsistente::Propuesta{5, {AccionPropuesta::Notar{"a"}}, "", 1.0f}},
         {0x01, 0x05, 0x03, 0x01, 0x61, 0x00, 0x00, 0x00, 0x80, 0x3F});
  golden(MensajeAsistente{MensajeAsistente::Consulta{}}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  // 300 becomes the varint 0xAC 0x02. The present 32-byte value is preceded by tag 0x01, and the
  // absent value is a single 0x00.
  golden(
      MensajeAsistente{
          MensajeAsistente::Consulta{300, "q", {{"x", ""}, lleno<32>(0x01), std::nullopt}}},
      cat({{0x00, 0xAC, 0x02, 0x01, 0x71, 0x02, 0x01, 0x78, 0x00, 0x01}, rep(0x01, 32), {0x00}}));
  golden(MensajeAsistente{MensajeAsistente::Propuesta{0, {AccionPropuesta::LanzarApp{300}}, "", 0}},
         {0x01, 0x00, 0x00, 0xAC, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
  golden(MensajeAsistente{MensajeAsistente::Propuesta{
             0, {AccionPropuesta::InstalarApp{lleno<32>(0x02)}}, "", 0}},
         cat({{0x01, 0x00, 0x01}, rep(0x02, 32), {0x00}, rep(0, 4)}));
  golden(MensajeAsistente{MensajeAsistente::Propuesta{
             0, {AccionPropuesta::CambiarConfiguracion{lleno<32>(0x03)}}, "", 0}},
         cat({{0x01, 0x00, 0x02}, rep(0x03, 32), {0x00}, rep(0, 4)}));
}

TEST(Asistente, RefusalsAreTheEncodingsOwnErrors) {
  using Kind = codec::Error::Kind;
  // Tag 3 at the top level and tag 4 for an action are unknown. A factor one byte short runs out
  // of data, 0xFF is not UTF-8, and 0x02 is not an option tag.
  const std::pair<Bytes, Kind> casos[] = {
      {{0x03, 0x00, 0x00}, Kind::UnknownVariant},
      {{0x01, 0x05, 0x04, 0x01, 0x61, 0x00, 0x00, 0x00, 0x80, 0x3F}, Kind::UnknownVariant},
      {{0x01, 0x05, 0x03, 0x01, 0x61, 0x00, 0x00, 0x00, 0x80}, Kind::EndOfData},
      {{0x02, 0x01, 0x01, 0xFF}, Kind::InvalidUtf8},
      {{0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, Kind::InvalidOptionalTag},
  };
  for (const auto& [entrada, fallo] : casos)
    EXPECT_EQ(MensajeAsistente::deserializar(entrada).error(), codec::Error{fallo});
}

TEST(Asistente, AnyFactorBitsTravelUnchanged) {
  // The last four bytes are a NaN carrying payload bits, and re-encoding must give them back
  // unchanged.
  const Bytes nan = {0x01, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0xC0, 0xFF};
  auto m = MensajeAsistente::deserializar(nan);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(std::isnan(std::get<MensajeAsistente::Propuesta>(m->caso).factor));
  EXPECT_EQ(m->serializar(), nan);
}

}  // namespace
