/*
 * Implements the node-id-to-rectangle map as a linear-probing slot table over a dense entry vector
 * that keeps insertion order, plus the per-map seed source. Slots hold only a key and an entry
 * index, so a rebuild re-places entries without moving rectangles, and insert grows the table
 * before the load would pass 7 in 8. Every insert and limpiar also drops the source mark that
 * holds and compute_impl use to hand an unchanged map back.
 */
#include "layout-bridge/computed_layout.hpp"

#include <algorithm>
#include <atomic>
#include <random>

#include "layout-bridge/seed.hpp"

namespace layout_bridge {

uint64_t fresh_seed() {
  // The system is drawn from once, on the first call, under the thread-safe initialisation of a
  // function-local static; later maps differ only by the counter.
  static const uint64_t base = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd();
  }();
  static std::atomic<uint64_t> counter{0};
  // The relaxed counter gives each call its own input, and every step of the mix below can be
  // undone, so distinct counter values never give equal seeds within the process.
  uint64_t x = base + counter.fetch_add(1, std::memory_order_relaxed);
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

namespace {

// Slots needed so that `entries` fit under the load limit (7 in 8).
size_t slots_for(size_t entries) {
  if (entries == 0) return 0;
  // Starts near entries·8/7 and steps up until the 7-in-8 limit admits them; for 7 entries, 7 + 1
  // + 1 = 9 slots and 9 − 1 = 8 ≥ 7.
  size_t s = entries + entries / 7 + 1;
  while (s - s / 8 < entries) ++s;
  return s;
}

}  // namespace

ComputedLayout::ComputedLayout() : seed_(fresh_seed()) {}

// Mirrors the limit in slots_for: 9 slots take 8 entries, and an empty table has capacity 0, so
// the first insert always rebuilds.
size_t ComputedLayout::capacity() const { return slots_.size() - slots_.size() / 8; }

size_t ComputedLayout::slot_of(NodeId node) const {
  const uint64_t h = hash_node_id(node, seed_);
  // Maps the hash onto [0, slots) through the high half of a 128-bit product instead of a modulo;
  // with no slots it gives 0, so callers check for an empty table first.
  return size_t((static_cast<unsigned __int128>(h) * slots_.size()) >> 64);
}

void ComputedLayout::rebuild(size_t slots) {
  // Wiping the slots and re-placing each entry by its index leaves entries_ and its order
  // untouched, so positions used by get_at stay valid.
  slots_.assign(slots, Slot{});
  const size_t n = slots_.size();
  for (size_t e = 0; e < entries_.size(); ++e) {
    // Keys in entries_ are distinct because insert replaces, so the probe only looks for a free
    // slot, which the load limit guarantees.
    size_t i = slot_of(entries_[e].key);
    while (slots_[i].key != EMPTY) i = i + 1 == n ? 0 : i + 1;
    slots_[i] = {entries_[e].key, e};
  }
}

void ComputedLayout::reserve(size_t entries) {
  // Only grows: a request at or below the current capacity keeps the table.
  if (entries > capacity()) rebuild(slots_for(entries));
  entries_.reserve(entries);
}

std::optional<Rect> ComputedLayout::get(NodeId node) const {
  // Key 0 marks a free slot, so it is refused rather than matched against one.
  if (slots_.empty() || node == EMPTY) return std::nullopt;
  size_t n = slots_.size();
  // The first free slot ends the probe chain; the probe count caps the walk at one lap of the
  // table.
  for (size_t i = slot_of(node), probes = 0; probes < n; ++probes, i = i + 1 == n ? 0 : i + 1) {
    if (slots_[i].key == node) return entries_[slots_[i].entry].rect;
    if (slots_[i].key == EMPTY) return std::nullopt;
  }
  return std::nullopt;
}

void ComputedLayout::insert(NodeId node, Rect rect) {
  if (node == EMPTY) return;
  // Any write clears the source mark, so holds is false for a map changed after it was flattened.
  source_version_ = 0;
  // Growth doubles for the new size, with at least 4: the first insert into an empty map gets
  // slots_for(4) = 5 slots.
  if (entries_.size() + 1 > capacity())
    rebuild(slots_for(std::max<size_t>(4, 2 * (entries_.size() + 1))));
  size_t n = slots_.size();
  // The loop has no bound of its own: the growth above keeps a slot free, so the walk reaches the
  // key or an empty slot.
  for (size_t i = slot_of(node);; i = i + 1 == n ? 0 : i + 1) {
    if (slots_[i].key == node) {
      entries_[slots_[i].entry].rect = rect;
      return;
    }
    if (slots_[i].key == EMPTY) {
      slots_[i] = {node, entries_.size()};
      entries_.push_back({node, rect});
      return;
    }
  }
}

void ComputedLayout::limpiar() {
  source_version_ = 0;
  size_t n = std::max<size_t>(entries_.size(), 1);
  // Trims when capacity is over four times the entries just held (at least 1): 1000 entries in a
  // table reserved for 5000 are cut to slots_for(2000), and an empty map to slots_for(2) = 3
  // slots.
  if (capacity() > 4 * n) {
    slots_.clear();
    // The old buffers are asked to go before the smaller table is allocated, so both are not held
    // at once.
    slots_.shrink_to_fit();
    slots_.assign(slots_for(2 * n), Slot{});
    entries_.clear();
    entries_.shrink_to_fit();
  } else {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    entries_.clear();
  }
}

}  // namespace layout_bridge
