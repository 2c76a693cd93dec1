/*
 * Implements the encoding's value types. A stroke's miter limit is packed into its style word as a
 * half-float. Blobs get process-wide identifiers. Transforms are narrowed to float and compared
 * bitwise. The encoding's streams can be cleared and measured.
 */
#include "vector/encoding.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace vec {

namespace {

// IEEE binary16 from binary32, rounding to nearest even; NaN stays NaN.
uint16_t to_half(float f) {
  const uint32_t x = std::bit_cast<uint32_t>(f);
  const uint32_t sign = (x >> 16) & 0x8000;
  const uint32_t abs = x & 0x7fffffff;
  if (abs > 0x7f800000) return static_cast<uint16_t>(sign | 0x7e00);
  if (abs >= 0x477ff000) return static_cast<uint16_t>(sign | 0x7c00);  // overflows to infinity
  if (abs < 0x38800000) {
    // Subnormal half (or zero).
    const float m = std::bit_cast<float>(abs) * 16777216.0f;  // scale by 2^24
    return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::nearbyint(m)));
  }
  // Rebiases the exponent and drops the 13 low mantissa bits. A rounding carry out of the mantissa
  // moves into the exponent, which still yields the correctly rounded value.
  uint32_t h = ((abs - 0x38000000) >> 13);
  const uint32_t rest = abs & 0x1fff;
  if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
  return static_cast<uint16_t>(sign | h);
}

float from_half(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
  const uint32_t exp = (h >> 10) & 0x1f, man = h & 0x3ff;
  if (exp == 0) {
    // Exponent 0 is subnormal: the value is the mantissa times 2^-24.
    const float v = std::ldexp(static_cast<float>(man), -24);
    return sign ? -v : v;
  }
  if (exp == 31) return std::bit_cast<float>(sign | 0x7f800000 | (man << 13));
  // 112 is the difference between the float and half exponent biases.
  return std::bit_cast<float>(sign | ((exp + 112) << 23) | (man << 13));
}

}  // namespace

Blob Blob::make(std::vector<uint8_t> bytes) {
  return make(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

Blob Blob::make(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  // Identifiers start at 1 so that 0 means "no blob".
  static std::atomic<uint64_t> NEXT_BLOB_ID{1};
  Blob b;
  b.data_ = std::move(bytes);
  // Relaxed ordering is enough because the counter only has to hand out distinct values.
  b.id_ = NEXT_BLOB_ID.fetch_add(1, std::memory_order_relaxed);
  return b;
}

Transform Transform::from_affine(const Affine& t) {
  Transform r;
  const auto c = t.coeffs();
  // Each coefficient is narrowed to float, so affines that differ only beyond float precision give
  // equal transforms.
  for (size_t i = 0; i < 6; ++i) r.m[i] = static_cast<float>(c[i]);
  return r;
}

bool operator==(const Transform& l, const Transform& r) {
  // Compares bytes, so 0 and -0 differ while identical NaNs compare equal.
  return std::memcmp(l.m.data(), r.m.data(), sizeof(l.m)) == 0;
}

Style Style::fill(Fill rule) {
  Style s;
  if (rule == Fill::EvenOdd) s.flags_and_miter |= EVEN_ODD;
  return s;
}

Style Style::stroke(const Stroke& st) {
  Style s;
  // Join and caps are masked to two bits each, and to_half fills the low 16 bits, which
  // miter_limit reads back.
  s.flags_and_miter = STROKE | (static_cast<uint32_t>(st.join) & 3) << JOIN_SHIFT |
                      (static_cast<uint32_t>(st.start_cap) & 3) << START_CAP_SHIFT |
                      (static_cast<uint32_t>(st.end_cap) & 3) << END_CAP_SHIFT |
                      to_half(static_cast<float>(st.miter_limit));
  s.line_width = std::bit_cast<uint32_t>(static_cast<float>(st.width));
  return s;
}

float Style::miter_limit() const {
  return from_half(static_cast<uint16_t>(flags_and_miter & 0xffff));
}
float Style::width() const { return std::bit_cast<float>(line_width); }

void Resources::clear() {
  patches.clear();
  color_stops.clear();
  glyphs.clear();
  glyph_runs.clear();
  normalized_coords.clear();
}

void Encoding::clear() {
  path_tags.clear();
  path_data.clear();
  draw_tags.clear();
  draw_data.clear();
  transforms.clear();
  styles.clear();
  resources.clear();
  // Clearing the vectors keeps their capacity, so a reset encoding reuses its allocations.
  n_paths = n_path_segments = n_clips = n_open_clips = flags = 0;
}

StreamOffsets Encoding::offsets() const {
  // Each stream's current length, cut to 32 bits.
  return {static_cast<uint32_t>(path_tags.size()),  static_cast<uint32_t>(path_data.size()),
          static_cast<uint32_t>(draw_tags.size()),  static_cast<uint32_t>(draw_data.size()),
          static_cast<uint32_t>(transforms.size()), static_cast<uint32_t>(styles.size())};
}

}  // namespace vec
