#include <codec/codec.hpp>
#include <codec/preimage.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using codec::Bytes;
using codec::Fallo;

enum class Color : std::uint8_t { Rojo, Verde, Azul };
constexpr std::uint32_t variant_count(Color) { return 3; }

struct Punto {
  std::uint16_t x = 0;
  std::int32_t y = 0;
  template <class V>
  void campos(V& v) {
    v(x, y);
  }
  friend bool operator==(const Punto&, const Punto&) = default;
};

struct Vacio {
  template <class V>
  void campos(V&) {}
  friend bool operator==(const Vacio&, const Vacio&) = default;
};

struct Todo {
  bool b = false;
  std::uint8_t u8 = 0;
  std::int8_t i8 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  float f = 0;
  std::array<std::uint8_t, 4> fijo{};
  Bytes datos;
  std::string texto;
  std::vector<Punto> puntos;
  std::vector<bool> celdas;
  std::optional<std::uint32_t> quizas;
  std::map<std::uint16_t, std::string> mapa;
  std::variant<Vacio, Punto, std::uint16_t> caso;
  Color color = Color::Rojo;
  template <class V>
  void campos(V& v) {
    v(b, u8, i8, u64, i64, f, fijo, datos, texto, puntos, celdas, quizas, mapa, caso, color);
  }
  friend bool operator==(const Todo&, const Todo&) = default;
};

template <class T>
Bytes enc(const T& x) {
  return codec::encode(x);
}

TEST(Codec, EncodesEachKindOfFieldAsDocumented) {
  EXPECT_EQ(enc(std::uint16_t{0}), (Bytes{0x00}));
  EXPECT_EQ(enc(std::uint16_t{127}), (Bytes{0x7f}));
  EXPECT_EQ(enc(std::uint16_t{128}), (Bytes{0x80, 0x01}));
  EXPECT_EQ(enc(std::uint16_t{65535}), (Bytes{0xff, 0xff, 0x03}));
  EXPECT_EQ(enc(std::numeric_limits<std::uint64_t>::max()),
            (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
  EXPECT_EQ(enc(std::int32_t{0}), (Bytes{0x00}));
  EXPECT_EQ(enc(std::int32_t{-1}), (Bytes{0x01}));
  EXPECT_EQ(enc(std::int32_t{1}), (Bytes{0x02}));
  EXPECT_EQ(enc(std::int32_t{-64}), (Bytes{0x7f}));
  EXPECT_EQ(enc(std::int64_t{std::numeric_limits<std::int64_t>::min()}),
            (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
  EXPECT_EQ(enc(std::int8_t{-1}), (Bytes{0xff}));
  EXPECT_EQ(enc(1.0f), (Bytes{0x00, 0x00, 0x80, 0x3f}));
  EXPECT_EQ(enc(true), (Bytes{0x01}));
  EXPECT_EQ(enc(std::string("añ")), (Bytes{0x03, 'a', 0xc3, 0xb1}));
  EXPECT_EQ(enc(std::optional<std::uint8_t>{}), (Bytes{0x00}));
  EXPECT_EQ(enc(std::optional<std::uint8_t>{7}), (Bytes{0x01, 0x07}));
  EXPECT_EQ(enc(std::map<std::uint8_t, std::uint8_t>{{2, 20}, {1, 10}}),
            (Bytes{0x02, 1, 10, 2, 20}));
  EXPECT_EQ(enc(std::variant<Vacio, Punto>{Punto{5, -1}}), (Bytes{0x01, 0x05, 0x01}));
  EXPECT_EQ(enc(Color::Azul), (Bytes{0x02}));
  EXPECT_EQ(enc(std::vector<bool>{true, false}), (Bytes{0x02, 0x01, 0x00}));
}

TEST(Codec, RoundTripsARecordOfEveryKind) {
  Todo t;
  t.b = true;
  t.u8 = 200;
  t.i8 = -100;
  t.u64 = 1ull << 63;
  t.i64 = -123456789;
  t.f = -2.5f;
  t.fijo = {1, 2, 3, 4};
  t.datos = {9, 8, 7};
  t.texto = "estrellas ✦";
  t.puntos = {{1, -2}, {300, 70000}};
  t.celdas = {true, false, true};
  t.quizas = 99;
  t.mapa = {{3, "c"}, {1, "a"}};
  t.caso = std::uint16_t{513};
  t.color = Color::Verde;
  const Bytes bytes = enc(t);
  auto back = codec::decode<Todo>(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(*back, t);
}

TEST(Codec, AcceptsNonMinimalVarintsWithinTheirWidth) {
  const std::vector<std::pair<Bytes, std::uint64_t>> u16_cases = {
      {{0x80, 0x00}, 0}, {{0x81, 0x80, 0x00}, 1}, {{0xff, 0xff, 0x03}, 65535}};
  for (const auto& [bytes, value] : u16_cases) {
    auto r = codec::decode<std::uint16_t>(bytes);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, value);
  }
  auto u32 = codec::decode<std::uint32_t>(Bytes{0xff, 0xff, 0xff, 0xff, 0x0f});
  ASSERT_TRUE(u32.has_value());
  EXPECT_EQ(*u32, 0xffffffffu);
}

// The reason a decoding of T fails, or nullopt when it succeeds.
template <class T>
std::optional<Fallo> fallo_de(const Bytes& b) {
  auto r = codec::decode<T>(b);
  if (r) return std::nullopt;
  return r.error().fallo;
}

TEST(Codec, RefusesMalformedInputWithTheRightReason) {
  struct Caso {
    const char* nombre;
    std::optional<Fallo> (*decodificar)(const Bytes&);
    Bytes bytes;
    Fallo fallo;
  };
  const std::vector<Caso> casos = {
      {"empty u16", fallo_de<std::uint16_t>, {}, Fallo::FinDeDatos},
      {"u16 third byte above 3", fallo_de<std::uint16_t>, {0xff, 0xff, 0x04}, Fallo::VarintSinFin},
      {"u16 with a fourth byte",
       fallo_de<std::uint16_t>,
       {0x80, 0x80, 0x80, 0x00},
       Fallo::VarintSinFin},
      {"u32 fifth byte above 15",
       fallo_de<std::uint32_t>,
       {0xff, 0xff, 0xff, 0xff, 0x10},
       Fallo::VarintSinFin},
      {"u64 tenth byte above 1",
       fallo_de<std::uint64_t>,
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
       Fallo::VarintSinFin},
      {"varint cut short", fallo_de<std::uint64_t>, {0x80}, Fallo::FinDeDatos},
      {"bool 2", fallo_de<bool>, {0x02}, Fallo::BoolInvalido},
      {"optional tag 2",
       fallo_de<std::optional<std::uint8_t>>,
       {0x02, 0x00},
       Fallo::EtiquetaOpcional},
      {"overlong utf-8", fallo_de<std::string>, {0x02, 0xc0, 0xaf}, Fallo::Utf8Invalido},
      {"surrogate", fallo_de<std::string>, {0x03, 0xed, 0xa0, 0x80}, Fallo::Utf8Invalido},
      {"past U+10FFFF", fallo_de<std::string>, {0x04, 0xf4, 0x90, 0x80, 0x80}, Fallo::Utf8Invalido},
      {"truncated utf-8", fallo_de<std::string>, {0x01, 0xe2}, Fallo::Utf8Invalido},
      {"text longer than input", fallo_de<std::string>, {0x05, 'a'}, Fallo::FinDeDatos},
      {"unknown variant", fallo_de<std::variant<Vacio, Punto>>, {0x02}, Fallo::VarianteDesconocida},
      {"unknown enum case", fallo_de<Color>, {0x03}, Fallo::VarianteDesconocida},
      {"fixed array cut", fallo_de<std::array<std::uint8_t, 4>>, {1, 2, 3}, Fallo::FinDeDatos},
      {"huge count",
       fallo_de<std::vector<Punto>>,
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x00},
       Fallo::FinDeDatos},
      {"element cut short",
       fallo_de<std::vector<Punto>>,
       {0x02, 0x01, 0x01, 0x02},
       Fallo::FinDeDatos},
      {"cell byte 2", fallo_de<std::vector<bool>>, {0x02, 0x01, 0x02}, Fallo::BoolInvalido},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(c.decodificar(c.bytes), std::optional<Fallo>(c.fallo)) << c.nombre;
  }
}

TEST(Codec, ErrorTextsAreTheDocumentedOnes) {
  EXPECT_EQ(codec::Error{Fallo::FinDeDatos}.display(), "Hit the end of buffer, expected more data");
  EXPECT_EQ(codec::Error{Fallo::Utf8Invalido}.display(), "Tried to parse invalid utf-8");
}

TEST(Codec, DecodesFromTheFrontAndHandsBackTheRest) {
  const Bytes bytes{0x05, 0x01, 0xaa, 0xbb};
  auto r = codec::decode_prefix<Punto>(bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, (Punto{5, -1}));
  EXPECT_EQ(r->second.size(), 2u);
  EXPECT_EQ(r->second[0], 0xaa);
}

TEST(Codec, LaterDuplicateMapKeyReplacesTheEarlier) {
  auto r = codec::decode<std::map<std::uint8_t, std::uint8_t>>(Bytes{0x02, 1, 10, 1, 11});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 1u);
  EXPECT_EQ(r->at(1), 11);
}

TEST(Preimagen, LaysOutTagVersionAndLittleEndianFields) {
  std::array<std::uint8_t, 2> raw{0xab, 0xcd};
  const auto bytes =
      codec::Preimagen("tag").u8(1).u16(0x0102).u32(0x03040506).u64(7).raw(raw).bytes();
  const Bytes expected{'t',  'a', 'g', 0x01, 0x00, 0x01, 0x02, 0x01, 0x06, 0x05, 0x04,
                       0x03, 7,   0,   0,    0,    0,    0,    0,    0,    0xab, 0xcd};
  EXPECT_EQ(bytes, expected);
}

}  // namespace
