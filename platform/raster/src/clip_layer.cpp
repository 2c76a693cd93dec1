#include "clip_layer.hpp"

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "span.hpp"

namespace vec::raster {

// The samples of pixel (x, y) inside `r`, as sample_pixels finds them.
PixelSamples rect_samples(const Rect& r, int x, int y) {
  PixelSamples s{};
  uint16_t row = 0;
  for (int c = 0; c < CLIP_SAMPLES; ++c) {
    const double xc = x + (c + 0.5) / CLIP_SAMPLES;
    row |= static_cast<uint16_t>(xc > r.x0 && xc < r.x1) << c;
  }
  for (int k = 0; k < CLIP_SAMPLES; ++k) {
    const double yc = y + (k + 0.5) / CLIP_SAMPLES;
    s[static_cast<size_t>(k)] = yc > r.y0 && yc < r.y1 ? row : 0;
  }
  return s;
}

// The exact coverage of `r` over the pixels of `box`, row by row.
void rect_coverage(const Rect& r, const IBox& box, std::vector<uint8_t>& out) {
  auto overlap = [](double lo, double hi, int p) {
    return std::max(0.0, std::min(hi, p + 1.0) - std::max(lo, static_cast<double>(p)));
  };
  // Each column's share, worked out once for every row.
  thread_local std::vector<double> across;
  across.resize(static_cast<size_t>(box.x1 - box.x0));
  for (int x = box.x0; x < box.x1; ++x)
    across[static_cast<size_t>(x - box.x0)] = overlap(r.x0, r.x1, x);
  out.resize(across.size() * static_cast<size_t>(box.y1 - box.y0));
  size_t i = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    const double oy = overlap(r.y0, r.y1, y);
    for (const double ox : across) out[i++] = static_cast<uint8_t>(oy * ox * 255 + 0.5);
  }
}

namespace {

// Of the coverage `outer` of the enclosing clips, the part a clip whose
// coverage together with theirs is `both` keeps: a clip keeps no more than
// they do; all of it, 255.
uint32_t kept_share(uint32_t both, uint32_t outer) {
  return outer == 0 ? 0 : both >= outer ? 255 : (both * 255 + outer / 2) / outer;
}

// `now` where `share` (of 255) is kept, `before` elsewhere, channel by channel.
uint32_t mix_words(uint32_t now, uint32_t before, uint32_t share) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8)
    out |= div255(((now >> s) & 255) * share + ((before >> s) & 255) * (255 - share)) << s;
  return out;
}

// Whether a clip of coverage `own` leaves every one of BLOCK pixels of
// coverage `outer` as it is: where the pixel is kept whole, or was left
// out already. Most pixels of a clip's box are one or the other.
constexpr size_t BLOCK = 16;
bool unchanged(const uint8_t* outer, const uint8_t* own) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(outer));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own));
  const __m128i same =
      _mm_or_si128(_mm_cmpeq_epi8(a, _mm_setzero_si128()), _mm_cmpeq_epi8(b, _mm_set1_epi8(-1)));
  return _mm_movemask_epi8(same) == 0xffff;
#else
  for (size_t k = 0; k < BLOCK; ++k)
    if (outer[k] != 0 && own[k] != 255) return false;
  return true;
#endif
}

}  // namespace

void ClipState::prepare() {
  if (ready_) return;
  const size_t n =
      static_cast<size_t>(piece_.x1 - piece_.x0) * static_cast<size_t>(piece_.y1 - piece_.y0);
  coverage_.assign(n, 255);
  samples_.resize(n);
  ready_ = true;
}

void ClipState::open(Layer& l, std::span<const uint8_t> own, std::span<const Edge> edges, Fill rule,
                     const PixelRows* backdrop) {
  l.recorded = false;
  const IBox& box = l.area;
  if (box.empty()) return;
  // The marks, like the pool's indices, are 32 bits.
  if (changes_.size() >= UINT32_MAX || pool_.size() >= UINT32_MAX) throw std::bad_alloc();
  const Mark mark{static_cast<uint32_t>(changes_.size()), static_cast<uint32_t>(pool_.size())};
  prepare();
  const auto w = static_cast<size_t>(box.x1 - box.x0);
  // Rectangles within rectangles: their intersection's coverage, exactly.
  if (l.rect) rect_coverage(*l.rect, box, inside_);
  // A shape's edges by the rows they reach, for its samples row by row
  // (a box of a row or two looks through them all as cheaply).
  const bool by_row = !l.rect && box.y1 - box.y0 > 2;
  if (by_row) edges_by_row(edges, box);
  for (int y = box.y0; y < box.y1; ++y) {
    const size_t row = static_cast<size_t>(y - box.y0) * w;
    const size_t first = index(box.x0, y);
    // Where the enclosing clips keep anything and this shape does not
    // cover the pixel whole, it changes; pixels it covers in part against
    // a shape, once sampled.
    xs_.clear();
    for (size_t k = 0; k < w; ++k) {
      if (k % BLOCK == 0 && k + BLOCK <= w && unchanged(&coverage_[first + k], &own[row + k])) {
        k += BLOCK - 1;
        continue;
      }
      const size_t i = first + k;
      const uint8_t a = coverage_[i], b = own[row + k];
      if (a == 0 || b == 255) continue;
      const int x = box.x0 + static_cast<int>(k);
      if (b != 0 && !l.rect) {
        xs_.push_back(x);
        continue;
      }
      const uint8_t v = l.rect ? inside_[row + k] : 0;
      // The same rectangle again changes nothing (see below).
      if (v == a && v != 255 && rect_samples(*l.rect, x, y) == pool_[samples_[i]]) continue;
      record(x, y, i, backdrop);
      coverage_[i] = v;
      if (v != 0 && v != 255) samples_[i] = keep(rect_samples(*l.rect, x, y));
    }
    if (xs_.empty()) continue;
    own_samples_.resize(xs_.size());
    const size_t r = static_cast<size_t>(y - box.y0);
    sample_pixels(by_row ? std::span<const Edge>(row_edges_)
                               .subspan(row_start_[r], row_start_[r + 1] - row_start_[r])
                         : edges,
                  rule, y, xs_, own_samples_.data());
    for (size_t k = 0; k < xs_.size(); ++k) {
      const int x = xs_[k];
      const size_t i = first + static_cast<size_t>(x - box.x0);
      const uint8_t a = coverage_[i], b = own[row + static_cast<size_t>(x - box.x0)];
      PixelSamples kept = own_samples_[k];
      uint8_t v = b;
      if (a != 255) {
        const PixelSamples outer = pool_[samples_[i]];
        v = both_coverage(a, outer, b, kept);
        for (int s = 0; s < CLIP_SAMPLES; ++s) kept[s] &= outer[s];
        // Where the shape keeps every sample the enclosing clips keep, their
        // samples stand; where it keeps their coverage too, the pixel does
        // not change and its close has nothing to put back. A deep stack of
        // clips whose edges pass through one pixel changes it only as often
        // as its coverage or a sample changes, not once per clip.
        if (kept == outer) {
          if (v == a) continue;
          record(x, y, i, backdrop);
          coverage_[i] = v;
          continue;
        }
      }
      record(x, y, i, backdrop);
      coverage_[i] = v;
      if (v != 0 && v != 255) samples_[i] = keep(kept);
    }
  }
  l.recorded = changes_.size() > mark.changes;
  if (l.recorded) marks_.push_back(mark);
}

void ClipState::edges_by_row(std::span<const Edge> edges, const IBox& box) {
  const auto h = static_cast<size_t>(box.y1 - box.y0);
  // The rows y of the box an edge reaches as sample_pixels tells (its
  // highest end below y, its lowest above y + 1), counted, then placed.
  auto rows = [&box](const Edge& e) {
    const double lo = std::min(e.a.y, e.b.y), hi = std::max(e.a.y, e.b.y);
    const double a = std::clamp(lo, box.y0 - 1.0, box.y1 + 1.0);
    const double b = std::clamp(hi, box.y0 - 1.0, box.y1 + 1.0);
    int first = static_cast<int>(a), end = static_cast<int>(b);
    first -= first > a;  // rounded down
    end += end < b;      // rounded up
    return std::pair{std::max(box.y0, first), std::min(box.y1, end) - 1};
  };
  row_start_.assign(h + 2, 0);
  for (const Edge& e : edges)
    for (auto [y, last] = rows(e); y <= last; ++y)
      ++row_start_[static_cast<size_t>(y - box.y0) + 2];
  for (size_t r = 2; r < h + 2; ++r) row_start_[r] += row_start_[r - 1];
  row_edges_.resize(row_start_[h + 1]);
  for (const Edge& e : edges)
    for (auto [y, last] = rows(e); y <= last; ++y)
      row_edges_[row_start_[static_cast<size_t>(y - box.y0) + 1]++] = e;
}

void ClipState::paint_back_mask(const Layer& l, const IBox& area, uint32_t scale, uint8_t* out,
                                int stride) const {
  auto scaled = [scale](uint32_t v) {
    return static_cast<uint8_t>(scale == 255 ? v : div255(v * scale));
  };
  const uint8_t whole = scaled(255);
  const IBox box = l.area.intersect(area);
  // Pixels this clip left as they were: all the enclosing clips keep, or nothing.
  for (int y = area.y0; y < area.y1; ++y) {
    uint8_t* row = out + static_cast<ptrdiff_t>(y - area.y0) * stride - area.x0;
    std::fill(row + area.x0, row + area.x1, uint8_t{0});
    if (box.empty() || y < box.y0 || y >= box.y1) continue;
    const uint8_t* cov = coverage_.data() + index(box.x0, y) - box.x0;
    for (int x = box.x0; x < box.x1; ++x) row[x] = cov[x] == 0 ? 0 : whole;
  }
  for (size_t k = l.recorded ? marks_.back().changes : changes_.size(); k < changes_.size(); ++k) {
    const Change& c = changes_[k];
    if (c.x < box.x0 || c.x >= box.x1 || c.y < box.y0 || c.y >= box.y1) continue;
    out[static_cast<ptrdiff_t>(c.y - area.y0) * stride + (c.x - area.x0)] =
        scaled(kept_share(coverage_[index(c.x, c.y)], c.coverage));
  }
}

void ClipState::close(const Layer& l, const PixelRows* pixels) {
  if (!l.recorded) return;
  const Mark mark = marks_.back();
  marks_.pop_back();
  for (size_t k = mark.changes; k < changes_.size(); ++k) {
    const Change& c = changes_[k];
    const size_t i = index(c.x, c.y);
    if (l.direct && pixels) {
      const uint32_t share = kept_share(coverage_[i], c.coverage);
      if (share != 255) {
        uint32_t& px = pixels->row(c.y)[c.x];
        px = mix_words(px, c.backdrop, share);
      }
    }
    coverage_[i] = c.coverage;
    samples_[i] = c.samples;
  }
  changes_.shrink(mark.changes);
  pool_.shrink(mark.samples);
}

}  // namespace vec::raster
