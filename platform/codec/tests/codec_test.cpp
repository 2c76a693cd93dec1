/*
 * Tests the codec through encode, decode and decode_prefix on scalars, containers and small test
 * records. The tests pin exact byte layouts, round trips, varint width limits and the failure kind
 * of each kind of malformed input, plus the Preimage layout. A record takes part by a fields(V&)
 * template that passes its members to the visitor, and that order is their order on the wire.
 */
#include "codec/codec.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "codec/preimage.hpp"

namespace {

using codec::Bytes;
using Kind = codec::Error::Kind;

// variant_count gives the number of valid cases, so decoding byte 0x03 as a Color fails with
// UnknownVariant.
enum class Color : std::uint8_t { Red, Green, Blue };
constexpr std::uint32_t variant_count(Color) { return 3; }

// Encodes x and then y. Point{5, -1} is 0x05 followed by 0x01, because y is zigzag-encoded.
struct Point {
  std::uint16_t x = 0;
  std::int32_t y = 0;
  template <class V>
  void fields(V& v) {
    v(x, y);
  }
  friend bool operator==(const Point&, const Point&) = default;
};

// Has no fields and so adds no bytes: as variant alternative 0 it is encoded by its index alone.
struct Empty {
  template <class V>
  void fields(V&) {}
  friend bool operator==(const Empty&, const Empty&) = default;
};

// Holds one member of each supported kind, so a single round trip covers them all. The defaulted
// == compares the whole record at once.
struct Everything {
  bool b = false;
  std::uint8_t u8 = 0;
  std::int8_t i8 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  float f = 0;
  std::array<std::uint8_t, 4> fixed{};
  Bytes data;
  std::string text;
  std::vector<Point> points;
  std::vector<bool> cells;
  std::optional<std::uint32_t> maybe;
  std::map<std::uint16_t, std::string> map_;
  std::variant<Empty, Point, std::uint16_t> alt;
  Color color = Color::Red;
  template <class V>
  void fields(V& v) {
    v(b, u8, i8, u64, i64, f, fixed, data, text, points, cells, maybe, map_, alt, color);
  }
  friend bool operator==(const Everything&, const Everything&) = default;
};

template <class T>
Bytes enc(const T& x) {
  return codec::encode(x);
}

// Signed varints are zigzag-encoded (0→0, -1→1, 1→2, -64→127), while int8 is one raw byte. float
// is its four little-endian IEEE bytes. A string is its UTF-8 byte count and then the bytes ("añ"
// is three bytes). optional is a 0/1 tag, a variant or enum is its index, and vector<bool> is one
// byte per element.
TEST(Codec, EncodesEachKindOfFieldAsDocumented) {
  EXPECT_EQ(enc(std::uint16_t{0}), (Bytes{0x00}));
  EXPECT_EQ(enc(std::uint16_t{127}), (Bytes{0x7f}));
  EXPECT_EQ(enc(std::uint16_t{128}), (Bytes{0x80, 0x01}));
  // 65535 needs 16 bits, split 7 + 7 + 2, so the third byte is 0x03.
  EXPECT_EQ(enc(std::uint16_t{65535}), (Bytes{0xff, 0xff, 0x03}));
  EXPECT_EQ(enc(std::numeric_limits<std::uint64_t>::max()),
            (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
  EXPECT_EQ(enc(std::int32_t{0}), (Bytes{0x00}));
  EXPECT_EQ(enc(std::int32_t{-1}), (Bytes{0x01}));
  EXPECT_EQ(enc(std::int32_t{1}), (Bytes{0x02}));
  EXPECT_EQ(enc(std::int32_t{-64}), (Bytes{0x7f}));
  // Zigzag maps the minimum int64 to the maximum uint64, so the ten bytes match the line above.
  EXPECT_EQ(enc(std::int64_t{std::numeric_limits<std::int64_t>::min()}),
            (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
  EXPECT_EQ(enc(std::int8_t{-1}), (Bytes{0xff}));
  EXPECT_EQ(enc(1.0f), (Bytes{0x00, 0x00, 0x80, 0x3f}));
  EXPECT_EQ(enc(true), (Bytes{0x01}));
  EXPECT_EQ(enc(std::string("añ")), (Bytes{0x03, 'a', 0xc3, 0xb1}));
  EXPECT_EQ(enc(std::optional<std::uint8_t>{}), (Bytes{0x00}));
  EXPECT_EQ(enc(std::optional<std::uint8_t>{7}), (Bytes{0x01, 0x07}));
  // Entries come out in key order, not insertion order.
  EXPECT_EQ(enc(std::map<std::uint8_t, std::uint8_t>{{2, 20}, {1, 10}}),
            (Bytes{0x02, 1, 10, 2, 20}));
  EXPECT_EQ(enc(std::variant<Empty, Point>{Point{5, -1}}), (Bytes{0x01, 0x05, 0x01}));
  EXPECT_EQ(enc(Color::Blue), (Bytes{0x02}));
  EXPECT_EQ(enc(std::vector<bool>{true, false}), (Bytes{0x02, 0x01, 0x00}));
}

TEST(Codec, RoundTripsARecordOfEveryKind) {
  Everything t;
  t.b = true;
  t.u8 = 200;
  t.i8 = -100;
  t.u64 = 1ull << 63;
  t.i64 = -123456789;
  t.f = -2.5f;
  t.fixed = {1, 2, 3, 4};
  t.data = {9, 8, 7};
  t.text = "estrellas ✦";
  t.points = {{1, -2}, {300, 70000}};
  t.cells = {true, false, true};
  t.maybe = 99;
  t.map_ = {{3, "c"}, {1, "a"}};
  t.alt = std::uint16_t{513};
  t.color = Color::Green;
  const Bytes bytes = enc(t);
  auto back = codec::decode<Everything>(bytes);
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
  // The fifth byte carries the top four bits: 4 × 7 + 4 = 32.
  auto u32 = codec::decode<std::uint32_t>(Bytes{0xff, 0xff, 0xff, 0xff, 0x0f});
  ASSERT_TRUE(u32.has_value());
  EXPECT_EQ(*u32, 0xffffffffu);
}

// The reason a decoding of T fails, or nullopt when it succeeds.
template <class T>
std::optional<Kind> kind_of(const Bytes& b) {
  auto r = codec::decode<T>(b);
  if (r) return std::nullopt;
  return r.error().kind;
}

TEST(Codec, RefusesMalformedInputWithTheRightReason) {
  struct Case {
    const char* name;
    std::optional<Kind> (*decode_fn)(const Bytes&);
    Bytes bytes;
    Kind kind;
  };
  // Among these rows, "huge count" decodes a count of 2^64-1 followed by one byte. count() rejects
  // it before any element is read or space reserved.
  const std::vector<Case> cases = {
      {"empty u16", kind_of<std::uint16_t>, {}, Kind::EndOfData},
      {"u16 third byte above 3",
       kind_of<std::uint16_t>,
       {0xff, 0xff, 0x04},
       Kind::UnterminatedVarint},
      {"u16 with a fourth byte",
       kind_of<std::uint16_t>,
       {0x80, 0x80, 0x80, 0x00},
       Kind::UnterminatedVarint},
      {"u32 fifth byte above 15",
       kind_of<std::uint32_t>,
       {0xff, 0xff, 0xff, 0xff, 0x10},
       Kind::UnterminatedVarint},
      {"u64 tenth byte above 1",
       kind_of<std::uint64_t>,
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
       Kind::UnterminatedVarint},
      {"varint cut short", kind_of<std::uint64_t>, {0x80}, Kind::EndOfData},
      {"bool 2", kind_of<bool>, {0x02}, Kind::InvalidBool},
      {"optional tag 2",
       kind_of<std::optional<std::uint8_t>>,
       {0x02, 0x00},
       Kind::InvalidOptionalTag},
      {"overlong utf-8", kind_of<std::string>, {0x02, 0xc0, 0xaf}, Kind::InvalidUtf8},
      {"surrogate", kind_of<std::string>, {0x03, 0xed, 0xa0, 0x80}, Kind::InvalidUtf8},
      {"past U+10FFFF", kind_of<std::string>, {0x04, 0xf4, 0x90, 0x80, 0x80}, Kind::InvalidUtf8},
      {"truncated utf-8", kind_of<std::string>, {0x01, 0xe2}, Kind::InvalidUtf8},
      {"text longer than input", kind_of<std::string>, {0x05, 'a'}, Kind::EndOfData},
      {"unknown variant", kind_of<std::variant<Empty, Point>>, {0x02}, Kind::UnknownVariant},
      {"unknown enum case", kind_of<Color>, {0x03}, Kind::UnknownVariant},
      {"fixed array cut", kind_of<std::array<std::uint8_t, 4>>, {1, 2, 3}, Kind::EndOfData},
      {"huge count",
       kind_of<std::vector<Point>>,
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x00},
       Kind::EndOfData},
      {"element cut short", kind_of<std::vector<Point>>, {0x02, 0x01, 0x01, 0x02}, Kind::EndOfData},
      {"cell byte 2", kind_of<std::vector<bool>>, {0x02, 0x01, 0x02}, Kind::InvalidBool},
  };
  // The name is streamed into each failure, so a broken row identifies itself.
  for (const auto& c : cases) {
    EXPECT_EQ(c.decode_fn(c.bytes), std::optional<Kind>(c.kind)) << c.name;
  }
}

TEST(Codec, ErrorTextsAreTheDocumentedOnes) {
  EXPECT_EQ(codec::Error{Kind::EndOfData}.display(), "Hit the end of buffer, expected more data");
  EXPECT_EQ(codec::Error{Kind::InvalidUtf8}.display(), "Tried to parse invalid utf-8");
}

TEST(Codec, DecodesFromTheFrontAndHandsBackTheRest) {
  const Bytes bytes{0x05, 0x01, 0xaa, 0xbb};
  // Point reads 0x05 and 0x01, leaving 0xaa 0xbb as the rest.
  auto r = codec::decode_prefix<Point>(bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, (Point{5, -1}));
  EXPECT_EQ(r->second.size(), 2u);
  EXPECT_EQ(r->second[0], 0xaa);
}

TEST(Codec, LaterDuplicateMapKeyReplacesTheEarlier) {
  // Both pairs have key 1; the second value, 11, is the one kept.
  auto r = codec::decode<std::map<std::uint8_t, std::uint8_t>>(Bytes{0x02, 1, 10, 1, 11});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 1u);
  EXPECT_EQ(r->at(1), 11);
}

TEST(Preimage, LaysOutTagVersionAndLittleEndianFields) {
  std::array<std::uint8_t, 2> raw{0xab, 0xcd};
  // Expect "tag", then version 1 as 0x01 0x00, then each integer low byte first (0x0102 as 02 01),
  // with the raw bytes appended as they are.
  const auto bytes =
      codec::Preimage("tag").u8(1).u16(0x0102).u32(0x03040506).u64(7).raw(raw).bytes();
  const Bytes expected{'t',  'a', 'g', 0x01, 0x00, 0x01, 0x02, 0x01, 0x06, 0x05, 0x04,
                       0x03, 7,   0,   0,    0,    0,    0,    0,    0,    0xab, 0xcd};
  EXPECT_EQ(bytes, expected);
}

}  // namespace
