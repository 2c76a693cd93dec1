/*
 * Turns layout requests into layouts. Each plain request becomes a cache key and an engine
 * request, and layout_inner returns the cached layout if there is one; otherwise it builds the
 * layout with the typesetter's own engine and stores it. anticipar builds many missing plain
 * layouts at once on a crew of helper threads, each with its own engine, then stores them from the
 * caller's thread. layout_clamped fits text into a line limit by laying out ever shorter prefixes
 * through the same cache. Brushed layouts always go to the engine, and registering a font resets
 * the engine, drops the crew, empties the cache and rereads the family list.
 */
#include "quorvel-text/typesetter.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "construir.hpp"
#include "fuentes.hpp"
#include "unicode/ascii.hpp"
#include "utf8.hpp"

namespace quorvel_text {

namespace {

// Helper threads for laying out many texts at once, each with an engine of its own made on the
// thread; the engines live as long as the crew. A round ends when its last task is done, whether
// or not every helper woke for it.
class Cuadrilla {
 public:
  using Tarea = std::function<void(detail::Motor&, std::size_t)>;

  // Each helper thread waits in bucle until a round or the end is announced.
  explicit Cuadrilla(unsigned ayudantes) {
    for (unsigned i = 0; i < ayudantes; ++i) hilos_.emplace_back([this] { bucle(); });
  }
  ~Cuadrilla() {
    {
      // fin_ is set under the lock so that no helper can check it and then sleep through the
      // notification.
      std::lock_guard l(m_);
      fin_ = true;
    }
    cv_.notify_all();
    // Joins every helper; each one returns from bucle once it sees fin_.
    for (auto& h : hilos_) h.join();
  }
  Cuadrilla(const Cuadrilla&) = delete;
  Cuadrilla& operator=(const Cuadrilla&) = delete;

  std::size_t ayudantes() const { return hilos_.size(); }

  // Calls tarea(engine, i) for every i below n, on the helpers and on the caller with `propio`;
  // returns once every call is done.
  void repartir(std::size_t n, const Tarea& tarea, detail::Motor& propio) {
    // Shared, so a helper that picks up the round late still holds valid counters after repartir
    // has returned.
    auto ronda = std::make_shared<Ronda>(tarea, n);
    {
      std::lock_guard l(m_);
      // Published under the lock; helpers look for a round that differs from the last one they
      // saw.
      ronda_ = ronda;
    }
    cv_.notify_all();
    // The caller takes tasks too, with its own engine, so the round finishes even if no helper
    // wakes.
    trabajar(*ronda, propio);
    std::unique_lock l(m_);
    // Waits for the tasks, not for the helpers: a helper still holding the round afterwards finds
    // no index left and never calls the task, which refers to the caller's object.
    hecho_.wait(l, [&] { return ronda->hechas.load() == n; });
    // Dropped, so a helper that wakes later finds no round and goes on waiting.
    ronda_.reset();
  }

 private:
  struct Ronda {
    Ronda(const Tarea& t, std::size_t n) : tarea(t), total(n) {}
    const Tarea& tarea;  // only read while a task is left, so while its caller waits
    const std::size_t total;
    // siguiente hands out indices and hechas counts finished calls; each fetch_add on siguiente
    // claims a distinct index.
    std::atomic<std::size_t> siguiente{0}, hechas{0};
  };

  void trabajar(Ronda& r, detail::Motor& motor) {
    for (std::size_t i = r.siguiente.fetch_add(1); i < r.total; i = r.siguiente.fetch_add(1)) {
      r.tarea(motor, i);
      // Only the thread that finishes the last task notifies, and it takes the lock first so the
      // caller cannot be between checking hechas and starting to wait.
      if (r.hechas.fetch_add(1) + 1 == r.total) {
        std::lock_guard l(m_);
        hecho_.notify_all();
      }
    }
  }
  void bucle() {
    // The engine is made on this helper's own thread the first time it has work, and it lives
    // until the helper returns.
    std::optional<detail::Motor> motor;
    std::shared_ptr<Ronda> vista;
    std::unique_lock l(m_);
    for (;;) {
      // vista, the round last worked on, keeps a helper from taking the same round twice; fin_ is
      // checked before any pending round.
      cv_.wait(l, [&] { return fin_ || (ronda_ && ronda_ != vista); });
      if (fin_) return;
      vista = ronda_;
      // The lock is released while working, so other helpers and the caller can take it.
      l.unlock();
      if (!motor) motor.emplace();
      trabajar(*vista, *motor);
      l.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_, hecho_;
  bool fin_ = false;
  std::shared_ptr<Ronda> ronda_;
  std::vector<std::thread> hilos_;
};

}  // namespace

// State behind a Typesetter; its motor runs on the calling thread, also during anticipar.
struct TypesetterImpl {
  detail::Motor motor;
  // Made on the first call of `anticipar` that needs it; gone when fonts change.
  std::unique_ptr<Cuadrilla> cuadrilla;
  ShapeCache cache;
  std::string pila_monoespaciada;
  std::vector<std::string> familias;  // sorted, without repeats
  // Counts layouts built by an engine, both here and in anticipar; cache hits are not counted.
  uint64_t construidas = 0;
  // Gives the font context a pointer back to this object, so font registration can reset the
  // engine, crew, cache and family list.
  FontContext font_context{this};

  // The family handed to the engine for a whole text.
  std::optional<std::string_view> familia(std::optional<std::string_view> f) const {
    // Only the exact, case-sensitive name Liberation Mono is widened to the monospace stack, e.g.
    // Liberation Mono, Y Nerd Font Mono; other names pass through unchanged.
    if (f && *f == "Liberation Mono") return std::string_view(pila_monoespaciada);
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

  // Every engine build made through the impl is counted.
  TextLayout construir(const detail::Peticion& p, bool brushed) {
    ++construidas;
    return motor.construir(p, brushed);
  }
};

namespace {

template <class L>
L como(TextLayout&& t) {
  // L is default-constructed and then its TextLayout part is replaced, so any members L adds keep
  // their defaults.
  L out;
  static_cast<TextLayout&>(out) = std::move(t);
  return out;
}

// Keys compare floats by bit pattern, so 0.0 and -0.0 are different keys, and a NaN matches a NaN
// with the same bits.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// How many characters the ellipsis loop drops one at a time before it
// searches by halves.
constexpr int PASOS_DE_ELIPSIS = 64;

// Sorts and drops repeats; e.g. {b, a, b} becomes {a, b}.
std::vector<std::string> ordenadas(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

std::string elegir_pila_monoespaciada(std::span<const std::string> familias) {
  // A lower rank is preferred: names ending in Nerd Font Mono first, then names ending in Nerd
  // Font, then any other name containing Nerd Font.
  auto rango = [](std::string_view n) {
    if (n.ends_with("Nerd Font Mono")) return 0;
    if (n.ends_with("Nerd Font")) return 1;
    return 2;
  };
  std::vector<std::string_view> nerd;
  for (const auto& f : familias)
    if (f.find("Nerd Font") != std::string::npos) nerd.push_back(f);
  // With no such family, the stack is just Liberation Mono.
  if (nerd.empty()) return "Liberation Mono";
  std::stable_sort(nerd.begin(), nerd.end(), [&](std::string_view a, std::string_view b) {
    const int ra = rango(a), rb = rango(b);
    return ra != rb ? ra < rb : a < b;
  });
  // Ties in rank go to the alphabetically first name; e.g. X Nerd Font and Y Nerd Font Mono give
  // Liberation Mono, Y Nerd Font Mono.
  return "Liberation Mono, " + std::string(nerd.front());
}

// False once the process configuration has been built, as pedir_solo_fuentes_propias reports.
bool usar_solo_fuentes_propias() { return detail::pedir_solo_fuentes_propias(); }

// A copy of the owner's sorted list.
std::vector<std::string> FontContext::families() const { return owner_->familias; }

std::vector<std::string> FontContext::register_font(std::span<const unsigned char> bytes) {
  auto familias = detail::registrar_en_memoria("registrada", bytes);
  // Bytes that yield no family change nothing here.
  if (!familias.empty()) {
    owner_->motor.fuentes_cambiadas();
    owner_->cuadrilla.reset();  // its engines know the old fonts
    owner_->cache.clear();
    // Reread from the process configuration, which now includes the new font.
    owner_->familias = ordenadas(detail::nombres_de_familias());
  }
  return familias;
}

Typesetter::Typesetter() : impl_(std::make_unique<TypesetterImpl>()) {
  // The monospace stack is chosen once, here, from the families known at construction.
  impl_->familias = ordenadas(detail::nombres_de_familias());
  impl_->pila_monoespaciada = elegir_pila_monoespaciada(impl_->familias);
}
Typesetter::~Typesetter() = default;
// A moved-from Typesetter holds no impl and must not be used for layout.
Typesetter::Typesetter(Typesetter&&) noexcept = default;
Typesetter& Typesetter::operator=(Typesetter&&) noexcept = default;

bool Typesetter::hay_familia(std::string_view family) {
  // A case-insensitive match for ASCII letters only, scanning the sorted list in order.
  for (const auto& f : impl_->familias)
    if (unicode::ascii_equal_ignoring_case(f, family)) return true;
  return false;
}

std::vector<std::string> Typesetter::familias_disponibles() { return impl_->familias; }

// Asks the process configuration each time rather than this typesetter's family list.
bool Typesetter::hay_fuente_de_emoji() { return detail::hay_fuente_emoji(); }

FontContext& Typesetter::font_context_mut() {
  // The cache is emptied before mutable access is handed out, because the caller may change fonts
  // through it.
  impl_->cache.clear();
  return impl_->font_context;
}

const std::string& Typesetter::pila_monoespaciada() const { return impl_->pila_monoespaciada; }
uint64_t Typesetter::maquetas_construidas() const { return impl_->construidas; }
const ShapeCache& Typesetter::cache() const { return impl_->cache; }

PlainLayout Typesetter::layout(std::string_view text, float size, std::optional<float> max_width,
                               TextAlign align, float line_height, bool italic,
                               std::optional<std::string_view> family, float weight, bool underline,
                               bool strikethrough, float letter_spacing, float word_spacing) {
  // Fields not named here keep Encargo's defaults.
  return layout_inner({.text = text,
                       .size = size,
                       .max_width = max_width,
                       .align = align,
                       .line_height = line_height,
                       .italic = italic,
                       .family = family,
                       .weight = weight,
                       .underline = underline,
                       .strikethrough = strikethrough,
                       .letter_spacing = letter_spacing,
                       .word_spacing = word_spacing});
}

namespace {

// The key borrows text, family, features and variations from e, so it must not outlive e's
// strings; the family is keyed as given, before the monospace mapping.
ShapeKeyRef clave_de(const Encargo& e) {
  ShapeKeyRef key;
  key.text = e.text;
  key.size = bits(e.size);
  if (e.max_width) key.max_width = bits(*e.max_width);
  key.align = e.align;
  key.line_height = bits(e.line_height);
  key.italic = e.italic;
  key.family = e.family;
  key.weight = bits(e.weight);
  key.underline = e.underline;
  key.strikethrough = e.strikethrough;
  key.letter_spacing = bits(e.letter_spacing);
  key.word_spacing = bits(e.word_spacing);
  key.break_anywhere = e.break_anywhere;
  key.features = e.features;
  key.variations = e.variations;
  key.width = bits(e.width);
  return key;
}

// The family goes through TypesetterImpl::familia, so Liberation Mono reaches the engine as the
// monospace stack.
detail::Peticion peticion_de(const TypesetterImpl& impl, const Encargo& e) {
  detail::Peticion p;
  p.text = e.text;
  p.base =
      impl.base(e.size, e.line_height, e.weight, e.italic, e.family, e.underline, e.strikethrough);
  p.base.letter_spacing = e.letter_spacing;
  p.base.word_spacing = e.word_spacing;
  p.base.break_anywhere = e.break_anywhere;
  p.base.features = e.features;
  p.base.variations = e.variations;
  p.base.width = e.width;
  p.max_width = e.max_width;
  p.align = e.align;
  return p;
}

}  // namespace

PlainLayout Typesetter::layout_inner(const Encargo& e) {
  const ShapeKeyRef key = clave_de(e);
  // A hit is a copy of the cached layout, moved out of the optional.
  if (auto hit = impl_->cache.get(key)) return std::move(*hit);
  auto out = como<PlainLayout>(impl_->construir(peticion_de(*impl_, e), false));
  // Only here does the key get owned copies of its strings.
  impl_->cache.insert(key.to_owned(), out);
  return out;
}

void Typesetter::anticipar(std::span<const Encargo> encargos, unsigned hilos) {
  // With one thread or none there are no helpers, so nothing is built ahead.
  if (hilos <= 1) return;
  // The missing layouts, each once, no more than the cache keeps for certain until they are used.
  std::vector<const Encargo*> faltan;
  // A local set with seed 0 that drops repeats within this call; its keys borrow from encargos.
  std::unordered_set<ShapeKeyRef, ShapeCache::Hash> vistos(encargos.size(), ShapeCache::Hash{0});
  for (const Encargo& e : encargos) {
    // Capped at CAPACITY/2 because that many inserts rotate the cache at most once, so every
    // layout built here is still in the current or previous map afterwards.
    if (faltan.size() >= ShapeCache::CAPACITY / 2) break;
    const ShapeKeyRef key = clave_de(e);
    // touch both finds a cached layout and moves it into the current generation, so it survives
    // the inserts below.
    if (impl_->cache.touch(key) || !vistos.insert(key).second) continue;
    faltan.push_back(&e);
  }
  // A few layouts are not worth waking the helpers for.
  if (faltan.size() < 4) return;
  // The caller counts as one of hilos, so hilos 4 means three helpers.
  const unsigned ayudantes = hilos - 1;
  // A crew of a different size is replaced; the old crew's destructor joins its helpers.
  if (!impl_->cuadrilla || impl_->cuadrilla->ayudantes() != ayudantes)
    impl_->cuadrilla = std::make_unique<Cuadrilla>(ayudantes);
  // One slot per task, so tasks write their results without locking.
  std::vector<TextLayout> hechos(faltan.size());
  // Tasks only read impl through this const reference; the cache and the counter are updated after
  // the round ends, on this thread.
  const TypesetterImpl& impl = *impl_;
  impl_->cuadrilla->repartir(
      faltan.size(),
      [&](detail::Motor& motor, std::size_t i) {
        hechos[i] = motor.construir(peticion_de(impl, *faltan[i]), false);
      },
      impl_->motor);
  impl_->construidas += faltan.size();
  // Keys are rebuilt from the requests because vistos holds only views.
  for (std::size_t i = 0; i < faltan.size(); ++i)
    impl_->cache.insert(clave_de(*faltan[i]).to_owned(), como<PlainLayout>(std::move(hechos[i])));
}

PlainLayout Typesetter::layout_clamped(
    std::string_view text, float size, std::optional<float> max_width, TextAlign align,
    float line_height, bool italic, std::optional<std::string_view> family, float weight,
    std::optional<std::size_t> max_lines, bool ellipsis, bool underline, bool strikethrough,
    float letter_spacing, float word_spacing, bool break_anywhere, std::string_view features,
    std::string_view variations, float width) {
  Encargo estilo{.text = text,
                 .size = size,
                 .max_width = max_width,
                 .align = align,
                 .line_height = line_height,
                 .italic = italic,
                 .family = family,
                 .weight = weight,
                 .underline = underline,
                 .strikethrough = strikethrough,
                 .letter_spacing = letter_spacing,
                 .word_spacing = word_spacing,
                 .break_anywhere = break_anywhere,
                 .features = features,
                 .variations = variations,
                 .width = width};
  auto con = [&](std::string_view t) {
    estilo.text = t;
    return layout_inner(estilo);
  };
  PlainLayout full = con(text);
  // With no limit, a limit of zero, or text that already fits, the full layout is returned.
  if (!max_lines || *max_lines < 1 || full.line_count() <= *max_lines) return full;
  const std::size_t m = *max_lines;

  // The offset of the end of the m-th line, passed through detail::frontera_anterior.
  const std::size_t corte =
      detail::frontera_anterior(text, static_cast<std::size_t>(full.lines()[m - 1].text_end));
  // Trailing white space is dropped before the cut is used.
  std::string_view candidato = text.substr(0, detail::sin_blancos_finales(text, corte));

  // Laid out on its own the cut may still need more lines (the engine breaks
  // the end of a text differently), so it is shortened like an ellipsis one.
  std::string con_elipsis;
  auto probar = [&](std::size_t n) {
    // The ellipsis text lives in con_elipsis, which is reused across probes; the cache copies it
    // when it stores a key.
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
  // Example: with m 2, if the candidate fits after three characters are dropped, this loop makes
  // four layouts.
  for (int paso = 0; paso < PASOS_DE_ELIPSIS; ++paso) {
    PlainLayout l = probar(n);
    // An empty prefix ends the loop even if it still takes more than m lines.
    if (n == 0 || l.line_count() <= m) return l;
    n = acortar(n);
  }
  // Still too long: a run of characters that take no room (combining marks,
  // say) would cost one layout each, so the remaining prefixes are searched
  // by halves. Shorter prefixes never need more lines.
  std::vector<std::size_t> cortes{n};
  while (cortes.back() > 0) cortes.push_back(acortar(cortes.back()));
  // cortes falls from n to 0, one character and its trailing white space per step; the search
  // finds the first entry that fits, which is the longest prefix that fits.
  std::size_t lo = 0, hi = cortes.size() - 1;  // the empty prefix always ends the search
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (probar(cortes[mid]).line_count() <= m)
      hi = mid;
    else
      lo = mid + 1;
  }
  // Lays out the chosen prefix through layout_inner once more.
  return probar(cortes[lo]);
}

BrushedLayout Typesetter::layout_runs(std::string_view text, float size, RunBrush default_brush,
                                      std::span<const BrushRun> runs, TextAlign align,
                                      float line_height, float weight, bool underline,
                                      bool strikethrough, std::optional<std::string_view> family) {
  // Not cached: brushed layouts always go to the engine; italic is off and max_width is left
  // unassigned.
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
  // Like layout_runs, but with spans, italic and a wrap width; it is also built without the cache.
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
