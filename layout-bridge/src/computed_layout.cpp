#include "layout-bridge/computed_layout.hpp"
#include "layout-bridge/seed.hpp"

#include <algorithm>
#include <atomic>
#include <random>

namespace layout_bridge {

uint64_t fresh_seed() {
  static const uint64_t base = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd();
  }();
  static std::atomic<uint64_t> counter{0};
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
  size_t s = entries + entries / 7 + 1;
  while (s - s / 8 < entries) ++s;
  return s;
}

}  // namespace

ComputedLayout::ComputedLayout() : seed_(fresh_seed()) {}

size_t ComputedLayout::capacity() const { return slots_.size() - slots_.size() / 8; }

size_t ComputedLayout::slot_of(NodeId node) const {
  const uint64_t h = hash_node_id(node, seed_);
  return size_t((static_cast<unsigned __int128>(h) * slots_.size()) >> 64);
}

void ComputedLayout::rebuild(size_t slots) {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(slots, Slot{});
  count_ = 0;
  for (const Slot& s : old)
    if (s.key != EMPTY) insert(s.key, s.rect);
}

void ComputedLayout::reserve(size_t entries) {
  if (entries > capacity()) rebuild(slots_for(entries));
}

std::optional<Rect> ComputedLayout::get(NodeId node) const {
  if (slots_.empty() || node == EMPTY) return std::nullopt;
  size_t n = slots_.size();
  for (size_t i = slot_of(node), probes = 0; probes < n; ++probes, i = i + 1 == n ? 0 : i + 1) {
    if (slots_[i].key == node) return slots_[i].rect;
    if (slots_[i].key == EMPTY) return std::nullopt;
  }
  return std::nullopt;
}

void ComputedLayout::insert(NodeId node, Rect rect) {
  if (node == EMPTY) return;
  source_version_ = 0;
  if (count_ + 1 > capacity()) rebuild(slots_for(std::max<size_t>(4, 2 * (count_ + 1))));
  size_t n = slots_.size();
  for (size_t i = slot_of(node);; i = i + 1 == n ? 0 : i + 1) {
    if (slots_[i].key == node) {
      slots_[i].rect = rect;
      return;
    }
    if (slots_[i].key == EMPTY) {
      slots_[i] = {node, rect};
      ++count_;
      return;
    }
  }
}

void ComputedLayout::limpiar() {
  source_version_ = 0;
  size_t n = std::max<size_t>(count_, 1);
  if (capacity() > 4 * n) {
    slots_.clear();
    slots_.shrink_to_fit();
    slots_.assign(slots_for(2 * n), Slot{});
  } else {
    std::fill(slots_.begin(), slots_.end(), Slot{});
  }
  count_ = 0;
}

}  // namespace layout_bridge
