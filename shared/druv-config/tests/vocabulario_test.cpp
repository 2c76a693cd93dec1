/*
 * Checks the vocabulary helpers: hex colour parsing, accent names resolved to colours, accent
 * validation and its message, theme name canonicalisation, palette slot names, and when the
 * gradient accent is followed. Most checks run through tables of input and expected result
 * compared with EXPECT_EQ.
 */
#include "druv-config/vocabulario.hpp"

#include <gtest/gtest.h>

#include "druv-config/config.hpp"

namespace druv_config {
namespace {

TEST(Vocabulary, ParsesHexColours) {
  const Rgb montavex{0x6E, 0x8C, 0xDC};
  struct Case {
    const char* text;
    std::optional<Rgb> rgb;
  };
  // Surrounding whitespace and a doubled '#' are accepted and hex digits ignore case. Three digits
  // double each one ("abc" gives AA BB CC). Other lengths, inner spaces, non-hex digits and eight
  // digits give nullopt.
  const Case cases[] = {
      {"#6E8CDC", montavex},       {"##6E8CDC", montavex},    {"6E8CDC", montavex},
      {"#6e8cdc", montavex},       {"  #6E8CDC\t", montavex}, {"abc", Rgb{0xAA, 0xBB, 0xCC}},
      {"#ABCD", std::nullopt},     {"#ABCDE", std::nullopt},  {"", std::nullopt},
      {"#", std::nullopt},         {"# abc", std::nullopt},   {"#GGGGGG", std::nullopt},
      {"#6E8CDC00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex_rgb(c.text), c.rgb) << c.text;
}

// Names are trimmed but case-sensitive. "gradient" and "default" have no colour, and accent_hex
// expands a short hex and writes it in upper case.
TEST(Vocabulary, AccentsResolveToColours) {
  EXPECT_EQ(accent_rgb("torvik"), (Rgb{0xE8, 0xC9, 0x7A}));
  EXPECT_EQ(accent_rgb(" torvik "), (Rgb{0xE8, 0xC9, 0x7A}));
  EXPECT_EQ(accent_rgb("Torvik"), std::nullopt);
  EXPECT_EQ(accent_rgb(" gradient "), std::nullopt);
  EXPECT_EQ(accent_rgb("default"), std::nullopt);
  EXPECT_EQ(accent_hex("#a1f"), "#AA11FF");
  EXPECT_EQ(accent_hex("semblor"), "#8FB58C");
  EXPECT_EQ(accent_hex("default"), std::nullopt);
  EXPECT_TRUE(accent_is_gradient("\ngradient "));
  EXPECT_FALSE(accent_is_gradient("Gradient"));
}

TEST(Vocabulary, ValidatesAccents) {
  EXPECT_TRUE(validate_accent("  plith "));
  EXPECT_TRUE(validate_accent("#abc"));
  EXPECT_TRUE(validate_accent("gradient"));
  // The message echoes the trimmed input and lists every accepted name.
  EXPECT_EQ(validate_accent("").error(),
            "accent inválido:  (usar default|montavex|pelmora|torvik|plith|semblor|gradient o un "
            "hex #RRGGBB)");
  EXPECT_EQ(validate_accent(" rojo ").error().rfind("accent inválido: rojo (usar", 0), 0u);
}

TEST(Vocabulary, ThemesAndPaletteSlots) {
  // Case is ignored but spelling is not: the hyphenated form resolves, the spaced one does not,
  // and a leading space is not trimmed.
  EXPECT_EQ(canonical_theme_name("FELTARI-Light"), "Feltari Light");
  EXPECT_EQ(canonical_theme_name("feltari light"), std::nullopt);
  EXPECT_EQ(canonical_theme_name(" dark"), std::nullopt);
  EXPECT_EQ(canonical_theme_name(""), std::nullopt);
  EXPECT_EQ(canonical_theme_name("quesh"), "Quesh");
  // Slot names are trimmed but case-sensitive.
  EXPECT_TRUE(is_palette_slot(" fg_text "));
  EXPECT_FALSE(is_palette_slot("FG_TEXT"));
  EXPECT_TRUE(is_palette_slot("accent"));
  EXPECT_TRUE(is_palette_slot("border_focus"));
}

TEST(Vocabulary, GradientIsFollowedOnlyWithoutAPaletteAccent) {
  DruvConfig c = DruvConfig::default_();
  EXPECT_TRUE(sigue_al_gradiente(c));
  c.accent = " gradient ";
  EXPECT_TRUE(sigue_al_gradiente(c));
  // Any palette "accent" entry, even an empty one, stops the gradient from being followed.
  c.palette["accent"] = "";
  EXPECT_FALSE(sigue_al_gradiente(c));
  c.palette.clear();
  c.accent = "torvik";
  EXPECT_FALSE(sigue_al_gradiente(c));
}

}  // namespace
}  // namespace druv_config
