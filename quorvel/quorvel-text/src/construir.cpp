#include "construir.hpp"

#include <hb.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>
#include <pango/pangoft2.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fuentes.hpp"
#include "layout_access.hpp"
#include "quorvel-text/emoji.hpp"
#include "utf8.hpp"

namespace quorvel_text::detail {

namespace {

// Bounds that keep every length representable in Pango units (int, 1/1024 px).
constexpr double MAXIMO_PX = 1 << 20;
// Sizes and spacings beyond these are clamped: the engine sums them in int.
constexpr float MAXIMA_TALLA = 4096;
constexpr float MAXIMO_ESPACIADO = 4096;
// Past this many fonts the per-typesetter font tables start again.
constexpr std::size_t MAXIMO_FUENTES = 256;

int unidades(double px) {
  if (!std::isfinite(px)) return 0;
  px = std::max(-MAXIMO_PX, std::min(MAXIMO_PX, px));
  return static_cast<int>(std::lround(px * PANGO_SCALE));
}

float px(int64_t unidades_pango) {
  return static_cast<float>(static_cast<double>(unidades_pango) / PANGO_SCALE);
}

float espaciado_valido(float v) {
  return std::isfinite(v) ? std::max(-MAXIMO_ESPACIADO, std::min(MAXIMO_ESPACIADO, v)) : 0.0f;
}

// A font size the engine can set, or none (nothing is laid out then).
std::optional<float> talla(float s) {
  if (!std::isfinite(s) || s * PANGO_SCALE < 1.0f) return std::nullopt;
  return std::min(s, MAXIMA_TALLA);
}

int peso_pango(float w) {
  if (!std::isfinite(w)) return PANGO_WEIGHT_NORMAL;
  return static_cast<int>(std::lround(std::max(1.0f, std::min(1000.0f, w))));
}

PangoStretch estiramiento(float pct) {
  static constexpr float PASOS[] = {50, 62.5f, 75, 87.5f, 100, 112.5f, 125, 150, 200};
  int mejor = 4;
  float distancia = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 9; ++i) {
    const float d = std::fabs(pct - PASOS[i]);
    if (d < distancia) {
      distancia = d;
      mejor = i;
    }
  }
  return static_cast<PangoStretch>(mejor);
}

std::string_view recortar(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

void insertar(PangoAttrList* lista, PangoAttribute* a, uint64_t start, uint64_t end) {
  a->start_index = static_cast<guint>(start);
  a->end_index = end >= G_MAXUINT ? G_MAXUINT : static_cast<guint>(end);
  pango_attr_list_insert(lista, a);
}

// The brush of run i is recorded as a foreground colour whose channels carry i.
PangoAttribute* pincel(uint32_t indice) {
  return pango_attr_foreground_new(static_cast<guint16>(indice & 0xFFFF),
                                   static_cast<guint16>(indice >> 16), 0);
}

void espaciado(PangoAttrList* lista, std::string_view text, float letter, float word) {
  const int l = unidades(espaciado_valido(letter));
  const int w = unidades(espaciado_valido(word));
  if (l == 0 && w == 0) return;
  // Word spacing widens each word separator by letting it carry more letter spacing.
  std::size_t inicio = 0;
  int actual = l;
  auto cerrar = [&](std::size_t fin) {
    if (fin > inicio && actual != 0)
      insertar(lista, pango_attr_letter_spacing_new(actual), inicio, fin);
    inicio = fin;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decodificar(text, i);
    const int v = (d.valido && es_separador_de_palabras(d.cp)) ? l + w : l;
    if (v != actual) {
      cerrar(i);
      actual = v;
    }
    i += d.len;
  }
  cerrar(text.size());
}

// Characters per engine item inside a word that has no break opportunity.
constexpr int TROZO_DE_PALABRA = 16;

// Breaking a long word anywhere makes the engine scan the rest of the word's
// item for every line it fills, which is quadratic in the word. Cutting such
// words into items of a few dozen characters keeps every scan short; the
// cuts lie on character-cluster boundaries and only lose kerning across them.
void trocear_palabras_largas(PangoAttrList* lista, std::string_view text, PangoLanguage* idioma) {
  std::size_t sin_blanco = 0, mayor = 0;
  for (const char c : text) {
    sin_blanco = (c == ' ' || c == '\n') ? 0 : sin_blanco + 1;
    mayor = std::max(mayor, sin_blanco);
  }
  if (mayor <= static_cast<std::size_t>(TROZO_DE_PALABRA)) return;

  const auto caracteres =
      static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  std::vector<PangoLogAttr> attrs(caracteres + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, idioma, attrs.data(),
                      static_cast<int>(attrs.size()));
  // Every second piece of a word carries a no-op attribute: item boundaries
  // fall at the pieces' edges, never at the word's own edges (an item
  // boundary at a break keeps the engine from justifying that line).
  std::size_t byte = 0, corte = 0;
  int grafemas = 0;
  bool marcar = false;
  for (std::size_t ch = 0; ch < caracteres; ++ch) {
    if (attrs[ch].is_line_break) {
      grafemas = 0;
      marcar = false;
    }
    if (attrs[ch].is_cursor_position && ++grafemas > TROZO_DE_PALABRA) {
      if (marcar) insertar(lista, pango_attr_fallback_new(TRUE), corte, byte);
      marcar = !marcar;
      corte = byte;
      grafemas = 1;
    }
    byte += decodificar(text, byte).len;
  }
}

// Where a line may break inside a grapheme (a combining mark right after a
// space is one such place), as the grapheme's start and the end of the
// character after the break. Only texts with bytes past ASCII hold any.
std::vector<std::pair<std::size_t, std::size_t>> cortes_en_grafemas(std::string_view text,
                                                                    PangoLanguage* idioma) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) return out;
  const auto caracteres =
      static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  std::vector<PangoLogAttr> attrs(caracteres + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, idioma, attrs.data(),
                      static_cast<int>(attrs.size()));
  std::size_t byte = 0, grafema = 0;  // where the current grapheme starts
  for (std::size_t ch = 0; ch < caracteres; ++ch) {
    if (attrs[ch].is_cursor_position) grafema = byte;
    if (attrs[ch].is_line_break && !attrs[ch].is_cursor_position) {
      std::size_t fin = byte, sig = ch;
      while (sig < caracteres && (sig == ch || !attrs[sig].is_cursor_position)) {
        fin += decodificar(text, fin).len;
        ++sig;
      }
      out.emplace_back(grafema, fin);
    }
    byte += decodificar(text, byte).len;
  }
  return out;
}

// The engine's character wrapping aborts when a line may break inside a
// grapheme: no character there can start a line. Breaks inside graphemes are
// turned off.
void sin_cortes_en_grafemas(PangoAttrList* lista, std::string_view text, PangoLanguage* idioma) {
  for (const auto& [inicio, fin] : cortes_en_grafemas(text, idioma))
    insertar(lista, pango_attr_allow_breaks_new(FALSE), inicio, fin);
}

std::string variaciones(std::string_view css, float width) {
  std::string v(recortar(css));
  if (v == "normal") v.clear();
  if (std::isfinite(width) && std::fabs(width - 100.0f) > 0.01f && width > 0) {
    // Fonts with a width axis get the exact percentage.
    if (!v.empty()) v += ',';
    v += "wdth=" + std::to_string(width);
  }
  return v;
}

}  // namespace

std::string familias_para_pango(std::string_view css) {
  std::string out;
  std::size_t i = 0;
  while (i <= css.size()) {
    // One comma-separated entry, commas inside quotes included in the name.
    std::string nombre;
    char comilla = 0;
    std::size_t j = i;
    for (; j < css.size(); ++j) {
      const char c = css[j];
      if (comilla) {
        if (c == comilla)
          comilla = 0;
        else
          nombre += c;
      } else if (c == '"' || c == '\'') {
        comilla = c;
      } else if (c == ',') {
        break;
      } else {
        nombre += c;
      }
    }
    const std::string_view n = recortar(nombre);
    if (!n.empty()) {
      if (!out.empty()) out += ',';
      out += n;
    }
    i = j + 1;
  }
  return out;
}

// What the one-line shortcut keeps between layouts. Its context itemizes with the text's font
// description as its own; everything kept names the engine's fonts, held by `fuentes`.
struct Atajo {
  // The line's logical top and height, its baseline and the layout's height, in engine units.
  struct Metricas {
    int top = 0, height = 0, baseline = 0, alto = 0;
  };
  // The item of a text in one style and script, and the characters seen in such an item: the
  // engine picks a font for each character alone (spaces take their neighbours'), so a text of
  // those characters is that item too.
  struct Itemizado {
    PangoAnalysis analisis{};
    std::bitset<256> vistos;
  };

  GObjectHolder<PangoContext> contexto;
  AttrListHolder sin_atributos{pango_attr_list_new()};
  std::unordered_map<PangoFont*, GObjectHolder<PangoFont>> fuentes;
  std::unordered_map<std::string, Itemizado> itemizados;    // per style and script
  std::map<std::pair<PangoFont*, int>, Metricas> metricas;  // per font and line height
  // The font and line height of a text that found no metrics yet: its layout by the engine
  // gives them.
  std::optional<std::pair<PangoFont*, int>> pendiente;

  void olvidar() {
    itemizados.clear();
    metricas.clear();
    fuentes.clear();
    pendiente.reset();
  }
};

Motor::Motor(bool atajo) : mapa_(pango_ft2_font_map_new()) {
  const auto& config = configuracion_fuentes();
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(mapa_.get()), config.config);
  if (atajo) atajo_ = std::make_unique<Atajo>();
  for (auto* c : {&plano_, &pincel_, atajo_ ? &atajo_->contexto : nullptr}) {
    if (!c) continue;
    c->reset(pango_font_map_create_context(mapa_.get()));
    pango_context_set_round_glyph_positions(c->get(), TRUE);
    const FontDescriptionHolder d(pango_font_description_new());
    pango_font_description_set_family_static(d.get(), "sans-serif");
    pango_font_description_set_absolute_size(d.get(), 16 * PANGO_SCALE);
    pango_context_set_font_description(c->get(), d.get());
  }
}

Motor::~Motor() = default;

void Motor::fuentes_cambiadas() {
  fuentes_.clear();
  palabras_.clear();
  if (atajo_) {
    atajo_->olvidar();
    pango_context_changed(atajo_->contexto.get());
  }
  pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(mapa_.get()));
  pango_context_changed(plano_.get());
  pango_context_changed(pincel_.get());
}

std::shared_ptr<const LayoutFont> Motor::fuente(PangoFont* f) {
  if (auto it = fuentes_.find(f); it != fuentes_.end()) return it->second.fuente;
  if (fuentes_.size() >= MAXIMO_FUENTES) {
    // Every size and variation is a font of its own, and the engine keeps
    // what it loaded for them: start both caches again. Layouts keep theirs.
    fuentes_.clear();
    if (atajo_) atajo_->olvidar();
    pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(mapa_.get()));
  }

  auto lf = std::make_shared<LayoutFont>();
  if (f && PANGO_IS_FC_FONT(f)) {
    FcPattern* pat = pango_fc_font_get_pattern(PANGO_FC_FONT(f));
    FcChar8* s = nullptr;
    if (FcPatternGetString(pat, FC_FILE, 0, &s) == FcResultMatch && s)
      lf->file = archivo_de_fuente(reinterpret_cast<const char*>(s));
    if (FcPatternGetString(pat, FC_FAMILY, 0, &s) == FcResultMatch && s)
      lf->family = reinterpret_cast<const char*>(s);
    int index = 0;
    if (FcPatternGetInteger(pat, FC_INDEX, 0, &index) == FcResultMatch && index > 0)
      lf->index =
          static_cast<uint32_t>(index) & 0xFFFF;  // the upper bits name a variation instance
    double pixel = 0;
    if (FcPatternGetDouble(pat, FC_PIXEL_SIZE, 0, &pixel) == FcResultMatch && std::isfinite(pixel))
      lf->size = static_cast<float>(std::min<double>(pixel, MAXIMA_TALLA));
    FcMatrix* m = nullptr;
    if (FcPatternGetMatrix(pat, FC_MATRIX, 0, &m) == FcResultMatch && m &&
        (m->xx != 1 || m->xy != 0 || m->yx != 0 || m->yy != 1) && std::isfinite(m->xx) &&
        std::isfinite(m->xy) && std::isfinite(m->yx) && std::isfinite(m->yy)) {
      // Fontconfig's matrix works with y up; layouts have y down.
      lf->synthetic_transform =
          std::array<float, 4>{static_cast<float>(m->xx), static_cast<float>(-m->yx),
                               static_cast<float>(-m->xy), static_cast<float>(m->yy)};
    }
    FcBool negrita = FcFalse;
    if (FcPatternGetBool(pat, FC_EMBOLDEN, 0, &negrita) == FcResultMatch)
      lf->synthetic_bold = negrita == FcTrue;
  }
  if (f) {
    if (hb_font_t* hb = pango_font_get_hb_font(f)) {
      unsigned int n = 0;
      const int* coords = hb_font_get_var_coords_normalized(hb, &n);
      for (unsigned int i = 0; coords && i < n; ++i)
        lf->normalized_coords.push_back(static_cast<int16_t>(std::clamp(coords[i], -16384, 16384)));
    }
    if (const FontMetricsHolder m{pango_font_get_metrics(f, nullptr)}) {
      lf->underline_offset = px(pango_font_metrics_get_underline_position(m.get()));
      lf->underline_size = px(pango_font_metrics_get_underline_thickness(m.get()));
      lf->strikeout_offset = px(pango_font_metrics_get_strikethrough_position(m.get()));
      lf->strikeout_size = px(pango_font_metrics_get_strikethrough_thickness(m.get()));
    }
  }
  std::shared_ptr<const LayoutFont> out = std::move(lf);
  GObjectHolder<PangoFont> referencia(f ? PANGO_FONT(g_object_ref(f)) : nullptr);
  fuentes_.emplace(f, FuenteVista{std::move(referencia), out});
  return out;
}

namespace {

// A piece of text laid out at once is kept short enough that its widest
// unbroken line and its total height stay far below what int Pango units
// hold (about 2.1 million px); longer texts are laid out piece by piece.
constexpr double LIMITE_DE_TROZO_PX = 1 << 20;
// Taken as the widest advance per UTF-8 byte, in font sizes, and as the
// tallest line, for fonts whose lines are taller than the line height asks.
constexpr double AVANCE_POR_BYTE = 2;
constexpr double ALTO_DE_LINEA = 2;
constexpr std::size_t MINIMO_TROZO = 16;

// True when a paragraph separator ends right before byte i (0 < i).
bool fin_de_parrafo(std::string_view t, std::size_t i) {
  const char c = t[i - 1];
  if (c == '\n') return true;
  if (c == '\r') return i >= t.size() || t[i] != '\n';
  return i >= 3 && t.substr(i - 3, 3) == "\xE2\x80\xA9";
}

// Where the piece that starts at `desde` ends, at most `presupuesto` bytes
// on: after the last paragraph separator within reach, else after the last
// blank not far back, else at the last grapheme boundary, else at the last
// character boundary (a single cluster longer than a piece).
std::size_t fin_de_trozo(std::string_view t, std::size_t desde, std::size_t presupuesto) {
  if (t.size() - desde <= presupuesto) return t.size();
  const std::size_t limite = desde + presupuesto;
  for (std::size_t i = limite; i > desde; --i)
    if (fin_de_parrafo(t, i)) return i;
  for (std::size_t i = limite; i > desde && limite - i < presupuesto / 4; --i)
    if (t[i - 1] == ' ') return i;

  const std::size_t a = frontera_anterior(t, limite - std::min<std::size_t>(presupuesto / 2, 1024));
  const std::size_t b = frontera_anterior(t, std::min(t.size(), limite + 64));
  const std::string_view ventana = t.substr(a, b - a);
  const auto caracteres =
      static_cast<std::size_t>(g_utf8_strlen(ventana.data(), static_cast<gssize>(ventana.size())));
  std::vector<PangoLogAttr> attrs(caracteres + 1);
  pango_get_log_attrs(ventana.data(), static_cast<int>(ventana.size()), -1, nullptr, attrs.data(),
                      static_cast<int>(attrs.size()));
  std::size_t mejor = 0;
  // The first characters of the window lack their context: skip them.
  for (std::size_t ch = 0, byte = a; ch < caracteres && byte <= limite; ++ch) {
    if (ch >= 8 && attrs[ch].is_cursor_position && byte > desde) mejor = byte;
    byte += decodificar(t, byte).len;
  }
  if (mejor > desde) return mejor;
  const std::size_t c = frontera_anterior(t, limite);
  return c > desde ? c : limite;
}

int64_t desplazamiento(TextAlign align, bool rtl, int64_t ancho_de_alineado, int64_t ancho) {
  if (ancho_de_alineado == 0) return 0;
  if (align == TextAlign::Center) {
    int64_t x = (ancho_de_alineado - ancho) / 2;
    if (((ancho_de_alineado | ancho) & (PANGO_SCALE - 1)) == 0)
      x = (x + PANGO_SCALE / 2) & ~int64_t(PANGO_SCALE - 1);
    return x;
  }
  const bool derecha = (align == TextAlign::End) != rtl;
  return derecha ? ancho_de_alineado - ancho : 0;
}

void mover_linea(TextLayout& l, std::size_t i, float dx, float dy) {
  LayoutAccess acc{l};
  LayoutLine& ln = acc.lines()[i];
  ln.x += dx;
  ln.top += dy;
  ln.baseline += dy;
  for (uint32_t r = ln.first_run; r < ln.first_run + ln.run_count; ++r) {
    GlyphRunInfo& run = acc.runs()[r];
    run.offset += dx;
    run.baseline += dy;
    for (uint32_t g = run.first_glyph; g < run.first_glyph + run.glyph_count; ++g) {
      acc.glyphs()[g].x += dx;
      acc.glyphs()[g].y += dy;
    }
    for (uint32_t c = run.first_cluster; c < run.first_cluster + run.cluster_count; ++c)
      acc.clusters()[c].x += dx;
  }
}

}  // namespace

// What the pieces of one layout share.
struct Trabajo {
  explicit Trabajo(const Peticion& peticion) : p(peticion) {}
  const Peticion& p;
  bool brushed = false;
  std::string_view text;
  float size = 16;
  std::optional<float> max_width;  // already checked
  std::vector<RunBrush> pinceles;
  std::vector<uint32_t> pincel_de_run, pincel_de_span;
  std::vector<RangoEmoji> emoji;
  bool con_familias = false;
  // Words broken anywhere whose inner lines we break ourselves (start, end
  // without trailing white space), and per byte whether a grapheme starts
  // there (GRAFEMA) and a line may (CORTE).
  std::vector<std::pair<std::size_t, std::size_t>> largas;
  std::vector<uint8_t> bordes;
  // Breaking anywhere, where the text's lines may break inside a grapheme
  // (as `cortes_en_grafemas` gives them, in order); each such place becomes
  // an attribute.
  std::vector<std::pair<std::size_t, std::size_t>> cortes;
};

// Per line, what aligning pieces afresh needs.
struct LineaPango {
  int64_t ancho = 0;  // logical width, Pango units
  bool rtl = false;
};

namespace {

// Places each line as the engine aligns lines within `ancho` (Pango units).
void alinear_lineas(TextLayout& l, std::span<const LineaPango> lineas, TextAlign align,
                    int64_t ancho) {
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    const int64_t x = desplazamiento(align, lineas[i].rtl, ancho, lineas[i].ancho);
    mover_linea(l, i, px(x) - l.lines()[i].x, 0);
  }
}

}  // namespace

namespace {

// The engine tailors each paragraph's breaks by walking every break
// attribute of the layout and counting characters from the paragraph's start
// to it, and each line of a paragraph again over the attributes of what is
// left: with an attribute per place where a line could break inside a
// grapheme, that is cubic in a text full of such places. So a piece holding
// them is kept to at most this many paragraphs times places.
constexpr std::size_t CORTES_POR_TROZO = 64;

// Where the piece from `desde` ends, at `hasta` or before, so that its
// paragraphs times its places stay within `maximo`: at the last paragraph
// end that keeps to it, else, inside a paragraph that holds more places
// alone, before the grapheme of the first place past it.
std::size_t fin_por_cortes(const Trabajo& t, std::size_t desde, std::size_t hasta,
                           std::size_t maximo) {
  auto c = std::lower_bound(t.cortes.begin(), t.cortes.end(), desde,
                            [](const auto& corte, std::size_t d) { return corte.first < d; });
  if (c == t.cortes.end() || c->first >= hasta) return hasta;
  std::size_t parrafos = 1, cortes = 0, ultimo_fin = desde;
  for (std::size_t i = desde + 1; i <= hasta; ++i) {
    for (; c != t.cortes.end() && c->first < i; ++c) ++cortes;
    if (parrafos * cortes > maximo) {
      if (ultimo_fin > desde) return ultimo_fin;
      if ((c - 1)->first > desde) return (c - 1)->first;
    }
    if (i < hasta && fin_de_parrafo(t.text, i)) {
      ultimo_fin = i;
      ++parrafos;
    }
  }
  return hasta;
}

// Words of more characters than this, with no line break opportunity inside,
// are broken anywhere by our own walk over their cluster advances.
constexpr std::size_t PALABRA_LARGA = 64;
constexpr uint8_t GRAFEMA = 1, CORTE = 2;

// Letters of the scripts written right to left.
constexpr bool de_derecha_a_izquierda(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

// Breaking a word anywhere, the engine measures what is left of its item for
// every line it fills, and cutting the word into short items makes it shape
// thousands of them. A long word's lines but its last depend on nothing but
// the word: it never fits after other text, so it starts a line, and each
// line takes as many graphemes as fit. So the word is shaped once, in pieces
// of a whole line or more, and its lines are cut from that. The last line
// goes to the engine with what follows; the line before the word is laid out
// with enough of the word behind it that the engine breaks before it.
void buscar_palabras_largas(Trabajo& t, PangoLanguage* idioma) {
  std::size_t sin_blanco = 0, mayor = 0;
  for (const char c : t.text) {
    sin_blanco = (c == ' ' || c == '\n') ? 0 : sin_blanco + 1;
    mayor = std::max(mayor, sin_blanco);
  }
  if (mayor <= PALABRA_LARGA) return;

  const auto caracteres =
      static_cast<std::size_t>(g_utf8_strlen(t.text.data(), static_cast<gssize>(t.text.size())));
  std::vector<PangoLogAttr> attrs(caracteres + 1);
  pango_get_log_attrs(t.text.data(), static_cast<int>(t.text.size()), -1, idioma, attrs.data(),
                      static_cast<int>(attrs.size()));
  t.bordes.assign(t.text.size() + 1, 0);
  std::size_t byte = 0, inicio = 0, largo = 0;
  // A paragraph's direction is its first strong character's; lines of a
  // right-to-left paragraph are placed from the right, so they keep the
  // engine's breaking.
  PangoDirection direccion = PANGO_DIRECTION_NEUTRAL, al_empezar = PANGO_DIRECTION_NEUTRAL;
  for (std::size_t ch = 0; ch <= caracteres; ++ch) {
    const PangoLogAttr& a = attrs[ch];
    if (ch == caracteres || (a.is_line_break && a.is_cursor_position)) {
      const std::size_t fin = sin_blancos_finales(t.text, byte);
      if (largo > PALABRA_LARGA && fin > inicio && al_empezar != PANGO_DIRECTION_RTL)
        t.largas.emplace_back(inicio, fin);
      if (ch < caracteres && a.is_mandatory_break) direccion = PANGO_DIRECTION_NEUTRAL;
      inicio = byte;
      al_empezar = direccion;
      largo = 0;
    }
    if (ch == caracteres) break;
    const uint8_t len = decodificar(t.text, byte).len;
    if (direccion == PANGO_DIRECTION_NEUTRAL) {
      const auto c = static_cast<unsigned char>(t.text[byte]);
      const char32_t cp = decodificar(t.text, byte).cp;
      if (c < 0x80) {
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') direccion = PANGO_DIRECTION_LTR;
      } else if (de_derecha_a_izquierda(cp)) {
        direccion = PANGO_DIRECTION_RTL;
      } else if (g_unichar_isalpha(static_cast<gunichar>(cp))) {
        direccion = PANGO_DIRECTION_LTR;
      }
    }
    t.bordes[byte] = static_cast<uint8_t>((a.is_cursor_position ? GRAFEMA : 0) |
                                          (a.is_cursor_position && a.is_char_break ? CORTE : 0));
    ++largo;
    byte += len;
  }
}

}  // namespace

// A long word shaped on one line, in pieces cut at grapheme boundaries, and
// its clusters in order: where each one is, where its glyphs are, and the
// advance before it.
struct PalabraMedida {
  struct Cluster {
    uint32_t trozo = 0, run = 0, indice = 0;  // piece, run and cluster within the piece
    uint32_t primer_glifo = 0, fin_glifo = 0;
  };
  std::vector<TextLayout> trozos;
  std::vector<uint64_t> inicio_de_trozo;  // from the word's start
  std::vector<Cluster> clusters;
  std::vector<double> x;
  bool valida = true;  // every piece one line, left to right

  const LayoutCluster& cluster(std::size_t c) const {
    return trozos[clusters[c].trozo].clusters()[clusters[c].indice];
  }
  uint64_t inicio(std::size_t c) const {
    return inicio_de_trozo[clusters[c].trozo] + cluster(c).text_start;
  }
  uint64_t fin(std::size_t c) const {
    return inicio_de_trozo[clusters[c].trozo] + cluster(c).text_end;
  }
};

namespace {

// Measured words kept per typesetter, and the clusters they may hold in all.
constexpr std::size_t PALABRAS_GUARDADAS = 4;
constexpr std::size_t CLUSTERS_GUARDADOS = 1 << 18;

}  // namespace

std::shared_ptr<const PalabraMedida> Motor::medir_palabra(const Trabajo& t, std::size_t desde,
                                                          std::size_t fin,
                                                          std::size_t presupuesto) {
  // Everything the shaping of a plain layout's word depends on.
  const Peticion& p = t.p;
  const bool guardable = !t.brushed && p.runs.empty() && p.spans.empty();
  std::string clave;
  if (guardable) {
    const float numeros[] = {t.size, p.base.line_height, p.base.weight, p.base.width,
                             p.base.word_spacing};
    const bool banderas[] = {p.base.italic, p.base.underline, p.base.strikethrough,
                             p.base.family.has_value()};
    clave.append(reinterpret_cast<const char*>(numeros), sizeof numeros);
    clave.append(reinterpret_cast<const char*>(banderas), sizeof banderas);
    for (const std::string_view s : {p.base.family.value_or(std::string_view()), p.base.features,
                                     p.base.variations, t.text.substr(desde, fin - desde)}) {
      const uint64_t n = s.size();
      clave.append(reinterpret_cast<const char*>(&n), sizeof n);
      clave.append(s);
    }
    for (auto it = palabras_.begin(); it != palabras_.end(); ++it)
      if (it->clave == clave) {
        auto medida = it->medida;
        std::rotate(it, it + 1, palabras_.end());  // the most recent last
        return medida;
      }
  }

  auto m = std::make_shared<PalabraMedida>();
  m->x.push_back(0);
  const std::string_view palabra = t.text.substr(0, fin);
  std::vector<uint32_t> glifo;
  for (std::size_t pos = desde; pos < fin;) {
    const std::size_t hasta = fin_de_trozo(palabra, pos, presupuesto);
    TextLayout trozo;
    glifo.clear();
    construir_trozo(t, pos, hasta, trozo, nullptr, false, &glifo);
    const auto cl = trozo.clusters();
    // Right-to-left runs keep the engine's own breaking.
    if (trozo.line_count() != 1 || cl.empty() || glifo.size() != cl.size() ||
        std::any_of(trozo.runs().begin(), trozo.runs().end(),
                    [](const GlyphRunInfo& r) { return r.rtl; })) {
      m->valida = false;
      break;
    }
    const auto indice = static_cast<uint32_t>(m->trozos.size());
    for (uint32_t r = 0; r < trozo.runs().size(); ++r) {
      const GlyphRunInfo& run = trozo.runs()[r];
      const uint32_t fin_run = run.first_cluster + run.cluster_count;
      for (uint32_t c = run.first_cluster; c < fin_run; ++c) {
        const uint32_t g1 = c + 1 < fin_run ? glifo[c + 1] : run.first_glyph + run.glyph_count;
        m->clusters.push_back({indice, r, c, glifo[c], g1});
        m->x.push_back(m->x.back() + cl[c].advance);
      }
    }
    m->inicio_de_trozo.push_back(pos - desde);
    m->trozos.push_back(std::move(trozo));
    pos = hasta;
  }

  if (guardable && m->valida && m->clusters.size() <= CLUSTERS_GUARDADOS) {
    palabras_.push_back({std::move(clave), m});
    std::size_t total = 0;
    for (const auto& g : palabras_) total += g.medida->clusters.size();
    while (palabras_.size() > PALABRAS_GUARDADAS || total > CLUSTERS_GUARDADOS) {
      total -= palabras_.front().medida->clusters.size();
      palabras_.erase(palabras_.begin());
    }
  }
  return m;
}

namespace {

// One long word's lines being cut from its measure: what every line shares.
struct Particion {
  Particion(const Trabajo& trabajo, const PalabraMedida& medida, std::size_t inicio,
            TextLayout& out, std::vector<LineaPango>& info)
      : t(trabajo), m(medida), desde(inicio), acc{out}, lineas(info) {}

  const Trabajo& t;
  const PalabraMedida& m;
  const std::size_t desde;  // where the word starts in the text
  LayoutAccess acc;
  std::vector<LineaPango>& lineas;
  std::unordered_map<const LayoutFont*, uint32_t> fuentes;
  double y = 0;
  // Per cluster of the line being made: how far it and its glyphs move, and its added advance.
  std::vector<float> corre, corre_glifos, extra;

  uint8_t borde(std::size_t c) const { return t.bordes[desde + m.inicio(c)]; }
};

// Justified, the engine spreads a wrapped line's spare width between its
// clusters, in whole pixels, none before the first or after the last. Fills
// the shifts and added advances of clusters [a, b) as one line.
void repartir_sobrante(Particion& w, std::size_t a, std::size_t b) {
  const PalabraMedida& m = w.m;
  const std::vector<double>& x = m.x;
  w.corre.assign(b - a, 0);
  w.corre_glifos.assign(b - a, 0);
  w.extra.assign(b - a, 0);
  const int64_t sobra = unidades(*w.t.max_width) - std::llround((x[b] - x[a]) * PANGO_SCALE);
  if (w.t.p.align != TextAlign::Justify || sobra <= 0) return;
  auto hueco = [&](std::size_t c) { return m.cluster(c).advance > 0 && (w.borde(c) & GRAFEMA); };
  int64_t huecos = -1;
  std::size_t ultimo = b;
  for (std::size_t c = a; c < b; ++c)
    if (hueco(c)) {
      ++huecos;
      ultimo = c;
    }
  if (huecos <= 0) return;
  const bool entero = (sobra & (PANGO_SCALE - 1)) == 0;
  int64_t residuo = 0, sumado = 0;
  bool primero = true;
  for (std::size_t c = a; c < b; ++c) {
    w.corre[c - a] = w.corre_glifos[c - a] = px(sumado);
    if (!hueco(c)) continue;
    int64_t ajuste = sobra / huecos + residuo;
    if (entero) {
      const int64_t exacto = ajuste;
      ajuste = PANGO_UNITS_ROUND(ajuste);
      residuo = exacto - ajuste;
    }
    const int64_t izquierda = primero ? 0 : ajuste / 2;
    const int64_t derecha = c == ultimo ? 0 : ajuste - ajuste / 2;
    primero = false;
    w.corre_glifos[c - a] = px(sumado + izquierda);
    w.extra[c - a] = px(izquierda + derecha);
    sumado += izquierda + derecha;
  }
}

// The clusters from c0 of line `ln` (first cluster a, end b) that share one
// run of one piece, as a run of the line; returns where the next run starts.
std::size_t emitir_run(Particion& w, const LayoutLine& ln, std::size_t a, std::size_t b,
                       std::size_t c0) {
  const PalabraMedida& m = w.m;
  const std::vector<double>& x = m.x;
  LayoutAccess& acc = w.acc;
  const PalabraMedida::Cluster& k = m.clusters[c0];
  std::size_t c1 = c0 + 1;
  while (c1 < b && m.clusters[c1].trozo == k.trozo && m.clusters[c1].run == k.run) ++c1;
  const TextLayout& trozo = m.trozos[k.trozo];
  const GlyphRunInfo& r = trozo.runs()[k.run];
  const float dy = ln.baseline - trozo.lines()[0].baseline;
  GlyphRunInfo s = r;
  const LayoutFont* clave = trozo.fonts()[r.font].get();
  auto [f, nueva] = w.fuentes.try_emplace(clave, static_cast<uint32_t>(acc.fonts().size()));
  if (nueva) acc.fonts().push_back(trozo.fonts()[r.font]);
  s.font = f->second;
  s.offset = static_cast<float>(x[c0] - x[a]) + w.corre[c0 - a];
  s.baseline = ln.baseline;
  s.advance = 0;
  s.text_start = m.inicio(c0);
  s.text_end = m.fin(c1 - 1);
  s.first_glyph = static_cast<uint32_t>(acc.glyphs().size());
  s.first_cluster = static_cast<uint32_t>(acc.clusters().size());
  for (std::size_t c = c0; c < c1; ++c) {
    const LayoutCluster& origen = m.cluster(c);
    const float en_linea = static_cast<float>(x[c] - x[a]);
    const float dx = en_linea - origen.x;
    for (uint32_t g = m.clusters[c].primer_glifo; g < m.clusters[c].fin_glifo; ++g) {
      LayoutGlyph h = trozo.glyphs()[g];
      h.x += dx + w.corre_glifos[c - a];
      h.y += dy;
      acc.glyphs().push_back(h);
    }
    LayoutCluster d = origen;
    d.x = en_linea + w.corre[c - a];
    d.advance += w.extra[c - a];
    d.text_start = m.inicio(c);
    d.text_end = m.fin(c);
    s.advance += d.advance;
    acc.clusters().push_back(d);
  }
  s.glyph_count = static_cast<uint32_t>(acc.glyphs().size()) - s.first_glyph;
  s.cluster_count = static_cast<uint32_t>(c1 - c0);
  acc.runs().push_back(s);
  return c1;
}

// Clusters [a, b) as one line. Its height is that of the piece its first
// cluster comes from; glyphs keep their height above the baseline.
void emitir_linea(Particion& w, std::size_t a, std::size_t b) {
  const PalabraMedida& m = w.m;
  LayoutAccess& acc = w.acc;
  repartir_sobrante(w, a, b);
  const LayoutLine& ml = m.trozos[m.clusters[a].trozo].lines()[0];
  LayoutLine ln;
  ln.text_start = m.inicio(a);
  ln.text_end = m.fin(b - 1);
  ln.top = static_cast<float>(w.y);
  ln.height = ml.height;
  ln.baseline = ln.top + (ml.baseline - ml.top);
  float ancho = 0;
  for (std::size_t c = a; c < b; ++c) ancho += m.cluster(c).advance + w.extra[c - a];
  ln.full_width = ln.width = ancho;
  ln.first_run = static_cast<uint32_t>(acc.runs().size());
  for (std::size_t c0 = a; c0 < b;) c0 = emitir_run(w, ln, a, b, c0);
  ln.run_count = static_cast<uint32_t>(acc.runs().size()) - ln.first_run;
  acc.lines().push_back(ln);
  w.lineas.push_back(
      {static_cast<int64_t>(std::llround(static_cast<double>(ancho) * PANGO_SCALE)), false});
  acc.width() = std::max(acc.width(), ln.width);
  acc.full_width() = acc.width();
  w.y += ml.height;
  acc.height() = static_cast<float>(w.y);
}

// Where the line that starts at cluster `inicio` ends: as many clusters as
// fit, backing off to where a line may start; one cluster at least, and on to
// the next such place if none fits. The cluster count when no line can end
// inside the word.
std::size_t fin_de_linea(const Particion& w, std::size_t inicio) {
  const std::vector<double>& x = w.m.x;
  const std::size_t n = w.m.clusters.size();
  const double max = *w.t.max_width;
  std::size_t j = inicio + 1;
  while (j < n && x[j + 1] - x[inicio] <= max) ++j;
  std::size_t k = j;
  while (k > inicio + 1 && k < n && !(w.borde(k) & CORTE)) --k;
  if (k < n && !(w.borde(k) & CORTE)) {
    k = j;
    while (k < n && !(w.borde(k) & CORTE)) ++k;
  }
  return k;
}

}  // namespace

std::size_t Motor::partir_palabra(const Trabajo& t, std::size_t desde, std::size_t fin,
                                  std::size_t presupuesto, TextLayout& out,
                                  std::vector<LineaPango>& lineas, std::size_t& prefijo) {
  prefijo = desde;
  const std::shared_ptr<const PalabraMedida> medida = medir_palabra(t, desde, fin, presupuesto);
  const PalabraMedida& m = *medida;
  if (!m.valida) return desde;
  Particion w(t, m, desde, out, lineas);
  const std::vector<double>& x = m.x;
  const std::size_t n = m.clusters.size();
  for (std::size_t inicio = 0;;) {  // the current line's first cluster
    // What is left fits, or cannot be broken: the last line, the engine's.
    if (x[n] - x[inicio] <= *t.max_width) return desde + m.inicio(inicio);
    const std::size_t k = fin_de_linea(w, inicio);
    if (k >= n) return desde + m.inicio(inicio);
    if (w.acc.lines().empty()) prefijo = desde + m.fin(k);
    emitir_linea(w, inicio, k);
    inicio = k;
  }
}

namespace {

// The text, size and width bound the layout is made with: the text made
// valid UTF-8 in `propio` when it is not, the size one the engine can set.
void preparar_trabajo(Trabajo& t, bool brushed, float size, std::string& propio) {
  t.brushed = brushed;
  t.text = t.p.text;
  if (necesita_saneado(t.text)) {
    propio = saneado(t.text);
    t.text = propio;
  }
  t.size = size;
  // NaN or no bound at all: no wrapping; below zero: break at every opportunity.
  t.max_width = t.p.max_width;
  if (t.max_width && (std::isnan(*t.max_width) || *t.max_width >= MAXIMO_PX)) t.max_width.reset();
  if (t.max_width && *t.max_width < 0) t.max_width = 0.0f;
}

// Brush indices, in the order runs and spans are given; a skipped one has none.
void numerar_pinceles(Trabajo& t) {
  const Peticion& p = t.p;
  const uint64_t len = t.text.size();
  constexpr uint32_t NINGUNO = UINT32_MAX;
  if (t.brushed) t.pinceles.push_back(p.brush.value_or(RunBrush{}));
  for (const BrushRun& r : p.runs) {
    const bool vale = r.start < r.end && r.end <= len;
    t.pincel_de_run.push_back(vale ? static_cast<uint32_t>(t.pinceles.size()) : NINGUNO);
    if (vale) t.pinceles.push_back(r.brush);
  }
  for (const TextSpan& s : p.spans) {
    const bool vale = s.start < s.end && s.end <= len;
    const bool con_pincel = vale && s.brush && t.brushed;
    t.pincel_de_span.push_back(con_pincel ? static_cast<uint32_t>(t.pinceles.size()) : NINGUNO);
    if (con_pincel) t.pinceles.push_back(*s.brush);
  }
}

void buscar_emoji(Trabajo& t) {
  t.emoji = rangos_emoji(t.text);
  // Span families are the only family attributes in the list; without them
  // the emoji family is a plain insert (linear for emoji-heavy texts).
  t.con_familias =
      std::any_of(t.p.spans.begin(), t.p.spans.end(), [](const TextSpan& s) { return s.family; });
}

// The largest font size of the text: its own or a span's.
float talla_mayor(const Trabajo& t) {
  float mayor = t.size;
  for (const TextSpan& s : t.p.spans)
    if (s.start < s.end && s.end <= t.text.size() && s.size)
      if (const auto v = talla(*s.size)) mayor = std::max(mayor, *v);
  return mayor;
}

// How many bytes a piece laid out at once may hold.
std::size_t presupuesto_de_trozo(const EstiloBase& base, float talla_mayor) {
  const double alto =
      static_cast<double>(talla_mayor) *
      std::max(ALTO_DE_LINEA,
               std::isfinite(base.line_height) ? std::min<double>(base.line_height, 4.0) : 0.0);
  const double ancho = AVANCE_POR_BYTE * talla_mayor +
                       std::fabs(espaciado_valido(base.letter_spacing)) +
                       std::fabs(espaciado_valido(base.word_spacing));
  return std::max(MINIMO_TROZO,
                  static_cast<std::size_t>(LIMITE_DE_TROZO_PX / std::max(alto, ancho)));
}

// Breaking anywhere within a width: the long words we break ourselves and
// the places where a line could break inside a grapheme.
void buscar_cortes(Trabajo& t, PangoLanguage* idioma) {
  const EstiloBase& base = t.p.base;
  if (!base.break_anywhere || !t.max_width) return;
  // Our own breaking needs lines whose heights do not depend on what they
  // hold, and no letter spacing, which the engine trims at line ends. Its
  // pieces grow by up to a line, which must stay far from the engine's limits.
  if (*t.max_width <= LIMITE_DE_TROZO_PX / 4 &&
      unidades(espaciado_valido(base.letter_spacing)) == 0 &&
      std::none_of(t.p.spans.begin(), t.p.spans.end(), [](const TextSpan& s) { return s.size; }))
    buscar_palabras_largas(t, idioma);
  t.cortes = cortes_en_grafemas(t.text, idioma);
}

}  // namespace

namespace {

// Widest bound for which unwrapped lines are tried: positions up to twice
// it stay exact in float, so moving a line gives the bits the engine's own
// alignment does.
constexpr float MAXIMO_SIN_AJUSTE = 8192;
// Guessed advance per byte, in font sizes, of texts worth trying unwrapped.
constexpr float AVANCE_SUPUESTO = 0.5f;

// Whether the text, laid out unwrapped, is the same as wrapped once every
// line fits: nothing but the width may make the engine break or stretch a
// line (mandatory breaks inside a paragraph, tabs, justification, letter
// spacing trimmed at line ends, breaking anywhere), and the text is likely
// to fit.
bool puede_ir_sin_ajuste(const Trabajo& t) {
  const EstiloBase& base = t.p.base;
  if (!t.max_width || !(*t.max_width > 0) || *t.max_width > MAXIMO_SIN_AJUSTE) return false;
  if (base.break_anywhere || t.p.align == TextAlign::Justify ||
      unidades(espaciado_valido(base.letter_spacing)) != 0 ||
      unidades(espaciado_valido(base.word_spacing)) != 0)
    return false;
  if (static_cast<float>(t.text.size()) * t.size * AVANCE_SUPUESTO > *t.max_width) return false;
  for (const char c : t.text)
    if (c == '\t' || c == '\v' || c == '\f') return false;
  return t.text.find("\xC2\x85") == std::string_view::npos &&
         t.text.find("\xE2\x80\xA8") == std::string_view::npos;
}

}  // namespace

bool Motor::construir_sin_ajuste(const Trabajo& t, TextLayout& resultado) {
  if (!puede_ir_sin_ajuste(t)) return false;
  TextLayout suelta;
  std::vector<LineaPango> lineas;
  construir_linea(t, suelta, &lineas);
  const int64_t ancho = unidades(*t.max_width);
  for (const LineaPango& l : lineas)
    if (l.ancho > ancho) return false;
  alinear_lineas(suelta, lineas, t.p.align, ancho);
  LayoutAccess{suelta}.text_len() = resultado.text_len();
  resultado = std::move(suelta);
  return true;
}

TextLayout Motor::construir(const Peticion& p, bool brushed) {
  TextLayout resultado;
  LayoutAccess{resultado}.text_len() = p.text.size();
  const std::optional<float> size = talla(p.base.size);
  if (!size || p.text.size() > static_cast<std::size_t>(INT32_MAX)) return resultado;

  std::string propio;
  Trabajo t{p};
  preparar_trabajo(t, brushed, *size, propio);
  numerar_pinceles(t);
  buscar_emoji(t);
  const std::size_t presupuesto = presupuesto_de_trozo(p.base, talla_mayor(t));
  buscar_cortes(t, pango_context_get_language(contexto(brushed)));
  const std::size_t len = t.text.size();
  if (len <= presupuesto && t.largas.empty() &&
      fin_por_cortes(t, 0, len, CORTES_POR_TROZO) == len) {
    if (construir_sin_ajuste(t, resultado)) return resultado;
    if (t.max_width)
      construir_trozo(t, 0, len, resultado, nullptr);
    else
      construir_linea(t, resultado, nullptr);
    return resultado;
  }
  construir_por_trozos(t, presupuesto, resultado);
  return resultado;
}

// One piece's layout and how much of it the whole layout takes: its first
// `cuantas` lines, the next piece starting at `siguiente`.
struct Trozo {
  TextLayout layout;
  std::vector<LineaPango> info;
  std::size_t cuantas = 0;
  std::size_t siguiente = 0;
  bool deja_abierta = false;  // its last line is continued by the next piece's first
};

// The next long word of the text, and its inner lines once cut.
struct PalabraLarga {
  std::size_t indice = 0;  // into the work's `largas`
  std::optional<TextLayout> partida;
  std::vector<LineaPango> info;
  std::size_t ultima = 0, prefijo = 0;  // as `partir_palabra` gives them

  void pasar() {
    ++indice;
    partida.reset();
  }
};

namespace {

// The pieces' lines joined into one layout.
struct Ensamblado {
  explicit Ensamblado(TextLayout& l) : resultado(l), acc{l} {}

  TextLayout& resultado;
  LayoutAccess acc;
  std::vector<LineaPango> lineas;
  std::unordered_map<const LayoutFont*, uint32_t> fuentes;  // our index of each piece's font
  float y = 0;                                              // where the next piece goes

  // The runs of the piece's line `ln`, moved by (dx, dy) and on by `desde` in the text.
  void anexar_runs(TextLayout& trozo, const LayoutLine& ln, std::size_t desde, float dx, float dy) {
    LayoutAccess src{trozo};
    for (uint32_t r = ln.first_run; r < ln.first_run + ln.run_count; ++r) {
      GlyphRunInfo run = trozo.runs()[r];
      const LayoutFont* clave = src.fonts()[run.font].get();
      auto [pos, nuevo] = fuentes.try_emplace(clave, static_cast<uint32_t>(acc.fonts().size()));
      if (nuevo) acc.fonts().push_back(src.fonts()[run.font]);
      run.font = pos->second;
      run.offset += dx;
      run.baseline += dy;
      run.text_start += desde;
      run.text_end += desde;
      const uint32_t g0 = static_cast<uint32_t>(acc.glyphs().size());
      for (const LayoutGlyph& g : trozo.glyphs(trozo.runs()[r])) {
        LayoutGlyph h = g;
        h.x += dx;
        h.y += dy;
        acc.glyphs().push_back(h);
      }
      run.first_glyph = g0;
      const uint32_t c0 = static_cast<uint32_t>(acc.clusters().size());
      for (const LayoutCluster& c : trozo.clusters(trozo.runs()[r])) {
        LayoutCluster d = c;
        d.x += dx;
        d.text_start += desde;
        d.text_end += desde;
        acc.clusters().push_back(d);
      }
      run.first_cluster = c0;
      acc.runs().push_back(run);
    }
  }

  // The lines the piece at `desde` gives, below what is there; with `abierta`
  // its first line continues the last one.
  void anexar(Trozo& trozo, std::size_t desde, bool abierta) {
    for (std::size_t i = 0; i < trozo.cuantas; ++i) {
      const LayoutLine ln = trozo.layout.lines()[i];
      const bool fundir = abierta && i == 0 && !acc.lines().empty();
      float dx = 0, dy = y;
      if (fundir) {
        const LayoutLine& previa = acc.lines().back();
        dx = previa.x + previa.full_width - ln.x;
        dy = previa.baseline - ln.baseline;
      }
      LayoutLine nueva = ln;
      nueva.text_start += desde;
      nueva.text_end += desde;
      nueva.first_run = static_cast<uint32_t>(acc.runs().size());
      anexar_runs(trozo.layout, ln, desde, dx, dy);
      nueva.run_count = static_cast<uint32_t>(acc.runs().size()) - nueva.first_run;
      if (fundir) {
        LayoutLine& previa = acc.lines().back();
        previa.text_end = nueva.text_end;
        if (ln.width > 0) previa.width = previa.full_width + ln.width;
        previa.full_width += ln.full_width;
        previa.run_count += nueva.run_count;
        const float fondo = std::max(previa.top + previa.height, ln.top + ln.height + dy);
        previa.height = fondo - previa.top;
        lineas.back().ancho += trozo.info[i].ancho;
        y = fondo - (ln.top + ln.height);  // where the piece's next lines go
      } else {
        nueva.x += dx;
        nueva.top += dy;
        nueva.baseline += dy;
        acc.lines().push_back(nueva);
        lineas.push_back(trozo.info[i]);
      }
    }
    if (!acc.lines().empty()) y = acc.lines().back().top + acc.lines().back().height;
  }

  // Every piece was aligned on its own: align the lines together, within
  // the maximum width or else the widest line, as the engine would.
  void alinear(const Trabajo& t) {
    int64_t ancho_de_alineado = 0;
    if (t.max_width) {
      ancho_de_alineado = std::max(0, unidades(*t.max_width));
    } else {
      for (const LineaPango& l : lineas) ancho_de_alineado = std::max(ancho_de_alineado, l.ancho);
    }
    alinear_lineas(resultado, lineas, t.p.align, ancho_de_alineado);
    for (const LayoutLine& ln : acc.lines()) {
      acc.width() = std::max(acc.width(), ln.width);
      acc.full_width() = std::max(acc.full_width(), ln.full_width);
    }
    acc.height() = y;
  }
};

}  // namespace

void Motor::construir_por_trozos(const Trabajo& t, std::size_t presupuesto, TextLayout& resultado) {
  // A piece that ends inside a paragraph gives back its last line, which the
  // next piece lays out again with what follows; when it has only that line
  // (no wrapping, or nothing to break at), the next piece's first line
  // continues it.
  const std::size_t len = t.text.size();
  Ensamblado ensamblado(resultado);
  PalabraLarga palabra;
  std::size_t desde = 0;
  bool abierta = false;
  while (desde < len) {
    while (palabra.indice < t.largas.size() && t.largas[palabra.indice].first < desde)
      ++palabra.indice;
    const std::size_t alcance = fin_de_trozo(t.text, desde, presupuesto);
    const std::size_t hasta = fin_por_cortes(t, desde, alcance, CORTES_POR_TROZO);
    Trozo trozo;
    if (palabra.indice < t.largas.size() && !abierta && t.largas[palabra.indice].first < hasta) {
      if (!trozo_con_palabra_larga(t, desde, presupuesto, palabra, trozo)) continue;
    } else {
      trozo_corriente(t, desde, hasta, alcance, trozo);
    }
    ensamblado.anexar(trozo, desde, abierta);
    desde = trozo.siguiente;
    abierta = trozo.deja_abierta;
  }
  ensamblado.alinear(t);
}

bool Motor::trozo_con_palabra_larga(const Trabajo& t, std::size_t desde, std::size_t presupuesto,
                                    PalabraLarga& palabra, Trozo& trozo) {
  const auto [inicio, fin] = t.largas[palabra.indice];
  if (!palabra.partida) {
    palabra.partida.emplace();
    palabra.info.clear();
    palabra.ultima = partir_palabra(t, inicio, fin, presupuesto, *palabra.partida, palabra.info,
                                    palabra.prefijo);
  }
  // Each step must move on: the word's lines end inside it.
  if (palabra.partida->line_count() == 0 || palabra.ultima <= inicio || palabra.ultima >= fin ||
      palabra.prefijo <= inicio || palabra.prefijo > fin) {
    palabra.pasar();  // it fits a line, or runs right to left: the engine's
    return false;
  }
  if (inicio == desde) {
    trozo.layout = std::move(*palabra.partida);
    trozo.info = std::move(palabra.info);
    trozo.cuantas = trozo.layout.line_count();
    trozo.siguiente = palabra.ultima;
    palabra.pasar();
    return true;
  }
  construir_trozo(t, desde, palabra.prefijo, trozo.layout, &trozo.info);
  const auto lineas = trozo.layout.lines();
  while (trozo.cuantas < lineas.size() && lineas[trozo.cuantas].text_start < inicio - desde)
    ++trozo.cuantas;
  if (trozo.cuantas == lineas.size() || lineas[trozo.cuantas].text_start != inicio - desde) {
    // The engine joined the word to the text before it after all.
    palabra.pasar();
    return false;
  }
  trozo.siguiente = inicio;
  return true;
}

void Motor::trozo_corriente(const Trabajo& t, std::size_t desde, std::size_t hasta,
                            std::size_t alcance, Trozo& trozo) {
  // A piece cut short inside a paragraph for its places gives back its
  // last line, so it must have two; else it takes in more places.
  for (std::size_t maximo = CORTES_POR_TROZO;; maximo *= 2) {
    construir_trozo(t, desde, hasta, trozo.layout, &trozo.info);
    if (hasta == alcance || fin_de_parrafo(t.text, hasta) || trozo.layout.line_count() >= 2) break;
    hasta = fin_por_cortes(t, desde, alcance, maximo * 2);
    trozo.layout = TextLayout();
    trozo.info.clear();
  }
  trozo.siguiente = hasta;
  trozo.cuantas = trozo.layout.line_count();
  if (hasta >= t.text.size() || trozo.cuantas == 0) return;
  const LayoutLine& ultima = trozo.layout.lines().back();
  if (fin_de_parrafo(t.text, hasta)) {
    if (ultima.text_start == hasta - desde) --trozo.cuantas;  // the next paragraph's start
  } else if (t.max_width && trozo.cuantas >= 2) {
    trozo.siguiente = desde + ultima.text_start;
    --trozo.cuantas;
  } else {
    trozo.deja_abierta = true;
  }
}

// What extracting one engine layout into ours carries from line to line.
struct Extraccion {
  // `texto_pango`: the text the engine's items index, the piece's own.
  Extraccion(const Trabajo& trabajo, std::string_view pieza, const char* texto_del_motor,
             TextLayout& out, std::vector<uint32_t>* glifos)
      : t(trabajo), text(pieza), texto_pango(texto_del_motor), acc{out}, glifo_de_cluster(glifos) {}

  const Trabajo& t;
  const std::string_view text;  // the piece
  const char* const texto_pango;
  LayoutAccess acc;
  std::vector<uint32_t>* const glifo_de_cluster;
  std::unordered_map<PangoFont*, uint32_t> indices;  // our index of each engine font
  std::vector<int64_t> acumulado;                    // the run's advance before each of its glyphs
  std::vector<uint32_t> propio;  // our index of each engine glyph, empty ones skipped
};

namespace {

// The absolute line height of a text of that size, in engine units; 0 for none.
int altura_en_unidades(float line_height, float talla_px) {
  const double lh =
      std::min<double>(static_cast<double>(line_height) * talla_px, 4.0 * MAXIMA_TALLA);
  return std::isfinite(lh) && lh >= 0 ? std::max(1, unidades(lh)) : 0;
}

// Ranges over the whole text as attributes of the piece [desde, hasta):
// moved into the piece, whole-text ones kept whole.
struct AtributosDeTrozo {
  PangoAttrList* lista;
  const Trabajo& t;
  uint64_t desde, hasta;
  static constexpr uint64_t TODO = G_MAXUINT;

  bool toca(uint64_t start, uint64_t end) const {
    return end >= TODO || (start < hasta && end > desde);
  }
  void poner(PangoAttribute* a, uint64_t start, uint64_t end) const {
    insertar(lista, a, start <= desde ? 0 : start - desde,
             end >= TODO ? TODO : std::min<uint64_t>(end, hasta) - desde);
  }
  void altura_de_linea(float talla_px, uint64_t start, uint64_t end) const {
    const int lh = altura_en_unidades(t.p.base.line_height, talla_px);
    if (lh > 0 && toca(start, end)) poner(pango_attr_line_height_new_absolute(lh), start, end);
  }
};

// The defaults over the whole text as a font description.
FontDescriptionHolder descripcion_de(const Trabajo& t) {
  const EstiloBase& base = t.p.base;
  FontDescriptionHolder descripcion(pango_font_description_new());
  PangoFontDescription* desc = descripcion.get();
  pango_font_description_set_absolute_size(desc, static_cast<double>(t.size) * PANGO_SCALE);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(peso_pango(base.weight)));
  pango_font_description_set_style(desc, base.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  std::string familia = base.family ? familias_para_pango(*base.family) : std::string();
  pango_font_description_set_family(desc, familia.empty() ? "sans-serif" : familia.c_str());
  const float width = base.width;
  if (std::isfinite(width) && std::fabs(width - 100.0f) > 0.01f && width > 0)
    pango_font_description_set_stretch(desc, estiramiento(width));
  const std::string vars = variaciones(base.variations, width);
  if (!vars.empty()) pango_font_description_set_variations(desc, vars.c_str());
  return descripcion;
}

// The rest of the defaults over the whole piece. `ajuste`: lines wrap.
void atributos_de_base(const AtributosDeTrozo& a, std::string_view text, bool ajuste,
                       PangoLanguage* idioma) {
  const Trabajo& t = a.t;
  const EstiloBase& base = t.p.base;
  PangoAttrList* attrs = a.lista;
  const uint64_t todo = AtributosDeTrozo::TODO;
  a.altura_de_linea(t.size, 0, todo);
  if (t.brushed) insertar(attrs, pincel(0), 0, todo);
  if (base.underline) insertar(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), 0, todo);
  if (base.strikethrough) insertar(attrs, pango_attr_strikethrough_new(TRUE), 0, todo);
  if (base.letter_spacing != 0 || base.word_spacing != 0)
    espaciado(attrs, text, base.letter_spacing, base.word_spacing);
  if (base.break_anywhere) {
    insertar(attrs, pango_attr_insert_hyphens_new(FALSE), 0, todo);
    if (ajuste) {
      // A piece is a text of its own: its places are its own, but the whole
      // text's serve when it is the whole text.
      if (a.desde == 0 && a.hasta == t.text.size()) {
        for (const auto& [inicio, fin] : t.cortes)
          insertar(attrs, pango_attr_allow_breaks_new(FALSE), inicio, fin);
      } else {
        sin_cortes_en_grafemas(attrs, text, idioma);
      }
      trocear_palabras_largas(attrs, text, idioma);
    }
  }
  if (const auto f = recortar(base.features); !f.empty() && f != "normal") {
    const std::string features(f);
    insertar(attrs, pango_attr_font_features_new(features.c_str()), 0, todo);
  }
}

void atributos_de_runs(const AtributosDeTrozo& a) {
  const Trabajo& t = a.t;
  for (std::size_t i = 0; i < t.p.runs.size(); ++i) {
    const BrushRun& r = t.p.runs[i];
    if (t.pincel_de_run[i] == UINT32_MAX || !a.toca(r.start, r.end)) continue;
    a.poner(pincel(t.pincel_de_run[i]), r.start, r.end);
  }
}

void atributos_de_spans(const AtributosDeTrozo& a) {
  const Trabajo& t = a.t;
  for (std::size_t i = 0; i < t.p.spans.size(); ++i) {
    const TextSpan& s = t.p.spans[i];
    if (s.start >= s.end || s.end > t.text.size() || !a.toca(s.start, s.end)) continue;
    if (s.size) {
      if (const auto v = talla(*s.size)) {
        a.poner(pango_attr_size_new_absolute(static_cast<int>(std::lround(*v * PANGO_SCALE))),
                s.start, s.end);
        a.altura_de_linea(*v, s.start, s.end);
      }
    }
    if (s.weight)
      a.poner(pango_attr_weight_new(static_cast<PangoWeight>(peso_pango(*s.weight))), s.start,
              s.end);
    if (s.italic)
      a.poner(pango_attr_style_new(*s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL), s.start,
              s.end);
    if (s.family) {
      const std::string f = familias_para_pango(*s.family);
      if (!f.empty()) a.poner(pango_attr_family_new(f.c_str()), s.start, s.end);
    }
    if (t.pincel_de_span[i] != UINT32_MAX) a.poner(pincel(t.pincel_de_span[i]), s.start, s.end);
    if (s.underline)
      a.poner(
          pango_attr_underline_new(*s.underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE),
          s.start, s.end);
    if (s.strikethrough) a.poner(pango_attr_strikethrough_new(*s.strikethrough), s.start, s.end);
  }
}

// Emoji last, over whatever family covers them.
void atributos_de_emoji(const AtributosDeTrozo& a) {
  const Trabajo& t = a.t;
  auto r = std::lower_bound(t.emoji.begin(), t.emoji.end(), a.desde,
                            [](const RangoEmoji& e, uint64_t d) { return e.end <= d; });
  for (; r != t.emoji.end() && r->start < a.hasta; ++r) {
    PangoAttribute* e = pango_attr_family_new("emoji");
    e->start_index = static_cast<guint>(std::max<uint64_t>(r->start, a.desde) - a.desde);
    e->end_index = static_cast<guint>(std::min<uint64_t>(r->end, a.hasta) - a.desde);
    if (t.con_familias)
      pango_attr_list_change(a.lista, e);
    else
      pango_attr_list_insert(a.lista, e);
  }
}

// Line breaking and alignment.
void poner_ajuste(PangoLayout* layout, const Trabajo& t, bool ajuste) {
  if (ajuste) {
    pango_layout_set_width(layout, std::max(0, unidades(*t.max_width)));
    pango_layout_set_wrap(layout, t.p.base.break_anywhere ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
  } else {
    pango_layout_set_width(layout, -1);
  }
  switch (t.p.align) {
    case TextAlign::Center:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case TextAlign::End:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
    case TextAlign::Justify:
      pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
      pango_layout_set_justify(layout, TRUE);
      break;
    case TextAlign::Start:
    default:
      pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
      break;
  }
}

// Decorations and the brush the engine's run carries.
void estilo_de_run(GlyphRunInfo& info, const PangoItem* item, const Trabajo& t) {
  for (GSList* a = item->analysis.extra_attrs; a; a = a->next) {
    auto* attr = static_cast<PangoAttribute*>(a->data);
    switch (attr->klass->type) {
      case PANGO_ATTR_UNDERLINE:
        info.underline = reinterpret_cast<PangoAttrInt*>(attr)->value != PANGO_UNDERLINE_NONE;
        break;
      case PANGO_ATTR_STRIKETHROUGH:
        info.strikethrough = reinterpret_cast<PangoAttrInt*>(attr)->value != 0;
        break;
      case PANGO_ATTR_FOREGROUND:
        if (t.brushed) {
          const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attr)->color;
          const uint32_t i = static_cast<uint32_t>(c.red) | static_cast<uint32_t>(c.green) << 16;
          if (i < t.pinceles.size()) info.brush = t.pinceles[i];
        }
        break;
      default:
        break;
    }
  }
}

// Room for n more, growing as push_back would.
template <class T>
void reservar(std::vector<T>& v, std::size_t n) {
  if (v.capacity() < v.size() + n) v.reserve(std::max(v.size() + n, 2 * v.capacity()));
}

// The run's glyphs from x on the baseline, empty ones left out.
void glifos_de_run(Extraccion& e, GlyphRunInfo& info, const PangoGlyphString* gs, int64_t x,
                   int baseline) {
  std::vector<int64_t>& acumulado = e.acumulado;
  std::vector<uint32_t>& propio = e.propio;
  acumulado.assign(static_cast<std::size_t>(gs->num_glyphs) + 1, 0);
  reservar(e.acc.glyphs(), static_cast<std::size_t>(gs->num_glyphs));
  propio.resize(static_cast<std::size_t>(gs->num_glyphs) + 1);
  for (int g = 0; g < gs->num_glyphs; ++g) {
    const PangoGlyphInfo& gi = gs->glyphs[g];
    acumulado[g + 1] = acumulado[g] + gi.geometry.width;
    propio[g] = static_cast<uint32_t>(e.acc.glyphs().size());
    if (gi.glyph == PANGO_GLYPH_EMPTY) continue;
    LayoutGlyph glyph;
    glyph.id = (gi.glyph & PANGO_GLYPH_UNKNOWN_FLAG) ? 0 : gi.glyph;
    glyph.x = px(x + acumulado[g] + gi.geometry.x_offset);
    glyph.y = px(baseline + gi.geometry.y_offset);
    e.acc.glyphs().push_back(glyph);
  }
  propio[gs->num_glyphs] = static_cast<uint32_t>(e.acc.glyphs().size());
  info.glyph_count = static_cast<uint32_t>(e.acc.glyphs().size()) - info.first_glyph;
  info.advance = px(acumulado.back());
}

// The run's clusters in visual order; adds to `blancos` the advance of those
// that are the line's trailing white space (from `recorte` to the line's end).
void clusters_de_run(Extraccion& e, GlyphRunInfo& info, PangoGlyphItem* run, int64_t x,
                     uint64_t recorte, uint64_t fin_de_linea, float& blancos) {
  const PangoGlyphString* gs = run->glyphs;
  const std::vector<int64_t>& acumulado = e.acumulado;
  info.first_cluster = static_cast<uint32_t>(e.acc.clusters().size());
  reservar(e.acc.clusters(), static_cast<std::size_t>(gs->num_glyphs));
  PangoGlyphItemIter ci;
  for (gboolean ok = pango_glyph_item_iter_init_start(&ci, run, e.texto_pango); ok;
       ok = pango_glyph_item_iter_next_cluster(&ci)) {
    const int lo = info.rtl ? ci.end_glyph + 1 : ci.start_glyph;
    const int hi = info.rtl ? ci.start_glyph + 1 : ci.end_glyph;
    if (lo < 0 || hi > gs->num_glyphs || lo > hi) continue;
    LayoutCluster c;
    c.text_start = static_cast<uint64_t>(ci.start_index);
    c.text_end = static_cast<uint64_t>(ci.end_index);
    c.x = px(x + acumulado[lo]);
    c.advance = px(acumulado[hi] - acumulado[lo]);
    c.rtl = info.rtl;
    e.acc.clusters().push_back(c);
    if (e.glifo_de_cluster) e.glifo_de_cluster->push_back(e.propio[lo]);
    if (c.text_start >= recorte && c.text_end <= fin_de_linea) blancos += c.advance;
  }
  auto inicio = e.acc.clusters().begin() + info.first_cluster;
  if (info.rtl) std::reverse(inicio, e.acc.clusters().end());
  info.cluster_count = static_cast<uint32_t>(e.acc.clusters().size()) - info.first_cluster;
}

}  // namespace

void Motor::construir_trozo(const Trabajo& t, std::size_t desde, std::size_t hasta,
                            TextLayout& resultado, std::vector<LineaPango>* lineas, bool ajustar,
                            std::vector<uint32_t>* glifo_de_cluster) {
  const bool ajuste = ajustar && t.max_width.has_value();
  const std::string_view text = t.text.substr(desde, hasta - desde);
  const GObjectHolder<PangoLayout> propietario(pango_layout_new(contexto(t.brushed)));
  PangoLayout* layout = propietario.get();
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_font_description(layout, descripcion_de(t).get());

  const AttrListHolder lista(pango_attr_list_new());
  const AtributosDeTrozo atributos{lista.get(), t, desde, hasta};
  atributos_de_base(atributos, text, ajuste, pango_context_get_language(contexto(t.brushed)));
  atributos_de_runs(atributos);
  atributos_de_spans(atributos);
  atributos_de_emoji(atributos);
  pango_layout_set_attributes(layout, lista.get());

  poner_ajuste(layout, t, ajuste);
  extraer(layout, t, text, resultado, lineas, glifo_de_cluster);
}

void Motor::extraer(PangoLayout* layout, const Trabajo& t, std::string_view text,
                    TextLayout& resultado, std::vector<LineaPango>* lineas,
                    std::vector<uint32_t>* glifo_de_cluster) {
  Extraccion e(t, text, pango_layout_get_text(layout), resultado, glifo_de_cluster);
  const LayoutIterHolder iterador(pango_layout_get_iter(layout));
  do {
    extraer_linea(e, iterador.get(), lineas);
  } while (pango_layout_iter_next_line(iterador.get()));

  PangoRectangle total;
  pango_layout_get_extents(layout, nullptr, &total);
  e.acc.height() = px(total.height);
}

// What extracting a line takes from the engine's line.
struct LineaDelMotor {
  int start_index = 0, length = 0;
  PangoRectangle logico{};
  int baseline = 0;
  GSList* runs = nullptr;
  bool rtl = false;
};

void Motor::extraer_linea(Extraccion& e, PangoLayoutIter* it, std::vector<LineaPango>* lineas) {
  PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
  LineaDelMotor l;
  l.start_index = line->start_index;
  l.length = line->length;
  pango_layout_iter_get_line_extents(it, nullptr, &l.logico);
  l.baseline = pango_layout_iter_get_baseline(it);
  l.runs = line->runs;
  l.rtl =
      line->resolved_dir == PANGO_DIRECTION_RTL || line->resolved_dir == PANGO_DIRECTION_WEAK_RTL;
  anexar_linea(e, l, lineas);
}

void Motor::anexar_linea(Extraccion& e, const LineaDelMotor& linea,
                         std::vector<LineaPango>* lineas) {
  LayoutAccess& acc = e.acc;
  const PangoRectangle& logico = linea.logico;
  const int baseline = linea.baseline;

  LayoutLine ln;
  ln.text_start = static_cast<uint64_t>(std::max(0, linea.start_index));
  ln.text_end = std::min<uint64_t>(
      e.text.size(), ln.text_start + static_cast<uint64_t>(std::max(0, linea.length)));
  ln.x = px(logico.x);
  ln.top = px(logico.y);
  ln.height = px(logico.height);
  ln.baseline = px(baseline);
  ln.full_width = px(logico.width);
  ln.first_run = static_cast<uint32_t>(acc.runs().size());
  const uint64_t recorte = sin_blancos_finales(e.text, static_cast<std::size_t>(ln.text_end));
  float blancos = 0;

  int64_t x = logico.x;
  for (GSList* l = linea.runs; l; l = l->next) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    const GlyphRunInfo info = extraer_run(e, run, x, baseline, recorte, ln.text_end, blancos);
    x += e.acumulado.back();
    acc.runs().push_back(info);
  }
  ln.run_count = static_cast<uint32_t>(acc.runs().size()) - ln.first_run;
  ln.width = std::max(0.0f, ln.full_width - blancos);
  acc.width() = std::max(acc.width(), ln.width);
  acc.full_width() = std::max(acc.full_width(), ln.full_width);
  acc.lines().push_back(ln);
  if (lineas) lineas->push_back({logico.width, linea.rtl});
}

GlyphRunInfo Motor::extraer_run(Extraccion& e, PangoGlyphItem* run, int64_t x, int baseline,
                                uint64_t recorte, uint64_t fin_de_linea, float& blancos) {
  PangoItem* item = run->item;
  GlyphRunInfo info;
  PangoFont* font = item->analysis.font;
  auto [pos, nuevo] = e.indices.try_emplace(font, static_cast<uint32_t>(e.acc.fonts().size()));
  if (nuevo) e.acc.fonts().push_back(fuente(font));
  info.font = pos->second;
  info.offset = px(x);
  info.baseline = px(baseline);
  info.text_start = static_cast<uint64_t>(item->offset);
  info.text_end = static_cast<uint64_t>(item->offset + item->length);
  info.rtl = (item->analysis.level & 1) != 0;
  info.first_glyph = static_cast<uint32_t>(e.acc.glyphs().size());
  estilo_de_run(info, item, e.t);
  glifos_de_run(e, info, run->glyphs, x, baseline);
  clusters_de_run(e, info, run, x, recorte, fin_de_linea, blancos);
  return info;
}

// The one-line shortcut. An unwrapped line of one item in one font is the engine's shaping of
// that item placed from x = 0, with the line metrics of the font at that line height, which do
// not depend on the text. So such a text skips the layout: its line breaking, its attribute
// lists and its objects; what it shapes is what the layout would.

namespace {

// Longest text the shortcut takes.
constexpr std::size_t MAXIMO_ATAJO = 256;
// Styles and line heights kept before they start again (an animated size makes a new one a frame).
constexpr std::size_t ESTILOS_DEL_ATAJO = 1024;

// Printable ASCII and Latin-1 but its no-break space and soft hyphen: characters of one
// script run, left to right, that neither join nor combine nor break lines of their own.
bool caracteres_del_atajo(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= s.size()) return false;
    const auto d = static_cast<unsigned char>(s[i + 1]);
    if (d < 0x80 || d > 0xBF || (c == 0xC2 && (d < 0xA1 || d == 0xAD))) return false;
    i += 2;
  }
  return true;
}

bool atajo_posible(const Trabajo& t) {
  const EstiloBase& b = t.p.base;
  if (t.brushed || !t.p.runs.empty() || !t.p.spans.empty() || !t.emoji.empty()) return false;
  if (b.underline || b.strikethrough || b.break_anywhere) return false;
  if (unidades(espaciado_valido(b.letter_spacing)) != 0 ||
      unidades(espaciado_valido(b.word_spacing)) != 0)
    return false;
  if (const auto f = recortar(b.features); !f.empty() && f != "normal") return false;
  return !t.text.empty() && t.text.size() <= MAXIMO_ATAJO && caracteres_del_atajo(t.text);
}

using GlyphStringHolder = Holder<PangoGlyphString, pango_glyph_string_free>;

void liberar_items(GList* items) {
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
}
using ItemsHolder = Holder<GList, liberar_items>;

// The text's characters, none past Latin-1, and whether one of them is a letter of the Latin
// script (else the item's script is the common one).
struct Caracteres {
  std::bitset<256> vistos;  // but spaces
  int cuantos = 0;
  bool latinos = false;
};

Caracteres caracteres(std::string_view s) {
  static const std::bitset<256> LATINOS = [] {
    std::bitset<256> b;
    for (gunichar c = 0; c < 256; ++c) b[c] = g_unichar_get_script(c) == G_UNICODE_SCRIPT_LATIN;
    return b;
  }();
  Caracteres out;
  for (std::size_t i = 0; i < s.size(); ++out.cuantos) {
    const auto c = static_cast<unsigned char>(s[i]);
    const unsigned cp =
        c < 0x80 ? c : ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += c < 0x80 ? 1 : 2;
    out.latinos = out.latinos || LATINOS[cp];
    if (cp != ' ') out.vistos[cp] = true;
  }
  return out;
}

// Every input of the text's font description, and its script.
std::string clave_de_estilo(const Trabajo& t, bool latinos) {
  const EstiloBase& b = t.p.base;
  const float numeros[] = {t.size, b.weight, b.width};
  const bool banderas[] = {b.italic, b.family.has_value(), latinos};
  std::string clave;
  clave.append(reinterpret_cast<const char*>(numeros), sizeof numeros);
  clave.append(reinterpret_cast<const char*>(banderas), sizeof banderas);
  const std::string_view familia = b.family.value_or(std::string_view());
  const uint64_t n = familia.size();
  clave.append(reinterpret_cast<const char*>(&n), sizeof n);
  clave.append(familia);
  clave.append(b.variations);
  return clave;
}

bool mismo_item(const PangoAnalysis& a, const PangoAnalysis& b) {
  return a.font == b.font && a.language == b.language && a.script == b.script &&
         a.level == b.level && a.gravity == b.gravity && a.flags == b.flags;
}

int en_unidades(float v) {
  return static_cast<int>(std::lround(static_cast<double>(v) * PANGO_SCALE));
}

}  // namespace

bool Motor::construir_por_atajo(const Trabajo& t, TextLayout& out,
                                std::vector<LineaPango>* lineas) {
  if (!atajo_ || !atajo_posible(t)) return false;
  Atajo& a = *atajo_;
  const int len = static_cast<int>(t.text.size());

  // The engine's item, as the layout would make it: kept when every character of the text was
  // seen in the item of a text of the same style and script, else made afresh.
  const Caracteres cs = caracteres(t.text);
  const std::string clave_estilo = clave_de_estilo(t, cs.latinos);
  PangoItem propio{};
  ItemsHolder items;
  PangoItem* item = nullptr;
  const auto visto = a.itemizados.find(clave_estilo);
  if (visto != a.itemizados.end() && cs.vistos.any() &&
      (cs.vistos & ~visto->second.vistos).none()) {
    propio.length = len;
    propio.num_chars = cs.cuantos;
    propio.analysis = visto->second.analisis;
    item = &propio;
  } else {
    PangoContext* contexto = a.contexto.get();
    const FontDescriptionHolder descripcion = descripcion_de(t);
    if (!pango_font_description_equal(pango_context_get_font_description(contexto),
                                      descripcion.get()))
      pango_context_set_font_description(contexto, descripcion.get());
    items.reset(pango_itemize(contexto, t.text.data(), 0, len, a.sin_atributos.get(), nullptr));
    if (!items || items->next) return false;
    item = static_cast<PangoItem*>(items->data);
    if (item->offset != 0 || item->length != len || (item->analysis.level & 1) != 0 ||
        !item->analysis.font || item->analysis.extra_attrs)
      return false;
  }
  PangoFont* font = item->analysis.font;
  // Held while the layout is made: meeting a new font may make the shortcut forget its own.
  const GObjectHolder<PangoFont> sujeta(PANGO_FONT(g_object_ref(font)));
  if (!a.fuentes.contains(font)) {
    if (a.fuentes.size() >= MAXIMO_FUENTES) a.olvidar();
    a.fuentes.emplace(font, GObjectHolder<PangoFont>(PANGO_FONT(g_object_ref(font))));
  }
  if (items && cs.vistos.any()) {
    if (a.itemizados.size() >= ESTILOS_DEL_ATAJO) a.itemizados.clear();
    Atajo::Itemizado& guardado = a.itemizados[clave_estilo];
    if (!mismo_item(guardado.analisis, item->analysis)) guardado = {item->analysis, {}};
    guardado.vistos |= cs.vistos;
  }

  // The item shaped as the layout shapes it: the whole text is its paragraph.
  const GlyphStringHolder glifos(pango_glyph_string_new());
  PangoGlyphString* gs = glifos.get();
  pango_shape_with_flags(t.text.data(), len, t.text.data(), len, &item->analysis, gs,
                         PANGO_SHAPE_ROUND_POSITIONS);
  // A missing glyph is drawn as a box with metrics of its own.
  for (int i = 0; i < gs->num_glyphs; ++i)
    if (gs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;

  const std::pair clave(font, altura_en_unidades(t.p.base.line_height, t.size));
  const auto vistas = a.metricas.find(clave);
  if (vistas == a.metricas.end()) {
    a.pendiente = clave;
    return false;
  }
  // A copy: extracting may meet a new font and forget what the shortcut keeps.
  const Atajo::Metricas m = vistas->second;

  PangoGlyphItem run{};
  run.item = item;
  run.glyphs = gs;
  GSList nodo{&run, nullptr};
  LineaDelMotor linea;
  linea.length = len;
  linea.logico = {0, m.top, pango_glyph_string_get_width(gs), m.height};
  linea.baseline = m.baseline;
  linea.runs = &nodo;
  Extraccion e(t, t.text, t.text.data(), out, nullptr);
  anexar_linea(e, linea, lineas);
  e.acc.height() = px(m.alto);
  ++por_atajo_;
  return true;
}

void Motor::construir_linea(const Trabajo& t, TextLayout& out, std::vector<LineaPango>* lineas) {
  if (construir_por_atajo(t, out, lineas)) return;
  construir_trozo(t, 0, t.text.size(), out, lineas, false);
  if (!atajo_ || !atajo_->pendiente) return;
  // The metrics come from the engine's own layout of a text of that font alone.
  const auto clave = *atajo_->pendiente;
  atajo_->pendiente.reset();
  const auto vista = fuentes_.find(clave.first);
  if (out.line_count() != 1 || out.runs().size() != 1 || out.fonts().size() != 1 ||
      out.lines()[0].x != 0 || vista == fuentes_.end() || out.fonts()[0] != vista->second.fuente)
    return;
  const LayoutLine& ln = out.lines()[0];
  if (atajo_->metricas.size() >= ESTILOS_DEL_ATAJO) atajo_->metricas.clear();
  atajo_->metricas.emplace(
      clave, Atajo::Metricas{en_unidades(ln.top), en_unidades(ln.height), en_unidades(ln.baseline),
                             en_unidades(out.height())});
}

}  // namespace quorvel_text::detail
