/*
 * Pins the wire layouts of capacity grants, signed notebooks and revocation overlays, along with
 * the fixed error texts their decoders return.
 */
#include "format/firma_registros.hpp"

#include <gtest/gtest.h>

#include "bytes_prueba.hpp"

namespace {

using namespace prueba;
using firma::ConcesionCapacidad;
using firma::CuadernoFirmado;
using firma::OverlayRevocacion;
using firma::RevocacionFirmada;

// The u32 field is a varint: 0 takes one byte and 0xFFFFFFFF takes five, ending in 0x0F because
// the fifth byte holds only the top four bits.
TEST(FirmaRegistros, GoldenEncodings) {
  golden(ConcesionCapacidad{lleno<32>(0x01), 0, lleno<32>(0x02), lleno<64>(0x03)},
         cat({rep(0x01, 32), {0x00}, rep(0x02, 32), rep(0x03, 64)}));
  golden(ConcesionCapacidad{lleno<32>(0x01), 0xFFFFFFFF, lleno<32>(0x02), lleno<64>(0x03)},
         cat({rep(0x01, 32), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, rep(0x02, 32), rep(0x03, 64)}));

  golden(CuadernoFirmado{lleno<32>(0x04), lleno<32>(0x05), lleno<64>(0x06)},
         cat({rep(0x04, 32), rep(0x05, 32), rep(0x06, 64)}));

  golden(OverlayRevocacion{}, {0x01, 0x00});
  // No limit and no signatures: the key, the raw code, the number, two zero bytes.
  golden(OverlayRevocacion{1, {RevocacionFirmada{lleno<32>(0x07), 255, 5, std::nullopt, {}}}},
         cat({{0x01, 0x01}, rep(0x07, 32), {0xFF, 0x05, 0x00, 0x00}}));
  // Here 300 becomes 0xAC 0x02, and the limit 128 follows presence byte 0x01 as 0x80 0x01. The
  // signature count 1 comes before one 32-byte key and one 64-byte signature.
  golden(
      OverlayRevocacion{
          1,
          {RevocacionFirmada{lleno<32>(0x07), 7, 300, 128, {{lleno<32>(0x08), lleno<64>(0x09)}}}}},
      cat({{0x01, 0x01},
           rep(0x07, 32),
           {0x07, 0xAC, 0x02, 0x01, 0x80, 0x01, 0x01},
           rep(0x08, 32),
           rep(0x09, 64)}));
}

TEST(FirmaRegistros, RefusalsGiveTheirFixedTexts) {
  // The third overlay has code 0 and number 0, then a limit presence byte of 2, which is refused.
  const std::pair<Bytes, std::string_view> overlays[] = {
      {{0x02, 0x00}, "overlay_revocacion :: version de format desconocida"},
      // Two signatures announced, one carried.
      {cat({{0x01, 0x01}, rep(0x07, 32), {0x00, 0x00, 0x00, 0x02}, rep(0x08, 96)}),
       "overlay_revocacion :: deserializacion fallida"},
      {cat({{0x01, 0x01}, rep(0x07, 32), {0x00, 0x00, 0x02, 0x00}}),
       "overlay_revocacion :: deserializacion fallida"},
  };
  for (const auto& [entrada, texto] : overlays)
    EXPECT_EQ(texto_de<OverlayRevocacion>(entrada), texto);

  // The notebook is 128 fixed bytes: 127 fail, while 130 still decode.
  EXPECT_EQ(texto_de<CuadernoFirmado>(rep(0, 127)), "cuaderno_firmado :: deserializacion fallida");
  EXPECT_EQ(texto_de<CuadernoFirmado>(rep(0, 130)), "ok");
  // A fifth varint byte of 0x10 sets a bit beyond bit 31, so the number is refused.
  EXPECT_EQ(texto_de<ConcesionCapacidad>(cat({rep(0, 32), {0x80, 0x80, 0x80, 0x80, 0x10}})),
            "concesion_capacidad :: deserializacion fallida");
}

}  // namespace
