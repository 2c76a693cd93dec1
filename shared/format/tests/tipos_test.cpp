/*
 * Checks the compact encodings of the format records: golden byte strings for each record, every
 * decoder refusing malformed input with its record's own error text, version numbers checked only
 * on decoding, the 64-byte channel name limit on both sides, the fixed 128-byte signed manifest,
 * and the two-way mapping between service class codes and names.
 */
#include "format/tipos.hpp"

#include <gtest/gtest.h>

#include "bytes_prueba.hpp"

namespace {

using namespace prueba;
using tipos::Canal;
using tipos::Configuracion;
using tipos::Manifiesto;
using tipos::ManifiestoFirmado;
using tipos::Objeto;
using tipos::SuperBloque;

TEST(Tipos, GoldenEncodings) {
  // The two-byte field goes out as its length 0x02 and its bytes; the list of hashes goes out as
  // its count 0x01 and 32 raw bytes.
  golden(Objeto{{0xAA, 0xBB}, {lleno<32>(0x11)}}, cat({{0x02, 0xAA, 0xBB, 0x01}, rep(0x11, 32)}));

  SuperBloque sin_sello{{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
                        300,
                        0,
                        1,
                        std::nullopt,
                        lleno<32>(0x22),
                        127,
                        128,
                        std::nullopt};
  // 300 becomes the varint AC 02 (low seven bits 0x2C with the continuation bit, then 2); 127 fits
  // in one byte, 7F, while 128 needs two, 80 01. The trailing optional seal is left out here and
  // appended per case.
  const Bytes cuerpo = cat(
      {ascii("ABCDEFGH"), {0xAC, 0x02, 0x00, 0x01, 0x00, 0x01}, rep(0x22, 32), {0x7F, 0x80, 0x01}});
  // An absent seal is the single tag byte 0x00.
  golden(sin_sello, cat({cuerpo, {0x00}}));
  SuperBloque con_sello = sin_sello;
  con_sello.sello = formato::SelloEpoca{
      1, 2, lleno<32>(0x33), 3, lleno<32>(0x44), lleno<32>(0x55), lleno<64>(0x66)};
  // A present seal is the tag 0x01 followed by its fields in order, small numbers as one-byte
  // varints.
  golden(con_sello, cat({cuerpo,
                         {0x01, 0x01, 0x02},
                         rep(0x33, 32),
                         {0x03},
                         rep(0x44, 32),
                         rep(0x55, 32),
                         rep(0x66, 64)}));

  tipos::EntradaApp app{"a", lleno<32>(0x01), 1, 2, 3, 4, 5, 6, std::nullopt, 300, lleno<32>(0x02)};
  // The name "a" goes out as length 0x01 and byte 0x61, and the entry's 300 again as AC 02.
  golden(Manifiesto{7, {app}, std::nullopt, std::nullopt, lleno<32>(0x03)},
         cat({{0x07, 0x01, 0x01, 0x61},
              rep(0x01, 32),
              {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0xAC, 0x02, 0x01},
              rep(0x02, 32),
              {0x00, 0x00, 0x01},
              rep(0x03, 32)}));

  // No length prefixes: exactly 128 raw bytes.
  golden(ManifiestoFirmado{lleno<32>(0x0A), lleno<32>(0x0B), lleno<64>(0x0C)},
         cat({rep(0x0A, 32), rep(0x0B, 32), rep(0x0C, 64)}));

  golden(
      Canal{1, "ab", lleno<32>(0x07), {{5, lleno<32>(0x08), lleno<64>(0x09)}}},
      cat({{0x01, 0x02, 0x61, 0x62}, rep(0x07, 32), {0x01, 0x05}, rep(0x08, 32), rep(0x09, 64)}));

  // 0xFFFF as a varint is FF FF 03: 127 + 127·128 + 3·16384 = 65535.
  golden(Configuracion{1, 0xFFFF, lleno<20>(0x0E)}, cat({{0x01, 0xFF, 0xFF, 0x03}, rep(0x0E, 20)}));
}

TEST(Tipos, EveryDecoderRefusesMalformedInputWithItsText) {
  struct Caso {
    Bytes entrada;
    std::string_view (*decodificar)(codec::ByteView);
    std::string_view texto;
  };
  // A varint too wide for 32 bits, an optional tag of 2, and a text that is not UTF-8.
  const Bytes varint_largo = {0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
  // Besides the cases named above: empty input, 127 bytes (one short of 128), 0xFF as a name byte,
  // and a varint of 65536, one past the 0xFFFF accepted in the golden case.
  const Caso casos[] = {
      {{}, &texto_de<Objeto>, "objeto :: deserializacion fallida"},
      {cat({rep(0, 11), {0x02}}), &texto_de<SuperBloque>, "superbloque :: deserializacion fallida"},
      {cat({varint_largo, {0x00}}), &texto_de<Manifiesto>, "manifiesto :: deserializacion fallida"},
      {rep(0, 127), &texto_de<ManifiestoFirmado>, "manifiesto_firmado :: deserializacion fallida"},
      {cat({{0x01, 0x01, 0xFF}, rep(0, 33)}), &texto_de<Canal>, "canal :: deserializacion fallida"},
      {{0x01, 0x80, 0x80, 0x04},
       &texto_de<Configuracion>,
       "configuracion :: deserializacion fallida"},
      // A list count larger than what follows.
      {{0x00, 0x05}, &texto_de<Objeto>, "objeto :: deserializacion fallida"},
  };
  for (const Caso& c : casos) EXPECT_EQ(c.decodificar(c.entrada), c.texto);
}

TEST(Tipos, VersionsAreCheckedOnlyWhenDecoding) {
  // Version 6 serialises without complaint; only the decoder refuses it.
  Manifiesto seis{6, {}, std::nullopt, std::nullopt, std::nullopt};
  auto bytes = seis.serializar();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, (Bytes{0x06, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Manifiesto::deserializar(*bytes).error().display(),
            "manifiesto :: version de format desconocida");

  auto config = Configuracion{2, 0, {}}.serializar();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(Configuracion::deserializar(*config).error().display(),
            "configuracion :: version de format desconocida");
}

// Builds channel bytes directly so a name past the limit reaches the decoder; the length byte is a
// one-byte varint only up to 127.
Bytes canal_con_nombre(std::uint8_t version, std::size_t bytes_nombre) {
  return cat({{version, static_cast<std::uint8_t>(bytes_nombre)},
              rep('n', bytes_nombre),
              rep(0x07, 32),
              {0x00}});
}

TEST(Tipos, ChannelNamesAreLimitedTo64BytesBothWays) {
  std::string dos_bytes;
  // 32 two-byte UTF-8 characters make 64 bytes, so the limit counts bytes, not characters.
  for (int i = 0; i < 32; ++i) dos_bytes += "\xC3\xA9";
  for (const std::string& nombre : {std::string(64, 'n'), dos_bytes}) {
    Canal c{1, nombre, {}, {}};
    auto bytes = c.serializar();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(Canal::deserializar(*bytes), c);
  }
  // One byte past the limit, in single-byte or two-byte characters, is refused when encoding.
  for (const std::string& nombre : {std::string(65, 'n'), dos_bytes + "\xC3\xA9"})
    EXPECT_EQ((Canal{1, nombre, {}, {}}.serializar().error().display()),
              "canal :: nombre demasiado largo");

  EXPECT_EQ(Canal::deserializar(canal_con_nombre(1, 65)).error().display(),
            "canal :: nombre excede el techo");
  // The version is looked at before the name.
  EXPECT_EQ(Canal::deserializar(canal_con_nombre(2, 70)).error().display(),
            "canal :: version de format desconocida");
}

// The two bytes past the first 128 are ignored.
TEST(Tipos, SignedManifestIsItsFirst128Bytes) {
  Bytes bytes = cat({rep(0x01, 32), rep(0x02, 32), rep(0x03, 64), {0xAA, 0xBB}});
  auto m = ManifiestoFirmado::deserializar(bytes);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->firma, lleno<64>(0x03));
}

TEST(Tipos, ServiceClasses) {
  // Only the single bits 0x100 to 0x1000 have names; a combination such as 0x300, neighbouring
  // bits and extreme values give none.
  const std::pair<std::uint32_t, std::optional<std::string_view>> codigos[] = {
      {0x100, "dns"},
      {0x200, "tls-certs"},
      {0x400, "random"},
      {0x800, "tz"},
      {0x1000, "syslog"},
      {0, std::nullopt},
      {0x300, std::nullopt},
      {0x80, std::nullopt},
      {0x2000, std::nullopt},
      {0x80000000, std::nullopt},
      {0xFFFFFFFF, std::nullopt},
  };
  for (const auto& [codigo, nombre] : codigos) {
    EXPECT_EQ(tipos::nombre_de_clase_servicio(codigo), nombre) << codigo;
    if (nombre) {
      EXPECT_EQ(tipos::clase_servicio_desde_nombre(*nombre), codigo);
    }
  }
  // Lookup by name is exact: case, surrounding whitespace and prefixes all fail.
  for (std::string_view otro : {"DNS", " dns", "tls", "", "syslog\n"})
    EXPECT_EQ(tipos::clase_servicio_desde_nombre(otro), std::nullopt) << otro;
}

}  // namespace
