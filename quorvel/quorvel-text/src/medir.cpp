/*
 * Measures text with a Typesetter. Plain text goes through layout_inner, so repeated measurements
 * are served from the shape cache. Wire requests take either the span path or the clamped path.
 * text_width uses one typesetter per thread, made on first use and freed by a thread_local owner.
 * Once that owner has been destroyed, later calls on the same thread fall back to a temporary
 * typesetter.
 */
#include "quorvel-text/medir.hpp"

#include <memory>

namespace quorvel_text {

namespace {

// The thread's measuring typesetter. The flags are plain values so that they
// stay readable while the thread's objects are being destroyed.
thread_local Typesetter* MEASURE_TS = nullptr;
// Set when the owner is destroyed, so calls made from thread_local destructors that run after it
// never reuse the freed pointer.
thread_local bool MEASURE_TS_TERMINADO = false;

// Its destructor frees the thread's typesetter; it is constructed only when text_width first makes
// one.
struct Dueno {
  ~Dueno() {
    delete MEASURE_TS;
    MEASURE_TS = nullptr;
    MEASURE_TS_TERMINADO = true;
  }
};
thread_local Dueno DUENO;

// Only text and size are set; every other field of the request keeps its default.
float ancho_de_una_linea(Typesetter& ts, std::string_view text, float size) {
  return ts.layout_inner({.text = text, .size = size}).width();
}

// The view points into f, so it is valid only while the optional string it came from lives, here
// the block or wire request being measured.
std::optional<std::string_view> familia(const std::optional<std::string>& f) {
  if (f) return std::string_view(*f);
  return std::nullopt;
}

}  // namespace

float text_width_with(Typesetter& ts, std::string_view text, float size) {
  // Empty text gives 0 without making a layout, so nothing enters the cache.
  if (text.empty()) return 0;
  return ancho_de_una_linea(ts, text, size);
}

float text_width(std::string_view text, float size) {
  if (text.empty()) return 0;
  if (MEASURE_TS_TERMINADO) {
    // Called while the thread ends: measure with a typesetter of our own.
    Typesetter ts;
    return ancho_de_una_linea(ts, text, size);
  }
  // First call on this thread: the typesetter is made here and reused by later calls until the
  // thread ends.
  if (!MEASURE_TS) {
    (void)&DUENO;  // makes sure the owner exists, so the typesetter dies with the thread
    MEASURE_TS = new Typesetter();
  }
  return ancho_de_una_linea(*MEASURE_TS, text, size);
}

// True while this thread holds its measuring typesetter; false again once the owner has freed it.
bool measure_ts_creado() { return MEASURE_TS != nullptr; }

// Every layout field of the block is passed on, and the result goes through the shape cache just
// as text_width does.
PlainLayout layout_block(Typesetter& ts, const TextBlock& b) {
  return ts.layout_inner({.text = b.text,
                          .size = b.size,
                          .max_width = b.max_width,
                          .align = b.align,
                          .line_height = b.line_height,
                          .italic = b.italic,
                          .family = familia(b.family)});
}

Medida measure(Typesetter& ts, const TextBlock& b) {
  const PlainLayout l = layout_block(ts, b);
  return {l.width(), l.height()};
}

namespace medir {

MedidaPeticion medir_peticion(Typesetter& ts, std::string_view text, const TextoWire& r,
                              std::optional<float> max_width) {
  // With spans, layout goes through layout_spans, which takes no line limit, ellipsis, spacing,
  // features or variations and builds without the cache; the brush is fixed because only the sizes
  // are read.
  if (!r.spans.empty()) {
    std::vector<TextSpan> spans;
    spans.reserve(r.spans.size());
    for (const RangoWire& w : r.spans) {
      TextSpan s;
      s.start = w.start;
      s.end = w.end;
      s.family = w.family;
      s.size = w.size;
      s.weight = w.weight;
      s.italic = w.italic;
      s.underline = w.underline;
      s.strikethrough = w.strikethrough;
      spans.push_back(std::move(s));
    }
    const BrushedLayout l =
        ts.layout_spans(text, r.size, RunBrush{0, 0, 0, 1}, r.weight, r.line_height, r.italic,
                        familia(r.family), r.underline, r.strikethrough, spans, max_width, r.align);
    return {l.width(), l.full_width(), l.height()};
  }
  std::optional<std::size_t> max_lines;
  // The wire's line limit is converted to size_t; when it is absent or zero, layout_clamped
  // returns the full layout.
  if (r.max_lines) max_lines = static_cast<std::size_t>(*r.max_lines);
  const PlainLayout l = ts.layout_clamped(
      text, r.size, max_width, r.align, r.line_height, r.italic, familia(r.family), r.weight,
      max_lines, r.ellipsis, r.underline, r.strikethrough, r.letter_spacing, r.word_spacing,
      r.break_anywhere, r.features, r.variations, r.width);
  return {l.width(), l.full_width(), l.height()};
}

}  // namespace medir

}  // namespace quorvel_text
