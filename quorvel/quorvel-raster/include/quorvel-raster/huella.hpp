// Scene fingerprints: 64-bit values computed from a scene's complete
// encoding, equal for equal encodings in every run. The runtime uses them to
// tell cheaply whether a scene changed between frames.
#pragma once

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vector/encoding.hpp"
#include "vector/scene.hpp"

namespace huella {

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
    XXH3_64bits_update(&state_, buf_.data(), len_ * sizeof(uint64_t));
    len_ = 0;
  }

  XXH3_state_t state_;
  std::array<uint64_t, 64> buf_{};
  size_t len_ = 0;
};

inline uint64_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }
inline uint64_t double_bits(double d) { return std::bit_cast<uint64_t>(d); }

// One transform: its six entries by bit pattern.
template <class H>
void hash_transform(H& h, const vec::Transform& t) {
  for (float v : t.m) h.write(float_bits(v));
}

template <class H>
void hash_optional_transform(H& h, const std::optional<vec::Transform>& t) {
  if (!t) {
    h.write(0);
    return;
  }
  h.write(1);
  hash_transform(h, *t);
}

// A colour stop: the bits of its offset, then of its four components.
template <class H>
void hash_color_stop(H& h, const vec::ColorStop& s) {
  h.write(float_bits(s.offset));
  h.write(float_bits(s.color.r));
  h.write(float_bits(s.color.g));
  h.write(float_bits(s.color.b));
  h.write(float_bits(s.color.a));
}

template <class H>
void hash_glyph_style(H& h, const vec::GlyphStyle& style) {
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

// The resources: patches, colour stops, glyphs, glyph runs and variation
// coordinates, each list behind its length. Shared blobs count by identifier.
template <class H>
void hash_resources(H& h, const vec::Resources& r) {
  h.write(r.patches.size());
  for (const vec::ResourcePatch& p : r.patches) {
    if (const auto* ramp = std::get_if<vec::RampPatch>(&p)) {
      h.write(0);
      h.write(ramp->draw_data_offset);
      h.write(ramp->stops.begin);
      h.write(ramp->stops.end);
      h.write(static_cast<uint8_t>(ramp->extend));
    } else if (const auto* run = std::get_if<vec::GlyphRunPatch>(&p)) {
      h.write(1);
      h.write(run->glyph_run);
    } else {
      const auto& im = std::get<vec::ImagePatch>(p);
      h.write(2);
      h.write(im.draw_data_offset);
      h.write(im.image.data.id());
      h.write(static_cast<uint8_t>(im.image.format));
      h.write(static_cast<uint8_t>(im.image.alpha_type));
      h.write(im.image.width);
      h.write(im.image.height);
    }
  }
  h.write(r.color_stops.size());
  for (const vec::ColorStop& s : r.color_stops) hash_color_stop(h, s);
  h.write(r.glyphs.size());
  for (const vec::Glyph& g : r.glyphs) {
    h.write(g.id);
    h.write(float_bits(g.x));
    h.write(float_bits(g.y));
  }
  h.write(r.glyph_runs.size());
  for (const vec::GlyphRun& run : r.glyph_runs) {
    h.write(run.font.data.id());
    h.write(run.font.index);
    hash_transform(h, run.transform);
    hash_optional_transform(h, run.glyph_transform);
    h.write(float_bits(run.font_size));
    h.write(run.hint ? 1 : 0);
    h.write(run.normalized_coords.begin);
    h.write(run.normalized_coords.end);
    hash_glyph_style(h, run.style);
    h.write(run.glyphs.begin);
    h.write(run.glyphs.end);
    const vec::StreamOffsets& o = run.stream_offsets;
    for (uint32_t v : {o.path_tags, o.path_data, o.draw_tags, o.draw_data, o.transforms, o.styles})
      h.write(v);
  }
  h.write(r.normalized_coords.size());
  for (int16_t c : r.normalized_coords) h.write(static_cast<uint64_t>(static_cast<int64_t>(c)));
}

// The fingerprint of the whole encoding: every stream behind its length,
// the resources, then the five counts. Always a value here; callers treat
// an absent one as "no fingerprint".
std::optional<uint64_t> huella_escena(const vec::Encoding& enc);
inline std::optional<uint64_t> huella_escena(const vec::Scene& scene) {
  return huella_escena(scene.encoding());
}

// Per-stream fingerprints, for diagnostics: "path_tags", "path_data",
// "draw_tags", "draw_data", "transforms", "resources", in that order.
std::vector<std::pair<std::string_view, uint64_t>> huella_por_tramo(const vec::Encoding& enc);
inline std::vector<std::pair<std::string_view, uint64_t>> huella_por_tramo(
    const vec::Scene& scene) {
  return huella_por_tramo(scene.encoding());
}

// The path data words read as floats, one entry per word.
std::vector<float> coords_de_paths(const vec::Encoding& enc);
inline std::vector<float> coords_de_paths(const vec::Scene& scene) {
  return coords_de_paths(scene.encoding());
}

}  // namespace huella
