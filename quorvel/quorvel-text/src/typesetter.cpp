#include "quorvel-text/typesetter.hpp"

#include <algorithm>
#include <bit>

#include <unicode/ascii.hpp>

#include "construir.hpp"
#include "fuentes.hpp"
#include "utf8.hpp"

namespace quorvel_text {

struct TypesetterImpl {
  detail::Motor motor;
  ShapeCache cache;
  std::string monospace;
  std::vector<std::string> familias;  // sorted, without repeats
  uint64_t built = 0;
  FontContext font_context{this};

  // The family handed to the engine for a whole text.
  std::optional<std::string_view> familia(std::optional<std::string_view> f) const {
    if (f && *f == "Liberation Mono") return std::string_view(monospace);
    return f;
  }

  detail::EstiloBase base(float size, float line_height, float weight, bool italic,
                          std::optional<std::string_view> family, bool underline,
                          bool strikethrough) const {
    detail::EstiloBase b;
    b.size = size;
    b.line_height = line_height;
    b.weight = weight;
    b.italic = italic;
    b.family = familia(family);
    b.underline = underline;
    b.strikethrough = strikethrough;
    return b;
  }

  TextLayout construir(const detail::Peticion& p, bool brushed) {
    ++built;
    return motor.construir(p, brushed);
  }
};

namespace {

template <class L>
L como(TextLayout&& t) {
  L out;
  static_cast<TextLayout&>(out) = std::move(t);
  return out;
}

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// How many characters the ellipsis loop drops one at a time before it
// searches by halves.
constexpr int PASOS_DE_ELIPSIS = 64;

std::vector<std::string> ordenadas(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

std::string pila_monoespaciada(std::span<const std::string> familias) {
  auto rango = [](std::string_view n) {
    if (n.ends_with("Nerd Font Mono")) return 0;
    if (n.ends_with("Nerd Font")) return 1;
    return 2;
  };
  std::vector<std::string_view> nerd;
  for (const auto& f : familias)
    if (f.find("Nerd Font") != std::string::npos) nerd.push_back(f);
  if (nerd.empty()) return "Liberation Mono";
  std::stable_sort(nerd.begin(), nerd.end(), [&](std::string_view a, std::string_view b) {
    const int ra = rango(a), rb = rango(b);
    return ra != rb ? ra < rb : a < b;
  });
  return "Liberation Mono, " + std::string(nerd.front());
}

bool usar_solo_fuentes_propias() { return detail::pedir_solo_fuentes_propias(); }

std::vector<std::string> FontContext::families() const { return owner_->familias; }

std::vector<std::string> FontContext::register_font(std::span<const unsigned char> bytes) {
  auto familias = detail::registrar_en_memoria("registrada", bytes);
  if (!familias.empty()) {
    owner_->motor.fuentes_cambiadas();
    owner_->cache.clear();
    owner_->familias = ordenadas(detail::nombres_de_familias());
  }
  return familias;
}

Typesetter::Typesetter() : impl_(std::make_unique<TypesetterImpl>()) {
  impl_->familias = ordenadas(detail::nombres_de_familias());
  impl_->monospace = pila_monoespaciada(impl_->familias);
}
Typesetter::~Typesetter() = default;
Typesetter::Typesetter(Typesetter&&) noexcept = default;
Typesetter& Typesetter::operator=(Typesetter&&) noexcept = default;

bool Typesetter::hay_familia(std::string_view family) {
  for (const auto& f : impl_->familias)
    if (unicode::ascii_equal_ignoring_case(f, family)) return true;
  return false;
}

std::vector<std::string> Typesetter::familias_disponibles() { return impl_->familias; }

bool Typesetter::hay_fuente_de_emoji() { return detail::hay_fuente_emoji(); }

FontContext& Typesetter::font_context_mut() {
  impl_->cache.clear();
  return impl_->font_context;
}

const std::string& Typesetter::monospace_stack() const { return impl_->monospace; }
uint64_t Typesetter::layouts_built() const { return impl_->built; }
const ShapeCache& Typesetter::cache() const { return impl_->cache; }

PlainLayout Typesetter::layout(std::string_view text, float size, std::optional<float> max_width,
                               TextAlign align, float line_height, bool italic,
                               std::optional<std::string_view> family, float weight, bool underline,
                               bool strikethrough, float letter_spacing, float word_spacing) {
  return layout_inner(text, size, max_width, align, line_height, italic, family, weight, underline,
                      strikethrough, letter_spacing, word_spacing, false, {}, {}, 100.0f);
}

PlainLayout Typesetter::layout_inner(
    std::string_view text, float size, std::optional<float> max_width, TextAlign align,
    float line_height, bool italic, std::optional<std::string_view> family, float weight,
    bool underline, bool strikethrough, float letter_spacing, float word_spacing,
    bool break_anywhere, std::string_view features, std::string_view variations, float width) {
  ShapeKeyRef key;
  key.text = text;
  key.size = bits(size);
  if (max_width) key.max_width = bits(*max_width);
  key.align = align;
  key.line_height = bits(line_height);
  key.italic = italic;
  key.family = family;
  key.weight = bits(weight);
  key.underline = underline;
  key.strikethrough = strikethrough;
  key.letter_spacing = bits(letter_spacing);
  key.word_spacing = bits(word_spacing);
  key.break_anywhere = break_anywhere;
  key.features = features;
  key.variations = variations;
  key.width = bits(width);
  if (auto hit = impl_->cache.get(key)) return std::move(*hit);

  detail::Peticion p;
  p.text = text;
  p.base = impl_->base(size, line_height, weight, italic, family, underline, strikethrough);
  p.base.letter_spacing = letter_spacing;
  p.base.word_spacing = word_spacing;
  p.base.break_anywhere = break_anywhere;
  p.base.features = features;
  p.base.variations = variations;
  p.base.width = width;
  p.max_width = max_width;
  p.align = align;
  auto out = como<PlainLayout>(impl_->construir(p, false));
  impl_->cache.insert(key.to_owned(), out);
  return out;
}

PlainLayout Typesetter::layout_clamped(
    std::string_view text, float size, std::optional<float> max_width, TextAlign align,
    float line_height, bool italic, std::optional<std::string_view> family, float weight,
    std::optional<std::size_t> max_lines, bool ellipsis, bool underline, bool strikethrough,
    float letter_spacing, float word_spacing, bool break_anywhere, std::string_view features,
    std::string_view variations, float width) {
  auto con = [&](std::string_view t) {
    return layout_inner(t, size, max_width, align, line_height, italic, family, weight, underline,
                        strikethrough, letter_spacing, word_spacing, break_anywhere, features,
                        variations, width);
  };
  PlainLayout full = con(text);
  if (!max_lines || *max_lines < 1 || full.line_count() <= *max_lines) return full;
  const std::size_t m = *max_lines;

  const std::size_t corte =
      detail::frontera_anterior(text, static_cast<std::size_t>(full.lines()[m - 1].text_end));
  std::string_view candidato = text.substr(0, detail::sin_blancos_finales(text, corte));

  // Laid out on its own the cut may still need more lines (the engine breaks
  // the end of a text differently), so it is shortened like an ellipsis one.
  std::string con_elipsis;
  auto probar = [&](std::size_t n) {
    if (!ellipsis) return con(candidato.substr(0, n));
    con_elipsis.assign(candidato.substr(0, n));
    con_elipsis += "\xE2\x80\xA6";
    return con(con_elipsis);
  };
  // The candidate without its last character and then its trailing white space.
  auto acortar = [&](std::size_t n) {
    return detail::sin_blancos_finales(candidato, detail::inicio_del_ultimo(candidato, n));
  };
  std::size_t n = candidato.size();
  for (int paso = 0; paso < PASOS_DE_ELIPSIS; ++paso) {
    PlainLayout l = probar(n);
    if (n == 0 || l.line_count() <= m) return l;
    n = acortar(n);
  }
  // Still too long: a run of characters that take no room (combining marks,
  // say) would cost one layout each, so the remaining prefixes are searched
  // by halves. Shorter prefixes never need more lines.
  std::vector<std::size_t> cortes{n};
  while (cortes.back() > 0) cortes.push_back(acortar(cortes.back()));
  std::size_t lo = 0, hi = cortes.size() - 1;  // the empty prefix always ends the search
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (probar(cortes[mid]).line_count() <= m)
      hi = mid;
    else
      lo = mid + 1;
  }
  return probar(cortes[lo]);
}

BrushedLayout Typesetter::layout_runs(std::string_view text, float size, RunBrush default_brush,
                                      std::span<const BrushRun> runs, TextAlign align,
                                      float line_height, float weight, bool underline,
                                      bool strikethrough, std::optional<std::string_view> family) {
  detail::Peticion p;
  p.text = text;
  p.base = impl_->base(size, line_height, weight, false, family, underline, strikethrough);
  p.brush = default_brush;
  p.runs = runs;
  p.align = align;
  return como<BrushedLayout>(impl_->construir(p, true));
}

BrushedLayout Typesetter::layout_spans(std::string_view text, float size, RunBrush default_brush,
                                       float weight, float line_height, bool italic,
                                       std::optional<std::string_view> family, bool underline,
                                       bool strikethrough, std::span<const TextSpan> spans,
                                       std::optional<float> max_width, TextAlign align) {
  detail::Peticion p;
  p.text = text;
  p.base = impl_->base(size, line_height, weight, italic, family, underline, strikethrough);
  p.brush = default_brush;
  p.spans = spans;
  p.max_width = max_width;
  p.align = align;
  return como<BrushedLayout>(impl_->construir(p, true));
}

}  // namespace quorvel_text
