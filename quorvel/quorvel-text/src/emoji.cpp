/*
 * Finds the byte ranges of a UTF-8 text that should be shown as emoji. `rangos_emoji` rejects most
 * texts with a cheap scan, replaces invalid UTF-8 without moving offsets, asks Pango for cursor
 * positions to split the text into clusters, and classifies each cluster with `clasificar`.
 * Classification looks code points up by binary search in two sorted range tables: one for
 * emoji-presentation characters and one for every emoji character. A cluster is kept when a
 * sequence forces emoji presentation, or when it is emoji by default and holds a presentation
 * character. Adjacent kept clusters are merged into one range.
 */
#include "quorvel-text/emoji.hpp"

#include <pango/pango.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "utf8.hpp"

namespace quorvel_text::emoji {

namespace {

// An inclusive range of code points; `en_tabla`'s search needs each table's ranges in ascending
// order and not overlapping.
struct Rango {
  char32_t lo, hi;
};

// Emoji_Presentation=Yes, Unicode 16.0, without U+1F9B0..U+1F9B3 (the hair
// components, which only make sense inside a sequence).
constexpr Rango PRESENTACION[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
    {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9AF}, {0x1F9B4, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA89}, {0x1FA8F, 0x1FAC6}, {0x1FACE, 0x1FADC}, {0x1FADF, 0x1FAE9},
    {0x1FAF0, 0x1FAF8},
};
// The count is checked at compile time, so adding or losing a range fails the build.
static_assert(std::size(PRESENTACION) == 81);

// Emoji=Yes, Unicode 16.0: the characters a presentation selector or a
// joiner can turn into an emoji.
constexpr Rango EMOJI[] = {
    {0x23, 0x23},       {0x2A, 0x2A},       {0x30, 0x39},       {0xA9, 0xA9},
    {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},
    {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},
    {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},
    {0x25FB, 0x25FE},   {0x2600, 0x2604},   {0x260E, 0x260E},   {0x2611, 0x2611},
    {0x2614, 0x2615},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},
    {0x2638, 0x263A},   {0x2640, 0x2640},   {0x2642, 0x2642},   {0x2648, 0x2653},
    {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267F},   {0x2692, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A1},   {0x26A7, 0x26A7},   {0x26AA, 0x26AB},
    {0x26B0, 0x26B1},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26C8, 0x26C8},
    {0x26CE, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D4},   {0x26E9, 0x26EA},
    {0x26F0, 0x26F5},   {0x26F7, 0x26FA},   {0x26FD, 0x26FD},   {0x2702, 0x2702},
    {0x2705, 0x2705},   {0x2708, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},
    {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},
    {0x2728, 0x2728},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},
    {0x2763, 0x2764},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},
    {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F202}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F321}, {0x1F324, 0x1F393},
    {0x1F396, 0x1F397}, {0x1F399, 0x1F39B}, {0x1F39E, 0x1F3F0}, {0x1F3F3, 0x1F3F5},
    {0x1F3F7, 0x1F4FD}, {0x1F4FF, 0x1F53D}, {0x1F549, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F56F, 0x1F570}, {0x1F573, 0x1F57A}, {0x1F587, 0x1F587}, {0x1F58A, 0x1F58D},
    {0x1F590, 0x1F590}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A5}, {0x1F5A8, 0x1F5A8},
    {0x1F5B1, 0x1F5B2}, {0x1F5BC, 0x1F5BC}, {0x1F5C2, 0x1F5C4}, {0x1F5D1, 0x1F5D3},
    {0x1F5DC, 0x1F5DE}, {0x1F5E1, 0x1F5E1}, {0x1F5E3, 0x1F5E3}, {0x1F5E8, 0x1F5E8},
    {0x1F5EF, 0x1F5EF}, {0x1F5F3, 0x1F5F3}, {0x1F5FA, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CB, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6E5}, {0x1F6E9, 0x1F6E9},
    {0x1F6EB, 0x1F6EC}, {0x1F6F0, 0x1F6F0}, {0x1F6F3, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA89}, {0x1FA8F, 0x1FAC6}, {0x1FACE, 0x1FADC},
    {0x1FADF, 0x1FAE9}, {0x1FAF0, 0x1FAF8},
};

// Binary search for the first range whose lower bound exceeds c, then a check of the range just
// before it. For example, with c = 0x2615 in PRESENTACION, the search stops after {0x2614, 0x2615}
// and c is within its upper bound, so the result is true; c = 0x2616 lands on the same range but
// exceeds its upper bound, so the result is false.
template <std::size_t N>
bool en_tabla(const Rango (&t)[N], char32_t c) {
  // Last range whose lower bound is <= c.
  std::size_t lo = 0, hi = N;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (t[mid].lo <= c)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo == 0 means c lies below every range.
  return lo > 0 && c <= t[lo - 1].hi;
}

bool es_emoji(char32_t c) { return en_tabla(EMOJI, c); }

constexpr char32_t VS15 = 0xFE0E, VS16 = 0xFE0F, ZWJ = 0x200D, KEYCAP = 0x20E3;

bool es_indicador_regional(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool es_etiqueta(char32_t c) { return c >= 0xE0020 && c <= 0xE007F; }
bool es_base_de_keycap(char32_t c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }

// NoEmoji: the cluster has no emoji character. Predeterminada: it has one but nothing chooses a
// presentation. Texto: VS15 asked for text. Emoji: a sequence forces emoji presentation.
enum class Clase { NoEmoji, Predeterminada, Texto, Emoji };

// The presentation of one cluster, as a shaper's emoji scanner sees it:
// selectors, keycaps, flags, joiner and tag sequences mark emoji
// presentation; an emoji character followed by VS15 asks for text.
Clase clasificar(std::string_view c) {
  // Two code points of history let a VS16 sit between a keycap base and the keycap mark, or
  // between a joiner and the next emoji.
  std::array<char32_t, 2> previos{0, 0};  // previous and the one before
  bool hay_emoji = false, pide_emoji = false, pide_texto = false;
  int regionales = 0;
  for (std::size_t i = 0; i < c.size();) {
    const auto d = detail::decodificar(c, i);
    i += d.len;
    // Invalid bytes count as U+FFFD, which is in neither table, but they still shift the history.
    const char32_t cp = d.valido ? d.cp : 0xFFFD;
    const char32_t prev = previos[0];
    // Selectors and keycap marks are judged by the code point before them, so a VS16 or VS15 after
    // a non-emoji character changes nothing.
    if (cp == VS16 && es_emoji(prev))
      pide_emoji = true;
    else if (cp == VS15 && es_emoji(prev))
      pide_texto = true;
    else if (cp == KEYCAP &&
             (es_base_de_keycap(prev) || (prev == VS16 && es_base_de_keycap(previos[1]))))
      pide_emoji = true;
    else if (es_indicador_regional(cp) && ++regionales == 2)
      pide_emoji = true;
    else if (es_etiqueta(cp) && hay_emoji)
      pide_emoji = true;
    else if (es_emoji(cp)) {
      // An emoji joined by ZWJ to an earlier emoji makes the whole cluster emoji, even when each
      // part defaults to text.
      if (hay_emoji && (prev == ZWJ || (prev == VS16 && previos[1] == ZWJ))) pide_emoji = true;
      hay_emoji = true;
    }
    previos = {cp, prev};
  }
  // Emoji outranks text, so a cluster holding both VS16 and VS15 sequences counts as emoji.
  if (pide_emoji) return Clase::Emoji;
  if (pide_texto) return Clase::Texto;
  return hay_emoji ? Clase::Predeterminada : Clase::NoEmoji;
}

// Decides the Predeterminada case: a text-default character such as '#' is in EMOJI but not in
// PRESENTACION, so a cluster of '#' alone is not kept.
bool contiene_presentacion(std::string_view c) {
  for (std::size_t i = 0; i < c.size();) {
    const auto d = detail::decodificar(c, i);
    i += d.len;
    if (d.valido && presentacion_emoji(d.cp)) return true;
  }
  return false;
}

// Cheap test that lets most texts skip segmentation: every emoji range
// holds a presentation character, a VS16, a keycap mark, a joiner or a tag
// (the last two make a sequence of text-default emoji an emoji on their own).
bool puede_tener_emoji(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    // ASCII bytes are skipped without decoding because none of the triggers below is ASCII.
    if (static_cast<uint8_t>(t[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto d = detail::decodificar(t, i);
    i += d.len;
    if (d.valido && (d.cp == VS16 || d.cp == KEYCAP || d.cp == ZWJ || es_etiqueta(d.cp) ||
                     presentacion_emoji(d.cp)))
      return true;
  }
  return false;
}

}  // namespace

bool presentacion_emoji(char32_t c) { return en_tabla(PRESENTACION, c); }

std::vector<RangoEmoji> rangos_emoji(std::string_view text) {
  std::vector<RangoEmoji> out;
  // Pango counts in int; nothing longer is ever laid out either.
  if (text.size() > static_cast<std::size_t>(INT32_MAX) || !puede_tener_emoji(text)) return out;

  // Pango's segmentation wants valid UTF-8; the replacement keeps offsets.
  std::string propio;
  std::string_view t = text;
  if (detail::necesita_saneado(text)) {
    propio = detail::saneado(text);
    t = propio;
  }
  // Pango writes one attribute per character plus one for the end of the text, hence the extra
  // slot.
  const auto caracteres =
      static_cast<std::size_t>(g_utf8_strlen(t.data(), static_cast<gssize>(t.size())));
  std::vector<PangoLogAttr> attrs(caracteres + 1);
  pango_get_log_attrs(t.data(), static_cast<int>(t.size()), -1, pango_language_from_string("und"),
                      attrs.data(), static_cast<int>(attrs.size()));

  // A cluster that starts exactly where the previous range ends extends that range; for example,
  // clusters [0,4) and [4,8) become one range {0,8}.
  auto incluir = [&](uint64_t start, uint64_t end) {
    if (!out.empty() && out.back().end == start)
      out.back().end = end;
    else
      out.push_back({start, end});
  };

  std::size_t byte = 0, inicio = 0;
  // The byte offset advances by each character's decoded length. A cluster ends after a character
  // whose following position is a cursor position, or after the last character. For example, in
  // "a😀" the first step gives byte 1 and a cursor stop, so the cluster is "a"; the second step
  // gives byte 5 at the end, so the cluster is [1,5).
  for (std::size_t ch = 0; ch < caracteres; ++ch) {
    byte += detail::decodificar(t, byte).len;
    if (!attrs[ch + 1].is_cursor_position && ch + 1 < caracteres) continue;
    const std::string_view cluster = t.substr(inicio, byte - inicio);
    switch (clasificar(cluster)) {
      case Clase::Emoji:
        incluir(inicio, byte);
        break;
      case Clase::Predeterminada:
        if (contiene_presentacion(cluster)) incluir(inicio, byte);
        break;
      case Clase::NoEmoji:
      case Clase::Texto:
        break;
    }
    // The next cluster starts where this one ended, whether or not it was kept.
    inicio = byte;
  }
  return out;
}

}  // namespace quorvel_text::emoji
