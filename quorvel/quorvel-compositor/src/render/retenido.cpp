#include "quorvel-compositor/render/retenido.hpp"

#define XXH_STATIC_LINKING_ONLY  // XXH3_state_t on the stack
#include <xxhash.h>

#include <bit>
#include <cstring>

namespace quorvel_compositor {

namespace {

// Fixed, so equal inputs give equal signatures for the whole run.
constexpr uint64_t SIG_SEED = 0x5155'4f52'5645'4c31ull;

class SigHasher {
 public:
  SigHasher() { XXH3_64bits_reset_withSeed(&state_, SIG_SEED); }
  void bytes(const void* p, size_t n) { XXH3_64bits_update(&state_, p, n); }
  void text(const std::string& s) {
    word(s.size());
    bytes(s.data(), s.size());
  }
  void word(uint64_t w) { bytes(&w, sizeof w); }
  void bits(float f) { word(std::bit_cast<uint32_t>(f)); }
  uint64_t digest() { return XXH3_64bits_digest(&state_); }

 private:
  XXH3_state_t state_;
};

}  // namespace

std::optional<uint64_t> measure_sig(const std::optional<TextSpec>& text,
                                    const std::optional<IntrinsicSize>& intrinsic) {
  if (!text || text->runs) {
    if (!intrinsic) return 0;
    SigHasher h;
    h.word(1);
    h.bits(intrinsic->width);
    h.bits(intrinsic->height);
    return h.digest();
  }
  if (text->spans) return std::nullopt;
  const TextSpec& t = *text;
  SigHasher h;
  h.text(t.text);
  h.word(uint64_t(std::bit_cast<uint32_t>(t.size)) << 32 | std::bit_cast<uint32_t>(t.weight));
  h.word(uint64_t(std::bit_cast<uint32_t>(t.line_height)) << 32 | uint64_t(t.align) << 8 |
         uint64_t(t.italic));
  h.word(t.max_lines.has_value());
  h.word(t.max_lines.value_or(0));
  h.word(t.family.has_value());
  if (t.family) h.text(*t.family);
  h.word(t.ellipsis);
  h.bits(t.letter_spacing);
  h.bits(t.word_spacing);
  h.word(uint64_t(t.no_wrap) << 1 | uint64_t(t.break_anywhere));
  h.text(t.features);
  h.text(t.variations);
  h.bits(t.width);
  return h.digest();
}

void intercambiar_retenido(RetainedLayout& r, std::vector<size_t>&& shape,
                           std::vector<std::optional<uint64_t>>&& sigs) {
  r.shape_scratch = std::move(r.shape);
  r.sigs_scratch = std::move(r.sigs);
  r.shape = std::move(shape);
  r.sigs = std::move(sigs);
}

namespace detail {

void mark_dirty(layout_bridge::LayoutTree& tree, NodeId id) {
  if (auto d = tree.engine().mark_dirty(id); !d)
    fatal::fatal("layout retenido", d.error().display());
}

}  // namespace detail

}  // namespace quorvel_compositor
