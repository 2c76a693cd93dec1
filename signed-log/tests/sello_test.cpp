/*
 * Checks an epoch seal's signed message, its hash and its wire encoding. The message is a fixed
 * 139-byte layout: a text tag, the bytes 01 00, then each field except the signature at a fixed
 * offset. The hash is taken over that message. The encoding is separate: varints for the integers,
 * raw bytes for digests, key and signature. Decoding returns the seal plus the unread rest.
 */
#include "signed-log/sello.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "ayudas.hpp"

namespace {

using namespace ayudas;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

TEST(SelloEpoca, ZeroSealMessageIsTagVersionAndZeros) {
  const SelloEpoca cero{};
  const Bytes m = cero.mensaje();
  // 17 tag bytes plus 01 00, then three 8-byte integers and three 32-byte values: 19 + 24 + 96 =
  // 139.
  ASSERT_EQ(m.size(), MENSAJE_SELLO_BYTES);
  Bytes esperado = texto("druv::sello-epoca");
  esperado.push_back(0x01);
  esperado.push_back(0x00);
  esperado.resize(139, 0);
  EXPECT_EQ(m, esperado);
  // b3sum of those 139 bytes.
  const Bytes h = hex("85cf5605bd667c38b05e47dbc8018c62ddc8f9a68f46430d6a5c583a8aeee338");
  const Digest d = cero.hash();
  EXPECT_EQ(Bytes(d.begin(), d.end()), h);
}

TEST(SelloEpoca, EachFieldLandsAtItsOffsetAndOnlyFirmaIsUncovered) {
  struct Caso {
    const char* campo;
    void (*cambiar)(SelloEpoca&);
    std::size_t desde, hasta;  // bytes of the message that must change
  };
  // Offsets follow from the layout: tag and 01 00 fill bytes 0 to 18, epoca 19 to 26, gastado to
  // 34, cabeza to 66, longitud to 74, previo to 106, clave to 138.
  const Caso casos[] = {
      {"epoca", [](SelloEpoca& s) { s.epoca = 0x0102030405060708; }, 19, 27},
      {"gastado", [](SelloEpoca& s) { s.gastado = 0x1112131415161718; }, 27, 35},
      {"cabeza", [](SelloEpoca& s) { s.cabeza = lleno(0xc1); }, 35, 67},
      {"longitud", [](SelloEpoca& s) { s.longitud = 0x2122232425262728; }, 67, 75},
      {"previo", [](SelloEpoca& s) { s.previo = lleno(0xd1); }, 75, 107},
      {"clave", [](SelloEpoca& s) { s.clave = lleno(0xe1); }, 107, 139},
  };
  const SelloEpoca base{};
  const Bytes m0 = base.mensaje();
  for (const auto& c : casos) {
    SelloEpoca s = base;
    c.cambiar(s);
    const Bytes m = s.mensaje();
    ASSERT_EQ(m.size(), 139u) << c.campo;
    for (std::size_t i = 0; i < m.size(); ++i) {
      // Each change must alter exactly its own byte range and nothing else.
      EXPECT_EQ(m[i] != m0[i], i >= c.desde && i < c.hasta) << c.campo << " at " << i;
    }
    EXPECT_NE(s.hash(), base.hash()) << c.campo;
  }
  // Integers are little-endian.
  SelloEpoca s = base;
  s.epoca = 0x0102030405060708;
  const Bytes m = s.mensaje();
  EXPECT_EQ(Bytes(m.begin() + 19, m.begin() + 27), hex("0807060504030201"));

  // The signature is outside the message, so changing it changes neither the message nor the hash.
  SelloEpoca otra_firma = base;
  otra_firma.firma.fill(0x55);
  EXPECT_EQ(otra_firma.mensaje(), m0);
  EXPECT_EQ(otra_firma.hash(), base.hash());
}

TEST(SelloEpoca, EncodingIsFieldsInOrderWithRawFirma) {
  SelloEpoca s;
  s.epoca = 1;
  s.gastado = 300;
  s.cabeza = lleno(0xaa);
  s.longitud = 2;
  s.previo = lleno(0xbb);
  s.clave = lleno(0xcc);
  s.firma.fill(0xdd);
  Bytes b;
  s.codificar(b);
  // 1 and 2 take one varint byte each. 300 takes two: its low seven bits, 0x2c, with the
  // continuation bit give ac, then 300 >> 7 = 2 gives 02.
  Bytes esperado = hex("01ac02");
  esperado.insert(esperado.end(), 32, 0xaa);
  esperado.push_back(0x02);
  esperado.insert(esperado.end(), 32, 0xbb);
  esperado.insert(esperado.end(), 32, 0xcc);
  esperado.insert(esperado.end(), 64, 0xdd);
  EXPECT_EQ(b, esperado);

  SelloEpoca grande = s;
  grande.epoca = grande.gastado = grande.longitud = MAX;
  Bytes g;
  grande.codificar(g);
  // At MAX each of the three varints takes ten bytes: 30 + 3 × 32 + 64 = 190.
  EXPECT_EQ(g.size(), 190u);
  auto d = SelloEpoca::decodificar(g);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->first, grande);
  EXPECT_TRUE(d->second.empty());
}

TEST(SelloEpoca, DecodingStopsAtTheSealAndRefusesShortOrMalformedInput) {
  SelloEpoca s;
  s.epoca = 7;
  s.gastado = 100;
  s.longitud = 3;
  s.firma.fill(1);
  Bytes b;
  s.codificar(b);
  // Small values take one byte each: 3 + 3 × 32 + 64 = 163. Cutting the last byte leaves the
  // signature short.
  ASSERT_EQ(b.size(), 163u);

  auto corto = SelloEpoca::decodificar(codec::ByteView(b).first(162));
  ASSERT_FALSE(corto.has_value());
  EXPECT_EQ(corto.error().kind, codec::Error::Kind::EndOfData);

  // A trailing byte is not an error; it is handed back as the unread rest.
  b.push_back(0x99);
  auto largo = SelloEpoca::decodificar(b);
  ASSERT_TRUE(largo.has_value());
  EXPECT_EQ(largo->first, s);
  ASSERT_EQ(largo->second.size(), 1u);
  EXPECT_EQ(largo->second[0], 0x99);

  // An eleven-byte varint for epoca.
  Bytes malo(10, 0xff);
  malo.push_back(0x01);
  // Padding to 200 bytes rules out running out of data, so the error comes from the varint itself.
  malo.resize(200, 0);
  auto m = SelloEpoca::decodificar(malo);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().kind, codec::Error::Kind::UnterminatedVarint);
}

TEST(ErrorPublicacion, DisplaysItsReasonAfterTheFixedPrefix) {
  // The reason is appended as given, so an empty reason leaves just the prefix with its trailing
  // space.
  EXPECT_EQ(ErrorPublicacion("").display(), "no se pudo publicar el sello: ");
  EXPECT_EQ(ErrorPublicacion("sin red: 3 intentos").display(),
            "no se pudo publicar el sello: sin red: 3 intentos");
}

}  // namespace
