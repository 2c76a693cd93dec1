/*
 * Tests the unicode helpers against fixed byte strings. It covers decoding of well-formed and
 * rejected sequences, both overloads of validation, and walking back from an end offset. It also
 * checks that exactly the listed code points are White_Space, that trimming keeps invalid or
 * truncated bytes, and that ASCII folding leaves non-ASCII bytes alone.
 */
#include <gtest/gtest.h>

#include "unicode/ascii.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace {

TEST(Utf8, DecodesWellFormedSequencesAndFlagsEveryOtherByte) {
  struct Case {
    std::string_view bytes;
    char32_t code_point;
    int length;
    bool valid;
  };
  // Every rejected case expects the lead byte back as its own code point with length 1, following
  // decode's total fallback.
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xC0\x80", 0xC0, 1, false},          // overlong NUL
      {"\xE0\x80\xAF", 0xE0, 1, false},      // overlong slash
      {"\xED\xA0\x80", 0xED, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0xF4, 1, false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0xF5, 1, false},
      {"\xE2\x82", 0xE2, 1, false},  // cut short
      {"\x80", 0x80, 1, false},
  };
  for (const auto& c : cases) {
    const auto d = unicode::decode(c.bytes, 0);
    EXPECT_EQ(std::uint32_t{d.code_point}, std::uint32_t{c.code_point}) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    EXPECT_EQ(d.valid, c.valid) << c.bytes;
    // Whole-string validity also requires that a single decode covers every byte of the case.
    EXPECT_EQ(unicode::is_valid_utf8(c.bytes), c.valid && d.length == c.bytes.size());
  }
  EXPECT_TRUE(unicode::is_valid_utf8(std::string_view("")));
  const std::uint8_t bytes[] = {'a', 0xC3, 0xA9, 0xFF};
  // The first three bytes form a valid string. Adding the 0xFF fails, because no lead range in
  // decode includes it.
  EXPECT_TRUE(unicode::is_valid_utf8(std::span<const std::uint8_t>(bytes, 3)));
  EXPECT_FALSE(unicode::is_valid_utf8(std::span<const std::uint8_t>(bytes)));

  // From end 4, the walk steps back over two continuation bytes to index 1. The lead there decodes
  // with length 3, which equals 4 - 1, so the result is 1.
  EXPECT_EQ(unicode::last_char_start("a\xE2\x82\xAC", 4), 1u);
  // The walk stops after three steps at index 1, which holds a continuation byte that decodes with
  // length 1, not 4. The result therefore falls back to end - 1, which is 4.
  EXPECT_EQ(unicode::last_char_start("a\x82\x82\x82\x82", 5), 4u);
  EXPECT_EQ(unicode::last_char_start("", 0), 0u);
}

TEST(WhiteSpace, TrimsExactlyTheWhiteSpaceProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  int count = 0;
  // Counts across every code point, so 25 confirms that nothing outside the list is White_Space.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += unicode::is_white_space(c);
  EXPECT_EQ(count, 25);
  for (char32_t c : white) EXPECT_TRUE(unicode::is_white_space(c)) << std::hex << std::uint32_t{c};

  EXPECT_EQ(unicode::trim_white_space(" \t\xE3\x80\x80natural\xC2\xA0\n"), "natural");
  EXPECT_EQ(unicode::trim_white_space("\xE2\x80\x8B"
                                      "a"),
            "\xE2\x80\x8B"
            "a");                                          // ZWSP is not
  // A lone 0xA0 byte decodes as invalid, so it survives even though U+00A0 is in the list.
  EXPECT_EQ(unicode::trim_white_space(" \xA0 "), "\xA0");  // a stray byte is kept
  EXPECT_EQ(unicode::trim_white_space(" \xE2\x80 "), "\xE2\x80");
  EXPECT_EQ(unicode::trim_white_space("\r\n "), "");
  // The trailing 'x' lies past end 7 and is ignored. The space at index 6 goes first, then the
  // three-byte sequence ending at 6, then the space at index 2. The walk stops at 'b', giving 2.
  EXPECT_EQ(unicode::end_without_trailing_white_space("ab \xE2\x80\xA8  x", 7), 2u);
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
  // Only the ASCII letters change, while the two-byte sequence, the digits and the punctuation
  // keep their bytes.
  EXPECT_EQ(unicode::ascii_lowercase("Vulkan-\xC3\x89XITO_42"), "vulkan-\xC3\x89xito_42");
  EXPECT_TRUE(unicode::ascii_equal_ignoring_case("Noto Sans", "NOTO sans"));
  EXPECT_FALSE(unicode::ascii_equal_ignoring_case("\xC3\xA9", "\xC3\x89"));
  EXPECT_FALSE(unicode::ascii_equal_ignoring_case("a", "ab"));
}

}  // namespace
