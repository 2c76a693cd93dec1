// The toolkit's text engine: fonts, shaping, line breaking and alignment,
// with a two-generation cache of finished plain layouts.
//
// Units and conventions: sizes, widths, spacings and weights are 32-bit
// floats in pixels (weights are CSS weights, 400 normal); line heights are
// multiples of the font size; width is a percentage (100 normal); offsets
// are byte offsets into UTF-8 text, end exclusive. Font features and
// variations use the CSS font-feature-settings / font-variation-settings
// syntax, empty meaning none. A family is a CSS font-family list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel-text/layout.hpp"

namespace quorvel_text {

enum class TextAlign : uint8_t { Start = 0, Center = 1, End = 2, Justify = 3 };

// One styled byte range of a text; an absent value keeps the text's default.
struct TextSpan {
  uint64_t start = 0, end = 0;
  std::optional<std::string> family;
  std::optional<float> size;
  std::optional<float> weight;
  std::optional<RunBrush> brush;
  std::optional<bool> italic, underline, strikethrough;
};

// One coloured byte range for `Typesetter::layout_runs`.
struct BrushRun {
  uint64_t start = 0, end = 0;
  RunBrush brush;
};

// Every input of a plain layout. Floats are kept as bit patterns, so keys are
// equal only when every field is bit-for-bit equal.
struct ShapeKey {
  std::string text;
  uint32_t size = 0;
  std::optional<uint32_t> max_width;
  TextAlign align = TextAlign::Start;
  uint32_t line_height = 0;
  bool italic = false;
  std::optional<std::string> family;
  uint32_t weight = 0;
  bool underline = false, strikethrough = false;
  uint32_t letter_spacing = 0, word_spacing = 0;
  bool break_anywhere = false;
  std::string features, variations;
  uint32_t width = 0;

  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

// The same fields, borrowed: lookups need no copy of the strings.
struct ShapeKeyRef {
  std::string_view text;
  uint32_t size = 0;
  std::optional<uint32_t> max_width;
  TextAlign align = TextAlign::Start;
  uint32_t line_height = 0;
  bool italic = false;
  std::optional<std::string_view> family;
  uint32_t weight = 0;
  bool underline = false, strikethrough = false;
  uint32_t letter_spacing = 0, word_spacing = 0;
  bool break_anywhere = false;
  std::string_view features, variations;
  uint32_t width = 0;

  ShapeKey to_owned() const;
  friend bool operator==(const ShapeKeyRef&, const ShapeKeyRef&) = default;
};

// Two generations of at most CAPACITY entries each, every map with its own
// random seed. A hit in the previous generation moves the entry back into
// the current one; a miss that finds the current generation full retires
// the previous one and starts a new current generation.
class ShapeCache {
 public:
  static constexpr std::size_t CAPACITY = 512;

  ShapeCache();

  // A copy of the cached layout, moving it into the current generation.
  std::optional<PlainLayout> get(const ShapeKeyRef& key);
  // Whether the layout is cached, moving it into the current generation as `get` does.
  bool touch(const ShapeKeyRef& key);
  void insert(ShapeKey key, const PlainLayout& layout);
  // Removes every entry of both generations, keeping their storage.
  void clear();

  std::size_t current_len() const { return current_.size(); }
  std::size_t previous_len() const { return previous_.size(); }

  struct Hash {
    using is_transparent = void;
    uint64_t seed = 0;
    std::size_t operator()(const ShapeKey& k) const;
    std::size_t operator()(const ShapeKeyRef& k) const;
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(const ShapeKey& a, const ShapeKey& b) const { return a == b; }
    bool operator()(const ShapeKeyRef& a, const ShapeKey& b) const;
    bool operator()(const ShapeKey& a, const ShapeKeyRef& b) const { return (*this)(b, a); }
  };

 private:
  using Map = std::unordered_map<ShapeKey, PlainLayout, Hash, Eq>;
  static Map nueva_generacion();
  Map current_, previous_;
};

class Typesetter;
struct TypesetterImpl;

// The inputs of one `Typesetter::layout_inner` call, borrowed; a field left out takes the
// plain default (no wrapping, start-aligned, weight 400, width 100, no decoration).
struct Encargo {
  std::string_view text;
  float size = 16;
  std::optional<float> max_width = std::nullopt;
  TextAlign align = TextAlign::Start;
  float line_height = 1.2f;
  bool italic = false;
  std::optional<std::string_view> family = std::nullopt;
  float weight = 400;
  bool underline = false, strikethrough = false;
  float letter_spacing = 0, word_spacing = 0;
  bool break_anywhere = false;
  std::string_view features = {}, variations = {};
  float width = 100;
};

// The typesetter's font collection: the system's fonts and the four
// registered at start, shared by every typesetter of the process.
class FontContext {
 public:
  // Every family name, sorted, without repeats.
  std::vector<std::string> families() const;
  // Registers a font file held in memory for the whole process; gives the
  // families it yielded (none when the bytes are not a font). This
  // typesetter forgets its fonts and layouts; typesetters made afterwards see
  // the font from the start, older ones keep their family lists.
  std::vector<std::string> register_font(std::span<const unsigned char> bytes);

 private:
  friend struct TypesetterImpl;
  explicit FontContext(TypesetterImpl* owner) : owner_(owner) {}
  TypesetterImpl* owner_;
};

// The family list that replaces a requested "Liberation Mono": Liberation
// Mono, then the best "Nerd Font" family for what it lacks.
std::string elegir_pila_monoespaciada(std::span<const std::string> familias);

// Call before the first typesetter: the process then sees only the four
// embedded fonts, none of the system's fonts or rules. False when fonts
// were already set up.
bool usar_solo_fuentes_propias();

class Typesetter {
 public:
  Typesetter();
  ~Typesetter();
  Typesetter(Typesetter&&) noexcept;
  Typesetter& operator=(Typesetter&&) noexcept;
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  // Family names compare ignoring ASCII case.
  bool hay_familia(std::string_view family);
  std::vector<std::string> familias_disponibles();
  bool hay_fuente_de_emoji();
  // Empties the layout cache first, so no layout made with the old fonts is served.
  FontContext& font_context_mut();

  PlainLayout layout(std::string_view text, float size, std::optional<float> max_width,
                     TextAlign align, float line_height, bool italic,
                     std::optional<std::string_view> family, float weight, bool underline,
                     bool strikethrough, float letter_spacing, float word_spacing);

  // The cached plain layout of every input.
  PlainLayout layout_inner(const Encargo& encargo);

  // Lays out those of `encargos` the cache lacks, spread over up to `hilos` threads, and caches
  // them in the order given, so that `layout_inner` with the same inputs finds them there. The
  // calling thread works on its share with this typesetter's engine; every other thread has an
  // engine of its own, kept for later calls. With one thread nothing is done (each layout is then
  // made when it is asked for), and at most half a cache generation is laid out per call.
  void anticipar(std::span<const Encargo> encargos, unsigned hilos);

  // At most `max_lines` lines (none or 0: no limit), the cut text ending in
  // "…" when `ellipsis` is set.
  PlainLayout layout_clamped(std::string_view text, float size, std::optional<float> max_width,
                             TextAlign align, float line_height, bool italic,
                             std::optional<std::string_view> family, float weight,
                             std::optional<std::size_t> max_lines, bool ellipsis, bool underline,
                             bool strikethrough, float letter_spacing, float word_spacing,
                             bool break_anywhere, std::string_view features,
                             std::string_view variations, float width);

  // One line per paragraph, each run in its colour; not cached. Runs that are
  // empty or pass the text's end are skipped; later runs win.
  BrushedLayout layout_runs(std::string_view text, float size, RunBrush default_brush,
                            std::span<const BrushRun> runs, TextAlign align, float line_height,
                            float weight, bool underline, bool strikethrough,
                            std::optional<std::string_view> family);

  // Styled spans over text defaults; not cached.
  BrushedLayout layout_spans(std::string_view text, float size, RunBrush default_brush,
                             float weight, float line_height, bool italic,
                             std::optional<std::string_view> family, bool underline,
                             bool strikethrough, std::span<const TextSpan> spans,
                             std::optional<float> max_width, TextAlign align);

  // The family list that replaces a requested "Liberation Mono".
  const std::string& pila_monoespaciada() const;
  // How many layouts the engine has built (cache misses and brushed layouts).
  uint64_t maquetas_construidas() const;
  const ShapeCache& cache() const;

 private:
  std::unique_ptr<TypesetterImpl> impl_;
};

}  // namespace quorvel_text
