/*
 * Keeps bookkeeping for retained layout. It computes signatures that tell whether a node's
 * measured size input changed, swaps the current shape and signature vectors with new ones, and
 * marks nodes dirty in the layout engine. Engine errors are fatal.
 */
#include "quorvel-compositor/render/retenido.hpp"

#include <xxhash.h>

#include "huella_texto.hpp"

namespace quorvel_compositor {

std::optional<uint64_t> measure_sig(const std::optional<TextSpec>& text,
                                    const std::optional<IntrinsicSize>& intrinsic) {
  // Nodes with no text, or with runs, are signed by their intrinsic size under tag 1; with none,
  // the signature is 0. Span text gives none.
  if (!text || text->runs) {
    if (!intrinsic) return 0;
    const uint32_t q[4] = {1, 0, detail::float_bits(intrinsic->width),
                           detail::float_bits(intrinsic->height)};
    return XXH3_64bits_withSeed(q, sizeof q, detail::SHAPING_SEED);
  }
  if (text->spans) return std::nullopt;
  return detail::shaping_hash(*text);
}

void intercambiar_retenido(RetainedLayout& r, std::vector<size_t>&& shape,
                           std::vector<std::optional<uint64_t>>&& sigs) {
  // The previous vectors move into the scratch slots rather than being destroyed.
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
