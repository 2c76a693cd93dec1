#include "quorvel-raster/huella.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
// XXH3 built here, with its wider accumulators for the CPUs that have them:
// every build gives the same values, and a frame's scene is megabytes of
// them.
#define XXH_DISPATCH_AVX2 1
#define XXH_ACC_ALIGN 64
#define XXH_DISPATCH_AVX512 1
#define XXH_TARGET_AVX2 __attribute__((target("avx2")))
#define XXH_TARGET_AVX512 __attribute__((target("avx512f")))
#endif
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vector/encoding_visitor.hpp"

namespace huella {

namespace {

// Adds bytes to an XXH3 state, as XXH3_64bits_update does.
using UpdateFn = void (*)(XXH3_state_t*, const void*, size_t);

void update_baseline(XXH3_state_t* s, const void* in, size_t len) {
  XXH3_64bits_update(s, in, len);
}
#if defined(__x86_64__)
XXH_TARGET_AVX2 void update_avx2(XXH3_state_t* s, const void* in, size_t len) {
  XXH3_update(s, static_cast<const xxh_u8*>(in), len, XXH3_accumulate_512_avx2,
              XXH3_scrambleAcc_avx2);
}
// GCC 12 takes the undefined vectors its AVX-512 intrinsics start from for
// uninitialised values.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
XXH_TARGET_AVX512 void update_avx512(XXH3_state_t* s, const void* in, size_t len) {
  XXH3_update(s, static_cast<const xxh_u8*>(in), len, XXH3_accumulate_512_avx512,
              XXH3_scrambleAcc_avx512);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

UpdateFn pick_update() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return update_avx512;
  if (__builtin_cpu_supports("avx2")) return update_avx2;
#endif
  return update_baseline;
}

// out[k] = in[k] for k below n, zero-extended: sixteen bytes or four words to a few
// instructions where the baseline has vectors.
template <class T>
void widen(const T* in, size_t n, uint64_t* out) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto put = [&](size_t at, __m128i two) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), two);
  };
  if constexpr (std::is_same_v<T, uint8_t>) {
    for (; k + 16 <= n; k += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      for (int half = 0; half < 2; ++half) {
        const __m128i h = half ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
        const __m128i lo = _mm_unpacklo_epi16(h, zero), hi = _mm_unpackhi_epi16(h, zero);
        const size_t at = k + 8 * static_cast<size_t>(half);
        put(at, _mm_unpacklo_epi32(lo, zero));
        put(at + 2, _mm_unpackhi_epi32(lo, zero));
        put(at + 4, _mm_unpacklo_epi32(hi, zero));
        put(at + 6, _mm_unpackhi_epi32(hi, zero));
      }
    }
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    for (; k + 4 <= n; k += 4) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      put(k, _mm_unpacklo_epi32(w, zero));
      put(k + 2, _mm_unpackhi_epi32(w, zero));
    }
  }
#endif
  for (; k < n; ++k) out[k] = static_cast<uint64_t>(in[k]);
}

// XXH3-64 in its fixed state for seed 0, fed one 64-bit value at a time
// through a small buffer so that long streams cost one update per block.
class Hasher {
 public:
  Hasher() { XXH3_64bits_reset(&state_); }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void write(uint64_t v) {
    buf_[len_++] = v;
    if (len_ == buf_.size()) flush();
  }
  // The same as writing each value in turn, a buffer's worth at a time: a frame's scene holds
  // about a million of them.
  template <class T>
  void write_all(std::span<const T> v) {
    for (size_t i = 0; i < v.size();) {
      const size_t n = std::min(buf_.size() - len_, v.size() - i);
      uint64_t* out = buf_.data() + len_;
      widen(v.data() + i, n, out);
      len_ += n;
      i += n;
      if (len_ == buf_.size()) flush();
    }
  }
  uint64_t finish() {
    flush();
    return XXH3_64bits_digest(&state_);
  }

 private:
  void flush() {
    if (len_ == 0) return;
    // Values go in as little-endian bytes on every host.
    if constexpr (std::endian::native != std::endian::little)
      for (size_t i = 0; i < len_; ++i) buf_[i] = std::byteswap(buf_[i]);
    // Picked at first use, whenever a static's fingerprint is taken.
    static const UpdateFn update = pick_update();
    update(&state_, buf_.data(), len_ * sizeof(uint64_t));
    len_ = 0;
  }

  XXH3_state_t state_;
  std::array<uint64_t, 256> buf_{};
  size_t len_ = 0;
};

uint64_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t double_bits(double d) { return std::bit_cast<uint64_t>(d); }

// One transform: its six entries by bit pattern.
void hash_transform(Hasher& h, const vec::Transform& t) {
  for (float v : t.m) h.write(float_bits(v));
}

void hash_optional_transform(Hasher& h, const std::optional<vec::Transform>& t) {
  if (!t) {
    h.write(0);
    return;
  }
  h.write(1);
  hash_transform(h, *t);
}

void hash_glyph_style(Hasher& h, const vec::GlyphStyle& style) {
  if (const vec::Fill* f = std::get_if<vec::Fill>(&style)) {
    h.write(0);
    h.write(static_cast<uint8_t>(*f));
    return;
  }
  const vec::Stroke& s = std::get<vec::Stroke>(style);
  h.write(1);
  h.write(double_bits(s.width));
  h.write(static_cast<uint8_t>(s.join));
  h.write(double_bits(s.miter_limit));
  h.write(static_cast<uint8_t>(s.start_cap));
  h.write(static_cast<uint8_t>(s.end_cap));
  h.write(s.dash_pattern.size());
  for (double d : s.dash_pattern) h.write(double_bits(d));
  h.write(double_bits(s.dash_offset));
}

// The parts of an encoding as the fingerprints group them.
enum class Part { PathTags, PathData, DrawTags, DrawData, Transforms, Styles, Resources, Counts };

// Feeds every part of an encoding into the hasher the sink gives for it
// (none: the part is left out). Streams go behind their length when the
// sink asks for it; resource lists always do, and shared blobs count by
// identifier.
template <class Sink>
struct Feed {
  Sink& sink;

  template <class T>
  void words(Part part, std::span<const T> v) {
    Hasher* h = sink.hasher(part);
    if (!h) return;
    if (sink.stream_lengths) h->write(v.size());
    h->write_all(v);
  }

  void path_tags(std::span<const uint8_t> v) { words(Part::PathTags, v); }
  void path_data(std::span<const uint32_t> v) { words(Part::PathData, v); }
  void draw_tags(std::span<const uint32_t> v) { words(Part::DrawTags, v); }
  void draw_data(std::span<const uint32_t> v) { words(Part::DrawData, v); }
  void transforms(std::span<const vec::Transform> v) {
    Hasher* h = sink.hasher(Part::Transforms);
    if (!h) return;
    if (sink.stream_lengths) h->write(v.size());
    for (const vec::Transform& t : v) hash_transform(*h, t);
  }
  void styles(std::span<const vec::Style> v) {
    Hasher* h = sink.hasher(Part::Styles);
    if (!h) return;
    if (sink.stream_lengths) h->write(v.size());
    for (const vec::Style& s : v) {
      const auto& [flags_and_miter, line_width] = s;
      h->write(flags_and_miter);
      h->write(line_width);
    }
  }
  void patches(std::span<const vec::ResourcePatch> v) {
    Hasher* h = sink.hasher(Part::Resources);
    if (!h) return;
    h->write(v.size());
    for (const vec::ResourcePatch& p : v) {
      if (const auto* ramp = std::get_if<vec::RampPatch>(&p)) {
        const auto& [draw_data_offset, stops, extend] = *ramp;
        h->write(0);
        h->write(draw_data_offset);
        h->write(stops.begin);
        h->write(stops.end);
        h->write(static_cast<uint8_t>(extend));
      } else if (const auto* run = std::get_if<vec::GlyphRunPatch>(&p)) {
        const auto& [glyph_run] = *run;
        h->write(1);
        h->write(glyph_run);
      } else {
        const auto& [draw_data_offset, image] = std::get<vec::ImagePatch>(p);
        h->write(2);
        h->write(draw_data_offset);
        h->write(image.data.id());
        h->write(static_cast<uint8_t>(image.format));
        h->write(static_cast<uint8_t>(image.alpha_type));
        h->write(image.width);
        h->write(image.height);
      }
    }
  }
  void color_stops(std::span<const vec::ColorStop> v) {
    Hasher* h = sink.hasher(Part::Resources);
    if (!h) return;
    h->write(v.size());
    for (const vec::ColorStop& s : v) {
      h->write(float_bits(s.offset));
      h->write(float_bits(s.color.r));
      h->write(float_bits(s.color.g));
      h->write(float_bits(s.color.b));
      h->write(float_bits(s.color.a));
    }
  }
  void glyphs(std::span<const vec::Glyph> v) {
    Hasher* h = sink.hasher(Part::Resources);
    if (!h) return;
    h->write(v.size());
    for (const vec::Glyph& g : v) {
      const auto& [id, x, y] = g;
      h->write(id);
      h->write(float_bits(x));
      h->write(float_bits(y));
    }
  }
  void glyph_runs(std::span<const vec::GlyphRun> v) {
    Hasher* h = sink.hasher(Part::Resources);
    if (!h) return;
    h->write(v.size());
    for (const vec::GlyphRun& run : v) {
      const auto& [font, transform, glyph_transform, font_size, hint, normalized_coords, style,
                   glyph_range, stream_offsets] = run;
      h->write(font.data.id());
      h->write(font.index);
      hash_transform(*h, transform);
      hash_optional_transform(*h, glyph_transform);
      h->write(float_bits(font_size));
      h->write(hint ? 1 : 0);
      h->write(normalized_coords.begin);
      h->write(normalized_coords.end);
      hash_glyph_style(*h, style);
      h->write(glyph_range.begin);
      h->write(glyph_range.end);
      const auto& [tags, data, dtags, ddata, xforms, styl] = stream_offsets;
      for (uint32_t o : {tags, data, dtags, ddata, xforms, styl}) h->write(o);
    }
  }
  void normalized_coords(std::span<const int16_t> v) {
    Hasher* h = sink.hasher(Part::Resources);
    if (!h) return;
    h->write(v.size());
    for (int16_t c : v) h->write(static_cast<uint64_t>(static_cast<int64_t>(c)));
  }
  void counts(const vec::EncodingCounts& c) {
    Hasher* h = sink.hasher(Part::Counts);
    if (!h) return;
    const auto& [n_paths, n_path_segments, n_clips, n_open_clips, flags] = c;
    for (uint32_t n : {n_paths, n_path_segments, n_clips, n_open_clips, flags}) h->write(n);
  }
};

// Everything into one hasher.
struct Whole {
  static constexpr bool stream_lengths = true;
  Hasher h;
  Hasher* hasher(Part) { return &h; }
};

// One hasher per stream and one for the resources; styles and counts are
// left out of the per-stream view.
struct PerStream {
  static constexpr bool stream_lengths = false;
  std::optional<Hasher> h;
  Part part = Part::PathTags;
  std::vector<std::pair<std::string_view, uint64_t>> out;

  static std::string_view name(Part p) {
    switch (p) {
      case Part::PathTags:
        return "path_tags";
      case Part::PathData:
        return "path_data";
      case Part::DrawTags:
        return "draw_tags";
      case Part::DrawData:
        return "draw_data";
      case Part::Transforms:
        return "transforms";
      case Part::Resources:
        return "resources";
      case Part::Styles:
      case Part::Counts:
        break;
    }
    return {};
  }
  Hasher* hasher(Part p) {
    if (h && p == part) return &*h;
    finish();
    if (name(p).empty()) return nullptr;
    part = p;
    return &h.emplace();
  }
  void finish() {
    if (h) out.emplace_back(name(part), h->finish());
    h.reset();
  }
};

}  // namespace

std::optional<uint64_t> huella_escena(const vec::Encoding& enc) {
  Whole sink;
  vec::visit_encoding(enc, Feed<Whole>{sink});
  return sink.h.finish();
}

std::vector<std::pair<std::string_view, uint64_t>> huella_por_tramo(const vec::Encoding& enc) {
  PerStream sink;
  sink.out.reserve(6);
  vec::visit_encoding(enc, Feed<PerStream>{sink});
  sink.finish();
  return sink.out;
}

std::vector<float> coords_de_paths(const vec::Encoding& enc) {
  std::vector<float> out(enc.path_data.size());
  if (!out.empty()) std::memcpy(out.data(), enc.path_data.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace huella
