#include "draw_list.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "path_coverage.hpp"
#include "pool.hpp"
#include "raster/raster.hpp"
#include "vector/encoding_visitor.hpp"

namespace vec::raster {

namespace {

uint32_t element_words(uint8_t tag) {
  switch (tag) {
    case path_tag::MOVE_TO:
    case path_tag::LINE_TO:
      return 2;
    case path_tag::QUAD_TO:
      return 4;
    case path_tag::CUBIC_TO:
      return 6;
    default:
      return 0;
  }
}

bool finite_affine(const Affine& t) {
  for (double v : t.coeffs())
    if (!std::isfinite(v)) return false;
  return t.determinant() != 0;
}

#if defined(__SSE2__)
// The control points' bounds under a map without rotation or skew, whose
// every coordinate keeps its order, rounding included: the bounds of the
// extreme points. False when a point is not finite.
bool aligned_bounds(std::span<const uint32_t> words, const Affine& t, double& x0, double& y0,
                    double& x1, double& y1) {
  __m128 lo = _mm_set1_ps(INFINITY), hi = _mm_set1_ps(-INFINITY);
  __m128i bad = _mm_setzero_si128();
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  auto take = [&](__m128i v) {
    bad = _mm_or_si128(bad, _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent));
    lo = _mm_min_ps(lo, _mm_castsi128_ps(v));
    hi = _mm_max_ps(hi, _mm_castsi128_ps(v));
  };
  const uint32_t* w = words.data();
  size_t i = 0;
  for (; i + 4 <= words.size(); i += 4)
    take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)));
  if (i + 2 <= words.size()) {
    const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + i));
    take(_mm_unpacklo_epi64(one, one));
  }
  if (_mm_movemask_epi8(bad) != 0) return false;
  lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
  hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
  // As Affine::apply, whose products with the zero coefficients vanish,
  // x and y side by side; then as std::min(a, b) and std::max(a, b).
  const __m128d scale = _mm_set_pd(t.d, t.a), shift = _mm_set_pd(t.f, t.e);
  const __m128d a = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(lo), scale), shift);
  const __m128d b = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(hi), scale), shift);
  const __m128d least = _mm_min_pd(b, a), most = _mm_max_pd(b, a);
  x0 = _mm_cvtsd_f64(least), y0 = _mm_cvtsd_f64(_mm_unpackhi_pd(least, least));
  x1 = _mm_cvtsd_f64(most), y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(most, most));
  // Finite where less itself it is zero.
  const __m128d zero = _mm_setzero_pd();
  return _mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(least, least), zero),
                                    _mm_cmpeq_pd(_mm_sub_pd(most, most), zero))) == 3;
}
#endif

// Bounds of the transformed control points (they enclose the curve), in
// pixels, within `target`; empty when a point is not finite.
IBox path_box(const Encoding& enc, const PathRec& p, const Affine& t, double grow,
              const IBox& target, bool& huge) {
  const IBox none = IBox{}.intersect(target);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
#if defined(__SSE2__)
  const bool aligned = t.b == 0 && t.c == 0;
#else
  constexpr bool aligned = false;
#endif
  if (aligned) {
#if defined(__SSE2__)
    const auto words = std::span(enc.path_data).subspan(p.data_begin, p.data_end - p.data_begin);
    if (!aligned_bounds(words, t, x0, y0, x1, y1)) return none;
#endif
  } else {
    for (uint32_t i = p.data_begin; i + 1 < p.data_end; i += 2) {
      const Point q = t.apply(
          {std::bit_cast<float>(enc.path_data[i]), std::bit_cast<float>(enc.path_data[i + 1])});
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return none;
      x0 = std::min(x0, q.x);
      y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x);
      y1 = std::max(y1, q.y);
    }
  }
  if (!(x0 <= x1)) return none;
  // One pixel of slack for anti-aliasing; limits keep the int conversion defined.
  constexpr double LIMIT = 1 << 28;
#if defined(__SSE2__)
  // The corners side by side, through the same operations as below.
  const __m128d lo = _mm_set_pd(y0, x0), hi = _mm_set_pd(y1, x1), g = _mm_set1_pd(grow);
  const __m128d one = _mm_set1_pd(1), limit = _mm_set1_pd(LIMIT), no_limit = _mm_set1_pd(-LIMIT);
  const __m128d reach = _mm_max_pd(_mm_xor_pd(lo, _mm_set1_pd(-0.0)), hi);
  huge = _mm_movemask_pd(_mm_cmpgt_pd(_mm_add_pd(reach, g), _mm_set1_pd(HUGE_COORD))) != 0;
  const __m128d c0 = _mm_max_pd(_mm_min_pd(_mm_sub_pd(_mm_sub_pd(lo, g), one), limit), no_limit);
  const __m128d c1 = _mm_max_pd(_mm_min_pd(_mm_add_pd(_mm_add_pd(hi, g), one), limit), no_limit);
  const __m128i t0 = _mm_cvttpd_epi32(c0), t1 = _mm_cvttpd_epi32(c1);
  // Each lane's comparison, all ones where it holds, in the ints' lanes.
  auto ints = [](__m128d m) { return _mm_shuffle_epi32(_mm_castpd_si128(m), 0x08); };
  const __m128i f0 = _mm_add_epi32(t0, ints(_mm_cmplt_pd(c0, _mm_cvtepi32_pd(t0))));
  const __m128i f1 = _mm_sub_epi32(t1, ints(_mm_cmpgt_pd(c1, _mm_cvtepi32_pd(t1))));
  // Within the target, as IBox::intersect: the larger starts, the smaller ends.
  const __m128i own = _mm_unpacklo_epi64(f0, f1);
  const __m128i starts = _mm_setr_epi32(target.x0, target.y0, INT32_MIN, INT32_MIN);
  const __m128i ends = _mm_setr_epi32(INT32_MAX, INT32_MAX, target.x1, target.y1);
  auto pick = [](__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
  };
  const __m128i started = pick(_mm_cmpgt_epi32(starts, own), starts, own);
  const __m128i cut = pick(_mm_cmpgt_epi32(started, ends), ends, started);
  // Handed on in the register, not through four ints on the stack.
  return std::bit_cast<IBox>(cut);
#else
  huge = std::max({-x0, -y0, x1, y1}) + grow > HUGE_COORD;
  // Floor and ceiling by truncation, exact within the limits.
  auto lo = [&](double v) {
    const double c = std::max(-LIMIT, std::min(LIMIT, v - grow - 1));
    const int t = static_cast<int>(c);
    return t - (c < t);
  };
  auto hi = [&](double v) {
    const double c = std::max(-LIMIT, std::min(LIMIT, v + grow + 1));
    const int t = static_cast<int>(c);
    return t + (c > t);
  };
  return IBox{lo(x0), lo(y0), hi(x1), hi(y1)}.intersect(target);
#endif
}

}  // namespace

LayerMode layer_mode(std::span<const uint32_t> draw_data, const DrawCmd& c) {
  const uint32_t mode = draw_data[c.draw_data];
  LayerMode m{static_cast<Mix>(mode & 0xff), static_cast<Compose>((mode >> 8) & 0xff),
              std::bit_cast<float>(draw_data[c.draw_data + 1]),
              (mode & draw_tag::LUMINANCE_MASK) != 0};
  if (static_cast<uint8_t>(m.compose) > static_cast<uint8_t>(Compose::PlusLighter))
    m.compose = Compose::SrcOver;
  if (static_cast<uint8_t>(m.mix) > static_cast<uint8_t>(Mix::Luminosity) && m.mix != Mix::Clip)
    m.mix = Mix::Normal;
  m.alpha = m.alpha > 0 ? (m.alpha < 1 ? m.alpha : 1) : 0;
  return m;
}

Affine transform_of(const Encoding& enc, int32_t index) {
  if (index < 0) return Affine();
  return enc.transforms[static_cast<size_t>(index)].to_affine();
}

bool gradient_brush(const DrawCmd& c) {
  const uint32_t kind = c.tag & 0xff;
  return kind == draw_tag::LINEAR || kind == draw_tag::RADIAL || kind == draw_tag::SWEEP;
}

namespace {

// Reads the encoding part by part as the visitor hands it over: the path
// tags become path records, each later stream is checked against what came
// before, and once every part is in the draws are paired with their paths
// and resources.
struct Decoder {
  const Encoding& enc;
  int width, height;
  std::string error{};
  uint32_t path_words = 0;
  int32_t last_transform = -1, last_style = -1;
  std::span<const uint32_t> draw_tag_words{}, draw_data_words{};
  std::span<const Style> style_list{};
  std::span<const ResourcePatch> patch_list{};
  size_t n_color_stops = 0, n_glyphs = 0, n_coords = 0;
  std::span<const GlyphRun> runs{};
  DrawList list{};
  std::vector<PathRec>& paths = list.paths;
  Pool* pool = nullptr;
  DrawParts* then = nullptr;
  bool boxed = false;      // the draws' boxes were found as they were made
  bool own_boxes = false;  // their own boxes were, but not yet cut by their layers

  bool failed() const { return !error.empty(); }
  void fail(std::string why) {
    if (!failed()) error = std::move(why);
  }

  // Where reading path tags stands: the indices of the last transform and
  // style, the data words and the paths so far.
  struct TagState {
    int32_t transform = -1, style = -1;
    uint32_t data = 0, paths = 0;
  };

#if defined(__SSE2__)
  // Sixteen tags at a time: which are `tag`, 0xff each.
  static __m128i tag_is(__m128i v, uint8_t tag) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(tag)));
  }
  // The data words of each, as element_words gives them (0 for other tags).
  static __m128i element_word_bytes(__m128i v) {
    const __m128i two = _mm_or_si128(tag_is(v, path_tag::MOVE_TO), tag_is(v, path_tag::LINE_TO));
    __m128i w = _mm_and_si128(two, _mm_set1_epi8(2));
    w = _mm_or_si128(w, _mm_and_si128(tag_is(v, path_tag::QUAD_TO), _mm_set1_epi8(4)));
    return _mm_or_si128(w, _mm_and_si128(tag_is(v, path_tag::CUBIC_TO), _mm_set1_epi8(6)));
  }
  // The sum of the sixteen bytes.
  static uint64_t byte_sum(__m128i bytes) {
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif

  // From tag k on, the element tags (move, line, quad, cubic, close), their
  // data words added to `data`: where the first other tag is, or `to`.
  static uint32_t skip_elements(std::span<const uint8_t> tags, uint32_t k, uint32_t to,
                                uint32_t& data) {
    // Most paths are a few elements (a stroke's move and curve): those are
    // counted one by one, the data words of tags 1 to 5 from a table.
    constexpr uint8_t WORDS[] = {0, 2, 4, 6, 2, 0};
    static_assert(path_tag::LINE_TO == 1 && path_tag::QUAD_TO == 2 && path_tag::CUBIC_TO == 3 &&
                  path_tag::MOVE_TO == 4 && path_tag::CLOSE == 5);
    for (const uint32_t few = std::min(to, k + 4); k < few; ++k) {
      if (static_cast<uint8_t>(tags[k] - 1) >= path_tag::CLOSE) return k;
      data += WORDS[tags[k]];
    }
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    while (k + 16 <= to) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags.data() + k));
      // Elements are the tags 1 to 5.
      const __m128i element = _mm_andnot_si128(
          tag_is(v, 0), _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(path_tag::CLOSE)), zero));
      const auto others = static_cast<uint32_t>(~_mm_movemask_epi8(element) & 0xffff);
      const uint32_t n = others == 0 ? 16 : static_cast<uint32_t>(std::countr_zero(others));
      // Only the first n count.
      data += static_cast<uint32_t>(byte_sum(_mm_and_si128(
          element_word_bytes(v), _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(n))))));
      k += n;
      if (n < 16) return k;
    }
#endif
    for (; k < to && static_cast<uint8_t>(tags[k] - 1) < path_tag::CLOSE; ++k)
      data += element_words(tags[k]);
    return k;
  }

  // Reads tags [from, to), which begin the stream or follow a PATH tag,
  // from `s`, giving each path's record to `path`. The error, if any.
  template <class Path>
  static std::string read_tags(std::span<const uint8_t> tags, uint32_t from, uint32_t to,
                               TagState& s, Path&& path) {
    uint32_t tags_begin = from, data_begin = s.data;
    bool elements_started = false;
    for (uint32_t k = from; k < to; ++k) {
      // A path's elements follow its transform and style tags: those need no look for more.
      if (static_cast<uint8_t>(tags[k] - 1) < path_tag::CLOSE) {
        elements_started = true;
        k = skip_elements(tags, k, to, s.data);
        if (k == to) break;
      }
      const uint8_t tag = tags[k];
      switch (tag) {
        case path_tag::TRANSFORM:
          if (elements_started) return "transform tag inside a path";
          ++s.transform;
          tags_begin = k + 1;
          break;
        case path_tag::STYLE:
          if (elements_started) return "style tag inside a path";
          ++s.style;
          tags_begin = k + 1;
          break;
        case path_tag::PATH:
          path(s.paths++, PathRec{tags_begin, k, data_begin, s.data, s.transform, s.style});
          tags_begin = k + 1;
          data_begin = s.data;
          elements_started = false;
          break;
        default:
          return "unknown path tag " + std::to_string(tag);
      }
    }
    return {};
  }

  // What a stretch of draw tags asks for: data words, resource patches,
  // and whether it opens or closes layers. An unknown tag is found again
  // when its draw is made.
  struct DrawCount {
    uint64_t words = 0;
    size_t patches = 0;
    bool layers = false;
  };
  static DrawCount count_draws(std::span<const uint32_t> tags) {
    DrawCount k;
    auto one = [&](uint32_t tag) {
      const uint32_t kind = tag & 0xff;
      k.words += draw_tag::data_words(tag);
      k.patches += (tag & draw_tag::GLYPHS) != 0;
      k.patches += kind == draw_tag::LINEAR || kind == draw_tag::RADIAL ||
                   kind == draw_tag::SWEEP || kind == draw_tag::IMAGE;
      k.layers |= kind == draw_tag::BEGIN_CLIP || kind == draw_tag::END_CLIP;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // Solid colours, most draws, four at a time.
    const __m128i color = _mm_set1_epi32(draw_tag::COLOR);
    for (; i + 4 <= tags.size(); i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags.data() + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, color)) == 0xffff) {
        k.words += 4 * draw_tag::data_words(draw_tag::COLOR);
      } else {
        for (size_t j = i; j < i + 4; ++j) one(tags[j]);
      }
    }
#endif
    for (; i < tags.size(); ++i) one(tags[i]);
    return k;
  }

  // Adds to `s` what tags [from, to) hold as read_tags counts them where
  // they are sound: transforms, styles, data words and paths.
  static void count_tags(std::span<const uint8_t> tags, uint32_t from, uint32_t to, TagState& s) {
    uint64_t transforms = 0, styles = 0, words = 0, paths = 0;
    uint32_t k = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Counts in bytes, added up before they can wrap: a block adds at most
    // 1 to a tag count and 6 to the words.
    constexpr uint32_t BLOCKS = 40;
    while (k + 16 <= to) {
      __m128i t = zero, st = zero, w = zero, p = zero;
      for (uint32_t b = 0; b < BLOCKS && k + 16 <= to; ++b, k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags.data() + k));
        t = _mm_sub_epi8(t, tag_is(v, path_tag::TRANSFORM));
        st = _mm_sub_epi8(st, tag_is(v, path_tag::STYLE));
        p = _mm_sub_epi8(p, tag_is(v, path_tag::PATH));
        w = _mm_add_epi8(w, element_word_bytes(v));
      }
      transforms += byte_sum(t);
      styles += byte_sum(st);
      paths += byte_sum(p);
      words += byte_sum(w);
    }
#endif
    for (; k < to; ++k) {
      const uint8_t tag = tags[k];
      transforms += tag == path_tag::TRANSFORM;
      styles += tag == path_tag::STYLE;
      paths += tag == path_tag::PATH;
      words += element_words(tag);
    }
    s.transform += static_cast<int32_t>(transforms);
    s.style += static_cast<int32_t>(styles);
    s.data += static_cast<uint32_t>(words);
    s.paths += static_cast<uint32_t>(paths);
  }

  // A decode on the pool reads the tags in runs that begin after a PATH
  // tag: each run's tags are counted, and then its draw tags (on the pool
  // where the tags are many), the counts are added up in order, and from
  // the counts of those before it each run, on the pool, records its paths
  // and makes their draws. The counts hold where the tags are sound;
  // a fault is found again one draw at a time, which reports the first.
  static constexpr uint32_t TAG_RUN = 1024;
  std::span<const uint8_t> tag_list{};
  std::vector<uint32_t> bound{};  // tag run r: [bound[r], bound[r + 1])
  std::vector<TagState> start{};  // where each run starts reading
  size_t n_paths = 0;

  size_t n_runs() const { return bound.size() - 1; }
  // Calls f(r) for every tag run, on the pool when the tags are many
  // enough to be worth a job of their own.
  template <class F>
  void each_run(F&& f) {
    constexpr size_t MANY = 64 * TAG_RUN;
    if (tag_list.size() >= MANY) return pool->run(n_runs(), f);
    for (size_t r = 0; r < n_runs(); ++r) f(r);
  }

  void path_tags(std::span<const uint8_t> tags) {
    tag_list = tags;
    const auto n = static_cast<uint32_t>(tags.size());
    bound.assign(1, 0);
    if (pool && pool->workers() > 0 && n >= 8 * TAG_RUN) {
      // Four runs a thread; eight on four threads and more, where a thread
      // that joins late or is put off the processor holds up more of the
      // job.
      const size_t per_thread = pool->workers() >= 3 ? 8 : 4;
      const auto runs = static_cast<uint32_t>(
          std::min<size_t>({n / TAG_RUN, 64, per_thread * (pool->workers() + 1)}));
      for (uint32_t k = 1; k < runs; ++k) {
        uint32_t at = std::max(bound.back() + 1, static_cast<uint32_t>(uint64_t{n} * k / runs));
        while (at < n && tags[at - 1] != path_tag::PATH) ++at;
        if (at >= n) break;
        bound.push_back(at);
      }
    }
    bound.push_back(n);
    TagState end;
    if (n_runs() == 1) {
      paths.clear();
      paths.reserve(enc.draw_tags.size());
      const std::string why =
          read_tags(tags, 0, n, end, [&](uint32_t, const PathRec& r) { paths.push_back(r); });
      if (!why.empty()) return fail(why);
    } else {
      // Each run's own counts, on the pool where the tags are many, then
      // added up in order.
      const size_t n_tag_runs = n_runs();
      start.resize(n_tag_runs);
      each_run([&](size_t r) {
        start[r] = TagState{0, 0, 0, 0};
        count_tags(tags, bound[r], bound[r + 1], start[r]);
      });
      for (TagState& s : start) {
        const TagState own = s;
        s = end;
        end.transform += own.transform;
        end.style += own.style;
        end.data += own.data;
        end.paths += own.paths;
      }
    }
    n_paths = end.paths;
    path_words = end.data;
    last_transform = end.transform;
    last_style = end.style;
  }
  void path_data(std::span<const uint32_t> data) {
    if (path_words > data.size()) fail("path data shorter than its tags");
  }
  void draw_tags(std::span<const uint32_t> tags) {
    draw_tag_words = tags;
    if (n_paths != tags.size()) fail("draw tags and paths differ in number");
  }
  void draw_data(std::span<const uint32_t> data) { draw_data_words = data; }
  void transforms(std::span<const Transform> t) {
    if (last_transform >= static_cast<int32_t>(t.size())) fail("missing transforms");
  }
  void styles(std::span<const Style> s) {
    style_list = s;
    if (last_style >= static_cast<int32_t>(s.size())) fail("missing styles");
  }
  void patches(std::span<const ResourcePatch> p) { patch_list = p; }
  void color_stops(std::span<const ColorStop> s) { n_color_stops = s.size(); }
  void glyphs(std::span<const Glyph> g) { n_glyphs = g.size(); }
  void glyph_runs(std::span<const GlyphRun> r) { runs = r; }
  void normalized_coords(std::span<const int16_t> c) { n_coords = c.size(); }
  // The counts are derived from the streams and not needed to replay them.
  void counts(const EncodingCounts&) {
    if (!failed()) draws();
  }

  // Draw i, whose data starts at word `dd` and whose resources at patch
  // `patch`, both moved past it. False with the error in `why` (a string
  // made only then: every draw passes here).
  bool make_draw(size_t i, uint32_t& dd, size_t& patch, DrawCmd& c, std::string& why) const {
    const char* const e = draw_error(i, dd, patch, c);
    if (!e) return true;
    why = *e ? std::string(e) : "unknown draw tag " + std::to_string(c.tag);
    return false;
  }
  // The same with the error's text; empty for an unknown tag, null for none.
  const char* draw_error(size_t i, uint32_t& dd, size_t& patch, DrawCmd& c) const {
    const PathRec& p = paths[i];
    c = DrawCmd{};
    c.tag = draw_tag_words[i];
    c.tags_begin = p.tags_begin;
    c.tags_end = p.tags_end;
    c.data_begin = p.data_begin;
    c.transform = p.transform;
    c.style = p.style;
    c.draw_data = dd;
    const uint32_t kind = c.tag & 0xff;
    const bool glyphs = (c.tag & draw_tag::GLYPHS) != 0;
    if ((c.tag & ~(draw_tag::GLYPHS | 0xffu)) != 0 || kind < draw_tag::COLOR ||
        kind > draw_tag::END_CLIP || (glyphs && kind > draw_tag::IMAGE))
      return "";
    const uint32_t words = draw_tag::data_words(c.tag);
    if (dd + static_cast<uint64_t>(words) > draw_data_words.size()) return "draw data too short";

    if (glyphs) {
      const auto* run =
          patch < patch_list.size() ? std::get_if<GlyphRunPatch>(&patch_list[patch]) : nullptr;
      if (!run || run->glyph_run >= runs.size()) return "glyph draw without its glyph run";
      const GlyphRun& gr = runs[run->glyph_run];
      if (gr.glyphs.begin > gr.glyphs.end || gr.glyphs.end > n_glyphs ||
          gr.normalized_coords.begin > gr.normalized_coords.end ||
          gr.normalized_coords.end > n_coords)
        return "glyph run ranges out of bounds";
      c.glyph_run = static_cast<int32_t>(run->glyph_run);
      ++patch;
    }
    if (kind == draw_tag::LINEAR || kind == draw_tag::RADIAL || kind == draw_tag::SWEEP) {
      const auto* ramp =
          patch < patch_list.size() ? std::get_if<RampPatch>(&patch_list[patch]) : nullptr;
      if (!ramp || ramp->draw_data_offset != dd || ramp->stops.begin > ramp->stops.end ||
          ramp->stops.end > n_color_stops)
        return "gradient draw without its ramp";
      c.ramp = static_cast<int32_t>(patch++);
    } else if (kind == draw_tag::IMAGE) {
      const auto* im =
          patch < patch_list.size() ? std::get_if<ImagePatch>(&patch_list[patch]) : nullptr;
      if (!im || im->draw_data_offset != dd) return "image draw without its image";
      c.image = static_cast<int32_t>(patch++);
    }
    c.per_pixel =
        !glyphs && (kind == draw_tag::COLOR || kind == draw_tag::IMAGE || gradient_brush(c));
    dd += words;
    return nullptr;
  }

  void draws() {
    const size_t n = n_paths;
    if (n_runs() > 1) return draws_on_pool();
    list.cmds.clear();
    list.cmds.reserve(n);
    std::vector<uint32_t> clip_stack;
    uint32_t dd = 0;
    size_t patch = 0;
    list.resource_draws.assign(patch_list.size(), NO_DRAW);
    std::string why;
    // Each draw's own box is found while the draw is at hand, unless the
    // boxes go to the pool.
    own_boxes = !boxes_pooled(n);
    BoxCache cache;
    for (size_t i = 0; i < n; ++i) {
      // Made in place: the list holds room for every draw.
      DrawCmd& c = list.cmds.emplace_back();
      const size_t first = patch;
      if (!make_draw(i, dd, patch, c, why)) return fail(std::move(why));
      if (patch != first) list.resource_draws[first] = static_cast<uint32_t>(i);
      const uint32_t kind = c.tag & 0xff;
      if (kind == draw_tag::END_CLIP) {
        if (clip_stack.empty()) return fail("layer closed without being opened");
        list.cmds[clip_stack.back()].end_clip = static_cast<uint32_t>(i);
        clip_stack.pop_back();
      } else {
        if (kind == draw_tag::BEGIN_CLIP) {
          clip_stack.push_back(static_cast<uint32_t>(i));
          list.max_layer_depth = std::max(list.max_layer_depth, clip_stack.size());
        }
      }
      if (own_boxes) own_box(i, cache);
    }
    if (patch != patch_list.size()) return fail("resource patches without draws");
    for (uint32_t open : clip_stack)
      list.cmds[open].end_clip = static_cast<uint32_t>(list.cmds.size());
  }

  // The draws, each tag run's after its paths, along with their own
  // boxes; then, where there are layers, the layers are matched and the
  // boxes cut by them in order.
  void draws_on_pool() {
    const size_t n_tag_runs = n_runs();
    // What the draws of the runs before each ask for, and whether some run
    // begins or ends a layer.
    std::vector<DrawCount> before(n_tag_runs);
    each_run([&](size_t r) {
      const uint32_t first = start[r].paths;
      const uint32_t end = r + 1 < n_tag_runs ? start[r + 1].paths : static_cast<uint32_t>(n_paths);
      before[r] = count_draws(draw_tag_words.subspan(first, end - first));
    });
    bool has_layers = false;
    DrawCount so_far;
    for (DrawCount& b : before) {
      const DrawCount own = b;
      b = so_far;
      so_far.words += own.words;
      so_far.patches += own.patches;
      has_layers |= own.layers;
    }
    paths.resize(n_paths);
    list.cmds.resize(n_paths);
    list.resource_draws.assign(patch_list.size(), NO_DRAW);
    std::vector<std::string> why(n_tag_runs);
    std::vector<size_t> patches_end(n_tag_runs);
    if (then && !has_layers) then->parts(list, n_tag_runs);
    pool->run(n_tag_runs, [&](size_t r) {
      TagState at = start[r];
      const uint32_t first = at.paths;
      why[r] = read_tags(tag_list, bound[r], bound[r + 1], at,
                         [&](uint32_t i, const PathRec& p) { paths[i] = p; });
      if (!why[r].empty()) return;
      // Past the data's end the draw data check fails at the draw that
      // reaches it, as it would one draw at a time.
      const uint64_t words =
          std::min<uint64_t>(before[r].words, draw_data_words.size() + uint64_t{1});
      auto dd = static_cast<uint32_t>(words);
      size_t resource = before[r].patches;
      BoxCache cache;
      for (uint32_t i = first; i < at.paths; ++i) {
        DrawCmd& c = list.cmds[i];
        const size_t own = resource;
        if (!make_draw(i, dd, resource, c, why[r])) return;
        if (resource != own) list.resource_draws[own] = i;
        own_box(i, cache);
      }
      patches_end[r] = resource;
      if (then && !has_layers) then->part(list, r, first, at.paths);
    });
    for (size_t r = 0; r < n_tag_runs; ++r)
      if (!why[r].empty()) return fail(std::move(why[r]));
    if (has_layers && !layers(n_paths)) return;
    if (patches_end.back() != patch_list.size()) return fail("resource patches without draws");
    if (has_layers) hand_over();
    boxed = true;
  }

  // Hands the draws, whose boxes are final, to `then`: on the pool in
  // chunks when there are many.
  void hand_over() {
    if (!then) return;
    const size_t n = list.cmds.size();
    if (pool && pool->workers() > 0 && n > 2 * BOX_CHUNK) {
      const size_t n_parts = (n + BOX_CHUNK - 1) / BOX_CHUNK;
      then->parts(list, n_parts);
      pool->run(n_parts, [&](size_t k) {
        then->part(list, k, k * BOX_CHUNK, std::min(n, (k + 1) * BOX_CHUNK));
      });
    } else {
      then->parts(list, 1);
      then->part(list, 0, 0, n);
    }
  }

  // Matches the layers among the first `made` draws, and cuts each draw's
  // box by its enclosing layer's; a layer's close takes its layer's box.
  // False, having failed, on a close without its layer.
  // Also finds which layers are clip_only, and the deepest nesting of the
  // others.
  bool layers(size_t made) {
    const IBox target{0, 0, width, height};
    struct Open {
      uint32_t at;
      bool plain, clips;     // plain, and clip_only unless it holds one that is not plain
      size_t groups_inside;  // the deepest nesting of groups within
    };
    std::vector<Open> open;
    auto close = [&](uint32_t end) {
      const Open o = open.back();
      open.pop_back();
      DrawCmd& layer = list.cmds[o.at];
      layer.end_clip = end;
      layer.clip_only = o.clips;
      const size_t groups = o.groups_inside + (o.clips ? 0 : 1);
      if (open.empty()) {
        list.max_group_depth = std::max(list.max_group_depth, groups);
        return;
      }
      // One that is painted back otherwise than source-over reads what it
      // lands on: the layer around it needs a group of its own.
      open.back().clips = open.back().clips && o.plain;
      open.back().groups_inside = std::max(open.back().groups_inside, groups);
    };
    list.max_group_depth = 0;
    for (size_t i = 0; i < made; ++i) {
      DrawCmd& c = list.cmds[i];
      const uint32_t kind = c.tag & 0xff;
      if (kind == draw_tag::END_CLIP) {
        if (open.empty()) {
          fail("layer closed without being opened");
          return false;
        }
        c.box = list.cmds[open.back().at].box;
        close(static_cast<uint32_t>(i));
        continue;
      }
      c.box = c.box.intersect(open.empty() ? target : list.cmds[open.back().at].box);
      if (kind == draw_tag::BEGIN_CLIP) {
        const LayerMode m = layer_mode(draw_data_words, c);
        open.push_back({static_cast<uint32_t>(i), m.plain(), m.plain() && m.alpha >= 1, 0});
        list.max_layer_depth = std::max(list.max_layer_depth, open.size());
      }
    }
    while (!open.empty()) close(static_cast<uint32_t>(list.cmds.size()));
    return true;
  }

  // What own_box keeps from one draw to the next: neighbours mostly share
  // their transform, and their strokes all but their width.
  struct BoxCache {
    int32_t transform = -2;  // none yet
    Affine t{};
    bool finite = false;
    StrokeSize size{};
  };

  // The device bounds of draw i on its own within the target, before any
  // layer's clip (a layer's bounds lie within the target too).
  void own_box(size_t i, BoxCache& cache) {
    const IBox target{0, 0, width, height};
    DrawCmd& c = list.cmds[i];
    const uint32_t kind = c.tag & 0xff;
    if (kind == draw_tag::END_CLIP) return;
    if (c.transform != cache.transform) {
      cache.transform = c.transform;
      cache.t = transform_of(enc, c.transform);
      cache.finite = finite_affine(cache.t);
    }
    if (!cache.finite) return;
    const Affine& t = cache.t;
    double grow = 0;
    if (kind != draw_tag::BEGIN_CLIP && c.style >= 0)
      if (const Style& s = style_list[static_cast<size_t>(c.style)]; s.is_stroke())
        grow = cache.size.reach(s, t);
    const PathRec& p = paths[i];
    if (std::isfinite(grow))
      c.box = path_box(enc, {p.tags_begin, p.tags_end, p.data_begin, p.data_end, 0, 0}, t, grow,
                       target, c.huge);
  }

  // Every draw's box: its own bounds, spread over the pool when there are
  // many, then cut in order by its enclosing layer's. A layer's close goes
  // wherever its layer went.
  static constexpr size_t BOX_CHUNK = 2048;
  bool boxes_pooled(size_t n) const { return pool && pool->workers() > 0 && n > 2 * BOX_CHUNK; }
  void boxes() {
    const size_t n = list.cmds.size();
    // Without layers every draw's own bounds are final, handed over at once.
    const bool layered = list.max_layer_depth > 0;
    auto chunk = [&](size_t k, size_t from, size_t to) {
      BoxCache cache;
      if (!own_boxes)
        for (size_t i = from; i < to; ++i) own_box(i, cache);
      if (then && !layered) then->part(list, k, from, to);
    };
    const bool pooled = boxes_pooled(n);
    const size_t n_chunks = pooled ? (n + BOX_CHUNK - 1) / BOX_CHUNK : 1;
    if (then && !layered) then->parts(list, n_chunks);
    if (pooled) {
      pool->run(n_chunks,
                [&](size_t k) { chunk(k, k * BOX_CHUNK, std::min(n, (k + 1) * BOX_CHUNK)); });
    } else {
      chunk(0, 0, n);
    }
    if (!layered) return;
    // The draws made here have their layers matched already, so this
    // cannot fail.
    (void)layers(n);
    hand_over();
  }
};

}  // namespace

std::expected<DrawList, std::string> decode(const Encoding& enc, int width, int height, Pool* pool,
                                            DrawList&& room, DrawParts* then) {
  Decoder d{enc, width, height};
  d.list = std::move(room);
  d.list.max_layer_depth = 0;
  d.list.max_group_depth = 0;
  d.pool = pool;
  d.then = then;
  visit_encoding(enc, d);
  if (d.failed()) {
    if (d.bound.size() <= 2) return std::unexpected(std::move(d.error));
    // Read in runs, a fault may show as another found further on: read
    // one draw at a time, the first is reported.
    Decoder one{enc, width, height};
    visit_encoding(enc, one);
    return std::unexpected(std::move(one.failed() ? one.error : d.error));
  }
  if (!d.boxed) d.boxes();
  return std::move(d.list);
}

void Binner::start(int width, int height, uint32_t band_height, size_t parts) {
  width_ = width;
  height_ = height;
  band_height_ = std::max<uint32_t>(1, band_height);
  n_bands_ = (static_cast<uint32_t>(height) + band_height_ - 1) / band_height_;
  // Bands [first, last] that a non-empty box (within the target) meets,
  // through a product in place of a division: exact while rows and the band
  // height stay under 2^16, as targets do.
  static_assert(Rasterizer::MAX_TARGET_SIDE < 1 << 16);
  inverse_ = (uint64_t{1} << 32) / band_height_ + 1;
  n_parts_ = parts;
  if (parts_.size() < parts) parts_.resize(parts);
}

void Binner::part(const DrawList& list, size_t k, size_t first, size_t end) {
  Part& p = parts_[k];
  p.bands.assign(n_bands_, {});
  Tally* const bands = p.bands.data();
  const uint64_t inverse = inverse_;
  auto band_of = [&](int y) {
    return static_cast<uint32_t>((static_cast<uint64_t>(y) * inverse) >> 32);
  };
  auto bands_of = [&](const IBox& box) { return std::pair{band_of(box.y0), band_of(box.y1 - 1)}; };
  const auto band_h = static_cast<int>(band_height_);
  if (n_bands_ == 1) return one_band(list, p, first, end);
  // Count, then place: one array for all bands, each band's part in draw
  // order.
  for (size_t i = first; i < end; ++i) {
    const DrawCmd& c = list.cmds[i];
    if (c.box.empty()) continue;
    const auto [lo_band, hi_band] = bands_of(c.box);
    const uint64_t w = static_cast<uint64_t>(c.box.x1 - c.box.x0);
    const bool close = (c.tag & 0xff) == draw_tag::END_CLIP;
    for (uint32_t b = lo_band; b <= hi_band; ++b) {
      Tally& t = bands[b];
      ++t.draws;
      t.mixed += !c.per_pixel;
      if (close) continue;
      const int lo = std::max<int>(c.box.y0, static_cast<int>(b) * band_h);
      const int hi = std::min<int>(c.box.y1, static_cast<int>(b + 1) * band_h);
      const uint64_t area = w * static_cast<uint64_t>(hi - lo);
      t.cost += area + 64;
      t.reach += area * w;
    }
  }
  uint32_t total = 0;
  for (Tally& t : p.bands) {
    const uint32_t own = t.draws;
    t.draws = total;
    total += own;
  }
  p.draws.resize(total);
  p.boxes.resize(total);
  uint32_t* const out = p.draws.data();
  BinBox* const boxes = p.boxes.data();
  for (size_t i = first; i < end; ++i) {
    const DrawCmd& c = list.cmds[i];
    const IBox& box = c.box;
    if (box.empty()) continue;
    const auto [lo_band, hi_band] = bands_of(box);
    const uint32_t kind = c.tag & 0xff;
    const BinBox r = kind == draw_tag::BEGIN_CLIP || kind == draw_tag::END_CLIP
                         ? BinBox{0, 0, UINT16_MAX, UINT16_MAX}
                         : BinBox{static_cast<uint16_t>(box.x0), static_cast<uint16_t>(box.y0),
                                  static_cast<uint16_t>(box.x1), static_cast<uint16_t>(box.y1)};
    for (uint32_t b = lo_band; b <= hi_band; ++b) {
      const uint32_t at = bands[b].draws++;
      out[at] = static_cast<uint32_t>(i);
      boxes[at] = r;
    }
  }
}

// The target as one band (a render on one thread): each draw counted and
// placed in one pass, as part does it.
void Binner::one_band(const DrawList& list, Part& p, size_t first, size_t end) {
  p.draws.resize(end - first);
  p.boxes.resize(end - first);
  uint32_t* const out = p.draws.data();
  BinBox* const boxes = p.boxes.data();
  const auto band_h = static_cast<int>(band_height_);
  Tally t{};
  for (size_t i = first; i < end; ++i) {
    const DrawCmd& c = list.cmds[i];
    const IBox& box = c.box;
    if (box.empty()) continue;
    const uint32_t kind = c.tag & 0xff;
    const bool layer = kind == draw_tag::BEGIN_CLIP || kind == draw_tag::END_CLIP;
    out[t.draws] = static_cast<uint32_t>(i);
    boxes[t.draws] = layer ? BinBox{0, 0, UINT16_MAX, UINT16_MAX}
                           : BinBox{static_cast<uint16_t>(box.x0), static_cast<uint16_t>(box.y0),
                                    static_cast<uint16_t>(box.x1), static_cast<uint16_t>(box.y1)};
    ++t.draws;
    t.mixed += !c.per_pixel;
    if (kind == draw_tag::END_CLIP) continue;
    const uint64_t w = static_cast<uint64_t>(box.x1 - box.x0);
    const uint64_t area = w * static_cast<uint64_t>(std::min(box.y1, band_h) - std::max(box.y0, 0));
    t.cost += area + 64;
    t.reach += area * w;
  }
  p.bands[0] = t;
  p.draws.resize(t.draws);
  p.boxes.resize(t.draws);
}

void Binner::finish(DrawList& list) const {
  const size_t n_bands = n_bands_;
  list.band_height = band_height_;
  list.band_cost.assign(n_bands, uint64_t{static_cast<uint32_t>(width_)} * band_height_);
  list.band_per_pixel.assign(n_bands, 1);
  list.band_reach.assign(n_bands, 0);
  for (size_t k = 0; k < n_parts_; ++k) {
    const Tally* const bands = parts_[k].bands.data();
    for (size_t b = 0; b < n_bands; ++b) {
      list.band_cost[b] += bands[b].cost;
      list.band_reach[b] += bands[b].reach;
      if (bands[b].mixed != 0) list.band_per_pixel[b] = 0;
    }
  }
}

Binner::Draws Binner::band(size_t b, const IBox& piece) const {
  // A piece of the whole band takes them all.
  const auto y0 = static_cast<int>(b * band_height_);
  const bool whole = piece.x0 <= 0 && piece.x1 >= width_ && piece.y0 <= y0 &&
                     piece.y1 >= std::min(height_, y0 + static_cast<int>(band_height_));
  return Draws(*this, b, piece, !whole);
}

Binner::Draws Binner::Draws::listed(std::vector<uint32_t>& room) const {
  constexpr size_t MOST = size_t{1} << 16;
  size_t n = 0;
  for (size_t k = 0; k < bins_->n_parts_; ++k) {
    const Part& p = bins_->parts_[k];
    n += p.bands[band_].draws - (band_ == 0 ? 0 : p.bands[band_ - 1].draws);
  }
  if (n > MOST) return *this;
  // The draws are read in order, and neighbours mostly lie near each
  // other: whether the piece keeps one seldom changes from one to the next.
  room.clear();
  for (size_t k = 0; k < bins_->n_parts_; ++k) {
    const Part& p = bins_->parts_[k];
    const uint32_t from = band_ == 0 ? 0 : p.bands[band_ - 1].draws, to = p.bands[band_].draws;
    const uint32_t* const draws = p.draws.data();
    const BinBox* const boxes = p.boxes.data();
    if (!narrow_) {
      room.insert(room.end(), draws + from, draws + to);
      continue;
    }
    for (uint32_t j = from; j < to; ++j) {
      const BinBox r = boxes[j];
      if (r.x0 < piece_.x1 && r.x1 > piece_.x0 && r.y0 < piece_.y1 && r.y1 > piece_.y0)
        room.push_back(draws[j]);
    }
  }
  Draws d = *this;
  d.narrow_ = false;
  d.list_ = &room;
  return d;
}

void Binner::Draws::Iterator::next_part() {
  const Binner& bins = *of_->bins_;
  const std::vector<uint32_t>* const list = of_->list_;
  const size_t b = of_->band_, parts = list ? 1 : bins.n_parts_;
  while (k_ < parts) {
    const uint32_t *lo, *hi;
    if (list) {
      lo = list->data();
      hi = lo + list->size();
    } else {
      // After placing, each band's draws end where the next band's begin.
      const Part& p = bins.parts_[k_];
      const uint32_t* const all = p.draws.data();
      lo = all + (b == 0 ? 0 : p.bands[b - 1].draws);
      hi = all + p.bands[b].draws;
      boxes_ = p.boxes.data() + (lo - all);
    }
    ++k_;
    // Within a part the draws are in order.
    from_ = lo;
    at_ = of_->first_ == 0 ? lo : std::lower_bound(lo, hi, of_->first_);
    to_ = of_->end_ == UINT32_MAX ? hi : std::lower_bound(at_, hi, of_->end_);
    if (meets()) return;
  }
  at_ = nullptr;
}

}  // namespace vec::raster
