/*
 * Measures layout leaves: text nodes are shaped by the typesetter, nodes with an intrinsic size
 * keep its aspect ratio, and any other node is 0×0. Text results are memoised in MeasureCache
 * under a key built from the shaping hash and the width constraints, except for texts with rich
 * spans. The cache keeps two generations, so an entry is dropped only after going unused through a
 * full generation.
 */
#include "quorvel-compositor/render/medicion.hpp"

#include <xxhash.h>

#include <bit>
#include <cmath>
#include <optional>

#include "huella_texto.hpp"

namespace quorvel_compositor {

namespace {

quorvel_text::TextAlign align_of(uint8_t code) {
  // Codes 0 to 3 map straight onto TextAlign; any other code falls back to Start.
  return code <= 3 ? static_cast<quorvel_text::TextAlign>(code) : quorvel_text::TextAlign::Start;
}

// A bound the typesetter can use: NaN and +∞ mean no bound, a negative one is 0.
std::optional<float> usable_bound(float w) {
  if (std::isnan(w) || w == INFINITY) return std::nullopt;
  return w > 0 ? w : 0.0f;
}

// Sizes handed back to the engine are finite and not negative.
float sane(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

}  // namespace

layout::Size<float> measure_text_node(quorvel_text::Typesetter& ts, const TextMeasure& m,
                                      const KnownDimensions& known,
                                      const AvailableSpace& available) {
  using Kind = layout::AvailableSpace::Kind;
  std::optional<float> max_width;
  bool full = false;
  if (m.no_wrap) {
    full = true;
  } else if (known.width) {
    // A known width gets one unit of slack, so 120 lays out within 121.
    max_width = usable_bound(*known.width + 1);
  } else if (available.width.kind == Kind::Definite) {
    max_width = usable_bound(available.width.value);
  } else if (available.width.kind == Kind::MinContent) {
    // Min-content measures against a zero bound.
    max_width = 0.0f;
  } else {
    full = true;
  }

  const std::optional<std::string_view> family =
      m.family ? std::optional<std::string_view>(*m.family) : std::nullopt;
  const quorvel_text::TextAlign align = align_of(m.align);
  float width = 0, full_width = 0, height = 0;
  if (m.spans && !m.spans->empty()) {
    quorvel_text::BrushedLayout l =
        ts.layout_spans(m.text, m.size, quorvel_text::RunBrush{0, 0, 0, 1}, m.weight, m.line_height,
                        m.italic, family, m.underline, m.strikethrough, *m.spans, max_width, align);
    width = l.width(), full_width = l.full_width(), height = l.height();
  } else {
    std::optional<size_t> max_lines;
    if (m.max_lines) max_lines = static_cast<size_t>(*m.max_lines);
    quorvel_text::PlainLayout l = ts.layout_clamped(
        m.text, m.size, max_width, align, m.line_height, m.italic, family, m.weight, max_lines,
        m.ellipsis, m.underline, m.strikethrough, m.letter_spacing, m.word_spacing,
        m.break_anywhere, m.features, m.variations, m.width);
    width = l.width(), full_width = l.full_width(), height = l.height();
  }
  // Unbounded cases report full_width, bounded ones the wrapped width; both sizes pass through
  // sane.
  return {sane(full ? full_width : width), sane(height)};
}

layout::Size<float> measure_intrinsic(IntrinsicSize size, const KnownDimensions& known,
                                      const AvailableSpace& available) {
  using Kind = layout::AvailableSpace::Kind;
  // `x > 0` is false for NaN, so NaN counts as 0 like a negative size.
  const float iw = size.width > 0 ? size.width : 0.0f;
  const float ih = size.height > 0 ? size.height : 0.0f;
  float width = 0;
  switch (available.width.kind) {
    case Kind::MaxContent:
      width = iw;
      break;
    case Kind::MinContent:
      width = 0;
      break;
    case Kind::Definite: {
      const float a = available.width.value;
      width = a < iw ? a : iw;  // NaN available space gives iw
      // Available space below the intrinsic width caps it: available 80 with iw 200 gives 80; a
      // non-positive result becomes 0.
      if (!(width > 0)) width = 0;
      break;
    }
  }
  if (known.width) width = *known.width;
  float height;
  if (known.height) {
    height = *known.height;
  } else if (iw > 0 && ih > 0) {
    // Height keeps the intrinsic aspect ratio: iw 200, ih 100 and width 50 give 25.
    height = ih / iw * width;
  } else {
    height = ih;
  }
  return {sane(width), sane(height)};
}

MeasureCache::MeasureCache() = default;

std::optional<layout::Size<float>> MeasureCache::get(uint64_t key) {
  if (auto f = current_.find(key); f != current_.end()) return f->second;
  if (auto f = previous_.find(key); f != previous_.end()) {
    const layout::Size<float> s = f->second;
    // A hit in the older generation moves into the current one, and that put may itself rotate the
    // generations.
    previous_.erase(f);
    put(key, s);
    return s;
  }
  return std::nullopt;
}

void MeasureCache::put(uint64_t key, layout::Size<float> size) {
  // When full, current becomes previous and the old previous is discarded, so at most two
  // generations live at once.
  if (current_.size() >= CAPACITY) {
    previous_ = std::move(current_);
    current_ = decltype(current_)();
  }
  current_.insert_or_assign(key, size);
}

uint64_t measure_key(const TextMeasure& m, const KnownDimensions& known,
                     const AvailableSpace& available) {
  // known.width goes in as its bits, with has_value among the flags so an absent width differs
  // from 0.0; the available value is hashed whatever its kind.
  const uint64_t q[3] = {
      detail::shaping_hash(m),
      uint64_t(known.width ? std::bit_cast<uint32_t>(*known.width) : 0u) << 32 |
          std::bit_cast<uint32_t>(available.width.value),
      uint64_t(known.width.has_value()) | uint64_t(available.width.kind) << 8 |
          uint64_t(m.underline) << 16 | uint64_t(m.strikethrough) << 24,
  };
  return XXH3_64bits(q, sizeof q);
}

layout::Size<float> MeasureLeaf::operator()(const KnownDimensions& known,
                                            const AvailableSpace& available, NodeId node) const {
  // Text measures take precedence over intrinsic sizes for the same node.
  if (const TextMeasure* t = measures_->find(node)) {
    // Rich spans are not covered by the key: always laid out.
    if (!cache_ || t->spans) return measure_text_node(*ts_, *t, known, available);
    const uint64_t key = measure_key(*t, known, available);
    if (auto hit = cache_->get(key)) return *hit;
    const layout::Size<float> s = measure_text_node(*ts_, *t, known, available);
    cache_->put(key, s);
    return s;
  }
  if (intrinsic_) {
    if (const IntrinsicSize* s = intrinsic_->find(node))
      return measure_intrinsic(*s, known, available);
  }
  return {0, 0};
}

}  // namespace quorvel_compositor
