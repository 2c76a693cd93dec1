/*
 * Tests rangos_emoji, which returns the byte ranges [start, end) of emoji clusters in UTF-8 text,
 * and the emoji presentation table behind it. The cases cover adjacent emoji merging into one
 * range, a space splitting them, text-presentation characters that count only with U+FE0F, U+FE0E
 * keeping text form, keycaps, flags, tone modifiers, ZWJ sequences and tag sequences. A second
 * pass checks that an earlier emoji does not change any later cluster, and invalid or truncated
 * bytes never count as emoji.
 */
#include "quorvel-text/emoji.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel_text {
namespace {

using Rangos = std::vector<RangoEmoji>;

struct Caso {
  const char* nombre;
  std::string texto;
  Rangos esperado;
};

TEST(RangosEmoji, ClustersAndPresentation) {
  // Ranges are byte offsets: U+1F600 takes 4 bytes, so "a" followed by it gives {1, 5}; the ZWJ
  // family after "x" is three 4-byte emoji and two 3-byte joiners, 18 bytes, hence {1, 19}.
  const std::vector<Caso> casos = {
      {"sin emoji", "hola, mundo", {}},
      {"vacío", "", {}},
      {"acentos sin emoji", "canción ñandú", {}},
      {"U+1F600 solo", "\U0001F600", {{0, 4}}},
      {"dos seguidos se funden", "\U0001F600\U0001F601", {{0, 8}}},
      {"entre letras", "a\U0001F600b", {{1, 5}}},
      {"separados por espacio", "\U0001F600 \U0001F601", {{0, 4}, {5, 9}}},
      {"U+263A presentación de texto", "\u263A", {}},
      {"U+263A con VS16", "\u263A\uFE0F", {{0, 6}}},
      {"U+231A en la tabla", "\u231A", {{0, 3}}},
      {"U+231A con VS15", "\u231A\uFE0E", {}},
      {"U+1F9B0 fuera de la tabla", "\U0001F9B0", {}},
      {"U+1F9B0 con VS16", "\U0001F9B0\uFE0F", {{0, 7}}},
      {"familia ZWJ", "x\U0001F468\u200D\U0001F469\u200D\U0001F467y", {{1, 19}}},
      {"bandera", "\U0001F1EA\U0001F1F8", {{0, 8}}},
      {"dos banderas", "\U0001F1EA\U0001F1F8\U0001F1EB\U0001F1F7", {{0, 16}}},
      {"keycap con VS16", "1\uFE0F\u20E3", {{0, 7}}},
      {"keycap sin VS16", "#\u20E3", {{0, 4}}},
      {"dígito solo", "1", {}},
      {"letra con VS16", "a\uFE0F", {}},
      {"modificador de tono", "\U0001F44D\U0001F3FD", {{0, 8}}},
      {"ZWJ de texto con emoji", "\u2764\uFE0F\u200D\U0001F525", {{0, 13}}},
      {"ZWJ entre emoji de texto", "\U0001F441\u200D\U0001F5E8", {{0, 11}}},
      {"etiquetas tras emoji de texto", "a\u2620\U000E0067\U000E007F", {{1, 12}}},
      {"bandera de etiquetas",
       "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
       {{0, 28}}},
  };
  // The case name is printed when a result differs.
  for (const auto& c : casos) EXPECT_EQ(rangos_emoji(c.texto), c.esperado) << c.nombre;

  // A cluster's class is its own: another emoji earlier in the text changes nothing.
  const std::string antes = "\U0001F600 ";
  for (const auto& c : casos) {
    Rangos esperado{{0, 4}};
    for (const auto& r : c.esperado)
      esperado.push_back({r.start + antes.size(), r.end + antes.size()});
    EXPECT_EQ(rangos_emoji(antes + c.texto), esperado) << c.nombre;
  }
}

TEST(RangosEmoji, InvalidBytesAreNeverEmoji) {
  // A stray continuation byte and a truncated sequence around a real emoji.
  const std::string t = std::string("\x80") + "\U0001F600" + "\xF0\x9F";
  // The stray byte at 0 and the truncated tail are left out; only the whole emoji at bytes [1, 5)
  // is reported.
  EXPECT_EQ(rangos_emoji(t), (Rangos{{1, 5}}));
  // Three of a 4-byte sequence, with nothing after them, give no range.
  EXPECT_TRUE(rangos_emoji(std::string("\xF0\x9F\x98", 3)).empty());
  // The explicit length keeps the embedded NUL; the emoji then sits at bytes [2, 6).
  EXPECT_EQ(rangos_emoji(std::string("a\0\U0001F600", 6)), (Rangos{{2, 6}}));
}

// Each pair of cases sits on either side of an edge in the presentation table, with a few values
// outside it, such as zero and the highest code point.
TEST(PresentacionEmoji, TableBounds) {
  struct {
    char32_t c;
    bool en;
  } casos[] = {
      {0x2319, false},  {0x231A, true},  {0x231B, true},   {0x231C, false},   {0x1F22F, true},
      {0x1F22E, false}, {0x1F9AF, true}, {0x1F9B0, false}, {0x1F9B3, false},  {0x1F9B4, true},
      {0x1FA89, true},  {0x1FA8F, true}, {0x1FAE9, true},  {0x1FAF0, true},   {0x1FAF8, true},
      {0x1FAF9, false}, {0x0041, false}, {0x263A, false},  {0x10FFFF, false}, {0, false},
  };
  for (const auto& k : casos)
    EXPECT_EQ(emoji::presentacion_emoji(k.c), k.en) << std::hex << uint32_t(k.c);
}

}  // namespace
}  // namespace quorvel_text
