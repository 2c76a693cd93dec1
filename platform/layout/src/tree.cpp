#include "layout/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "compute.hpp"

namespace layout::detail {

ResolvedStyle resolve_style(const Style& s) {
  auto pct = [](const Length& l) { return l.kind == Length::Kind::Percent; };
  auto edges = [&](const Edges<Length>& e) {
    return pct(e.left) || pct(e.right) || pct(e.top) || pct(e.bottom);
  };
  auto size = [&](const Size<Length>& z) { return pct(z.width) || pct(z.height); };
  ResolvedStyle r = resolve_style_with(s, {});
  r.percentages = edges(s.margin) || edges(s.padding) || edges(s.border) || size(s.size) ||
                  size(s.min_size) || size(s.max_size);
  return r;
}

}  // namespace layout::detail

namespace layout {

namespace {

uint32_t diff(float a, float b) { return std::bit_cast<uint32_t>(a) ^ std::bit_cast<uint32_t>(b); }
template <class E>
uint32_t diff(const std::optional<E>& a, const std::optional<E>& b) {
  const uint32_t x = a ? uint32_t(*a) + 1 : 0, y = b ? uint32_t(*b) + 1 : 0;
  return x ^ y;
}
bool same_bits(const TrackBreadth& a, const TrackBreadth& b) {
  return a.kind == b.kind && diff(a.value, b.value) == 0;
}
bool same_bits(const TrackSize& a, const TrackSize& b) {
  return same_bits(a.min, b.min) && same_bits(a.max, b.max);
}
bool same_bits(const std::vector<TrackSize>& a, const std::vector<TrackSize>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return false;
  return true;
}
bool same_bits(const std::vector<TrackRepeat>& a, const std::vector<TrackRepeat>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].count != b[i].count || !same_bits(a[i].tracks, b[i].tracks)) return false;
  return true;
}

// The plain fields of a style (lengths, enums and floats, none optional) are
// compared as masked bytes: the mask keeps the bytes that hold values and
// drops padding, whose contents are arbitrary. They fill two stretches of the
// record: everything before the optional alignments, and the grid lines.
constexpr size_t PLAIN_END = offsetof(Style, align_items);
constexpr size_t LINES_BEGIN = offsetof(Style, grid_column);
static_assert(std::is_standard_layout_v<Style>);
static_assert(PLAIN_END % 16 == 0 && LINES_BEGIN % 16 == 0 && sizeof(Style) % 16 == 0,
              "the masked stretches are compared 16 bytes at a time");

struct PlainMask {
  alignas(16) unsigned char bytes[sizeof(Style)] = {};

  PlainMask() {
    const Style probe;
    auto mark = [&](const void* field, size_t n) {
      const size_t at =
          size_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(&probe));
      for (size_t k = 0; k < n; ++k) bytes[at + k] = 0xff;
    };
    auto length = [&](const Length& l) {
      mark(&l.kind, sizeof l.kind);
      mark(&l.value, sizeof l.value);
    };
    auto edges = [&](const Edges<Length>& e) {
      for (const Length* l : {&e.left, &e.right, &e.top, &e.bottom}) length(*l);
    };
    auto size = [&](const Size<Length>& z) {
      length(z.width);
      length(z.height);
    };
    auto placement = [&](const GridPlacement& g) {
      mark(&g.kind, sizeof g.kind);
      mark(&g.value, sizeof g.value);
    };
    mark(&probe.display, sizeof probe.display);
    mark(&probe.position, sizeof probe.position);
    edges(probe.inset);
    size(probe.size);
    size(probe.min_size);
    size(probe.max_size);
    edges(probe.margin);
    edges(probe.padding);
    edges(probe.border);
    size(probe.gap);
    mark(&probe.overflow_x, sizeof probe.overflow_x);
    mark(&probe.overflow_y, sizeof probe.overflow_y);
    mark(&probe.flex_direction, sizeof probe.flex_direction);
    mark(&probe.flex_wrap, sizeof probe.flex_wrap);
    mark(&probe.flex_grow, sizeof probe.flex_grow);
    mark(&probe.flex_shrink, sizeof probe.flex_shrink);
    length(probe.flex_basis);
    for (const GridLine* g : {&probe.grid_column, &probe.grid_row}) {
      placement(g->start);
      placement(g->end);
    }
  }
};

// Whether the masked bytes of [begin, end) differ.
template <size_t BEGIN, size_t END>
bool masked_differ(const unsigned char* a, const unsigned char* b, const unsigned char* mask) {
#ifdef __SSE2__
  __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 16
  for (size_t k = BEGIN; k < END; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask + k));
    acc = _mm_or_si128(acc, _mm_and_si128(_mm_xor_si128(x, y), m));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) != 0xffff;
#else
  uint64_t acc = 0;
  for (size_t k = BEGIN; k < END; k += 8) {
    uint64_t x, y, m;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    std::memcpy(&m, mask + k, 8);
    acc |= (x ^ y) & m;
  }
  return acc != 0;
#endif
}

// Whether every byte of the two records is the same, padding and the lists'
// pointers included. Two styles alike in all their bytes hold the same bits
// (two lists can share a pointer only when both are empty), and a style kept
// from the frame before is usually such a copy, so this settles most calls.
bool same_bytes_plain(const unsigned char* a, const unsigned char* b) {
#ifdef __SSE2__
  __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 32
  for (size_t k = 0; k < sizeof(Style); k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    acc = _mm_or_si128(acc, _mm_xor_si128(x, y));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xffff;
#else
  return std::memcmp(a, b, sizeof(Style)) == 0;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define LAYOUT_SAME_BYTES_WIDE 1
// The same 32 bytes at a time, on a processor that has the wide registers.
__attribute__((target("avx2"))) bool same_bytes_wide(const unsigned char* a,
                                                     const unsigned char* b) {
  constexpr size_t WIDE_END = sizeof(Style) / 32 * 32;
  static_assert(sizeof(Style) - WIDE_END == 16, "one 16-byte tail after the 32-byte steps");
  __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (size_t k = 0; k < WIDE_END; k += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
    acc = _mm256_or_si256(acc, _mm256_xor_si256(x, y));
  }
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + WIDE_END));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + WIDE_END));
  acc = _mm256_or_si256(acc, _mm256_zextsi128_si256(_mm_xor_si128(x, y)));
  return _mm256_testz_si256(acc, acc) != 0;
}
#endif

bool same_bytes(const unsigned char* a, const unsigned char* b) {
#ifdef LAYOUT_SAME_BYTES_WIDE
  static const bool WIDE = __builtin_cpu_supports("avx2");
  if (WIDE) return same_bytes_wide(a, b);
#endif
  return same_bytes_plain(a, b);
}

}  // namespace

bool same_bits(const Style& a, const Style& b) {
  // Every field is compared, the plain ones through the mask; a field added
  // to Style must be added here.
  static_assert(sizeof(Style) == 368, "compare every field of Style in same_bits");
  static const PlainMask MASK;
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  if (same_bytes(pa, pb)) return true;
  if (masked_differ<0, PLAIN_END>(pa, pb, MASK.bytes) ||
      masked_differ<LINES_BEGIN, sizeof(Style)>(pa, pb, MASK.bytes))
    return false;
  uint32_t d = uint32_t(a.aspect_ratio.has_value() != b.aspect_ratio.has_value());
  if (a.aspect_ratio && b.aspect_ratio) d |= diff(*a.aspect_ratio, *b.aspect_ratio);
  d |= diff(a.align_items, b.align_items) | diff(a.align_self, b.align_self) |
       diff(a.justify_items, b.justify_items) | diff(a.justify_self, b.justify_self) |
       diff(a.align_content, b.align_content) | diff(a.justify_content, b.justify_content);
  if (d != 0) return false;
  const bool no_tracks = a.grid_template_columns.empty() && b.grid_template_columns.empty() &&
                         a.grid_template_rows.empty() && b.grid_template_rows.empty() &&
                         a.grid_auto_columns.empty() && b.grid_auto_columns.empty() &&
                         a.grid_auto_rows.empty() && b.grid_auto_rows.empty();
  return no_tracks || (same_bits(a.grid_template_columns, b.grid_template_columns) &&
                       same_bits(a.grid_template_rows, b.grid_template_rows) &&
                       same_bits(a.grid_auto_columns, b.grid_auto_columns) &&
                       same_bits(a.grid_auto_rows, b.grid_auto_rows));
}

void Tree::Impl::layout_changed() {
  // One counter for every tree, so that no two trees ever show the same version.
  static std::atomic<uint64_t> counter{0};
  layout_version = counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

using detail::index_of;
using detail::NO_PARENT;

std::string Error::display() const {
  switch (kind) {
    case Kind::InvalidNode:
      return fmt::format("node {:#x} is not a node of this tree", node);
    case Kind::InvalidChild:
      return fmt::format("child {:#x} is not a node of this tree", node);
    case Kind::ChildHasParent:
      return fmt::format("child {:#x} already has a parent", node);
    case Kind::TooManyNodes:
      return "the tree cannot hold more nodes";
    case Kind::TooDeep:
      return fmt::format("the tree under {:#x} is nested deeper than {} levels", node,
                         MAX_LAYOUT_DEPTH);
  }
  return "unknown layout error";
}

Tree::Tree() : Tree(16) {}
Tree::Tree(size_t capacity) : impl_(std::make_unique<Impl>()) {
  impl_->layout_changed();
  impl_->nodes.reserve(capacity);
  impl_->styles.reserve(capacity);
  impl_->resolved.reserve(capacity);
  impl_->caches.reserve(capacity);
}
Tree::~Tree() = default;
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

std::expected<NodeId, Error> Tree::new_leaf(Style style) {
  return new_with_children(std::move(style), {});
}

std::expected<NodeId, Error> Tree::new_with_children(Style style,
                                                     std::span<const NodeId> children) {
  auto& nodes = impl_->nodes;
  if (nodes.size() >= UINT32_MAX - 1) return std::unexpected(Error{Error::Kind::TooManyNodes});
  uint32_t index = uint32_t(nodes.size());
  // Each child is marked with the new node's index as it is checked, so the
  // same child twice in one list (which would give it two places) is seen in
  // one pass; on a refusal the marks are taken back.
  for (size_t i = 0; i < children.size(); ++i) {
    auto c = impl_->index(children[i]);
    std::optional<Error> refused;
    if (!c) {
      refused = Error{Error::Kind::InvalidChild, children[i]};
    } else if (nodes[*c].parent != NO_PARENT) {
      refused = Error{Error::Kind::ChildHasParent, children[i]};
    }
    if (refused) {
      for (size_t j = 0; j < i; ++j) nodes[index_of(children[j])].parent = NO_PARENT;
      return std::unexpected(*refused);
    }
    nodes[*c].parent = index;
  }
  detail::Node& n = nodes.emplace_back();
  impl_->resolved.push_back(detail::resolve_style(style));
  impl_->styles.push_back(std::move(style));
  impl_->caches.emplace_back();
  n.children.assign(children.begin(), children.end());
  // The new node's entries will rest on its children's answers from now on.
  for (NodeId c : children) impl_->caches[index_of(c)].lost = false;
  ++impl_->structure_version;
  impl_->layout_changed();
  return impl_->key(index);
}

void Tree::clear() {
  impl_->nodes.clear();
  impl_->styles.clear();
  impl_->resolved.clear();
  impl_->caches.clear();
  ++impl_->structure_version;
  impl_->layout_changed();
  // Generation 0 is never used, so that the key 0 is never valid.
  impl_->generation = impl_->generation == UINT32_MAX ? 1 : impl_->generation + 1;
}

void Tree::reserve(size_t nodes) {
  impl_->nodes.reserve(nodes);
  impl_->styles.reserve(nodes);
  impl_->resolved.reserve(nodes);
  impl_->caches.reserve(nodes);
}

bool Tree::contains(NodeId node) const { return impl_->index(node).has_value(); }
size_t Tree::node_count() const { return impl_->nodes.size(); }

std::expected<const Style*, Error> Tree::style(NodeId node) const {
  auto i = impl_->index(node);
  if (!i) return std::unexpected(Error{Error::Kind::InvalidNode, node});
  return &impl_->styles[*i];
}

namespace {

using State = detail::Cache::State;

// Makes the node's entries a record and every ancestor Suspect, up to the
// first ancestor that is not Valid (whose own ancestors are not either).
void mark_stale(Tree::Impl& t, uint32_t node) {
  t.caches[node].state = State::Stale;
  for (uint32_t at = t.nodes[node].parent; at != NO_PARENT; at = t.nodes[at].parent) {
    if (t.caches[at].state != State::Valid) break;
    t.caches[at].state = State::Suspect;
  }
}

}  // namespace

std::expected<void, Error> Tree::set_style(NodeId node, Style style) {
  auto i = impl_->index(node);
  if (!i) return std::unexpected(Error{Error::Kind::InvalidNode, node});
  impl_->resolved[*i] = detail::resolve_style(style);
  impl_->styles[*i] = std::move(style);
  mark_stale(*impl_, *i);
  // The parent reads its children's styles itself (margins, flex factors,
  // alignment), so its entries cannot stand on the children's answers alone.
  if (uint32_t p = impl_->nodes[*i].parent; p != NO_PARENT) mark_stale(*impl_, p);
  return {};
}

std::expected<std::span<const NodeId>, Error> Tree::children(NodeId node) const {
  auto i = impl_->index(node);
  if (!i) return std::unexpected(Error{Error::Kind::InvalidNode, node});
  return std::span<const NodeId>(impl_->nodes[*i].children);
}

std::expected<std::optional<NodeId>, Error> Tree::parent(NodeId node) const {
  auto i = impl_->index(node);
  if (!i) return std::unexpected(Error{Error::Kind::InvalidNode, node});
  uint32_t p = impl_->nodes[*i].parent;
  if (p == NO_PARENT) return std::optional<NodeId>();
  return std::optional<NodeId>(impl_->key(p));
}

std::expected<void, Error> Tree::mark_dirty(NodeId node) {
  auto i = impl_->index(node);
  if (!i) return std::unexpected(Error{Error::Kind::InvalidNode, node});
  mark_stale(*impl_, *i);
  return {};
}

std::expected<bool, Error> Tree::dirty(NodeId node) const {
  auto i = impl_->index(node);
  if (!i) return std::unexpected(Error{Error::Kind::InvalidNode, node});
  const detail::Cache& c = impl_->caches[*i];
  return c.state != State::Valid || c.empty();
}

std::expected<void, Error> Tree::compute_layout(NodeId root, Size<AvailableSpace> available,
                                                std::optional<MeasureFunction> measure,
                                                std::optional<BaselineFunction> baseline) {
  using namespace detail;
  auto r = impl_->index(root);
  if (!r) return std::unexpected(Error{Error::Kind::InvalidNode, root});
  Impl& t = *impl_;
  if (t.depth_checked_root != *r || t.depth_checked_version != t.structure_version) {
    // Depth first, without recursion: the layout itself recurses.
    std::vector<std::pair<uint32_t, size_t>> stack{{*r, 1}};
    while (!stack.empty()) {
      auto [at, depth] = stack.back();
      stack.pop_back();
      if (depth > MAX_LAYOUT_DEPTH) return std::unexpected(Error{Error::Kind::TooDeep, root});
      for (NodeId c : t.nodes[at].children) stack.push_back({index_of(c), depth + 1});
    }
    t.depth_checked_root = *r;
    t.depth_checked_version = t.structure_version;
  }
  // The root's ancestors are rounded again from the top the next time one
  // of them is laid out, so they must see that a layout below them changed.
  for (uint32_t at = t.nodes[*r].parent; at != NO_PARENT; at = t.nodes[at].parent)
    t.nodes[at].relaid = true;
  available = {sanitise(available.width), sanitise(available.height)};
  OptSize parent{available.width.as_definite(), available.height.as_definite()};

  // (Set before the root's box is resolved: a ratio may measure its content.)
  t.measure = measure;
  t.baseline = baseline;
  // The root is a block-level box in a containing block of the available size:
  // an automatic width stretches to fill it.
  const Style& s = t.styles[*r];
  LayoutInput probe{RunMode::PerformLayout, SizingMode::InherentSize, {}, parent, available};
  BoxModel box = resolve_box(t, *r, probe);
  OptSize known;
  if (s.display != Display::None) {
    known.width = box.known.width;
    // (A ratio with a known height decides the width instead.)
    if (!known.width && !(box.ratio && box.known.height) && available.width.is_definite()) {
      float fill = available.width.value - horizontal(box.margin);
      known.width = std::max(clamp_opt(fill, box.min.width, box.max.width), box.pb.width);
    }
    known.height = box.known.height;
  }

  if (s.display == Display::None) {
    hide_subtree(t, *r);
  } else {
    // The root starts a formatting context, so its children's margins stay
    // inside it.
    LayoutOutput out = compute_node(
        t, *r, {RunMode::PerformLayout, SizingMode::InherentSize, known, parent, available});
    t.nodes[*r].unrounded.size = out.size;
    // Automatic horizontal margins share the room left over, as for any block.
    float x = box.margin.left;
    if (available.width.is_definite()) {
      float free = available.width.value - out.size.width - horizontal(box.margin);
      bool auto_left = s.margin.left.is_auto(), auto_right = s.margin.right.is_auto();
      if (free > 0 && auto_left && auto_right)
        x += free / 2;
      else if (free > 0 && auto_left)
        x += free;
    }
    Point shift = relative_offset(s, parent.width, parent.height);
    t.nodes[*r].unrounded.location = {x + shift.x, box.margin.top + shift.y};
  }
  t.measure.reset();
  t.baseline.reset();

  if (t.rounding) {
    round_layout(t, *r, 0, 0, 0, 0);
  } else {
    // Without rounding the results are the unrounded layouts, which are not
    // compared: count them as changed.
    t.layout_changed();
  }
  return {};
}

std::expected<Layout, Error> Tree::layout(NodeId node) const {
  auto i = impl_->index(node);
  if (!i) return std::unexpected(Error{Error::Kind::InvalidNode, node});
  const auto& n = impl_->nodes[*i];
  return impl_->rounding ? n.rounded : n.unrounded;
}

std::expected<Layout, Error> Tree::unrounded_layout(NodeId node) const {
  auto i = impl_->index(node);
  if (!i) return std::unexpected(Error{Error::Kind::InvalidNode, node});
  return impl_->nodes[*i].unrounded;
}

void Tree::set_rounding(bool on) {
  if (on != impl_->rounding) impl_->layout_changed();
  impl_->rounding = on;
}

uint64_t Tree::layout_version() const { return impl_->layout_version; }
bool Tree::rounding() const { return impl_->rounding; }

}  // namespace layout
