// Building layouts with the shaping engine (Pango over fontconfig and
// HarfBuzz) and extracting them into our own immutable layout values.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "holders.hpp"
#include "quorvel-text/layout.hpp"
#include "quorvel-text/typesetter.hpp"

namespace quorvel_text::detail {

// Defaults over the whole text. The family is already the one to use (after
// the monospace replacement), as a CSS font-family list.
struct EstiloBase {
  float size = 16;
  float line_height = 1.2f;
  float weight = 400;
  bool italic = false;
  std::optional<std::string_view> family;
  bool underline = false, strikethrough = false;
  float letter_spacing = 0, word_spacing = 0;
  bool break_anywhere = false;
  std::string_view features, variations;
  float width = 100;
};

struct Peticion {
  std::string_view text;
  EstiloBase base;
  std::optional<float> max_width;
  TextAlign align = TextAlign::Start;
  // Brushed layouts only: the default brush, coloured runs, styled spans.
  std::optional<RunBrush> brush;
  std::span<const BrushRun> runs;
  std::span<const TextSpan> spans;
};

struct Trabajo;
struct LineaPango;
struct PalabraMedida;
struct PalabraLarga;
struct Trozo;
struct Extraccion;
struct LineaDelMotor;
struct Atajo;

// One font map and its two layout contexts; Pango objects are not shared
// between threads, so every typesetter has its own.
class Motor {
 public:
  // Without `atajo` every layout goes through the engine whole (tests compare the two).
  explicit Motor(bool atajo = true);
  ~Motor();
  Motor(const Motor&) = delete;
  Motor& operator=(const Motor&) = delete;

  // `brushed` picks the brushed layout context and records run brushes.
  TextLayout construir(const Peticion& p, bool brushed);
  // After fonts were added: forget cached fontsets and fonts.
  void fuentes_cambiadas();
  // How many layouts took the one-line shortcut.
  uint64_t hechas_por_atajo() const { return por_atajo_; }

 private:
  std::shared_ptr<const LayoutFont> fuente(PangoFont* f);
  PangoContext* contexto(bool brushed) const { return brushed ? pincel_.get() : plano_.get(); }

  // Wrapping, the engine shapes a paragraph's last item twice even when it
  // fits, and most labels fit their box: such a text is laid out unwrapped
  // and its lines aligned within the width as the engine would. False, and
  // `out` untouched, when the text may not be laid out so or a line is too wide.
  bool construir_sin_ajuste(const Trabajo& t, TextLayout& out);
  // The whole text on one line, unwrapped: by the shortcut when it can, else by the engine.
  void construir_linea(const Trabajo& t, TextLayout& out, std::vector<LineaPango>* lineas);
  // A one-line text of plain characters in one font, its words shaped once and kept: the
  // engine shapes a text whole, which is nearly all a short label costs. False, and `out`
  // untouched, when the text is not such a one.
  bool construir_por_atajo(const Trabajo& t, TextLayout& out, std::vector<LineaPango>* lineas);
  // A text too long for one engine layout, or holding long words broken
  // anywhere, laid out piece by piece into `out` and aligned as one.
  void construir_por_trozos(const Trabajo& t, std::size_t presupuesto, TextLayout& out);
  // The piece at `desde` when the next long word starts inside it; false when
  // the word is left to the engine after all and the piece is to be chosen again.
  bool trozo_con_palabra_larga(const Trabajo& t, std::size_t desde, std::size_t presupuesto,
                               PalabraLarga& palabra, Trozo& trozo);
  // The piece [desde, hasta) laid out by the engine, taking in more up to
  // `alcance` when it must, and which of its lines the layout keeps.
  void trozo_corriente(const Trabajo& t, std::size_t desde, std::size_t hasta, std::size_t alcance,
                       Trozo& trozo);
  // Lays out text[desde, hasta) of the work into `out`, offsets relative to
  // `desde`; records each line's width in engine units and direction. Without
  // `ajustar` the piece is one line whatever the work's maximum width;
  // `glifo_de_cluster`, when given, receives the index of each cluster's first glyph.
  void construir_trozo(const Trabajo& t, std::size_t desde, std::size_t hasta, TextLayout& out,
                       std::vector<LineaPango>* lineas, bool ajustar = true,
                       std::vector<uint32_t>* glifo_de_cluster = nullptr);
  // The lines of the long word text[desde, fin) broken anywhere, all but its
  // last, into `out` (offsets relative to `desde`) and `lineas`. Returns where
  // the last line starts (`desde` when the word fits one line); `prefijo` is
  // where the first cluster after the word's first line ends.
  std::size_t partir_palabra(const Trabajo& t, std::size_t desde, std::size_t fin,
                             std::size_t presupuesto, TextLayout& out,
                             std::vector<LineaPango>& lineas, std::size_t& prefijo);
  // The long word text[desde, fin) shaped on one line. The last few are
  // kept: node measurement asks for one text at several widths.
  std::shared_ptr<const PalabraMedida> medir_palabra(const Trabajo& t, std::size_t desde,
                                                     std::size_t fin, std::size_t presupuesto);
  // The engine's finished layout of a piece (`text`) into `out`, line by line and run by run.
  void extraer(PangoLayout* layout, const Trabajo& t, std::string_view text, TextLayout& out,
               std::vector<LineaPango>* lineas, std::vector<uint32_t>* glifo_de_cluster);
  void extraer_linea(Extraccion& e, PangoLayoutIter* it, std::vector<LineaPango>* lineas);
  // One line of runs given as the engine's line would give them.
  void anexar_linea(Extraccion& e, const LineaDelMotor& linea, std::vector<LineaPango>* lineas);
  // One run starting at x; adds the advance of the line's trailing white space
  // (from `recorte` to `fin_de_linea`) it holds to `blancos`.
  GlyphRunInfo extraer_run(Extraccion& e, PangoGlyphItem* run, int64_t x, int baseline,
                           uint64_t recorte, uint64_t fin_de_linea, float& blancos);

  struct FuenteVista {
    GObjectHolder<PangoFont> referencia;  // keeps the key alive
    std::shared_ptr<const LayoutFont> fuente;
  };

  GObjectHolder<PangoFontMap> mapa_;
  GObjectHolder<PangoContext> plano_, pincel_;
  std::unordered_map<PangoFont*, FuenteVista> fuentes_;
  struct PalabraGuardada {
    std::string clave;  // the word and every style input of its shaping
    std::shared_ptr<const PalabraMedida> medida;
  };
  std::vector<PalabraGuardada> palabras_;  // the most recent last
  std::unique_ptr<Atajo> atajo_;           // null when the shortcut is off
  uint64_t por_atajo_ = 0;
};

// A CSS font-family list as Pango wants it: names without quotes, joined by
// commas. Empty when the list names nothing.
std::string familias_para_pango(std::string_view css);

}  // namespace quorvel_text::detail
