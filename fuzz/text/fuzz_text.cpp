// Arbitrary bytes as text (valid UTF-8 or not) with styling drawn from a
// header: emoji ranges must be sorted, disjoint, inside the text and on
// character boundaries; every layout must have finite sizes and clusters
// inside the text; clamped layouts keep their line limit; drawing never fails.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel-text/draw.hpp"
#include "quorvel-text/emoji.hpp"
#include "quorvel-text/typesetter.hpp"
#include "unicode/utf8.hpp"

namespace {

using namespace quorvel_text;

void exigir(bool ok) {
  if (!ok) std::abort();
}

// A clamped layout's text may be a cut of the input plus an ellipsis.
void revisar(const TextLayout& l) {
  exigir(std::isfinite(l.width()) && std::isfinite(l.full_width()) && std::isfinite(l.height()));
  exigir(l.width() >= 0);
  for (const auto& c : l.clusters())
    exigir(c.text_start <= c.text_end && c.text_end <= l.text_len());
  for (const auto& r : l.runs())
    exigir(r.font < l.fonts().size() && r.first_glyph + r.glyph_count <= l.glyphs().size());
  for (const auto& g : l.glyphs()) exigir(std::isfinite(g.x) && std::isfinite(g.y));
  const auto c = l.caret_at(l.width() / 2, l.height() / 2);
  exigir(c.index <= l.text_len());
  (void)l.selection_rects(0, l.text_len());
}

Typesetter& ts() {
  static Typesetter t;
  return t;
}

float valor(uint8_t b) {
  // A few ordinary values and the troublesome ones.
  static const float v[] = {0, 1, 14, 100, -3, 1e9f, NAN, INFINITY};
  return v[b & 7];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Pango and fontconfig keep caches whose pointers fontconfig stores as
  // offsets, which the per-input leak check reads as leaks. Our own code's
  // leaks are checked by the sanitizer run of the unit tests.
  static std::vector<char*> args(*argv, *argv + *argc);
  static char sin_fugas[] = "-detect_leaks=0";
  args.insert(args.begin() + 1, sin_fugas);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();

  usar_solo_fuentes_propias();
  ts();  // fonts and the font map are set up once, outside any input
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const uint8_t a = data[0], b = data[1], c = data[2], d = data[3];
  const std::string_view t(reinterpret_cast<const char*>(data + 4), size - 4);

  const auto rangos = rangos_emoji(t);
  uint64_t fin = 0;
  for (const auto& r : rangos) {
    exigir(r.start < r.end && r.end <= t.size() && (r.start > fin || (fin == 0 && r.start == 0)));
    // Every range is made of whole, valid characters.
    exigir(unicode::is_valid_utf8(t.substr(r.start, r.end - r.start)));
    fin = r.end;
  }

  const std::optional<float> max = (a & 1) ? std::optional<float>(valor(a >> 1) * 3) : std::nullopt;
  const auto align = static_cast<TextAlign>(b & 3);
  const float size_px = (b & 4) ? valor(b >> 3) : 14;
  const std::optional<std::string_view> familia =
      (c & 1) ? std::optional<std::string_view>("Liberation Mono") : std::nullopt;
  const std::size_t lineas = c >> 5;

  // Pieces of the text double as feature and variation settings.
  const std::string_view features =
      (a & 16) ? t.substr(0, std::min<std::size_t>(t.size(), 24)) : std::string_view();
  const std::string_view variations = (a & 32) ? t.substr(t.size() / 2) : std::string_view();
  const float width = (a & 64) ? valor(b >> 5) * 10 : 100;
  const auto l = ts().layout_clamped(
      t, size_px, max, align, 1.2f, c & 2, familia, 400 + 100 * (d & 7), lineas, c & 4, d & 8,
      d & 16, valor(d >> 5), (c & 8) ? 5.0f : 0.0f, c & 16, features, variations, width);
  revisar(l);
  exigir(l.text_len() <= t.size() + 3);
  if (lineas > 0) exigir(l.line_count() <= lineas);

  std::vector<TextSpan> spans;
  for (std::size_t i = 0; i + 2 < t.size() && spans.size() < 8; i += 3) {
    TextSpan s;
    s.start = static_cast<uint8_t>(t[i]);
    s.end = s.start + static_cast<uint8_t>(t[i + 1]) % 16;
    if (t[i + 2] & 1) s.size = valor(t[i + 2] >> 1);
    if (t[i + 2] & 16) s.italic = true;
    if (t[i + 2] & 32) s.family = "Inter";
    if (t[i + 2] & 64) s.brush = RunBrush{1, 0, 0, 1};
    spans.push_back(s);
  }
  const auto brushed = ts().layout_spans(t, size_px, RunBrush{}, 400, 1.2f, false, familia, false,
                                         d & 8, spans, max, align);
  revisar(brushed);
  exigir(brushed.text_len() == t.size());

  vec::Scene scene;
  draw_layout(scene, l, {0, 0, 0, 1}, 1, 2);
  draw_layout_runs(scene, brushed, 3, 4);
  return 0;
}
